# The nightly run as contrib/ ships it, from the crontab line and from the
# service, on a demo board in place of /srv/board: the run does its work,
# what it prints reaches the log meant for it (a stand-in for logger and
# for the journal), and no file of the board holds a line of it.
. "$(dirname "$0")/event_lib.sh" "$@"
BIN=$(realpath "$BIN")
CONTRIB=$(cd "$(dirname "$0")/../../contrib" && pwd)
service=$CONTRIB/twrgstr-event.service
DAY="2026-12-22 12:00:00"

# setting KEY: the value of the service's last KEY= line.
setting() { sed -n "s/^$1=//p" "$service" | tail -n 1; }

# as_shipped TEXT BOARD: TEXT with the example's board directory and
# program replaced by the test's.
as_shipped() {
  sed -e "s|$(setting WorkingDirectory)|$2|g" -e "s|/usr/bin/twrgstr|$BIN|g" <<<"$1"
}

# The run as the service gives it, on a board of its own with standard
# output in a file: what the examples must do to the board and print.
read -ra argv <<<"$(setting ExecStart | sed 's/\$\$/$/g')"
make_board "$WORK/reference"
run_event "$WORK/reference" 2026-12-22 "${argv[@]:1}"
expect_rc 0
cp "$WORK/out" "$WORK/printed"
grep -q 'Checking expiration dates for:' "$WORK/printed" || fail "the run printed: $(cat "$WORK/printed")"
[ "$(grep -c ' expire user ' "$WORK/reference/TWRGSTR.LOG")" = 1 ] || fail "the run changed no user on the demo board"

# files DIR: every name under DIR, and the checksum of each file but the
# change log, whose lines are compared without their time.
files() {
  (cd "$1" && find . | sort && find . -type f ! -name TWRGSTR.LOG -print0 | sort -z |
    xargs -0 sha256sum && cut -c20- TWRGSTR.LOG)
}

# board_clean WHAT DIR: the example changed the board DIR as the run with
# its output elsewhere did, and no file there holds a line it printed.
board_clean() {
  diff -u <(files "$WORK/reference") <(files "$2") >&2 || fail "$1: the board differs from the run's"
  if grep -rlF -e "Checking expiration" -e "twrgstr:" "$2"; then
    fail "$1: the run's output is in the board's files above"
  fi
}

# The crontab line: its five time fields dropped, run by sh as cron does,
# with no terminal and a logger that writes the journal stand-in.
mkdir "$WORK/bin"
cat >"$WORK/bin/logger" <<'LOGGER'
#!/bin/sh
# logger -t TAG: each line of standard input to $JOURNAL as "TAG: line".
[ "$#" = 2 ] && [ "$1" = -t ] || { echo "logger called with: $*" >&2 && exit 2; }
while IFS= read -r line; do printf '%s: %s\n' "$2" "$line"; done >>"$JOURNAL"
LOGGER
chmod +x "$WORK/bin/logger"
line=$(grep -v '^#' "$CONTRIB/crontab.example" | grep 'twrgstr /E')
B=$WORK/cron
make_board "$B"
cmd=$(as_shipped "$(sed -E 's/^([^[:space:]]+[[:space:]]+){5}//' <<<"$line")" "$B")
rc=0
(cd / && JOURNAL=$WORK/journal PATH=$WORK/bin:$PATH ASAN_OPTIONS=verify_asan_link_order=0 \
  setsid -w faketime "$DAY" sh -c "$cmd") </dev/null >"$WORK/mail" 2>&1 || rc=$?
[ "$rc" = 0 ] || fail "cron: '$cmd' exits $rc: $(cat "$WORK/mail")"
# Anything the line itself prints, cron mails to the board's user.
[ ! -s "$WORK/mail" ] || fail "cron: the line printed: $(cat "$WORK/mail")"
# What the run printed, then its summary, as the change log holds it.
{ sed 's/^/twrgstr: /' "$WORK/printed"
  sed -n 's/^[^ ]* \(run level .*\)$/twrgstr: twrgstr: \1/p' "$WORK/reference/TWRGSTR.LOG"; } >"$WORK/want"
cmp -s "$WORK/journal" "$WORK/want" || fail "cron: the log holds: $(cat "$WORK/journal")"
board_clean cron "$B"

# The service: ExecStart split into words as systemd splits it ($$ is
# one $), run in WorkingDirectory; the journal takes both streams.
for key in StandardOutput StandardError; do
  [ "$(setting "$key")" = journal ] || fail "service: $key= is not journal"
done
B=$WORK/service
make_board "$B"
read -ra argv <<<"$(as_shipped "$(setting ExecStart | sed 's/\$\$/$/g')" "$B")"
rc=0
(cd "$(as_shipped "$(setting WorkingDirectory)" "$B")" &&
  ASAN_OPTIONS=verify_asan_link_order=0 setsid -w faketime "$DAY" "${argv[@]}") \
  </dev/null >"$WORK/service_journal" 2>&1 || rc=$?
[ "$rc" = 0 ] || fail "service: ${argv[*]} exits $rc: $(cat "$WORK/service_journal")"
sed 's/^twrgstr: //' "$WORK/want" >"$WORK/service_want"
cmp -s "$WORK/service_journal" "$WORK/service_want" ||
  fail "service: the journal holds: $(cat "$WORK/service_journal")"
board_clean service "$B"
echo "ok"
