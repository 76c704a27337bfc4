#!/usr/bin/env bash
# A subscribe at the console while a node of the host holds TWUSERS.DAT:
# the console names the node and changes nothing until the node has
# written its record back and closed the file; then the subscribe is made
# and the node's write is in the file.
. "$(dirname "$0")/lib.sh"
NODE=$(realpath "$3")

calls_of() { od -An -tu2 -j $(($2 * 315 + 132)) -N2 "$BOARD/$1" | tr -d ' '; }

mkdir "$BOARD/nodes"
mkfifo "$BOARD/nodes/go.4"
(cd "$BOARD" && exec "$NODE" session TWUSERS.DAT 4 nodes) &
node=$!
wait_until "the node to read its record" test -e "$BOARD/nodes/opened.4"
cp "$BOARD/TWUSERS.DAT" "$WORK/users.before"

start
wait_for "Press the key of your choice:"
subscribe_ann_lee
wait_for "Waiting to subscribe: process $node (stand_in_node) has TWUSERS.DAT open;"
wait_for "a change now would lose what it writes. Ctrl-C leaves."
cmp -s "$WORK/users.before" "$BOARD/TWUSERS.DAT" || fail "the user file changed under the node"
[ ! -e "$BOARD/TWINTENT.JVB" ] || fail "the change began while the node held the file"

echo >"$BOARD/nodes/go.4"  # the caller logs off
wait "$node" || fail "the node failed"
wait_for "Security Level    :  60"
[ "$(calls_of TWUSERS.DAT 4)" = 43 ] || fail "the node's write is lost"
keys x y
wait_for "EXIT=0"
echo ok
