#!/usr/bin/env bash
# Builds twrgstr, makes a small demo board in demo/ and opens the sysop
# console on it. Usage: bash tools/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
tw_need_packages cmake g++ make libncurses-dev libgtest-dev

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target twrgstr mkboard
mkdir -p demo
./build/mkboard demo
cd demo
exec ../build/twrgstr
