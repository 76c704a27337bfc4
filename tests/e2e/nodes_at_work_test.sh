#!/usr/bin/env bash
# Nodes of the host at work on a board of 32,767 users while the event run
# changes it, each node a stand-in that opens the user file, reads its
# caller's record, waits and writes it back with one call more:
#   - eight nodes hold the file when the run starts: it says once whom it
#     waits for and changes nothing until the last has closed it; with no
#     time to wait it stops with exit code 76 and nothing changed;
#   - a node that opened the old file just before the rename writes into
#     the backup while the run copies it (strace holds the run there);
#   - eight nodes that open the file while the new one is written wait
#     until it is whole.
# Not one node write is lost, and the files are those of the same writes
# made first and the run after them.
. "$(dirname "$0")/node_lib.sh"
command -v strace >/dev/null || fail "strace is not installed (tools/test.sh installs it)"

USERS=32767
SIZE=$((USERS * 315))
# The callers online: eight nodes, then one more that comes in late.
RECORDS=(0 4 4681 9362 14043 18724 23405 32766)
LATE=16383

# node DIR RECORD [FILE]: a node logs on in DIR, opening FILE (the user
# file; its open may wait), and reports when it has read the record;
# logoff DIR RECORD makes it write the record back and close the file.
node() {
  mkdir -p "$1/nodes"
  mkfifo "$1/nodes/go.$2"
  (cd "$1" && exec "$NODE" session "${3:-TWUSERS.DAT}" "$2" nodes) &
  pids+=($!)
  NODE_PID=$!
}
opened() { test -e "$1/nodes/opened.$2"; }
logoff() {
  echo >"$1/nodes/go.$2"
  await test -e "$1/nodes/done.$2"
  rm -f "$1/nodes/go.$2" "$1/nodes/opened.$2" "$1/nodes/done.$2"
}
session() {
  node "$1" "$2"
  await opened "$1" "$2"
  logoff "$1" "$2"
}

"$MKBOARD" "$WORK/fresh" --users $USERS --entries $USERS --mix >/dev/null
mkdir -p "$WORK/fresh/notices"
for dir in ref held gaveup; do cp -r "$WORK/fresh" "$WORK/$dir"; done

# The reference: every node's writes first, then the run.
for r in "${RECORDS[@]}"; do session "$WORK/ref" "$r" && session "$WORK/ref" "$r"; done
session "$WORK/ref" $LATE
(cd "$WORK/ref" && "$BIN" /E 10 notices >/dev/null 2>&1) || fail "the reference run failed"

# No time to wait: the run stops at once, nothing changed.
node "$WORK/gaveup" 4
await opened "$WORK/gaveup" 4
rc=0
(cd "$WORK/gaveup" && TWRGSTR_NODE_WAIT=0 "$BIN" /E 10 notices >"$WORK/out" 2>"$WORK/err") || rc=$?
[ "$rc" = 76 ] || fail "exit code $rc, expected 76: $(cat "$WORK/err")"
expect="twrgstr: waiting for process $NODE_PID (stand_in_node) to close TWUSERS.DAT; a change now would lose what it writes
twrgstr: gave up waiting for process $NODE_PID (stand_in_node) to close TWUSERS.DAT after 0 seconds, to run the expiry event; nothing was changed"
[ "$(cat "$WORK/err")" = "$expect" ] || fail "standard error: $(cat "$WORK/err")"
for f in TWUSERS.DAT REGISTER.DAT; do
  cmp -s "$WORK/fresh/$f" "$WORK/gaveup/$f" || fail "$f changed though the run gave up"
done
for f in TWUSERS.JVB TWINTENT.JVB TWRUNOUT.JVB; do
  [ ! -e "$WORK/gaveup/$f" ] || fail "$f left by a run that gave up"
done
logoff "$WORK/gaveup" 4
[ "$(calls_of "$WORK/gaveup/TWUSERS.DAT" 4)" = 43 ] || fail "the node's write is not in the file"

