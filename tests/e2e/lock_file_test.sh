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
  "${nobody[@]}" flock -n "$BOARD" sleep 30 &
  reader=$!
  for _ in $(seq 100); do grep -q " $reader " /proc/locks && break; sleep 0.05; done
  grep -q " $reader " /proc/locks || fail "the reader never took its lock on the directory"
  event
  kill "$reader"
  wait "$reader" 2>/dev/null || true
  [ "$rc" = 0 ] || fail "a reader's lock on the directory stopped the run: $rc $(cat "$WORK/err")"
  ! grep -q "wait" "$WORK/err" || fail "the run waited for a reader: $(cat "$WORK/err")"
else
  echo "SKIP the reader part: it needs root and setpriv to run as nobody"
fi

# A holder that never lets go: the run gives up after a second, changes
# nothing and names the holder.
flock "$BOARD/TWRGSTR.LCK" sleep 30 &
holder=$!
for _ in $(seq 100); do grep -q " $holder " /proc/locks && break; sleep 0.05; done
before=$(board_sum)
started=$(date +%s%N)
event 1
took=$((($(date +%s%N) - started) / 1000000))
[ "$rc" = 75 ] || fail "a held lock gave exit code $rc: $(cat "$WORK/err")"
grep -q "gave up waiting to run the expiry event after 1 seconds: process $holder holds the lock TWRGSTR.LCK; nothing was changed" \
  "$WORK/err" || fail "the line does not name the holder $holder: $(cat "$WORK/err")"
grep -q "^twrgstr: waiting for another run .* (process $holder holds TWRGSTR.LCK)" "$WORK/err" ||
  fail "the run did not say for whom it waits: $(cat "$WORK/err")"
[ "$took" -ge 900 ] && [ "$took" -lt 5000 ] || fail "the wait took $took ms, not about a second"
[ "$(board_sum)" = "$before" ] || fail "the board changed"
[ ! -s "$WORK/out" ] || fail "the run printed: $(cat "$WORK/out")"

# The lock file removed while a run waits (the holder keeps the old one):
# the run makes it anew and goes on.
(cd "$BOARD" && TWRGSTR_LOCK_WAIT=20 "$BIN" /E 10 notices >"$WORK/out2" 2>"$WORK/err2"
  echo $? >"$WORK/rc2") &
for _ in $(seq 100); do grep -q waiting "$WORK/err2" 2>/dev/null && break; sleep 0.05; done
grep -q waiting "$WORK/err2" || fail "the second run did not wait"
rm "$BOARD/TWRGSTR.LCK"
for _ in $(seq 100); do [ -e "$WORK/rc2" ] && break; sleep 0.05; done
[ "$(cat "$WORK/rc2" 2>/dev/null)" = 0 ] || fail "the run after the new lock file: $(cat "$WORK/err2")"
kill -0 "$holder" 2>/dev/null || fail "the holder ended before the run went on"
[ -f "$BOARD/TWRGSTR.LCK" ] || fail "no lock file was made anew"
kill "$holder"
wait "$holder" 2>/dev/null || true
echo "PASS"
