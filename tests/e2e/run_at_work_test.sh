#!/usr/bin/env bash
# While a live process holds the lock among runs, --check and --report say
# that a run is at work, with that process's number, and take nothing it
# left for a change that was cut short; once it lets go, they judge the
# board again. mkboard makes the board's notice directory.
. "$(dirname "$0")/lib.sh"
command -v flock >/dev/null || fail "flock is not installed"
[ -d "$BOARD/notices" ] || fail "mkboard made no notices/ beside the board"

# The lock file as the runs make it, and its holder: flock keeps the lock (-o: not its child) until it is ended;
# the child says it runs, with its own number, once the lock is taken.
install -m 660 /dev/null "$BOARD/TWRGSTR.LCK"
(cd "$BOARD" && flock -o TWRGSTR.LCK sh -c "echo \$\$ >'$WORK/child'; exec sleep 300") &
holder=$!
for _ in $(seq 200); do [ -s "$WORK/child" ] && break; sleep 0.05; done
[ -s "$WORK/child" ] || fail "the holder never took the lock"
let_go() {
  kill "$holder" "$(cat "$WORK/child")" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
}
trap 'let_go; cleanup' EXIT

at_work="a run of twrgstr is at work on this board (process $holder)"
rc=0
(cd "$BOARD" && "$BIN" --check --date 2026-12-22 notices) >"$WORK/out" 2>&1 || rc=$?
grep -qF "A${at_work#a}." "$WORK/out" || fail "--check: $(cat "$WORK/out")"
[ "$rc" = 0 ] || fail "--check exits $rc while a run is at work: $(cat "$WORK/out")"
! grep -q interrupted "$WORK/out" || fail "--check calls it interrupted: $(cat "$WORK/out")"
(cd "$BOARD" && "$BIN" --report --no-pager --date 2026-12-22) >"$WORK/out" 2>&1
grep -qF "A${at_work#a}" "$WORK/out" || fail "--report: $(cat "$WORK/out")"
(cd "$BOARD" && "$BIN" --report --csv --date 2026-12-22) >/dev/null 2>"$WORK/err"
grep -qF "$at_work" "$WORK/err" || fail "--report --csv: $(cat "$WORK/err")"

let_go
(cd "$BOARD" && "$BIN" --check --date 2026-12-22 notices) >"$WORK/out" 2>&1 || true
! grep -q "at work" "$WORK/out" || fail "--check after the holder ended: $(cat "$WORK/out")"
echo ok
