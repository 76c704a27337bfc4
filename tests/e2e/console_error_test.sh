#!/usr/bin/env bash
# Text that is not a number ends in runtime error 106; the message stays
# readable and the terminal is given back in the modes it had.
. "$(dirname "$0")/lib.sh"

start_shell
wait_for '$'
keys "stty -g > ../before; '$BIN'; echo EXIT=\$?; stty -g > ../after" Enter
wait_for "Press the key of your choice:"
keys u abc Enter
wait_for "EXIT=106"
pane | grep -qE '^Runtime error 106 at [0-9A-F]{4}:[0-9A-F]{4}\.$' || fail "no runtime error line"
keys 'echo AFTER-$((6*7))' Enter
wait_for "AFTER-42"
pane | grep -qx "AFTER-42" || fail "output after the error is not at the line start"
cmp -s "$WORK/before" "$WORK/after" || fail "terminal modes not restored"
