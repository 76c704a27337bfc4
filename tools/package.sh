#!/usr/bin/env bash
# Checks both ways of installing twrgstr. Installs the build into a
# temporary prefix and runs what it installed; builds the Debian package,
# inspects it (files, control fields, dependencies computed from the
# binary) and runs the program unpacked from it. Any failure fails the
# script. Usage: bash tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
tw_need_packages cmake g++ make libncurses-dev libgtest-dev groff-base mandoc dpkg-dev

build=build
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# What an installation holds, below its prefix: the program, its manual
# page, the README, the copyright file and changelog, and the examples of
# the nightly run. Nothing of the board maker or the tests.
expected_files() {
  printf '%s\n' bin/twrgstr share/doc/twrgstr/README.md \
    share/doc/twrgstr/copyright share/doc/twrgstr/changelog.gz \
    share/doc/twrgstr/examples/crontab.example \
    share/doc/twrgstr/examples/twrgstr-event.service \
    share/doc/twrgstr/examples/twrgstr-event.timer \
    share/doc/twrgstr/examples/twrgstr.logrotate share/man/man1/twrgstr.1.gz | sort
}

# check_files WHAT LIST: LIST (one path a line) is exactly the expected set.
check_files() {
  if ! diff -u <(expected_files) <(sort "$2") >&2; then
    fail "$1 does not hold the expected files"
  fi
}

# check_program BINARY: the program runs where it was put. --version, once
# the program knows it, prints the project's version; an event run on an
# empty board ends normally and leaves no work file.
check_program() {
  local bin=$1 board rc=0 out
  [ -x "$bin" ] || fail "$bin is not executable"
  board=$(mktemp -d "$work/board.XXXX")
  # No controlling terminal: a program without --version would take it as
  # console mode and must not open the screen of whoever runs this.
  out=$(cd "$board" && setsid -w timeout 10 "$bin" --version </dev/null 2>&1) || rc=$?
  if [ "$rc" -eq 0 ]; then
    grep -qF "$version" <<<"$out" || fail "$bin --version does not print $version: $out"
  else
    echo "($bin does not know --version yet: checked with an event run only)"
  fi
  [ -z "$(ls -A "$board")" ] || fail "$bin --version created files"
  touch "$board/TWUSERS.DAT" "$board/REGISTER.DAT"
  rc=0
  out=$(cd "$board" && timeout 10 "$bin" /E 0 notices </dev/null 2>"$board.err") || rc=$?
  [ "$rc" -eq 0 ] || fail "$bin /E 0 notices on an empty board exits $rc: $out $(cat "$board.err")"
  [ "$out" = "Checking expiration dates for:" ] || fail "$bin /E printed: $out"
  # Standard error holds the run's summary line alone.
  grep -qx 'twrgstr: run level 0: 0 users put back.*' "$board.err" && [ "$(wc -l <"$board.err")" -eq 1 ] ||
    fail "$bin /E wrote on standard error: $(cat "$board.err")"
  rm -f "$board.err"
  [ -f "$board/USERBACK.JVB" ] || fail "the event run made no USERBACK.JVB"
  for left in TWUSERS.JVB REGISTER.JVB TWRUNOUT.JVB TWNOTIFY.JVB; do
    [ ! -e "$board/$left" ] || fail "the event run left $left"
  done
}

# check_manual PAGE: the installed page lints clean, compressed as it is.
check_manual() {
  local out
  out=$(zcat "$1" | groff -ww -z -man 2>&1) && [ -z "$out" ] || fail "groff on $1: $out"
  out=$(mandoc -T lint -W all "$1" 2>&1) && [ -z "$out" ] || fail "mandoc on $1: $out"
}

# check_changelog FILE: the compressed changelog's latest entry is for the
# project's version, so a new version comes with its entry.
check_changelog() {
  local top
  top=$(zcat "$1" | head -n 1)
  [[ $top =~ ^twrgstr\ \(([^\)]*)\)\  ]] || fail "the first line of $1 is no changelog entry: $top"
  [ "${BASH_REMATCH[1]}" = "$version" ] ||
    fail "the latest entry of $1 is for ${BASH_REMATCH[1]}, the project is $version: add an entry to cmake/debian/changelog"
}

# check_units DIR BINARY: the installed units verify with the installed
# program; skipped where systemd-analyze is missing.
check_units() {
  local rc=0
  bash tests/contrib/units_test.sh "$1" "$2" doc/twrgstr.1 || rc=$?
  [ "$rc" -eq 0 ] || [ "$rc" -eq 77 ] || fail "the units in $1"
}

echo "== install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||') >"$work/installed"
check_files "the prefix" "$work/installed"
check_program "$prefix/bin/twrgstr"
check_manual "$prefix/share/man/man1/twrgstr.1.gz"
if command -v man >/dev/null; then
  [ "$(MANPATH=$prefix/share/man man -w twrgstr)" = "$prefix/share/man/man1/twrgstr.1.gz" ] ||
    fail "man does not find the installed page"
fi
check_changelog "$prefix/share/doc/twrgstr/changelog.gz"
check_units "$prefix/share/doc/twrgstr/examples" "$prefix/bin/twrgstr"

echo "== build and inspect the Debian package"
deb=$build/twrgstr_${version}_$(dpkg --print-architecture).deb
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || fail "cpack made no $deb"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' >"$work/packed"
check_files "the package" "$work/packed"
dpkg-deb -I "$deb"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = twrgstr ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
field Maintainer | grep -q '<.*@.*>' || fail "Maintainer: $(field Maintainer)"
[ "$(field Description | wc -l)" -gt 3 ] || fail "no long description"
depends=$(field Depends)
for lib in libc6 libncursesw6 libstdc++6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
[ -z "$(field Homepage)" ] || fail "a Homepage: $(field Homepage)"
# apt would install it here, its dependencies met (a simulation: nothing
# is installed).
apt-get install -s "./$deb" 2>&1 | grep -q "^Inst twrgstr ($version " ||
  fail "apt-get install -s ./$deb does not install it"
# Debian's own checks of a package: no error and no warning. The
# informational tags are shown but pass. Skipped where lintian is missing.
if command -v lintian >/dev/null; then
  echo "== lintian"
  rc=0
  out=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || rc=$?
  grep -v '^running with root privileges is not recommended!$' <<<"$out" || true
  [ "$rc" -eq 0 ] || fail "lintian finds errors or warnings in $deb (exit $rc)"
else
  echo "(lintian is not installed: the package is not linted; apt-get install lintian)"
fi

echo "== run the program unpacked from the package"
dpkg-deb -x "$deb" "$work/root"
check_program "$work/root/usr/bin/twrgstr"
check_manual "$work/root/usr/share/man/man1/twrgstr.1.gz"
check_units "$work/root/usr/share/doc/twrgstr/examples" "$work/root/usr/bin/twrgstr"
echo "package ok: $deb"
