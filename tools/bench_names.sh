#!/usr/bin/env bash
# Benchmark: the peak resident size of each command on the demo board,
# alone and beside N files of 255-byte names that the host put into the
# board directory and into notices/ (150,000 by default). The program keeps
# only the names it can use, so the two columns should stay near each
# other whatever N is. A measurement, not a test: it prints and checks
# nothing but that each command ran.
#   bash tools/bench_names.sh
#   N=50000 bash tools/bench_names.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
tw_need_packages cmake g++ make libncurses-dev faketime time
n=${N:-150000}
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTW_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target twrgstr mkboard >/dev/null
bin=$PWD/$build/twrgstr
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/mkboard" "$work/alone" >/dev/null
mkdir -p "$work/alone/notices"
cp -r "$work/alone" "$work/crowded"
pad=$(printf 'x%.0s' $(seq 249))
for dir in "$work/crowded" "$work/crowded/notices"; do
  (cd "$dir" && seq -f "%06.0f$pad" 0 $((n - 1)) | xargs touch)
done

# peak BOARD ARGS...: the command's peak resident size in kB, on a fresh
# copy of BOARD.
peak() {
  local board=$1
  shift
  rm -rf "$work/run" && cp -r "$board" "$work/run"
  (cd "$work/run" && /usr/bin/time -f %M -o "$work/kb" faketime "2026-12-22 12:00:00" \
    "$bin" "$@" >/dev/null 2>&1) || [ $? -le 1 ] || { echo "$* failed" >&2 && exit 1; }
  cat "$work/kb"
}

printf '%-52s %10s %10s\n' "command (peak kB)" alone "+$n names"
for args in "/E 10 notices" "--log" "--check --level 10 notices" "--report" \
  "--preview --level 10 notices" "--user 1"; do
  # shellcheck disable=SC2086
  printf '%-52s %10s %10s\n' "twrgstr $args" "$(peak "$work/alone" $args)" \
    "$(peak "$work/crowded" $args)"
done
