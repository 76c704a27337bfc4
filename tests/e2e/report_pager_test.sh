#!/usr/bin/env bash
# The report in a real terminal (tmux, 80x24): the table fits the width,
# long output goes through $PAGER, --no-pager and a pipe write it
# straight. A pager that marks its lines shows which way the text went.
set -euo pipefail
bin=$1 mkboard=$2
dir=$(mktemp -d)
sock=tw-pager-$$
n=0
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$dir"' EXIT
"$mkboard" "$dir" --users 30 --entries 30 >/dev/null
printf '#!/bin/sh\nsed "s/^/paged: /"\n' >"$dir/pager"
chmod +x "$dir/pager"

fail() { echo "FAIL: $*"; tmux -L "$sock" capture-pane -p -t t 2>/dev/null || true; exit 1; }
# show ENV... -- ARGS...: runs the report in a fresh 80x24 terminal and
# waits for it to end; the screen in $dir/screen.
show() {
  # A server of its own for each run: a killed one may still be going.
  tmux -L "$sock" kill-server 2>/dev/null || true
  n=$((n + 1))
  sock=tw-pager-$$-$n
  tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 24 -s t \
    "cd '$dir' && env $1 '$bin' --report --date 2026-12-22 $2; echo EXIT=\$?; sleep 30"
  # Polled; the minute only ends a report that never ends.
  for _ in $(seq 1200); do
    tmux -L "$sock" capture-pane -p -t t -S -100 >"$dir/screen"
    grep -q '^EXIT=' "$dir/screen" && return 0
    sleep 0.05
  done
  fail "the report did not end"
}

# A report of 30 users is longer than 24 lines: paged.
show "PAGER=$dir/pager" ""
grep -q '^EXIT=0' "$dir/screen" || fail "exit code"
grep -q '^paged: No  Name' "$dir/screen" || fail "not through the pager: $(cat "$dir/screen")"
awk 'length($0) > 80 { bad = 1 } END { exit bad }' "$dir/screen" || fail "a line wider than 80"

show "PAGER=$dir/pager" "--no-pager"
grep -q '^No  Name' "$dir/screen" || fail "--no-pager: $(cat "$dir/screen")"
! grep -q '^paged:' "$dir/screen" || fail "--no-pager went through the pager"

show "PAGER=cat" ""
grep -q '^No  Name' "$dir/screen" || fail "PAGER=cat: $(cat "$dir/screen")"
grep -q 'Ending in the next 12 months:' "$dir/screen" || fail "PAGER=cat lost the summary"

# A pager that cannot be started: the text once, on the terminal.
show "PAGER=$dir/no-such-pager" ""
grep -q '^EXIT=0' "$dir/screen" || fail "no pager: exit code"
[ "$(grep -c '^No  Name' "$dir/screen")" = 1 ] || fail "no pager: $(cat "$dir/screen")"
[ "$(grep -c 'Ending in the next 12 months:' "$dir/screen")" = 1 ] || fail "no pager: the summary"

# Not a terminal: no pager and the full table.
(cd "$dir" && PAGER="$dir/pager" "$bin" --report --date 2026-12-22 | cat) >"$dir/piped"
head -1 "$dir/piped" | grep -q '^User  Name' || fail "piped: $(cat "$dir/piped")"
! grep -q '^paged:' "$dir/piped" || fail "piped output went through the pager"
echo "report pager test passed"
