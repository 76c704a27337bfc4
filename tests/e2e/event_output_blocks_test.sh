#!/usr/bin/env bash
# The expiry run prints a line per user; its standard output goes out in
# blocks, not in a write per line, and a reader who gets both streams on
# one terminal or one pipe still sees every line where it was printed:
# the level warning first, the users' lines, then the summary, or the
# runtime error line and the diagnostic after the lines of a run that
# stopped.
. "$(dirname "$0")/event_lib.sh" "$@"
BIN=$(realpath "$BIN")
command -v strace >/dev/null || fail "strace is not installed (tools/test.sh installs it)"
command -v script >/dev/null || fail "script is not installed (apt-get install bsdutils)"

DAY="2026-12-22 12:00:00"
# faketime's library in the run's own environment, so that strace traces
# twrgstr and not the faketime wrapper.
PRELOAD=$(faketime "$DAY" printenv LD_PRELOAD)
CLOCK=(LD_PRELOAD="$PRELOAD" "FAKETIME=@$DAY" "ASAN_OPTIONS=${ASAN_OPTIONS:-}:verify_asan_link_order=0")

# board N DIR [NOTICES]: a board of N users and entries; with NOTICES its
# notice directory.
board() {
  rm -rf "$2" && mkdir -p "$2"
  "$MKBOARD" "$2" --users "$1" --entries "$1" --mix >/dev/null
  # mkboard makes notices/; a board without one stops at its notices.
  [ -n "${3:-}" ] || rmdir "$2/notices"
}

# order CASE LEVEL NOTICES: one run with the streams apart, then one on a
# fresh copy of the board with both on a pipe and one with both on a pty.
order() {
  local name=$1 level=$2 notices=$3 how
  board 15000 "$WORK/$name" $notices
  cp -a "$WORK/$name" "$WORK/$name.pipe"
  cp -a "$WORK/$name" "$WORK/$name.pty"
  (cd "$WORK/$name" && env "${CLOCK[@]}" "$BIN" /E "$level" notices \
    >"$WORK/$name.out" 2>"$WORK/$name.err") || true
  [ "$(wc -c <"$WORK/$name.out")" -gt $((2 * 65536)) ] || fail "$name: output smaller than two blocks"
  case $name in
    ok) { head -n 1 "$WORK/$name.err" && cat "$WORK/$name.out" && tail -n +2 "$WORK/$name.err"; } ;;
    stop) cat "$WORK/$name.out" "$WORK/$name.err" ;;
  esac >"$WORK/$name.want"
  [ "$(wc -l <"$WORK/$name.err")" -ge 1 ] || fail "$name: nothing on standard error"

  (cd "$WORK/$name.pipe" && env "${CLOCK[@]}" "$BIN" /E "$level" notices 2>&1 | cat) \
    >"$WORK/$name.pipe.got" || true
  (cd "$WORK/$name.pty" && script -qec "env ${CLOCK[*]@Q} '$BIN' /E '$level' notices" /dev/null) \
    </dev/null | tr -d '\r' >"$WORK/$name.pty.got" || true
  for how in pipe pty; do
    cmp -s "$WORK/$name.want" "$WORK/$name.$how.got" ||
      fail "$name on a $how: order differs: $(diff "$WORK/$name.want" "$WORK/$name.$how.got" | head -n 8)"
  done
}
# A level that is no number is warned about before the lines, the summary
# follows them.
order ok 1x notices
grep -q '^twrgstr: level "1x" is not a number' "$WORK/ok.want" || fail "ok: no warning"
grep -q '^twrgstr: run level 0: ' "$WORK/ok.want" || fail "ok: no summary"
# Without a notice directory the run stops after the scan has printed its
# lines.
order stop 10 ''
tail -n 2 "$WORK/stop.want" | head -n 1 | grep -q '^Runtime error 003 at ' || fail "stop: no error line"

# writes N: the run on a board of N users, its output through a pipe;
# prints the bytes of standard output and the write calls made on it.
writes() {
  board "$1" "$WORK/w$1" notices
  (cd "$WORK/w$1" && strace -qq -o "$WORK/w$1.trace" -e trace=write \
    env "${CLOCK[@]}" "$BIN" /E 10 notices 2>/dev/null | cat >"$WORK/w$1.out")
  [ "$(wc -l <"$WORK/w$1.out")" = $(($1 + 1)) ] || fail "$1 users: $(wc -l <"$WORK/w$1.out") lines"
  echo "$(wc -c <"$WORK/w$1.out") $(grep -c '^write(1,' "$WORK/w$1.trace")"
}
for n in 1000 30000; do
  read -r bytes calls <<<"$(writes $n)"
  # Whole blocks and the part of one left at the end.
  most=$((bytes / 65536 + 1))
  [ "$calls" -ge 1 ] && [ "$calls" -le "$most" ] ||
    fail "$n users: $calls writes for $bytes bytes of output, at most $most expected"
done
echo "ok"
