# Shared by the checks of the manual page: what its sections define.
# Usage: . doc_lib.sh

# man_section PAGE NAME: the lines of section NAME of the page.
man_section() {
  awk -v name="$2" '
    /^\.SH / { sub(/^\.SH +"?/, ""); sub(/"$/, ""); on = ($0 == name); next }
    on' "$1"
}

# man_tags PAGE NAME: the tag line of every .TP entry of section NAME.
man_tags() {
  man_section "$1" "$2" | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }'
}

# man_options PAGE: every option named in a tag of OPTIONS, one a line.
man_options() {
  man_tags "$1" OPTIONS | sed 's/\\-/-/g' | grep -o -- '--[a-z][a-z-]*' | sort -u
}

# expand_codes: numbers and ranges (150-162, 150\(en162, 150–162) on
# standard input, one a line, as single numbers.
expand_codes() {
  sed 's/\\(en/-/g; s/–/-/g' | while IFS=- read -r first last; do
    seq "$first" "${last:-$first}"
  done | sort -n -u
}

# man_exit_codes PAGE: every exit status that EXIT STATUS defines.
man_exit_codes() {
  man_tags "$1" "EXIT STATUS" | sed 's/^\.B //' | expand_codes
}

# same_lists WHAT A B: fails, showing the difference, unless the two files
# list the same lines.
same_lists() {
  if ! diff -u "$2" "$3" >/dev/null; then
    echo "FAIL: $1 differ:" >&2
    diff -u "$2" "$3" >&2 || true
    return 1
  fi
}
