#!/usr/bin/env bash
# Two runs never interleave: an event run is held inside its register
# passes (stopped by strace right after its first rename of the register
# to its backup) while a console subscribe and a second event run start
# and say that they wait; only then does it go on. Neither changes
# a file until the first run ends, both say that they wait, and the final
# files are those of the three runs made one after the other.
. "$(dirname "$0")/lib.sh"
command -v strace >/dev/null || fail "strace is not installed (tools/test.sh installs it)"
# Today's date, real: strace and faketime's preloaded clock do not mix.
mkdir -p "$BOARD/notices"
for ref in one two; do cp -r "$BOARD" "$WORK/$ref"; done

event() { "$BIN" /E 10 notices; }
# The references, one run after the other, in either order of the two
# that waited.
(cd "$WORK/one" && event >/dev/null && event >/dev/null)
(cd "$WORK/two" && event >/dev/null)
for ref in one two; do
  SESSION=$ref
  tm new-session -d -x 80 -y 25 -s "$ref" \
    "cd '$WORK/$ref' && '$BIN'; echo EXIT=\$? ; sleep 30"
  wait_for "Press the key of your choice:"
  keys s 60 Enter 1 Enter
  wait_for "Security Level    :  60"
  keys x y
  wait_for "EXIT=0"
done
(cd "$WORK/two" && event >/dev/null)

SESSION=main
tm new-session -d -x 80 -y 25 -s main \
  "cd '$BOARD' && '$BIN'; echo EXIT=\$? ; sleep 30"
wait_for "Press the key of your choice:"

(cd "$BOARD" && under_hold "$WORK/first.pid" -P REGISTER.DAT -e trace=renameat2 \
  -e inject=renameat2:signal=STOP:when=1 -- "$BIN" /E 10 notices \
  >"$WORK/first.out" 2>&1; echo $? >"$WORK/first.rc") &
first=$(wait_held "$WORK/first.pid" "$WORK/first.rc")
[ -e "$BOARD/REGISTER.JVB" ] || fail "the first run is held before its register passes"
held_users=$(md5sum <"$BOARD/TWUSERS.DAT")

keys s 60 Enter 1 Enter
wait_for "Waiting to subscribe: another twrgstr run is at work"
(cd "$BOARD" && event >"$WORK/second.out" 2>"$WORK/second.err"; echo $? >"$WORK/second.rc") &
wait_until "the second run to say that it waits" grep -q waiting "$WORK/second.err"
grep -q "waiting for another run of twrgstr in this directory to finish, to run the expiry event" \
  "$WORK/second.err" || fail "the second run did not say that it waits: $(cat "$WORK/second.err")"
[ ! -e "$WORK/first.rc" ] || fail "the first run ended before the others started"
[ -e "$BOARD/REGISTER.JVB" ] || fail "the first run left its passes too soon"
[ "$(md5sum <"$BOARD/TWUSERS.DAT")" = "$held_users" ] || fail "the user file changed meanwhile"
[ ! -s "$WORK/second.out" ] || fail "the second run began: $(cat "$WORK/second.out")"

kill -CONT "$first"
wait_until "both runs to end" test -e "$WORK/first.rc" -a -e "$WORK/second.rc"
[ "$(cat "$WORK/first.rc")" = 0 ] || fail "first run: $(cat "$WORK/first.out")"
[ "$(cat "$WORK/second.rc")" = 0 ] || fail "second run: $(cat "$WORK/second.out")"
wait_for "Security Level    :  60"
keys x y
wait_for "EXIT=0"

same_as() {
  local f
  for f in TWUSERS.DAT REGISTER.DAT $(cd "$WORK/$1" && ls notices/*); do
    cmp -s "$BOARD/$f" "$WORK/$1/$f" || return 1
  done
  [ "$(cd "$BOARD" && ls)" = "$(cd "$WORK/$1" && ls)" ]
}
same_as one || same_as two || fail "the files differ from those of the runs one after the other"
echo "PASS"
