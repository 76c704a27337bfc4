# The night of the unquoted level: cron's shell turns "/E $1F notices"
# into "/E F notices", level 0. --undo puts the run back, user by user,
# keeping what the host wrote meanwhile; a second --undo finds nothing.
. "$(dirname "$0")/event_lib.sh" "$@"

B=$WORK/board
make_board "$B"
mkdir "$WORK/orig"
cp "$B/TWUSERS.DAT" "$B/REGISTER.DAT" "$WORK/orig/"

level='$1F'
run_event "$B" 2026-12-22 /E $(sh -c "echo $level") notices
expect_rc 0
cmp -s "$B/TWUSERS.DAT" "$WORK/orig/TWUSERS.DAT" && fail "the run changed no user"
grep -q ' expire user [0-9]* ".*" level [0-9]* -> 0 ' "$B/TWRGSTR.LOG" ||
  fail "no user went to level 0: $(cat "$B/TWRGSTR.LOG")"

# The host writes a caller's times on (offset 130 of user 1) meanwhile.
put_bytes "$B/TWUSERS.DAT" 130 '\077\000'
put_bytes "$WORK/orig/TWUSERS.DAT" 130 '\077\000'

run_event "$B" 2026-12-23 --undo --dry-run
expect_rc 0
plan=$(sed '$d' "$WORK/out")
grep -q '^  user [0-9]* ".*": level 0 -> ' "$WORK/out" || fail "no plan: $(cat "$WORK/out")"
cmp -s "$B/TWUSERS.DAT" "$WORK/orig/TWUSERS.DAT" && fail "--dry-run changed the user file"

run_event "$B" 2026-12-23 --undo
expect_rc 0
[ "$(sed '$d' "$WORK/out")" = "$plan" ] || fail "the undo's plan differs: $(cat "$WORK/out")"
cmp "$B/TWUSERS.DAT" "$WORK/orig/TWUSERS.DAT" || fail "the user file is not as before the run"
cmp "$B/REGISTER.DAT" "$WORK/orig/REGISTER.DAT" || fail "the register is not as before the run"
names=$(cd "$B" && ls | sort | tr '\n' ' ')
[ "$names" = "REGISTER.DAT TWRGSTR.LCK TWRGSTR.LOG TWUSERS.DAT USERBACK.JVB WARNING.JVB notices " ] ||
  fail "files after the undo: $names"
(cd "$B" && "$BIN" --log) | grep -q '^[-0-9T:]* begin undo at 0 of [-0-9T:]* run level 0$' ||
  fail "no undo line: $(cat "$B/TWRGSTR.LOG")"

run_event "$B" 2026-12-23 --undo
expect_rc 1
grep -q "Nothing to undo" "$WORK/out" || fail "a second undo: $(cat "$WORK/out")"
echo "ok"
