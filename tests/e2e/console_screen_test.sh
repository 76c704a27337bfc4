#!/usr/bin/env bash
# The first screen, a find, Left arrow starting Kill, and X then y.
. "$(dirname "$0")/lib.sh"

start
wait_for "Press the key of your choice:"
top="╔$(printf '═%.0s' $(seq 78))╗"
bottom="╚$(printf '═%.0s' $(seq 78))╝"
sep="╟$(printf '─%.0s' $(seq 78))╢"
expect_row 1 "$top"
expect_row 2 "║  User         :  John Smith            Subscription      :  1/15/2026        ║"
expect_row 11 "║  Original log :  03-15-24              Subscription ends :  1/15/2027        ║"
expect_row 12 "$sep"
expect_row 13 "║                      JVB's Tarnwick! Subscription Manager                    ║"
expect_row 24 "$bottom"
expect_row 25 ""
[ "$(tm display -p -t "$SESSION" '#{cursor_x},#{cursor_y}')" = "36,21" ] || fail "cursor not behind the prompt"

keys f 'ann lee' Enter
wait_for "User         :  Ann Lee"
wait_for "Subscription      :  N/A"
wait_for "Subscription ends :  N/A"

keys Left
wait_for "  New Security level:  "
keys 12 Enter
wait_for "Security Level    :  12"

keys X
wait_for "Exit to Dos? (Y/N)"
keys q
keys y
wait_for "EXIT=0"
