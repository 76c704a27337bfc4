# A console or event run whose standard output or standard error is one of
# the board's files refuses before any change: exit 1, one line saying so
# where it can be read, and every file of the board as it was, checksum
# for checksum. Each case runs on a fresh demo board on a day when the run
# would put Mary Jones back and write three notices.
. "$(dirname "$0")/event_lib.sh" "$@"
BIN=$(realpath "$BIN")
command -v tmux >/dev/null || fail "tmux is not installed (tools/test.sh installs it)"
WANT="nothing was changed: send the output to the journal or to a log outside the board directory"

# sums DIR: the checksum and path of every file under DIR.
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }

# refuse WHAT LOG REDIRECTIONS ARGS...: runs twrgstr ARGS with the
# redirections, in the board and without a terminal; LOG "log" gives the
# board a change log first. The shell's own output goes to $WORK/out and
# $WORK/err.
refuse() {
  local what=$1 log=$2 redir=$3 rc=0
  shift 3
  B=$WORK/$what
  make_board "$B"
  [ "$log" = log ] &&
    printf '2026-11-02T03:15:02 expire user 2 "Ann Lee" level 50 -> 10 start 2025-11-01 years 1\n' \
      >"$B/TWRGSTR.LOG"
  sums "$B" >"$WORK/before"
  (cd "$B" && ASAN_OPTIONS=verify_asan_link_order=0 setsid -w faketime "2026-12-22 12:00:00" \
    sh -c "exec \"\$0\" \"\$@\" $redir" "$BIN" "$@") >"$WORK/out" 2>"$WORK/err" || rc=$?
  [ "$rc" = 1 ] || fail "$what: exit code $rc; out: $(cat "$WORK/out"); err: $(cat "$WORK/err")"
  sums "$B" >"$WORK/after"
}

# unchanged [NEW]: the board's files are those of before, plus NEW when
# given: the empty file that the shell's redirection made.
unchanged() {
  if [ -n "${1:-}" ]; then
    echo "$(sha256sum </dev/null | cut -d' ' -f1)  ./$1" >>"$WORK/before"
    sort -k2 -o "$WORK/before" "$WORK/before"
  fi
  diff -u "$WORK/before" "$WORK/after" >&2 || fail "$what: the board changed"
}

# said FILE TEXT: FILE holds exactly the refusal's line with TEXT.
said() {
  [ "$(cat "$1")" = "twrgstr: $2; $WANT" ] || fail "$what: $1 holds: $(cat "$1")"
}

what=log
refuse $what log '>>TWRGSTR.LOG' /E 10 notices
unchanged
said "$WORK/err" "standard output is TWRGSTR.LOG, a file of the board"

# The crontab line as it was shipped: no log yet, and the shell makes it.
what=lower_log
refuse $what none '>>twrgstr.log' /E 10 notices
unchanged twrgstr.log
said "$WORK/err" "standard output is twrgstr.log, a file of the board"

# Both streams in the log and no terminal: the line has nowhere to go.
what=both
refuse $what none '>>twrgstr.log 2>&1' /E 10 notices
unchanged twrgstr.log
[ ! -s "$WORK/out" ] && [ ! -s "$WORK/err" ] || fail "$what: said $(cat "$WORK/out" "$WORK/err")"

# Standard error in the register: the line goes to standard output.
what=register
refuse $what none '2>>REGISTER.DAT' /E 10 notices
unchanged
said "$WORK/out" "standard error is REGISTER.DAT, a file of the board"

# The console is refused as well, before it looks for a terminal.
what=console
refuse $what log '>>TWRGSTR.LOG'
unchanged
said "$WORK/err" "standard output is TWRGSTR.LOG, a file of the board"

# With a terminal, a refusal about standard error is shown on it.
what=terminal
B=$WORK/$what
make_board "$B"
sums "$B" >"$WORK/before"
sock=twrgstr-guard-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$WORK"' EXIT
tmux -L "$sock" -f /dev/null new-session -d -x 200 -y 10 -s t \
  "cd '$B' && '$BIN' /E 10 notices 2>>REGISTER.DAT; echo EXIT=\$?; sleep 30"
# Polled; the minute only ends a run that never ends.
for _ in $(seq 1200); do
  tmux -L "$sock" capture-pane -p -t t | grep -q '^EXIT=' && break
  sleep 0.05
done
screen=$(tmux -L "$sock" capture-pane -p -t t)
grep -qxF "twrgstr: standard error is REGISTER.DAT, a file of the board; $WANT" <<<"$screen" ||
  fail "$what: the terminal shows: $screen"
grep -qx 'EXIT=1' <<<"$screen" || fail "$what: $screen"
sums "$B" >"$WORK/after"
unchanged

# The same board with the output elsewhere: the run does its work.
mkdir "$WORK/orig"
cp "$B/TWUSERS.DAT" "$B/REGISTER.DAT" "$WORK/orig/"
run_event "$B" 2026-12-22 /E 10 notices
check_demo_run "$B" TWUSERS.DAT REGISTER.DAT WARNING.JVB
echo "ok"
