# The expiry run on the demo board: one run that ends, warns and marks,
# a second run that finds nothing to do, and a run without a warning text.
. "$(dirname "$0")/event_lib.sh" "$@"

B=$WORK/board
make_board "$B"
mkdir "$WORK/orig"
cp "$B/TWUSERS.DAT" "$B/REGISTER.DAT" "$WORK/orig/"

run_event "$B" 2026-12-22 /E 10 notices
check_demo_run "$B" TWUSERS.DAT REGISTER.DAT WARNING.JVB

# The next day nobody runs out and every due entry is notified: the user
# file is not rewritten and no notice is written again.
touch -d '2020-01-01 00:00:00' "$B/TWUSERS.DAT"
printf 'kept\r\n' >"$B/notices/4.BBS"
cp "$B/TWUSERS.DAT" "$B/REGISTER.DAT" "$WORK/"
run_event "$B" 2026-12-23 /E 10 notices
expect_rc 0
[ "$(stat -c %Y "$B/TWUSERS.DAT")" = "$(date -d '2020-01-01 00:00:00' +%s)" ] ||
  fail "TWUSERS.DAT was touched"
cmp -s "$B/TWUSERS.DAT" "$WORK/TWUSERS.DAT" || fail "TWUSERS.DAT changed"
cmp -s "$B/REGISTER.DAT" "$WORK/REGISTER.DAT" || fail "REGISTER.DAT changed"
[ "$(cat "$B/notices/4.BBS")" = "$(printf 'kept\r')" ] || fail "notices/4.BBS rewritten"
printf 'Checking expiration dates for:\n   John Smith\n   Bob Brown\n' >"$WORK/want_out"
cmp -s "$WORK/out" "$WORK/want_out" || fail "second run output: $(cat "$WORK/out")"

# Without WARNING.JVB the run stops with runtime error 2 before it changes
# anything, and takes its two lists away with it.
C=$WORK/nowarning
make_board "$C"
rm "$C/WARNING.JVB"
cp -a "$C" "$WORK/nowarning.orig"
run_event "$C" 2026-12-22 /E 10 notices
expect_rc 2
grep -Eq '^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.' "$WORK/out" ||
  fail "no runtime error line: $(cat "$WORK/out")"
rm "$C/USERBACK.JVB"
# The lock file stays, empty: it orders the runs and holds nothing.
[ -f "$C/TWRGSTR.LCK" ] && [ ! -s "$C/TWRGSTR.LCK" ] || fail "no empty lock file"
rm "$C/TWRGSTR.LCK"
diff -r "$C" "$WORK/nowarning.orig" >/dev/null || fail "the board changed: $(diff -r "$C" "$WORK/nowarning.orig")"
echo "ok"
