#!/usr/bin/env bash
# The README and the manual page tell the same: the README lists the
# options the page defines, names no exit code the page does not, gives
# the crontab line of contrib/, and the page carries the project's version.
# Usage: readme_agrees_test.sh README PAGE VERSION CONTRIB_DIR
set -euo pipefail
export LC_ALL=C
. "$(dirname "$0")/doc_lib.sh"
readme=$1 page=$2 version=$3 contrib=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# readme_section TITLE: the lines under the README heading TITLE, up to the
# next heading of any level.
readme_section() {
  awk -v title="$1" '/^#+ / { on = ($0 ~ "^#+ " title "$"); next } on' "$readme"
}

# The README's "Options" section lists the program's options, one item
# each: it names every option the page gives an entry of its own that no
# other entry takes (--report, not the --sort of --report), and no option
# the page does not define. The reference is the page: the README has no
# table of exit codes, and each exit code it names is one the page defines.
man_options "$page" >"$work/man_options"
[ -s "$work/man_options" ] || { echo "FAIL: no option found in the page" >&2 && exit 1; }
man_tags "$page" OPTIONS | sed 's/\\-/-/g' >"$work/tags"
grep -o -- '^[^-]*--[a-z][a-z-]*' "$work/tags" | grep -o -- '--[a-z][a-z-]*' | sort -u >"$work/firsts"
sed 's/^[^-]*--[a-z][a-z-]*//' "$work/tags" | grep -o -- '--[a-z][a-z-]*' | sort -u >"$work/inner"
comm -23 "$work/firsts" "$work/inner" >"$work/man_commands"
readme_section Options | grep -- '^- `--' | grep -o -- '--[a-z][a-z-]*' | sort -u >"$work/readme_list"
same_lists "options listed by the README and those of the page" "$work/readme_list" "$work/man_commands"
readme_section Options | grep -o -- '--[a-z][a-z-]*' | sort -u >"$work/readme_named"
comm -23 "$work/readme_named" "$work/man_options" >"$work/unknown"
[ ! -s "$work/unknown" ] || { echo "FAIL: the README names options the page does not define: $(cat "$work/unknown")" >&2 && exit 1; }

man_exit_codes "$page" >"$work/man_codes"
[ -s "$work/man_codes" ] || { echo "FAIL: no exit code found in the page" >&2 && exit 1; }
grep -o -E 'exit(s with| code| status) [0-9]+' "$readme" | grep -o '[0-9]*$' | sort -u >"$work/readme_codes"
comm -23 "$work/readme_codes" <(sort -u "$work/man_codes") >"$work/unknown"
[ ! -s "$work/unknown" ] || { echo "FAIL: the README names exit codes the page does not define: $(cat "$work/unknown")" >&2 && exit 1; }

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
