#!/usr/bin/env bash
# The manual page has every section a sysop looks for, and LINTER (groff
# or mandoc) finds nothing to warn about. Exits 77 (skipped) when the
# linter is not installed. Usage: man_lint_test.sh LINTER PAGE
set -euo pipefail
. "$(dirname "$0")/doc_lib.sh"
linter=$1 page=$2

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" RECOVERY ENVIRONMENT FILES \
  EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || {
    echo "FAIL: no $section section" >&2
    exit 1
  }
done
# The section on runs at the same time names the lock file, as FILES does.
sed -n '/^\.SS Runs at the same time/,/^\.S[SH] /p' "$page" | grep -q 'TWRGSTR\.LCK' || {
  echo "FAIL: the section on runs at the same time does not name TWRGSTR.LCK" >&2
  exit 1
}

case $linter in
  groff) cmd=(groff -ww -z -man "$page") ;;
  mandoc) cmd=(mandoc -T lint -W all "$page") ;;
  *) echo "unknown linter $linter" >&2 && exit 2 ;;
esac
if ! command -v "$linter" >/dev/null; then
  echo "SKIP: $linter is not installed (tools/test.sh installs it)"
  exit 77
fi
rc=0
out=$("${cmd[@]}" 2>&1) || rc=$?
if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
  echo "FAIL: ${cmd[*]} (exit $rc):" >&2
  echo "$out" >&2
  exit 1
fi
echo "ok"
