# The expiry run on a board whose files have lower-case names: every file
# keeps its spelling through the rewrites.
. "$(dirname "$0")/event_lib.sh" "$@"

B=$WORK/board
make_board "$B"
mkdir "$WORK/orig"
cp "$B/TWUSERS.DAT" "$B/REGISTER.DAT" "$WORK/orig/"
mv "$B/TWUSERS.DAT" "$B/twusers.dat"
mv "$B/REGISTER.DAT" "$B/register.dat"
mv "$B/WARNING.JVB" "$B/warning.jvb"

run_event "$B" 2026-12-22 /E 10 notices
check_demo_run "$B" twusers.dat register.dat warning.jvb
names=$(cd "$B" && ls | sort | tr '\n' ' ')
[ "$names" = "TWRGSTR.LCK TWRGSTR.LOG USERBACK.JVB notices register.dat twusers.dat warning.jvb " ] ||
  fail "files after the run: $names"
echo "ok"
