#!/usr/bin/env bash
# Directories that cannot take the files: a notice directory that is a
# file, and a board on a read-only mount. Each run stops with its DOS error
# number and the record files stay complete.
. "$(dirname "$0")/event_lib.sh" "$@"
BIN=$(realpath "$BIN")

# The notice "directory" is a file: no notice could be created (ENOTDIR,
# error 3), so the run stops with 3 before it changes anything and leaves
# no list behind; the next run with a real directory does all the work.
B=$WORK/board
make_board "$B"
rmdir "$B/notices"
printf 'not a directory\n' >"$B/notices"
cp -a "$B" "$WORK/board.orig"
run_event "$B" 2026-12-22 /E 10 notices
expect_rc 3
grep -Eq '^Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\.' "$WORK/out" ||
  fail "no runtime error line: $(cat "$WORK/out")"
rm "$B/USERBACK.JVB"
# The lock file stays, empty: it orders the runs and holds nothing.
[ -f "$B/TWRGSTR.LCK" ] && [ ! -s "$B/TWRGSTR.LCK" ] || fail "no empty lock file"
rm "$B/TWRGSTR.LCK"
diff -r "$B" "$WORK/board.orig" >/dev/null || fail "the board changed: $(diff -r "$B" "$WORK/board.orig")"
rm "$B/notices"
mkdir -p "$B/notices"
run_event "$B" 2026-12-22 /E 10 notices
expect_rc 0
[ "$(int_at "$B/TWUSERS.DAT" $((2 * 315 + 114)) 2)" = 10 ] || fail "Mary not put back"
[ "$(stat -c %s "$B/REGISTER.DAT")" = 72 ] || fail "Mary's entry not purged"
[ "$(ls "$B/notices")" = "$(printf '1.BBS\n3.BBS\n4.BBS')" ] || fail "notices of the rerun: $(ls "$B/notices")"
[ "$(int_at "$B/REGISTER.DAT" 35 1)$(int_at "$B/REGISTER.DAT" 71 1)" = 11 ] || fail "rerun marks"

# The board on a read-only mount (root would pass a chmod): the start-up
# copy cannot open the user file for writing, EROFS, error 150.
R=$WORK/readonly
make_board "$R"
cp -a "$R" "$WORK/readonly.orig"
rc=0
unshare -m --propagation private sh -c '
  mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" || exit 77
  cd "$1" && exec faketime "2026-12-22 12:00:00" "$2" /E 10 notices' \
  sh "$R" "$BIN" >"$WORK/out" 2>"$WORK/err" || rc=$?
if [ "$rc" = 77 ] || grep -q 'unshare' "$WORK/err"; then
  echo "SKIP read-only board: no private read-only bind mount here ($(head -c 200 "$WORK/err"))"
else
  echo "$rc" >"$WORK/rc"
  expect_rc 150
  grep -Eq '^Runtime error 150 at [0-9A-F]{4}:[0-9A-F]{4}\.' "$WORK/out" ||
    fail "no runtime error line: $(cat "$WORK/out")"
  diff -r "$R" "$WORK/readonly.orig" >/dev/null || fail "the read-only board changed"
fi
echo "ok"
