#!/usr/bin/env bash
# A terminal under 80x24 is refused before any file is touched; 80x24
# shows the whole screen; a resize draws it again.
. "$(dirname "$0")/lib.sh"

start 79 25
wait_for "EXIT=1"
pane | grep -qF "at least 80 columns by 24 rows" || fail "no size message"
[ ! -e "$BOARD/USERBACK.JVB" ] || fail "a file was touched"

SESSION=second
start 80 24
wait_for "Press the key of your choice:"
expect_row 24 "╚$(printf '═%.0s' $(seq 78))╝"
# Blank the pane behind the program's back: only a redraw brings it back.
keys -R
wait_gone "John Smith"
tm resize-window -t "$SESSION" -x 100 -y 30
wait_for "User         :  John Smith"
keys u 4 Enter
wait_for "User         :  Bob Brown"
keys -R
wait_gone "Bob Brown"
tm resize-window -t "$SESSION" -x 70 -y 20
wait_for "Please enlarge the terminal to at least 80x24 (it is 70x20)."
tm resize-window -t "$SESSION" -x 80 -y 25
wait_for "Subscription ends :  1/10/2027"
expect_row 1 "╔$(printf '═%.0s' $(seq 78))╗"
keys x y
wait_for "EXIT=0"
