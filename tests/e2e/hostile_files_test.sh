# The read-only options on files made to hurt them, run by the real
# binary: records and a change log full of control bytes never reach
# standard output raw, and sparse files of a terabyte under a 1 GB
# address-space limit end an option with one line and exit 2, not an
# abort. Each of those runs is bounded by the bytes it may read and
# write, not by a time: an option that read or copied such a file would
# pass the bound at once on any machine.
set -euo pipefail
BIN=$(realpath "$1")
MKBOARD=$(realpath "$2")
IOBOUND=$(dirname "$MKBOARD")/iobound
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export TZ=UTC LC_ALL=C
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# --- control bytes: the hostile board, a log of every byte value and a
# forged line.
H=$WORK/hostile
mkdir "$H"
"$MKBOARD" "$H" --hostile >/dev/null
mkdir -p "$H/notices"
{
  printf '2026-12-22T03:15:02 kill user 2 "Ann" level 50 -> 10 start 2026-01-01 years -\n'
  printf '\033]0;owned\007\033[2J\r2026-12-22T03:15:02 kill user 1 "Sysop" level 255 -> 0\n'
  printf '\x9b2J \xc2\x9b2J\n'
  # byte 10 ends a line of its own
  for b in $(seq 0 255); do printf "\\x$(printf %02x "$b")"; done
  printf '\n'
} >"$H/TWRGSTR.LOG"
# raw FILE: fails if FILE holds a byte below 32 other than LF.
raw() { LC_ALL=C tr -d '\n' <"$1" | LC_ALL=C grep -q '[[:cntrl:]]'; }
for args in "--report --date 2026-12-22" "--report --json --date 2026-12-22" \
  "--check" "--check --level 10 notices" "--preview --date 2026-12-22 --level 10 notices" \
  "--log" "--log 2" "--report --csv --date 2026-12-22" "--user 1" "--user 1 --json"; do
  rc=0
  # shellcheck disable=SC2086
  (cd "$H" && "$BIN" $args) >"$WORK/out" 2>"$WORK/err" || rc=$?
  [ "$rc" -le 1 ] || fail "$args exited $rc: $(cat "$WORK/err")"
  [ -s "$WORK/out" ] || fail "$args printed nothing"
  # CSV records end in CR LF by their format; no other CR is allowed.
  [[ $args != *--csv* ]] || sed -i 's/\r$//' "$WORK/out"
  if raw "$WORK/out"; then fail "$args lets a control byte through: $(od -c "$WORK/out" | head)"; fi
done
(cd "$H" && "$BIN" --log 4) >"$WORK/out"
[ "$(sed -n 1p "$WORK/out")" = '? \x1b]0;owned\x07\x1b[2J\x0d2026-12-22T03:15:02 kill user 1 "Sysop" level 255 -> 0' ] ||
  fail "--log: the forged line: $(sed -n 1p "$WORK/out")"
[ "$(sed -n 2p "$WORK/out")" = '? \x9b2J \xc2\x9b2J' ] || fail "--log: C1: $(sed -n 2p "$WORK/out")"
(cd "$H" && "$BIN" --log 5 | head -n 1) >"$WORK/out"
[ "$(cat "$WORK/out")" = '2026-12-22T03:15:02 kill user 2 "Ann" level 50 -> 10 start 2026-01-01 years -' ] ||
  fail "--log: the program's own line is changed: $(cat "$WORK/out")"

