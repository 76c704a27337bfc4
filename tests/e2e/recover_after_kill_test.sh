#!/usr/bin/env bash
# A run killed outright at one system call, then `twrgstr --check` and
# `twrgstr --recover` as the sysop types them the next morning: the check
# shows the plan and exits 1, the recovery carries out those very steps
# and ends "The board is whole.", a check after it finds nothing, and the
# board is, byte for byte, the board of the same command left to finish
# on a copy (the change log compared without its time stamps).
. "$(dirname "$0")/lib.sh"
export LC_ALL=C
if ! command -v strace >/dev/null; then
  echo "strace is not installed (tools/test.sh installs it): skipped"
  exit 77
fi
command -v faketime >/dev/null || fail "faketime is not installed (tools/test.sh installs it)"

DAY=2026-12-22
# The faked clock as faketime's own preloaded library, set in the command's
# environment alone: the faketime wrapper would report a child killed by a
# signal as its own exit 1, and strace is to trace twrgstr, not the wrapper.
PRELOAD=$(faketime "$DAY" printenv LD_PRELOAD)
CLOCK=(LD_PRELOAD="$PRELOAD" "FAKETIME=@$DAY 12:00:00" ASAN_OPTIONS=verify_asan_link_order=0)
clocked() { env "${CLOCK[@]}" "$@"; }

# killed CALL PATH N [SIGNAL]: strace's arguments that send twrgstr SIGNAL
# (SIGKILL by default) on entry to its Nth CALL that names PATH (relative
# to the board, or as the absolute path that a descriptor resolves to).
killed() {
  local abs
  abs=$(realpath -m "$2")
  printf '%s\0' strace -o /dev/null -P "$2" -P "$abs" -e trace="$1" \
    -e inject="$1:signal=${4:-KILL}:when=$3"
}

# recover_and_compare NAME DIR WANT: the sysop's check and recovery on DIR,
# then DIR against WANT, the board of the uninterrupted command.
recover_and_compare() {
  local name=$1 dir=$2 want=$3 rc=0
  [ -e "$dir/TWINTENT.JVB" ] || fail "$name: no intent left by the killed command"
  (cd "$dir" && "$BIN" --check) >"$WORK/check.out" || rc=$?
  [ "$rc" = 1 ] || fail "$name: --check exit $rc: $(cat "$WORK/check.out")"
  grep -qx 'twrgstr --recover carries out, in this order:' "$WORK/check.out" ||
    fail "$name: --check shows no plan: $(cat "$WORK/check.out")"
  rc=0
  (cd "$dir" && "$BIN" --recover) >"$WORK/recover.out" || rc=$?
  diff <(grep -E '^[0-9]+\. ' "$WORK/check.out") <(grep -E '^[0-9]+\. ' "$WORK/recover.out") \
    >/dev/null || fail "$name: --recover did other steps than --check planned:
$(cat "$WORK/check.out")
$(cat "$WORK/recover.out")"
  # Root writes an interrupted run's notices only into the directory it
  # is given: both outputs name the command to type, which then ends it.
  if [ "$rc" = 1 ] && grep -qx '  twrgstr --recover notices' "$WORK/recover.out"; then
    grep -qx '  twrgstr --recover notices' "$WORK/check.out" ||
      fail "$name: --check names no command for the notices: $(cat "$WORK/check.out")"
    rc=0
    (cd "$dir" && "$BIN" --recover notices) >"$WORK/recover.out" || rc=$?
  fi
  [ "$rc" = 0 ] || fail "$name: --recover exit $rc: $(cat "$WORK/recover.out")"
  [ "$(tail -n1 "$WORK/recover.out")" = "The board is whole." ] ||
    fail "$name: --recover: $(cat "$WORK/recover.out")"
  rc=0
  (cd "$dir" && clocked "$BIN" --check) >"$WORK/check.out" || rc=$?
  [ "$rc:$(cat "$WORK/check.out")" = "0:The board is healthy." ] ||
    fail "$name: --check after the recovery, exit $rc: $(cat "$WORK/check.out")"

  diff -r -x TWRGSTR.LOG "$dir" "$want" >"$WORK/diff" ||
    fail "$name: the board differs from the uninterrupted one: $(cat "$WORK/diff")
recovery: $(cat "$WORK/recover.out")"
  diff <(cut -d' ' -f2- "$dir/TWRGSTR.LOG") <(cut -d' ' -f2- "$want/TWRGSTR.LOG") \
    >"$WORK/diff" || fail "$name: the change log differs: $(cat "$WORK/diff")"
}

