#!/usr/bin/env bash
# The expiry run opens its notice directory once, in the pre-flight, and
# makes every notice relative to that descriptor. A host that swaps the
# directory for a link to another directory while the run is held at a
# later call redirects nothing: the other directory stays as it was, the
# notices go into the directory that was opened, and the board ends as
# after an undisturbed run. A link planted before the run by another user
# stops it with 5 before anything is written.
. "$(dirname "$0")/lib.sh"
export LC_ALL=C
fail() {  # no console pane in this script
  echo "FAIL: $*" >&2
  exit 1
}
if ! command -v strace >/dev/null; then
  echo "strace is not installed (tools/test.sh installs it): skipped"
  exit 77
fi
command -v faketime >/dev/null || fail "faketime is not installed (tools/test.sh installs it)"

DAY=2026-12-22  # John Smith and Bob Brown are due a notice, Mary Jones runs out
# The clock as faketime's preloaded library in the command's environment,
# so that strace traces twrgstr rather than the faketime wrapper.
PRELOAD=$(faketime "$DAY" printenv LD_PRELOAD)
CLOCK=(LD_PRELOAD="$PRELOAD" "FAKETIME=@$DAY 12:00:00" ASAN_OPTIONS=verify_asan_link_order=0)
mkdir -p "$BOARD/notices"

# The directory a swapped or planted link leads to, with notices of its
# own: a run that wrote there would add or replace files, and one that
# listed it would spell John Smith's notice 1.bbs.
OUT=$WORK/outside
mkdir "$OUT"
printf 'Not the board'"'"'s notice.\r\n' | tee "$OUT/1.bbs" >"$OUT/2.BBS"
snapshot() {
  (cd "$OUT" && find . -printf '%p %y %s %m %T@\n' | sort && md5sum ./*)
}
snapshot >"$WORK/outside.before"
check_outside() {
  snapshot | diff "$WORK/outside.before" - >"$WORK/diff" ||
    fail "$1: the outside directory changed: $(cat "$WORK/diff")"
}

WANT=$WORK/want
cp -a "$BOARD" "$WANT"
(cd "$WANT" && env "${CLOCK[@]}" "$BIN" /E 10 notices >/dev/null 2>&1) || fail "the undisturbed run failed"
[ "$(cd "$WANT/notices" && echo *)" = "1.BBS 3.BBS 4.BBS" ] ||
  fail "the undisturbed run's notices: $(ls "$WANT/notices")"

# swap_case NAME CALL PATH N READY: the run stopped right after its Nth
# CALL on PATH (relative to the board, or the absolute path a descriptor
# resolves to); there the shell test READY must hold in the board, and
# notices is moved to notices.real and a link to the outside directory
# put in its place before the run goes on.
swap_case() {
  local name=$1 dir=$WORK/$1 rc pid
  cp -a "$BOARD" "$dir"
  (cd "$dir" && under_hold "$WORK/$name.pid" -P "$3" -P "$(realpath -m "$3")" -e trace="$2" \
    -e inject="$2:signal=STOP:when=$4" -- env "${CLOCK[@]}" "$BIN" /E 10 notices \
    >"$WORK/$name.out" 2>&1; echo $? >"$WORK/$name.rc") &
  pid=$(wait_held "$WORK/$name.pid" "$WORK/$name.rc")
  (cd "$dir" && eval "$5") || fail "$name: the run is held elsewhere than meant"
  mv "$dir/notices" "$dir/notices.real"
  ln -s "$OUT" "$dir/notices"
  [ ! -e "$WORK/$name.rc" ] || fail "$name: the run ended before the swap"
  [ -z "$(ls -A "$dir/notices.real")" ] || fail "$name: notices were written before the swap"
  kill -CONT "$pid"
  wait
  rc=$(cat "$WORK/$name.rc")
  [ "$rc" = 0 ] || fail "$name: exit $rc: $(cat "$WORK/$name.out")"
  check_outside "$name"
  # The directory opened back under its name: the board must be the
  # undisturbed one, notices and all.
  rm "$dir/notices"
  mv "$dir/notices.real" "$dir/notices"
  diff -r -x TWRGSTR.LOG "$dir" "$WANT" >"$WORK/diff" ||
    fail "$name: the board differs from the undisturbed one: $(cat "$WORK/diff")"
  diff <(cut -d' ' -f2- "$dir/TWRGSTR.LOG") <(cut -d' ' -f2- "$WANT/TWRGSTR.LOG") \
    >"$WORK/diff" || fail "$name: the change log differs: $(cat "$WORK/diff")"
}

# The intent is written just before the first change, and the purge's
# run-out list is gone just before the notice pass; the notice directory
# is listed (its last getdents64 finds no more) before any notice is made.
swap_case first_change renameat2 TWUSERS.DAT 1 '[ -e TWINTENT.JVB ]'  # before the listing
swap_case first_notice getdents64 notices 2 '[ -e TWINTENT.JVB ] && [ ! -e TWRUNOUT.JVB ]'  # listed, none created

# A link of another user in place of the directory before the run starts.
if [ "$(id -u)" = 0 ]; then
  dir=$WORK/planted
  cp -a "$BOARD" "$dir"
  rmdir "$dir/notices"
  ln -s "$OUT" "$dir/notices"
  chown -h nobody "$dir/notices"
  rc=0
  (cd "$dir" && env "${CLOCK[@]}" "$BIN" /E 10 notices) >"$WORK/planted.out" 2>"$WORK/planted.err" || rc=$?
  [ "$rc" = 5 ] || fail "planted: exit $rc, expected 5: $(cat "$WORK/planted.out" "$WORK/planted.err")"
  grep -q '^Runtime error 005 at ' "$WORK/planted.out" || fail "planted: $(cat "$WORK/planted.out")"
  check_outside planted
  for f in TWUSERS.DAT REGISTER.DAT; do
    cmp -s "$dir/$f" "$BOARD/$f" || fail "planted: $f changed"
  done
else
  echo "not root: the case of a link of another user is skipped"
fi
echo "ok"