# --- sparse files of a terabyte, each board file in turn.
B=$WORK/board
mkdir "$B"
"$MKBOARD" "$B" >/dev/null
mkdir -p "$B/notices"
printf '2026-12-22T03:15:02 kill user 2 "Ann" level 50 -> 10 start 2026-01-01 years -\n' >"$B/TWRGSTR.LOG"
# FILE: the options that read it, and must refuse it.
CHECK="--check --date 2026-12-22 --level 10 notices"
PREVIEW="--preview --date 2026-12-22 --level 10 notices"
declare -A readers=(
  [TWUSERS.DAT]="--report|--report --csv|--check|$CHECK|$PREVIEW|--user 2"
  [REGISTER.DAT]="--report|--report --csv|--check|$CHECK|$PREVIEW|--user 2"
  [WARNING.JVB]=""
  [TWRGSTR.LOG]="--log|--log 5|--user 2"
)
# The change log is only appended to: the run foreseen on a view keeps
# its lines apart and never reads the log, whatever its size. The warning
# text is the run's to judge: its pre-flight stops on one past the bound
# before reading it, and the options foresee that stop.
# An AddressSanitizer build reserves terabytes of address space for its
# shadow memory at start: under the limit it cannot start at all, so the
# sanitizer suite runs the same cases without it.
limit=1048576
# The byte counter iobound is built with the sanitizers too.
# Not grep -q: under pipefail its early exit fails ldd with SIGPIPE.
if ldd "$BIN" "$IOBOUND" 2>/dev/null | grep libasan >/dev/null; then limit=unlimited; fi
all="--report|--report --csv|--check|$CHECK|$PREVIEW|--log|--log 5|--user 2"
for file in "${!readers[@]}"; do
  rm -rf "$WORK/run"
  cp -r "$B" "$WORK/run"
  truncate -s 1T "$WORK/run/$file"
  IFS='|' read -r -a options <<<"$all"
  for args in "${options[@]}"; do
    rc=0
    # shellcheck disable=SC2086
    (cd "$WORK/run" && ulimit -v "$limit" && "$IOBOUND" $((16 << 20)) "$BIN" $args) \
      >"$WORK/out" 2>"$WORK/err" || rc=$?
    [ "$rc" != 134 ] || fail "$file: $args aborted: $(cat "$WORK/err")"
    [ "$rc" != 125 ] || fail "$file: $args reads or writes past the file's bound: $(cat "$WORK/err")"
    if [[ "|${readers[$file]}|" == *"|$args|"* ]]; then
      [ "$rc" = 2 ] || fail "$file: $args exited $rc, expected 2: $(cat "$WORK/err")"
      [ "$(wc -l <"$WORK/err")" = 1 ] && grep -q "^twrgstr: .*$file" "$WORK/err" ||
        fail "$file: $args: not one line naming the file: $(cat "$WORK/err")"
    else
      [ "$rc" -le 1 ] || fail "$file: $args exited $rc: $(cat "$WORK/err")"
    fi
    if [ "$file" = TWRGSTR.LOG ] && [[ $args == --preview* ]]; then
      grep -qx '  TWRGSTR.LOG: appended to' "$WORK/out" ||
        fail "--preview on a log of a terabyte: $(cat "$WORK/out")"
    fi
    if [ "$file" = WARNING.JVB ] && { [ "$args" = "$CHECK" ] || [ "$args" = "$PREVIEW" ]; }; then
      [ "$rc" = 1 ] && grep -q 'would stop.*Runtime error 203 at' "$WORK/out" &&
        grep -q 'cannot read WARNING.JVB: it holds 1099511627776 bytes, more than the 65536' \
          "$WORK/out" || fail "$args on a warning text of a terabyte: $rc $(cat "$WORK/out")"
    fi
    if [ "$file" = TWRGSTR.LOG ] && [ "$args" = --check ]; then
      ! grep -q 'would stop' "$WORK/out" || fail "--check on a log of a terabyte: $(cat "$WORK/out")"
    fi
  done
done
# --- the run itself on a warning text, a user file or a register of a
# terabyte, as root on a board of another user where the test can be
# root: it stops before its first change (a record file before the
# start-up copy would write it out again), at once, with its line, and
# changes nothing.
if command -v faketime >/dev/null; then
  for file in WARNING.JVB TWUSERS.DAT REGISTER.DAT; do
    R=$WORK/night
    rm -rf "$R"
    cp -r "$B" "$R"
    truncate -s 1T "$R/$file"
    [ "$(id -u)" != 0 ] || chown -R nobody "$R"
    # Every run makes its lock file, and past its start the start-up copy
    # USERBACK.JVB; the terabyte file is never read whole, here either.
    state() {
      (cd "$R" && ls -lA --time-style=+%s . notices | grep -v 'TWRGSTR.LCK\|USERBACK.JVB\|^total' &&
        find . -type f -size -100M ! -name TWRGSTR.LCK ! -name USERBACK.JVB -exec md5sum {} + | sort)
    }
    before=$(state)
    rc=0
    (cd "$R" && "$IOBOUND" $((16 << 20)) faketime "2026-12-22 12:00:00" "$BIN" /E 10 notices) \
      >"$WORK/out" 2>"$WORK/err" || rc=$?
    [ "$rc" = 203 ] || fail "the run on a $file of a terabyte exited $rc: $(cat "$WORK/err")"
    grep -q "^twrgstr: cannot read $file: it holds 1099511627776 bytes, more than the " "$WORK/err" ||
      fail "the run's line on $file: $(cat "$WORK/err")"
    [ "$(state)" = "$before" ] ||
      fail "the run on a $file of a terabyte changed the board: $(ls -l "$R")"
  done
else
  echo "faketime is not installed (tools/test.sh installs it): the run's case is skipped"
fi
# --- a temporary directory that fills up: the option ends with its line,
# and the board is as it was. Root can make a small one to fill.
T=$WORK/tinytmp
mkdir "$T"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=64k tmpfs "$T" 2>/dev/null; then
  trap 'umount "$T" 2>/dev/null; rm -rf "$WORK"' EXIT
  "$MKBOARD" "$WORK/big" --users 2000 --entries 2000 --mix >/dev/null
  sums=$(cd "$WORK/big" && md5sum TWUSERS.DAT REGISTER.DAT WARNING.JVB && ls -A . notices)
  for args in "$CHECK" "$PREVIEW"; do
    rc=0
    # shellcheck disable=SC2086
    (cd "$WORK/big" && TMPDIR=$T "$BIN" $args) >"$WORK/out" 2>"$WORK/err" || rc=$?
    [ "$rc" = 2 ] && grep -qx 'twrgstr: cannot keep what the run would write: a temporary file of the view: No space left on device (TMPDIR, /var/tmp, /tmp)' "$WORK/err" ||
      fail "$args with a full temporary directory: $rc $(cat "$WORK/err")"
  done
  [ "$(cd "$WORK/big" && md5sum TWUSERS.DAT REGISTER.DAT WARNING.JVB && ls -A . notices)" = "$sums" ] || fail "the board changed"
else
  echo "not root, or no tmpfs: the full temporary directory is skipped"
fi
echo "hostile files: ok"
