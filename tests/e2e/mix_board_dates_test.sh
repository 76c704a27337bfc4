#!/usr/bin/env bash
# The benchmark's board made for a given day (mkboard --mix --today): on
# that day the run puts back the tenth that ended, writes to the tenth due
# a notice and leaves the rest, in every month, January and December
# included, where the notice date crosses the year.
. "$(dirname "$0")/event_lib.sh" "$@"

for day in 2027-01-02 2027-06-15 2027-12-31 2028-02-29 2030-11-30; do
  rm -rf "$WORK/board"
  "$MKBOARD" "$WORK/board" --users 100 --entries 100 --mix --today "$day" >/dev/null
  rc=0
  summary=$(cd "$WORK/board" && ASAN_OPTIONS=verify_asan_link_order=0 \
    faketime "$day 12:00:00" "$BIN" /E 10 notices 2>&1 >/dev/null) || rc=$?
  [ "$rc" = 0 ] || fail "$day: exit code $rc: $summary"
  want="twrgstr: run level 10: 10 users put back, 10 entries dropped, 10 notices written, 10 entries marked"
  [ "$summary" = "$want" ] || fail "$day: $summary"
done

rc=0
"$MKBOARD" "$WORK/bad" --users 10 --entries 10 --mix --today 2027-13-01 2>/dev/null || rc=$?
[ "$rc" = 2 ] || fail "a month 13 is refused with 2, got $rc"
echo "mix board dates: ok"
