#!/usr/bin/env bash
# A board without REGISTER.DAT: while users carry subscription start dates
# the register was lost, and the event run, its forecast in --check and
# --check's own finding say how many users have one and that it must be
# restored from a backup; only a board on which no user has one is told
# to start with an empty register.
. "$(dirname "$0")/event_lib.sh" "$@"
BIN=$(realpath "$BIN")

# expect_advice NAME FILE WANT [NOT]: FILE says WANT and never NOT.
expect_advice() {
  grep -qF -- "$3" "$2" || fail "$1: no \"$3\" in: $(cat "$2")"
  [ -z "${4:-}" ] || ! grep -qF -- "$4" "$2" || fail "$1: \"$4\" in: $(cat "$2")"
}

lost="3 users have a subscription start date, so the register is lost, not new: restore REGISTER.DAT from a backup"
new="no user has a subscription start date, so this is a new board: it starts with an empty one: touch REGISTER.DAT"
# The demo board has three subscribed users among five; two generated
# users have no start date.
make_board "$WORK/lost"
mkdir -p "$WORK/new/notices"
"$MKBOARD" "$WORK/new" --users 2 --entries 0 >/dev/null
for b in lost new; do
  rm "$WORK/$b/REGISTER.DAT"
  if [ $b = lost ]; then want=$lost not=touch; else want=$new not=restore; fi
  run_event "$WORK/$b" 2026-12-22 /E 10 notices 2>"$WORK/err"
  expect_rc 2
  expect_advice "$b: the run" "$WORK/err" "cannot open REGISTER.DAT: REGISTER.DAT does not exist; $want" "$not"
  [ ! -e "$WORK/$b/REGISTER.DAT" ] || fail "$b: the run made a register"
  rc=0
  (cd "$WORK/$b" && faketime "2026-12-22 12:00:00" "$BIN" --check --level 10 notices) \
    >"$WORK/check" 2>&1 || rc=$?
  [ "$rc" = 1 ] || fail "$b: --check exited $rc"
  expect_advice "$b: --check" "$WORK/check" "REGISTER.DAT is missing" "$not"
  [ "$(grep -cF -- "$want" "$WORK/check")" = 2 ] ||
    fail "$b: --check does not give the advice in its finding and its forecast: $(cat "$WORK/check")"
done
echo "ok"
