#!/usr/bin/env bash
# The host's own way of running a node: the real DOS emulator (dosbox,
# headless) runs a small DOS program, assembled here with nasm, that opens
# TWUSERS.DAT, reads user 5's record and holds the file until told to
# write it back with one call more. The event run started meanwhile waits
# for dosbox, naming it, or with no time to wait stops with exit code 76
# and nothing changed; the node's write is in the file afterwards, and the
# files are those of the node's write made first and the run after it.
. "$(dirname "$0")/node_lib.sh"
HERE=$(dirname "$(realpath "$0")")
for tool in dosbox nasm; do
  command -v $tool >/dev/null || fail "$tool is not installed (tools/test.sh installs it)"
done

mkdir "$WORK/dos"
nasm -f bin -o "$WORK/dos/NODE.COM" "$HERE/dos/node.asm" || fail "nasm could not assemble the node"
"$MKBOARD" "$WORK/board" >/dev/null
mkdir -p "$WORK/board/notices"
: >"$WORK/board/GO.FLG"
cp -r "$WORK/board" "$WORK/ref"
cp -r "$WORK/board" "$WORK/fresh"

# The reference: the node's write first, then the run.
mkdir "$WORK/ref/nodes" && mkfifo "$WORK/ref/nodes/go.4"
(cd "$WORK/ref" && "$NODE" session TWUSERS.DAT 4 nodes) &
await test -e "$WORK/ref/nodes/opened.4"
echo >"$WORK/ref/nodes/go.4"
wait $!
(cd "$WORK/ref" && "$BIN" /E 10 notices >/dev/null 2>&1) || fail "the reference run failed"

cd "$WORK/board"
HOME=$WORK SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  dosbox -c "mount c $WORK/board" -c "mount d $WORK/dos" -c "c:" -c 'd:\NODE.COM' -c exit \
  >"$WORK/dosbox.out" 2>&1 &
dosbox=$!
pids+=($dosbox)
await test -e OPENED.FLG
[ "$(calls_of TWUSERS.DAT 4)" = 42 ] || fail "the board does not start with 42 calls"

rc=0
TWRGSTR_NODE_WAIT=0 "$BIN" /E 10 notices >"$WORK/out" 2>"$WORK/err" || rc=$?
[ "$rc" = 76 ] || fail "exit code $rc, expected 76: $(cat "$WORK/err")"
waiting="twrgstr: waiting for process $dosbox (dosbox) to close TWUSERS.DAT; a change now would lose what it writes"
[ "$(head -n1 "$WORK/err")" = "$waiting" ] || fail "standard error: $(cat "$WORK/err")"
for f in TWUSERS.DAT REGISTER.DAT; do
  cmp -s "$WORK/fresh/$f" "$f" || fail "$f changed though the run gave up"
done
[ ! -e TWINTENT.JVB ] && [ ! -e TWUSERS.JVB ] || fail "a run that gave up left work files"

"$BIN" /E 10 notices >"$WORK/out" 2>"$WORK/err" &
run=$!
pids+=($run)
await grep -qF "$waiting" "$WORK/err"
printf x >>GO.FLG  # the caller logs off
wait $dosbox || fail "the DOS node failed: $(cat "$WORK/dosbox.out")"
wait $run || fail "the run failed: $(cat "$WORK/err")"
[ "$(grep -c "waiting for" "$WORK/err")" = 1 ] || fail "said more than once: $(cat "$WORK/err")"
[ "$(calls_of TWUSERS.DAT 4)" = 43 ] || fail "the node's write is lost: $(calls_of TWUSERS.DAT 4) calls"
for f in TWUSERS.DAT REGISTER.DAT; do
  cmp -s "$WORK/ref/$f" "$f" || fail "$f differs from the reference"
done
echo ok
