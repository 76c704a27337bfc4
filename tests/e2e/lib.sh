# Shared by the end-to-end scripts: the real binary on a demo board, run in
# a tmux pane of its own server. Usage: . lib.sh BINARY MKBOARD
set -euo pipefail

BIN=$(realpath "$1")
MKBOARD=$(realpath "$2")
WORK=$(mktemp -d)
BOARD=$WORK/board
SOCKET=twrgstr-e2e-$$
SESSION=main  # the session that the helpers below act on
mkdir "$BOARD"
"$MKBOARD" "$BOARD" >/dev/null

tm() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# start [COLUMNS ROWS]: the console in the board directory; the pane shows
# EXIT=code when it ends.
start() {
  tm new-session -d -x "${1:-80}" -y "${2:-25}" -s "$SESSION" \
    "cd '$BOARD' && '$BIN'; echo EXIT=\$? ; sleep 30"
}

# start_shell: an interactive shell in the board directory instead.
start_shell() {
  tm new-session -d -x 80 -y 25 -s "$SESSION" "cd '$BOARD' && PS1='$ ' bash --norc --noprofile -i"
}

pane() { tm capture-pane -p -t "$SESSION"; }
keys() { tm send-keys -t "$SESSION" "$@"; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- pane ---" >&2
  pane >&2 || true
  exit 1
}

# wait_for TEXT: polls the pane until it shows TEXT (fixed string), ~10 s.
wait_for() {
  local i
  for i in $(seq 100); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "timed out waiting for: $1"
}

# wait_gone TEXT: polls until the pane no longer shows TEXT.
wait_gone() {
  local i
  for i in $(seq 100); do
    pane | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "still showing: $1"
}

# row N: line N (1-based) of the pane.
row() { pane | sed -n "${1}p"; }

expect_row() {
  local got
  got=$(row "$1")
  [ "$got" = "$2" ] || fail "row $1 is '$got', expected '$2'"
}

size_of() { stat -c %s "$BOARD/$1"; }

# The shared-memory clocks faketime's library leaves for a process killed
# with SIGKILL: see tools/deps.sh.
. "$(dirname "${BASH_SOURCE[0]}")/../../tools/deps.sh"
clean_faketime_leftovers() { tw_clean_faketime_leftovers; }
