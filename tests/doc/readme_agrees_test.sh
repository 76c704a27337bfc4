#!/usr/bin/env bash
# The README and the manual page tell the same: the same options, the same
# exit codes, the crontab line of contrib/, and the page carries the
# project's version.
# Usage: readme_agrees_test.sh README PAGE VERSION CONTRIB_DIR
set -euo pipefail
. "$(dirname "$0")/doc_lib.sh"
readme=$1 page=$2 version=$3 contrib=$4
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

# The crontab line, as the sysop copies it from each of the three.
grep -v '^#' "$contrib/crontab.example" | grep 'twrgstr /E' >"$work/cron_contrib"
grep '^ *[0-9].* \* \* \* .*twrgstr /E' "$readme" | sed 's/^ *//' >"$work/cron_readme"
man_section "$page" EXAMPLES | grep 'twrgstr /E' | sed "s/\\\\(aq/'/g; s/\\\\-/-/g" >"$work/cron_man"
[ "$(wc -l <"$work/cron_contrib")" = 1 ] || { echo "FAIL: no single crontab line in contrib" >&2 && exit 1; }
same_lists "crontab lines of contrib/ and the README" "$work/cron_contrib" "$work/cron_readme"
same_lists "crontab lines of contrib/ and the page" "$work/cron_contrib" "$work/cron_man"

th=$(grep -m1 '^\.TH ' "$page")
case $th in
  *"\"twrgstr $version\""*) ;;
  *) echo "FAIL: the page's title line is not for version $version: $th" >&2 && exit 1 ;;
esac
echo "ok"
