#!/usr/bin/env bash
# The README and the manual page tell the same: the same options, the same
# exit codes, and the page carries the project's version.
# Usage: readme_agrees_test.sh README PAGE VERSION
set -euo pipefail
. "$(dirname "$0")/doc_lib.sh"
readme=$1 page=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# readme_section TITLE: the lines under the README heading TITLE, up to the
# next heading of any level.
readme_section() {
  awk -v title="$1" '/^#+ / { on = ($0 ~ "^#+ " title "$"); next } on' "$readme"
}

# The options are those named on the first line of each item of the list
# in the "Options" section; the exit codes are the first column of the
# "Exit codes" table.
readme_section Options | grep -- '^- `--' | grep -o -- '--[a-z][a-z-]*' | sort -u >"$work/readme_all"
man_options "$page" >"$work/man_options"
[ -s "$work/man_options" ] || { echo "FAIL: no option found in the page" >&2 && exit 1; }
same_lists "options of the README and the page" "$work/readme_all" "$work/man_options"

readme_section "Exit codes" | sed -n 's/^| *`\{0,1\}\([0-9][0-9–-]*\)`\{0,1\} *|.*/\1/p' |
  expand_codes >"$work/readme_codes"
man_exit_codes "$page" >"$work/man_codes"
[ -s "$work/man_codes" ] || { echo "FAIL: no exit code found in the page" >&2 && exit 1; }
same_lists "exit codes of the README and the page" "$work/readme_codes" "$work/man_codes"

th=$(grep -m1 '^\.TH ' "$page")
case $th in
  *"\"twrgstr $version\""*) ;;
  *) echo "FAIL: the page's title line is not for version $version: $th" >&2 && exit 1 ;;
esac
echo "ok"