# The run in `held`, stopped by strace right after it renamed the user
# file to its backup, and after its second write of the new file.
cd "$WORK/held"
holders=()
for r in "${RECORDS[@]}"; do
  node . "$r"
  holders+=("$NODE_PID (stand_in_node)")
done
for r in "${RECORDS[@]}"; do await opened . "$r"; done
strace -f -o "$WORK/strace.log" -P TWUSERS.DAT -P "$WORK/held/TWUSERS.DAT" \
  -e trace=renameat2,write -e inject=renameat2:signal=SIGSTOP:when=1 \
  -e inject=write:signal=SIGSTOP:when=2 \
  sh -c 'echo $$ >"$0/run.pid"; exec "$1" /E 10 notices >"$0/out" 2>"$0/err"' "$WORK" "$BIN" \
  2>"$WORK/strace.err" &
tracer=$!
pids+=($tracer)
await test -s "$WORK/run.pid"
run=$(cat "$WORK/run.pid")
pids+=($run)
await grep -q "waiting for process" "$WORK/err"
[ "$(grep -c "waiting for process" "$WORK/err")" = 1 ] || fail "said more than once: $(cat "$WORK/err")"
named=$(printf '%s, ' "${holders[@]:0:7}")
expect="twrgstr: waiting for processes ${named%, } and ${holders[7]} to close TWUSERS.DAT; a change now would lose what they write"
[ "$(cat "$WORK/err")" = "$expect" ] || fail "standard error: $(cat "$WORK/err")"
cmp -s "$WORK/fresh/TWUSERS.DAT" TWUSERS.DAT || fail "the run changed the file while nodes held it"
for r in "${RECORDS[@]}"; do logoff . "$r"; done

# The run's stops, as strace sees them.
stopped() { [ "$(grep -c -- '--- stopped by SIGSTOP ---' "$WORK/strace.log")" -ge "$1" ]; }
await stopped 1
[ -e TWUSERS.JVB ] && [ ! -e TWUSERS.DAT ] || fail "not stopped at the rename"
# In the window the check cannot close: a node opened the old file just
# before the rename, which is the backup now.
node . $LATE TWUSERS.JVB
await opened . $LATE
kill -CONT "$run"
await stopped 2
[ "$(stat -c %s TWUSERS.DAT)" -lt $SIZE ] || fail "not stopped inside the copy"
# The late node writes into the backup; eight nodes log on again and wait
# for the new file, each behind the run's lease.
logoff . $LATE
for r in "${RECORDS[@]}"; do node . "$r"; done
ino=$(stat -c %i TWUSERS.DAT)
waiting_opens() {
  local lease
  lease=$(awk -v ino=":$ino" '$2 == "LEASE" && $3 == "BREAKING" && index($6, ino) { print $1 }' /proc/locks)
  [ -n "$lease" ] && [ "$(grep -cE "^$lease +-> " /proc/locks)" = "${#RECORDS[@]}" ]
}
await waiting_opens
for r in "${RECORDS[@]}"; do opened . "$r" && fail "node $r read the file while it was written"; done
kill -CONT "$run"
wait "$tracer" || fail "the run failed: $(cat "$WORK/err")"
for r in "${RECORDS[@]}"; do
  await opened . "$r"
  read -r calls <"nodes/opened.$r"
  [ "$calls" = 43 ] || fail "node $r read $calls calls in the new file, not 43"
  logoff . "$r"
done
[ "$(stat -c %s TWUSERS.DAT)" = $SIZE ] || fail "the user file has $(stat -c %s TWUSERS.DAT) bytes"

for r in "${RECORDS[@]}"; do
  [ "$(calls_of TWUSERS.DAT "$r")" = 44 ] || fail "user $r: $(calls_of TWUSERS.DAT "$r") calls, not 44"
done
[ "$(calls_of TWUSERS.DAT $LATE)" = 43 ] || fail "the write into the backup is lost"
for f in TWUSERS.DAT REGISTER.DAT; do
  cmp -s "$WORK/ref/$f" "$f" || fail "$f differs from the reference"
done
[ ! -e TWUSERS.JVB ] || fail "the backup was left"
echo ok
