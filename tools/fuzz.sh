#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang in build-fuzz and
# runs each for FUZZ_SECONDS (default 15). Any finding fails the script;
# its input is kept under build-fuzz/findings. Usage: bash tools/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
tw_need_packages cmake clang make libncurses-dev
# The fuzzer runtime comes with the compiler-rt package of the installed clang.
clang_major=$(clang++ -dumpversion | cut -d. -f1)
tw_need_packages "libclang-rt-${clang_major}-dev"

seconds=${FUZZ_SECONDS:-15}
build=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
targets=()
for src in tests/fuzz/*_fuzz.cc; do targets+=("$(basename "$src" .cc)"); done

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DTW_FUZZ=ON -DTW_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}" mkboard

# Fresh scratch corpora, seeded with a few inputs of each kind; the
# record seeds are the demo board's own files.
rm -rf "$build/corpus" "$build/findings"
seed() { # target name bytes...
  mkdir -p "$build/corpus/$1"
  printf -- "${@:3}" >"$build/corpus/$1/$2"
}
seed number_fuzz a '$10'
seed number_fuzz b -5
seed number_fuzz c '+2147483647'
seed number_fuzz d '2147483648'
seed number_fuzz e '-$FFFFFFFF'
seed number_fuzz f '$100000000'
seed number_fuzz g '-000$0a'
seed tail_fuzz a '/E 60'
seed tail_fuzz b ' \t/e\x01x  $3C \0two words\0'
seed textline_fuzz a 'a\r\nb'
seed textline_fuzz b 'one\ntwo\r\r\nthree\x1aafter'
seed textline_fuzz c "%0300d\r\n%0256d\r" 1 2
seed undo_line_fuzz a '2026-12-22T03:15:02 fields user 2 name 416e6e level 10 -> -50 date 5a610000 -> 00000000'
seed undo_line_fuzz b '2026-12-22T03:15:02 entry dropped at 3 around 5824fb72aff1c5d5 bytes 03416e6e0000000000000000000000000000000000000000000000000000000200320000'
seed undo_line_fuzz c '2026-12-22T03:15:02 entry marked at 0 bytes 03416e6e0000000000000000000000000000000000000000000000000000000200320000 -> 03416e6e0000000000000000000000000000000000000000000000000000000200320001'
seed undo_line_fuzz d '2026-12-22T03:15:02 entry added at 10 bytes 03416e6e0000000000000000000000000000000000000000000000000000000200320000'
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
"$build/mkboard" "$board" >/dev/null
mkdir -p "$build/corpus/records_fuzz"
cp "$board/TWUSERS.DAT" "$board/REGISTER.DAT" "$build/corpus/records_fuzz/"
head -c 400 "$board/TWUSERS.DAT" >"$build/corpus/records_fuzz/PARTIAL"

status=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  echo "== $t: ${seconds}s"
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" \
    >"$build/findings/$t.log" 2>&1; then
    tail -n 40 "$build/findings/$t.log"
    echo "FINDING in $t: see $build/findings/$t/" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/findings/$t.log" || true
  fi
done
exit $status
