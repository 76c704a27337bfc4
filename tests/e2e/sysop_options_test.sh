# Each sysop option on the demo board, run by the real binary: what it
# prints, its exit code, and that no read-only option creates, changes
# or locks a file (contents and modification times).
. "$(dirname "$0")/event_lib.sh" "$@"

B=$WORK/board
make_board "$B"
touch -d '2020-01-01 00:00:00' "$B"/* "$B"
state() { (cd "$B" && find . -printf '%p %s %T@\n' | sort && cat TWUSERS.DAT REGISTER.DAT | md5sum); }
state >"$WORK/before"

opt() { # opt RC ARGS...: runs an option in the board; output in $WORK/out
  local want=$1 rc=0
  shift
  (cd "$B" && "$BIN" "$@") >"$WORK/out" 2>"$WORK/err" || rc=$?
  [ "$rc" = "$want" ] || fail "$* exited $rc, expected $want: $(cat "$WORK/err")"
}

# In a directory that is no board, every option that reads one says so and
# leaves it empty; --version and --help run anywhere.
mkdir "$WORK/nowhere"
for args in "--report" "--preview --level 10 notices" "--check" "--log 5" "--user 1" "--recover"; do
  rc=0
  # shellcheck disable=SC2086
  (cd "$WORK/nowhere" && "$BIN" $args) >"$WORK/out" 2>"$WORK/err" || rc=$?
  [ "$rc" = 2 ] || fail "$args in no board exited $rc"
  grep -qx "twrgstr: $WORK/nowhere is not a board directory: .*" "$WORK/err" ||
    fail "$args in no board: $(cat "$WORK/err")"
done
(cd "$WORK/nowhere" && "$BIN" --version) >"$WORK/out" || fail "--version in no board"
[ -z "$(ls -A "$WORK/nowhere")" ] || fail "an option left files in a directory that is no board"

opt 0 --version
grep -Eq '^twrgstr [0-9]+\.[0-9]+\.[0-9]+$' "$WORK/out" || fail "--version: $(cat "$WORK/out")"
opt 0 --help
for word in '/E LEVEL DIR' --report --preview --check --log 'Exit codes'; do
  grep -qF -- "$word" "$WORK/out" || fail "--help does not mention $word"
done
opt 0 --report --date 2026-12-22
grep -Eq '^ +3  Mary Jones +50  2025-12-01 +1  2026-12-01 .* -21  no +ended +3  put back, notice written *$' "$WORK/out" ||
  fail "--report: $(cat "$WORK/out")"
opt 0 --report --csv --date 2026-12-22
[ "$(sed -n 2p "$WORK/out")" = "$(printf '1,John Smith,50,2026-01-15,1,2027-01-15,2026-12-15,24,no,notice due,1,notice written,,\r')" ] ||
  fail "--report --csv: $(cat "$WORK/out")"
opt 0 --report --json --date 2026-12-22
grep -qF '"name": "Bob Brown", "level": 60' "$WORK/out" || fail "--report --json: $(cat "$WORK/out")"
opt 0 --preview --date 2026-12-22 --level 10 notices
for want in '     Mary Jones' '      3  Mary Jones: level 50 -> 10, start 2025-12-01 -> none' \
  '  notices/4.BBS: created' '  TWRGSTR.LOG: created' 'The run would end normally (exit code 0).'; do
  grep -qxF -- "$want" "$WORK/out" || fail "--preview lacks '$want': $(cat "$WORK/out")"
done
opt 0 --check --date 2026-12-22
[ "$(cat "$WORK/out")" = "The board is healthy." ] || fail "--check: $(cat "$WORK/out")"
opt 0 --log
[ ! -s "$WORK/out" ] || fail "--log on a board without a log: $(cat "$WORK/out")"
opt 2 --report --date 2026-13-01
[ "$(wc -l <"$WORK/err")" = 1 ] || fail "a bad date is not one line"
opt 2 --nonsense

state >"$WORK/after"
diff "$WORK/before" "$WORK/after" >&2 || fail "a read-only option changed the board"

# A board with a leftover: the preview meets the stop, --check says what
# to do, still without changing anything.
cp "$B/TWUSERS.DAT" "$B/TWUSERS.JVB"
touch -d '2020-01-01 00:00:00' "$B/TWUSERS.JVB" "$B"
state >"$WORK/before"
opt 1 --preview --date 2026-12-22 --level 10 notices
grep -q '^The run would stop: Runtime error 005 at ' "$WORK/out" || fail "preview: $(cat "$WORK/out")"
opt 1 --check
grep -qF 'rm TWUSERS.JVB' "$WORK/out" || fail "--check: $(cat "$WORK/out")"
state >"$WORK/after"
diff "$WORK/before" "$WORK/after" >&2 || fail "a read-only option changed the board with a leftover"
rm "$B/TWUSERS.JVB"

# The real run writes the change log; --log shows its last lines.
run_event "$B" 2026-12-22 /E 10 notices
expect_rc 0
opt 0 --log 1
grep -Eq '^2026-12-22T12:00:[0-9]{2} run level 10: 1 user put back, 1 entry dropped, 3 notices written, 2 entries marked$' \
  "$WORK/out" || fail "--log 1: $(cat "$WORK/out")"
opt 0 --log
grep -Eq '^2026-12-22T12:00:[0-9]{2} expire user 3 "Mary Jones" level 50 -> 10 start 2025-12-01 years 1$' \
  "$WORK/out" || fail "--log: $(cat "$WORK/out")"
[ "$(grep -c ' notice user [0-9]* ".*" file notices/[0-9]*\.BBS$' "$WORK/out")" = 3 ] ||
  fail "--log: no line for each notice: $(cat "$WORK/out")"
echo ok
