#!/usr/bin/env bash
# The systemd units of contrib/ keep the run sandboxed to the board
# directory as its own user, systemd-analyze verify accepts them without a
# word, and systemd rates the sandbox safe. The logrotate snippet renames
# the change log of the same board as the board's user, and logrotate -d
# accepts it and would rotate that log. The parts that run systemd-analyze
# and logrotate need them: without either the test exits 77 (skipped) after
# the checks of the settings and of what the other tool could run.
# Usage: units_test.sh CONTRIB_DIR BINARY PAGE
set -euo pipefail
contrib=$1 bin=$(realpath "$2") page=$3
service=$contrib/twrgstr-event.service
timer=$contrib/twrgstr-event.timer
snippet=$contrib/twrgstr.logrotate
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# setting KEY: the value of the service's last KEY= line.
setting() { sed -n "s/^$1=//p" "$service" | tail -n 1; }

for want in Type=oneshot ProtectSystem=strict NoNewPrivileges=yes PrivateTmp=yes; do
  [ "$(setting "${want%%=*}")" = "${want#*=}" ] || fail "the service lacks $want"
done
for key in User Group Nice WorkingDirectory; do
  [ -n "$(setting "$key")" ] || fail "the service sets no $key="
done
case $(setting User) in root | 0) fail "the service runs as root" ;; esac
[ "$(setting ReadWritePaths)" = "$(setting WorkingDirectory)" ] ||
  fail "ReadWritePaths= is not the board directory $(setting WorkingDirectory)"
[ "$(grep -c '^ReadWritePaths=' "$service")" -eq 1 ] || fail "more than one ReadWritePaths="
# The run's arguments reach the program as the crontab example gives them:
# systemd takes $$ for one $.
exec_args=$(setting ExecStart | cut -d' ' -f2- | sed 's/\$\$/$/g')
cron_args=$(grep -v '^#' "$contrib/crontab.example" | grep -o "twrgstr /E .*notices" |
  cut -d' ' -f2- | tr -d "'")
[ "$exec_args" = "$cron_args" ] || fail "the service runs '$exec_args', the crontab '$cron_args'"
# What the run prints never goes into the board directory, where
# twrgstr.log is the change log TWRGSTR.LOG: the service sends it to the
# journal, and the crontab line redirects to no relative path.
for key in StandardOutput StandardError; do
  [ "$(setting "$key")" = journal ] || fail "the service's $key= is not journal"
done
cron_line=$(grep -v '^#' "$contrib/crontab.example" | grep 'twrgstr /E')
if into_board=$(grep -oE '[0-9]?>>? *[^/&[:space:]][^[:space:]]*' <<<"$cron_line"); then
  fail "the crontab line writes into the board directory: $into_board"
fi
# A run stuck behind a lock ends by itself after TWRGSTR_LOCK_WAIT seconds
# (600 unless the unit sets it); the unit's own limit is finite and longer,
# so the run's clear line comes first and a stuck run never stays.
seconds() {
  case $1 in
    *min) echo $((${1%min} * 60)) ;;
    *h) echo $((${1%h} * 3600)) ;;
    *s) echo "${1%s}" ;;
    *[!0-9]* | '') echo "" ;;
    *) echo "$1" ;;
  esac
}
start_limit=$(seconds "$(setting TimeoutStartSec)")
[ -n "$start_limit" ] || fail "TimeoutStartSec=$(setting TimeoutStartSec) is no finite time"
lock_wait=$(sed -n 's/^Environment=.*TWRGSTR_LOCK_WAIT=\([0-9]*\).*/\1/p' "$service" | tail -n 1)
[ "$start_limit" -gt "${lock_wait:-600}" ] ||
  fail "TimeoutStartSec= ($start_limit s) ends the run before its wait for the lock (${lock_wait:-600} s)"
grep -q '^OnCalendar=' "$timer" ||
  fail "the timer has no OnCalendar="

