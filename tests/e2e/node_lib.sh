# Shared by the end-to-end scripts of nodes at work on a board: the real
# binary, the board maker and the stand-in node from the arguments, a
# scratch directory, and the processes a script starts, ended with it.
# Usage: . node_lib.sh BINARY MKBOARD NODE
set -euo pipefail
export LC_ALL=C
BIN=$(realpath "$1")
MKBOARD=$(realpath "$2")
NODE=$(realpath "$3")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

WORK=$(mktemp -d)
# The processes the script started; a stopped one is let go before it is
# ended, so that it can end.
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -CONT "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# await CMD...: until CMD succeeds. Each wait is for something another
# process does; the bound (a minute) only ends a test that hangs.
await() {
  local i
  for i in $(seq 6000); do
    "$@" && return 0
    sleep 0.01
  done
  fail "timed out waiting for: $*"
}

# calls_of FILE N: the calls counter of user record N (0-based) of FILE.
calls_of() { od -An -tu2 -j $(($2 * 315 + 132)) -N2 "$1" | tr -d ' '; }
