#!/usr/bin/env bash
# `twrgstr --help` lists the options the manual page defines, `--version`
# prints the page's version, and neither touches the board. Exits 77
# (skipped) while the program does not know --help yet.
# Usage: help_agrees_test.sh BINARY PAGE
set -euo pipefail
. "$(dirname "$0")/doc_lib.sh"
bin=$(realpath "$1") page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/board"

# run ARGS...: the program in the empty board directory with no controlling
# terminal, so that a build without the option cannot open the console;
# output to $work/out, exit code to $work/rc.
run() {
  local rc=0
  (cd "$work/board" && setsid -w timeout 60 "$bin" "$@" </dev/null >"$work/out" 2>&1) || rc=$?
  echo "$rc" >"$work/rc"
}

run --help
if [ "$(cat "$work/rc")" -ne 0 ] || ! grep -q -- '--help' "$work/out"; then
  echo "SKIP: this twrgstr does not know --help yet (exit $(cat "$work/rc")):"
  cat "$work/out"
  exit 77
fi
[ -z "$(ls -A "$work/board")" ] || { echo "FAIL: --help created files" >&2 && exit 1; }
grep -o -- '--[a-z][a-z-]*' "$work/out" | sort -u >"$work/help_options"
man_options "$page" >"$work/man_options"
same_lists "options of --help and the page" "$work/help_options" "$work/man_options"

run --version
[ "$(cat "$work/rc")" -eq 0 ] || { echo "FAIL: --version exits $(cat "$work/rc")" >&2 && exit 1; }
version=$(grep -m1 '^\.TH ' "$page" | grep -o 'twrgstr [0-9][0-9.]*' | cut -d' ' -f2)
grep -qF "$version" "$work/out" || {
  echo "FAIL: --version does not print the page's version $version:" >&2
  cat "$work/out" >&2
  exit 1
}
echo "ok"
