#!/usr/bin/env bash
# The real program in a real terminal (tmux, 80x25): a runtime error at
# start-up leaves its line readable and the terminal in its normal modes.
set -euo pipefail
bin=$1
dir=$(mktemp -d)
sock=tw-term-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT

wait_for() {  # wait_for TEXT: poll the pane; the minute only ends a wait that never would
  for _ in $(seq 1200); do
    tmux -L "$sock" capture-pane -p -t t | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  echo "not on screen: $1"; tmux -L "$sock" capture-pane -p -t t; return 1
}

tmux -L "$sock" new-session -d -x 80 -y 25 -s t \
  "cd '$dir' && '$bin'; echo EXIT=\$?; stty -a | tr ' ' '\n' | grep -xE -- '-?(echo|icanon)' | tr '\n' ' '; echo; sleep 30"
wait_for "EXIT=2"
wait_for "Runtime error 002 at "
screen=$(tmux -L "$sock" capture-pane -p -t t)
modes=$(grep -E -- '(icanon|echo) ' <<<"$screen")
for mode in icanon echo; do
  grep -qE -- "(^| )$mode( |$)" <<<"$modes" || { echo "terminal not restored:"; echo "$screen"; exit 1; }
done
[ ! -e "$dir/USERBACK.JVB" ] || { echo "USERBACK.JVB was touched"; exit 1; }
echo "terminal test passed"
