#!/usr/bin/env bash
# A backup left by an interrupted change, met by Kill: both record files
# stay as they were, and the terminal shows the runtime error line and,
# after it, the line that names the backup and the recovery.
. "$(dirname "$0")/lib.sh"

printf 'left over' >"$BOARD/TWUSERS.JVB"
users=$(md5sum <"$BOARD/TWUSERS.DAT")
register=$(md5sum <"$BOARD/REGISTER.DAT")
start_shell
wait_for '$'
keys "'$BIN'; echo EXIT=\$?" Enter
wait_for "Press the key of your choice:"
keys k 10 Enter
wait_for "EXIT=5"
pane | grep -qE '^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.$' || fail "no runtime error line"
pane | tr -d '\n' | grep -qF 'twrgstr: cannot rename TWUSERS.DAT to TWUSERS.JVB: TWUSERS.JVB exists; it is a backup left by an interrupted change: run twrgstr --check to see the plan and twrgstr --recover to carry it out (man twrgstr, RECOVERY)' ||
  fail "no line naming the backup"
[ "$(md5sum <"$BOARD/TWUSERS.DAT")" = "$users" ] || fail "TWUSERS.DAT changed"
[ "$(md5sum <"$BOARD/REGISTER.DAT")" = "$register" ] || fail "REGISTER.DAT changed"
[ "$(cat "$BOARD/TWUSERS.JVB")" = "left over" ] || fail "the backup changed"
