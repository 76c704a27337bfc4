#!/usr/bin/env bash
# An event run whose standard output cannot be written finishes its work:
# once into a pipe whose reader has gone (every write fails with EPIPE),
# once with standard input and output closed (the run's first file would
# otherwise be given their numbers and take the console's lines).
. "$(dirname "$0")/event_lib.sh" "$@"
BIN=$(realpath "$BIN")
: >"$WORK/out"  # nothing is kept of what the run prints

# in_board DIR CMD...: CMD in DIR on 22 December 2026 at noon; the exit
# code goes to $WORK/rc.
in_board() {
  local dir=$1 rc=0
  shift
  (cd "$dir" && ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0 \
    faketime "2026-12-22 12:00:00" "$@") || rc=$?
  echo "$rc" >"$WORK/rc"
}

for how in pipe closed; do
  B=$WORK/$how
  make_board "$B"
  rm -rf "$WORK/orig" && mkdir "$WORK/orig"
  cp "$B/TWUSERS.DAT" "$B/REGISTER.DAT" "$WORK/orig/"
  if [ "$how" = pipe ]; then
    # A pipe whose only reader is gone before the run starts: a FIFO
    # opened at both ends, then its reading end closed.
    rm -f "$WORK/fifo" && mkfifo "$WORK/fifo"
    exec 3<>"$WORK/fifo" 4>"$WORK/fifo" 3<&-
    in_board "$B" "$BIN" /E 10 notices >&4
    exec 4>&-
  else
    # faketime's preloaded library takes the lowest free numbers before
    # main: with standard input closed as well it gets 0 and leaves 1 free.
    in_board "$B" sh -c 'exec 0<&- 1>&-; exec "$0" "$@"' "$BIN" /E 10 notices
  fi
  expect_rc 0
  check_demo_files "$B" TWUSERS.DAT REGISTER.DAT WARNING.JVB
done
echo "ok"