# --- the expiry run: 40 users, of whom 4 run out and 4 are due a notice.
EV=$WORK/event
mkdir -p "$EV/notices"
"$MKBOARD" "$EV" --users 40 --entries 40 --mix >/dev/null
cp -a "$EV" "$WORK/event.want"
(cd "$WORK/event.want" && clocked "$BIN" /E 10 notices >/dev/null) || fail "the uninterrupted run failed"
[ "$(cd "$WORK/event.want/notices" && echo *)" = "16.BBS 26.BBS 36.BBS 6.BBS" ] ||
  fail "the uninterrupted run's notices: $(ls "$WORK/event.want/notices")"
[ "$(grep -c ' expire ' "$WORK/event.want/TWRGSTR.LOG")" = 4 ] || fail "the run ended no 4 users"

# event_case NAME CALL PATH N: the run killed at its Nth CALL on PATH.
event_case() {
  local name=$1 dir=$WORK/event.$1 rc=0
  cp -a "$EV" "$dir"
  local -a trace
  mapfile -d '' trace < <(cd "$dir" && killed "$2" "$3" "$4")
  (cd "$dir" && "${trace[@]}" env "${CLOCK[@]}" "$BIN" /E 10 notices) >/dev/null 2>&1 || rc=$?
  clean_faketime_leftovers
  [ "$rc" = 137 ] || fail "event $name: exit $rc, expected 137 (killed)"
  recover_and_compare "event $name" "$dir" "$WORK/event.want"
}

event_case users_rename renameat2 TWUSERS.DAT 1    # the first change
event_case users_write write TWUSERS.DAT 1         # the new user file empty
event_case users_sync fsync TWUSERS.DAT 1          # written, not yet logged
event_case log_write write TWRGSTR.LOG 1           # the log line not written
event_case users_done unlink TWUSERS.JVB 1         # logged, backup still there
event_case purge_rename renameat2 REGISTER.DAT 1   # the purge's first step
event_case purge_write write REGISTER.DAT 1        # the purged register empty
event_case purge_logged unlink REGISTER.JVB 1      # purged and logged, backup still there
event_case purge_done unlink TWRUNOUT.JVB 1        # between the two passes
event_case first_notice openat 6.BBS 1             # no notice written yet (openat in notices/)
event_case notice_write write notices/16.BBS 1     # a notice created empty
event_case mark_rename renameat2 REGISTER.DAT 2    # notices out, none marked
event_case mark_write write REGISTER.DAT 2         # the marked register empty
event_case mark_logged unlink REGISTER.JVB 2       # marked and logged, backup still there
event_case marked unlink TWNOTIFY.JVB 1            # only the intent to go
event_case intent_unlink unlink TWINTENT.JVB 1     # everything but that done

# stopped NAME CALL PATH N: the run sent SIGTERM at its Nth CALL on PATH,
# as systemd's stop or timeout would send it. It ends at its next file
# operation with 143 and a line that says so; whatever it left, the
# recovery finishes exactly. A stop before the first change leaves the
# record files as they were.
stopped() {
  local name=$1 dir=$WORK/event.term.$1 rc=0
  cp -a "$EV" "$dir"
  local -a trace
  mapfile -d '' trace < <(cd "$dir" && killed "$2" "$3" "$4" TERM)
  (cd "$dir" && "${trace[@]}" env "${CLOCK[@]}" "$BIN" /E 10 notices) >/dev/null 2>"$WORK/err" || rc=$?
  clean_faketime_leftovers
  [ "$rc" = 143 ] || fail "stopped $name: exit $rc, expected 143: $(cat "$WORK/err")"
  if [ -e "$dir/TWINTENT.JVB" ]; then
    grep -q '^twrgstr: stopped by SIGTERM in the middle of the run.s change: ' "$WORK/err" ||
      fail "stopped $name: $(cat "$WORK/err")"
    recover_and_compare "stopped $name" "$dir" "$WORK/event.want"
  else
    grep -qx "twrgstr: stopped by SIGTERM before the run's first change: nothing was changed" \
      "$WORK/err" || fail "stopped $name: $(cat "$WORK/err")"
    cmp -s "$dir/TWUSERS.DAT" "$EV/TWUSERS.DAT" && cmp -s "$dir/REGISTER.DAT" "$EV/REGISTER.DAT" ||
      fail "stopped $name: the record files changed before the first change"
  fi
}

