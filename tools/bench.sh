#!/usr/bin/env bash
# Times the expiry run on generated boards of growing size. The run reads
# the user file once for every register entry, so the work grows with
# users x entries; this shows what a board of a given size costs.
#   bash tools/bench.sh            # default sizes
#   bash tools/bench.sh 50000 5000 # one board: users, entries
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
tw_need_packages cmake g++ make libncurses-dev faketime
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target twrgstr mkboard >/dev/null

if [ $# -ge 2 ]; then sizes=("$1:$2"); else sizes=(1000:100 10000:1000 30000:3000); fi
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
printf '%8s %8s %10s %8s\n' users entries seconds notices
for size in "${sizes[@]}"; do
  users=${size%:*} entries=${size#*:}
  dir=$root/$users
  mkdir -p "$dir/notices"
  ./build/mkboard "$dir" --users "$users" --entries "$entries"
  start=$(date +%s.%N)
  (cd "$dir" && faketime '2026-12-22 12:00:00' "$OLDPWD/build/twrgstr" /E 10 notices >/dev/null)
  end=$(date +%s.%N)
  printf '%8d %8d %10.2f %8d\n' "$users" "$entries" "$(awk "BEGIN { print $end - $start }")" \
    "$(ls "$dir/notices" | wc -l)"
done
