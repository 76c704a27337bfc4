#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (assertions on) in build-asan and runs the whole test suite there, leak
# check included. Any report fails the script. AddressSanitizer reports
# also go to files, so one from a process a test started (the program run
# by an end-to-end test) fails the run even if that test missed it; with
# g++ UBSan reports cannot be sent there and show in the process's exit
# status and standard error only. Usage: bash tools/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
tw_need_packages cmake g++ make libncurses-dev libgtest-dev faketime tmux groff-base mandoc

build=build-asan
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DTW_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
cmake --build "$build" -j "$jobs"

logs="$PWD/$build/sanitizer-logs"
rm -rf "$logs" && mkdir -p "$logs"
# verify_asan_link_order=0: the end-to-end tests preload libfaketime ahead
# of the runtime, which is harmless but would stop every run.
export ASAN_OPTIONS="detect_leaks=1:verify_asan_link_order=0:log_path=$logs/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
status=0
tw_clean_faketime_leftovers
ctest --test-dir "$build" --output-on-failure -j "$jobs" || status=1
if compgen -G "$logs/*" >/dev/null; then
  cat "$logs"/*
  echo "sanitizer reports: see $logs" >&2
  status=1
fi
exit $status
