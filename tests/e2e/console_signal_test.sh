#!/usr/bin/env bash
# SIGTERM and SIGHUP while the console waits for a key: the program ends
# within a key poll, with exit code 128 + the signal's number, and the
# terminal has the modes it had before.
. "$(dirname "$0")/lib.sh"

start_shell
wait_for '$'
for case in TERM:143 HUP:129; do
  sig=${case%:*} code=${case#*:}
  rm -f "$WORK/pid" "$WORK/after"
  run="sh -c 'echo \$\$ > ../pid; exec \"\$0\"' '$BIN'"
  keys "clear; stty -g > ../before; $run; echo EXIT=\$?; stty -g > ../after" Enter
  wait_for "Press the key of your choice:"
  kill -"$sig" "$(cat "$WORK/pid")"
  wait_for "EXIT=$code"
  wait_until "the terminal modes after SIG$sig" test -s "$WORK/after"
  cmp -s "$WORK/before" "$WORK/after" || fail "SIG$sig: terminal modes not restored"
done