# The snippet's one log is the change log in the service's board
# directory, so the sysop sets one path in both.
# directive WORD: the snippet's lines that begin with WORD.
directive() { sed -n "s/^[[:space:]]*$1\b//p" "$snippet"; }
logs=$(grep -E '^[^#[:space:]].*\{[[:space:]]*$' "$snippet" | sed 's/[[:space:]]*{[[:space:]]*$//')
[ "$logs" = "$(setting WorkingDirectory)/TWRGSTR.LOG" ] ||
  fail "the logrotate snippet rotates '$logs', not TWRGSTR.LOG in $(setting WorkingDirectory)"
# The log is appended to and closed, so it is renamed; copying and
# truncating would lose the lines appended between the two.
! grep -qE '^[[:space:]]*copytruncate\b' "$snippet" || fail "the logrotate snippet copies and truncates the log"
owner="$(setting User) $(setting Group)"
[ "$(directive su | xargs)" = "$owner" ] ||
  fail "the logrotate snippet does not rotate as the service's user: su$(directive su)"
[ "$(directive create | xargs | cut -d' ' -f2-)" = "$owner" ] ||
  fail "the logrotate snippet does not create the new log for $owner: create$(directive create)"

skipped=()
if command -v logrotate >/dev/null; then
  # The snippet on a board of its own; as root, one owned by another user
  # in a directory that user's group may write, where logrotate rotates
  # only with su.
  lr=$work/logrotate
  mkdir -p "$lr/board"
  printf '2026-12-22T03:15:02 expire user 2 "Ann" level 50 -> 10\n' >"$lr/board/TWRGSTR.LOG"
  user=$(id -un) group=$(id -gn)
  if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
    user=nobody group=$(id -gn nobody)
    chmod 711 "$work" "$lr"
    chown -R "$user:$group" "$lr/board"
    chmod 770 "$lr/board"
  fi
  sed -e "s|$(setting WorkingDirectory)/|$lr/board/|" -e "s|\b$owner\b|$user $group|g" \
    "$snippet" >"$lr/twrgstr"
  rc=0
  out=$(logrotate -d -f -s "$lr/state" "$lr/twrgstr" 2>&1) || rc=$?
  if [ "$rc" -ne 0 ] || grep -qi '^error' <<<"$out"; then
    fail "logrotate -d (exit $rc) refuses the snippet:"$'\n'"$(grep -i '^error' <<<"$out")"
  fi
  grep -qF "renaming $lr/board/TWRGSTR.LOG to" <<<"$out" ||
    fail "logrotate -d would not rotate the change log:"$'\n'"$out"
else
  skipped+=(logrotate)
fi

if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: ${skipped[*]} ${skipped[*]:+and }systemd-analyze not installed; the settings are checked"
  exit 77
fi
# The units as a sysop would install them: the program in place of
# /usr/bin/twrgstr and a board directory that exists. The manual page is
# put where man finds it, for the units' Documentation= line.
mkdir -p "$work/units" "$work/board" "$work/man/man1"
board=$(setting WorkingDirectory)
sed -e "s|/usr/bin/twrgstr|$bin|" -e "s|$board|$work/board|g" "$service" \
  >"$work/units/twrgstr-event.service"
cp "$timer" "$work/units/"
cp "$page" "$work/man/man1/twrgstr.1"
man_check=--man=yes
command -v man >/dev/null || man_check=--man=no
rc=0
out=$(MANPATH=$work/man systemd-analyze verify "$man_check" \
  "$work/units/twrgstr-event.service" "$work/units/twrgstr-event.timer" 2>&1) || rc=$?
if [ "$rc" -ne 0 ] || [ -n "$out" ]; then
  fail "systemd-analyze verify (exit $rc): $out"
fi
# systemd's own measure of the sandbox: an exposure of at most 1.0 out of
# 10 ("SAFE"), so that a setting dropped or weakened later shows here.
if systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
  out=$(systemd-analyze security --offline=yes --threshold=10 \
    "$work/units/twrgstr-event.service" 2>&1) ||
    fail "the sandbox is too open:"$'\n'"$(grep -e '✗' -e 'Overall' <<<"$out")"
else
  echo "(this systemd-analyze cannot rate a unit file: the exposure is not checked)"
fi
if [ ${#skipped[@]} -gt 0 ]; then
  echo "SKIP: ${skipped[*]} not installed; the units verify and the snippet's settings are checked"
  exit 77
fi
echo "ok"
