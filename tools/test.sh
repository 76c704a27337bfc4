#!/usr/bin/env bash
# Builds twrgstr and runs every test. Usage: bash tools/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
tw_need_packages cmake g++ make libncurses-dev libgtest-dev faketime tmux strace groff-base mandoc dosbox nasm

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
tw_clean_faketime_leftovers
ctest --test-dir build --output-on-failure -j "$jobs"
