#!/usr/bin/env bash
# The lock among runs is the lock file TWRGSTR.LCK, mode 0660: a process
# that can only read the board directory can neither open it nor hold the
# runs up through the directory; a run that finds the lock held gives up
# after TWRGSTR_LOCK_WAIT seconds with exit code 75, naming the holder's
# process, and a lock file replaced while a run waits is the one it takes.
. "$(dirname "$0")/lib.sh"
command -v flock >/dev/null || fail "flock is not installed"
mkdir -p "$BOARD/notices"
chmod 755 "$WORK" "$BOARD"

# event [SECONDS]: an event run in the board, its output in $WORK/out and
# $WORK/err, its exit code in $rc.
event() {
  rc=0
  (cd "$BOARD" && TWRGSTR_LOCK_WAIT=${1:-1} "$BIN" /E 10 notices) \
    >"$WORK/out" 2>"$WORK/err" || rc=$?
}
board_sum() { (cd "$BOARD" && cat TWUSERS.DAT REGISTER.DAT | md5sum); }
# end_holder PID: ends a `flock FILE sleep` started here, its sleep with
# it: a sleep left behind would hold the lock, and the test's output, on.
end_holder() {
  local child
  child=$(cat "/proc/$1/task/$1/children" 2>/dev/null || true)
  # shellcheck disable=SC2086
  kill "$1" $child 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
holders=()
trap 'for h in "${holders[@]}"; do end_holder "$h"; done; cleanup' EXIT

event
[ "$rc" = 0 ] || fail "the first run: $rc $(cat "$WORK/err")"
[ -f "$BOARD/TWRGSTR.LCK" ] || fail "no lock file after a run"
mode=$(stat -c '%a %U' "$BOARD/TWRGSTR.LCK")
[ "$mode" = "660 $(stat -c %U "$BOARD")" ] || fail "the lock file is '$mode'"

# A mere reader of the directory: only as root can the test be one.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  if "${nobody[@]}" flock -n "$BOARD/TWRGSTR.LCK" true 2>/dev/null; then
    fail "nobody could lock the lock file"
  fi
  "${nobody[@]}" flock -n "$BOARD" sleep 600 >/dev/null 2>&1 &
  reader=$!
  holders+=("$reader")
  wait_until "the reader to lock the directory" grep -q " $reader " /proc/locks
  event
  end_holder "$reader"
  [ "$rc" = 0 ] || fail "a reader's lock on the directory stopped the run: $rc $(cat "$WORK/err")"
  ! grep -q "wait" "$WORK/err" || fail "the run waited for a reader: $(cat "$WORK/err")"
else
  echo "SKIP the reader part: it needs root and setpriv to run as nobody"
fi

# A holder that never lets go: the run gives up after the second it was
# given (well before its default of ten minutes), changes nothing and
# names the holder.
flock "$BOARD/TWRGSTR.LCK" sleep 600 >/dev/null 2>&1 &
holder=$!
holders+=("$holder")
wait_until "the holder to take the lock" grep -q " $holder " /proc/locks
before=$(board_sum)
started=$(date +%s%N)
event 1
took=$((($(date +%s%N) - started) / 1000000))
[ "$rc" = 75 ] || fail "a held lock gave exit code $rc: $(cat "$WORK/err")"
grep -q "gave up waiting to run the expiry event after 1 seconds: process $holder holds the lock TWRGSTR.LCK; nothing was changed" \
  "$WORK/err" || fail "the line does not name the holder $holder: $(cat "$WORK/err")"
grep -q "^twrgstr: waiting for another run .* (process $holder holds TWRGSTR.LCK)" "$WORK/err" ||
  fail "the run did not say for whom it waits: $(cat "$WORK/err")"
[ "$took" -ge 1000 ] && [ "$took" -lt 600000 ] || fail "the wait took $took ms, not the second given"
[ "$(board_sum)" = "$before" ] || fail "the board changed"
[ ! -s "$WORK/out" ] || fail "the run printed: $(cat "$WORK/out")"

# The lock file removed while a run waits (the holder keeps the old one):
# the run makes it anew and goes on.
(cd "$BOARD" && TWRGSTR_LOCK_WAIT=20 "$BIN" /E 10 notices >"$WORK/out2" 2>"$WORK/err2"
  echo $? >"$WORK/rc2") &
wait_until "the second run to wait" grep -q waiting "$WORK/err2"
rm "$BOARD/TWRGSTR.LCK"
wait_until "the second run to end" test -e "$WORK/rc2"
[ "$(cat "$WORK/rc2" 2>/dev/null)" = 0 ] || fail "the run after the new lock file: $(cat "$WORK/err2")"
kill -0 "$holder" 2>/dev/null || fail "the holder ended before the run went on"
[ -f "$BOARD/TWRGSTR.LCK" ] || fail "no lock file was made anew"
end_holder "$holder"
echo "PASS"