stopped scan read TWUSERS.DAT 2            # inside the scan
stopped users_write write TWUSERS.DAT 1    # inside the user rewrite
stopped purge_write write REGISTER.DAT 1   # inside the purge
stopped notice_write write notices/16.BBS 1
stopped mark_write write REGISTER.DAT 2    # inside the marking

# --- the console: a subscribe of Ann Lee (user 2) at level 60 for a
# year, and a kill of John Smith (user 1), the register first, to level 10.
mkdir "$WORK/console.orig"
cp -a "$BOARD/." "$WORK/console.orig"

# console COMMAND NAME DIR [STRACE-ARGS...]: drives COMMAND in the console
# in DIR, to its end when it is not killed. The exit code goes on a line of
# its own, with a CR: a console killed with SIGKILL leaves the terminal raw,
# where a bare LF keeps the column, and EXIT= at the pane's edge wrapped.
console() {
  local command=$1 dir=$3
  SESSION=$2
  shift 3
  tm new-session -d -x 80 -y 25 -s "$SESSION" \
    "cd '$dir' && $(printf '%q ' "$@" env "${CLOCK[@]}" "$BIN"); rc=\$?; printf '\\r\\nEXIT=%s\\r\\n' \$rc; sleep 30"
  wait_for "Press the key of your choice:"
  case $command in
    subscribe)
      subscribe_ann_lee
      ;;
    kill) keys k 10 Enter ;;
  esac
}

# console_want COMMAND SHOWN LOGGED: the uninterrupted COMMAND on a copy,
# which shows SHOWN when done and logs LOGGED among its lines.
console_want() {
  local want=$WORK/console.$1.want
  cp -a "$WORK/console.orig" "$want"
  console "$1" "want-$1" "$want"
  wait_for "$2"
  keys x y
  wait_for "EXIT=0"
  cut -d' ' -f2- "$want/TWRGSTR.LOG" | grep -qxF -- "$3" ||
    fail "the uninterrupted $1 logged: $(cat "$want/TWRGSTR.LOG")"
}
console_want subscribe "Subscription ends :  12/22/2027" \
  'subscribe user 2 "Ann Lee" level 10 -> 60 start 2026-12-22 years 1'
console_want kill "Security Level    :  10" \
  'kill user 1 "John Smith" level 50 -> 10 start 2026-01-15 years -'

# console_case COMMAND NAME CALL PATH N: COMMAND killed at its Nth CALL on
# PATH.
console_case() {
  local dir=$WORK/console.$1.$2
  cp -a "$WORK/console.orig" "$dir"
  local -a trace
  mapfile -d '' trace < <(cd "$dir" && killed "$3" "$4" "$5")
  console "$1" "$1-$2" "$dir" "${trace[@]}"
  wait_for "EXIT=137"
  clean_faketime_leftovers
  recover_and_compare "$1 $2" "$dir" "$WORK/console.$1.want"
}

console_case subscribe users_rename renameat2 TWUSERS.DAT 1  # the first change
console_case subscribe users_write write TWUSERS.DAT 1       # the new user file empty
console_case subscribe users_done unlink TWUSERS.JVB 1       # logged, backup still there
console_case subscribe reg_rename renameat2 REGISTER.DAT 1   # the second replace cycle
console_case subscribe reg_write write REGISTER.DAT 1        # the new register empty
console_case subscribe reg_done unlink TWRUNOUT.JVB 1        # only the intent to go
console_case kill reg_rename renameat2 REGISTER.DAT 1        # the first change
console_case kill reg_write write REGISTER.DAT 1             # the new register empty
console_case kill reg_done unlink TWRUNOUT.JVB 1             # the register logged, backup still there
console_case kill users_rename renameat2 TWUSERS.DAT 1       # the register done
console_case kill users_write write TWUSERS.DAT 1            # the new user file empty
console_case kill users_done unlink TWUSERS.JVB 1            # only the intent to go
echo "ok"
