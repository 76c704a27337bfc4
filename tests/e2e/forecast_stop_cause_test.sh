#!/usr/bin/env bash
# Every option that forecasts tonight's run and finds that it would stop
# gives the stop's cause in the words the run itself would print on
# standard error, not only its "Runtime error NNN at ..." line: --user,
# the report's summary (table and CSV) and --preview.
. "$(dirname "$0")/event_lib.sh" "$@"
BIN=$(realpath "$BIN")

# on DIR CMD...: CMD in DIR on 22 December 2026 at noon, both streams to
# $WORK/got.
on() {
  local dir=$1
  shift
  (cd "$dir" && faketime "2026-12-22 12:00:00" "$BIN" "$@") >"$WORK/got" 2>&1 || true
}

for cause in user_backup intent no_warning torn_register; do
  B=$WORK/$cause
  make_board "$B"
  case $cause in
    user_backup) cp "$B/TWUSERS.DAT" "$B/TWUSERS.JVB" ;;
    intent) echo half >"$B/TWINTENT.JVB" ;;
    no_warning) rm "$B/WARNING.JVB" ;;
    torn_register) truncate -s 50 "$B/REGISTER.DAT" ;;
  esac
  # The run's own words, on a copy: it must not change the board tested.
  cp -a "$B" "$WORK/run"
  run_event "$WORK/run" 2026-12-22 /E 10 notices 2>"$WORK/err"
  rm -rf "$WORK/run"
  [ "$(cat "$WORK/rc")" != 0 ] || fail "$cause: the run did not stop"
  error=$(grep '^Runtime error' "$WORK/out") || fail "$cause: no error line: $(cat "$WORK/out")"
  why=$(sed -n 's/^twrgstr: //p' "$WORK/err" | tail -n 1)
  [ -n "$why" ] || fail "$cause: the run gave no cause: $(cat "$WORK/err")"
  for opt in "--user 1 --date 2026-12-22" "--report --date 2026-12-22" \
    "--report --csv --date 2026-12-22" "--preview --date 2026-12-22 --level 10 notices"; do
    # shellcheck disable=SC2086
    on "$B" $opt
    # A long line may be wrapped to the width; the words are what count.
    tr -s ' \n' '  ' <"$WORK/got" >"$WORK/flat"
    grep -qF -- "${error%.}" "$WORK/flat" || fail "$cause: $opt does not give \"$error\": $(cat "$WORK/got")"
    grep -qF -- "$why" "$WORK/flat" || fail "$cause: $opt does not say why: $(cat "$WORK/got")"
  done
done
echo "ok"
