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

# The waits below poll for an event that comes in milliseconds. Their
# bound is no measure of anything: it only turns a wait that would never
# end into a failure, and is a minute so that no load on the machine
# reaches it.
TW_WAIT_POLLS=1200  # of 0.05 s

# wait_until WHAT COMMAND...: polls until COMMAND succeeds.
wait_until() {
  local what=$1 i
  shift
  for i in $(seq "$TW_WAIT_POLLS"); do
    "$@" && return 0
    sleep 0.05
  done
  fail "timed out waiting for $what"
}

pane_shows() { pane | grep -qF -- "$1"; }
pane_lacks() { ! pane | grep -qF -- "$1"; }

# wait_for TEXT: polls the pane until it shows TEXT (fixed string).
wait_for() { wait_until "the pane to show: $1" pane_shows "$1"; }

# wait_gone TEXT: polls until the pane no longer shows TEXT.
wait_gone() { wait_until "the pane to lose: $1" pane_lacks "$1"; }

# under_hold PIDFILE STRACE-ARG... -- COMMAND...: COMMAND under strace
# with those arguments, a filter and inject=CALL:signal=STOP (which
# stops it right after that call, until a SIGCONT), its process id
# written to PIDFILE first: strace's child, which execs COMMAND, so it
# is the run's own. strace's lines go to PIDFILE.strace.
under_hold() {
  local pidfile=$1
  local -a trace=()
  shift
  while [ "$1" != -- ]; do
    trace+=("$1")
    shift
  done
  shift
  strace -qq -o "$pidfile.strace" "${trace[@]}" sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$@"
}

# wait_held PIDFILE DONEFILE: waits until the process of PIDFILE is
# stopped at its held call, as strace says once the stop has begun (the
# process's state alone cannot tell it from strace's own stops at each
# call), and fails when it ended first (DONEFILE, made once it ended, is
# there). Echoes its process id.
wait_held() {
  wait_until "process $(cat "$1" 2>/dev/null) to reach its held call" held_or_done "$1" "$2"
  held "$1" || fail "the run ended before its held call: $(cat "$2")"
  cat "$1"
}
held() { grep -qx -- '--- stopped by SIGSTOP ---' "$1.strace" 2>/dev/null && [ -s "$1" ]; }
held_or_done() { held "$1" || [ -e "$2" ]; }

# subscribe_ann_lee: from the main menu, the subscribe of user 2, Ann Lee
# of the demo board, at level 60 for one year, typed to its end.
subscribe_ann_lee() {
  keys u 2 Enter
  wait_for "User         :  Ann Lee"
  keys s
  wait_for "Enter New Security Level:"
  keys '60 1' Enter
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
