# Shared by the event-mode end-to-end scripts: $1 is twrgstr, $2 mkboard.
set -euo pipefail
export LC_ALL=C

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v faketime >/dev/null ||
  fail "faketime is not installed (tools/test.sh installs it: apt-get install faketime)"

BIN=$1
MKBOARD=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# make_board DIR: the demo board and an empty notice directory.
make_board() {
  mkdir -p "$1/notices"
  "$MKBOARD" "$1" >/dev/null
}

# run_event DIR DATE ARGS...: the expiry run on DATE at noon; its standard
# output goes to $WORK/out and its exit code to $WORK/rc.
run_event() {
  local dir=$1 date=$2
  shift 2
  local rc=0
  # A sanitizer build would refuse faketime's preloaded library.
  (cd "$dir" && ASAN_OPTIONS=verify_asan_link_order=0 faketime "$date 12:00:00" "$BIN" "$@") \
    >"$WORK/out" || rc=$?
  echo "$rc" >"$WORK/rc"
}

expect_rc() {
  local rc
  rc=$(cat "$WORK/rc")
  [ "$rc" = "$1" ] || fail "exit code $rc, expected $1; output: $(cat "$WORK/out")"
}

# put_bytes FILE OFFSET OCTAL-ESCAPES: overwrites bytes in place.
put_bytes() {
  printf "$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# int_at FILE OFFSET SIZE: a signed little-endian integer.
int_at() {
  od -An -t "d$3" -j "$2" -N "$3" --endian=little "$1" | tr -d ' '
}

# name_at FILE OFFSET: a length-prefixed string.
name_at() {
  local len
  len=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  dd if="$1" bs=1 skip=$(($2 + 1)) count="$len" status=none
}

# check_demo_run DIR USERS REGISTER WARNING: exit code, output and files
# of the run on the demo board on 22 December 2026 (see check_demo_files).
check_demo_run() {
  expect_rc 0
  printf 'Checking expiration dates for:\n   John Smith\n   Bob Brown\n   Mary Jones\n' >"$WORK/want_out"
  cmp -s "$WORK/out" "$WORK/want_out" || fail "output: $(cat "$WORK/out")"
  check_demo_files "$@"
}

# check_demo_files DIR USERS REGISTER WARNING: the files of the demo board
# after the run on 22 December 2026, under the given spellings. The
# original files were saved in $WORK/orig.
check_demo_files() {
  local dir=$1 users=$2 register=$3 warning=$4
  # Mary Jones (user 3) ran out on 1 December: level 10, no subscription,
  # and every other byte of the user file as it was.
  local mary=$((2 * 315))
  [ "$(name_at "$dir/$users" $mary)" = "Mary Jones" ] || fail "user 3 is not Mary Jones"
  [ "$(int_at "$dir/$users" $((mary + 114)) 2)" = 10 ] || fail "Mary's level"
  [ "$(int_at "$dir/$users" $((mary + 152)) 4)" = 0 ] || fail "Mary's subscription date"
  cp "$WORK/orig/TWUSERS.DAT" "$WORK/want_users"
  put_bytes "$WORK/want_users" $((mary + 114)) '\012\000'
  put_bytes "$WORK/want_users" $((mary + 152)) '\000\000\000\000'
  cmp -s "$dir/$users" "$WORK/want_users" || fail "user file differs beyond Mary's two fields"
  cmp -s "$dir/USERBACK.JVB" "$WORK/orig/TWUSERS.DAT" || fail "USERBACK.JVB is not the old user file"

  # Mary's entry is gone; John Smith's and Bob Brown's are marked notified.
  [ "$(stat -c %s "$dir/$register")" = 72 ] || fail "register size"
  [ "$(name_at "$dir/$register" 0)" = "John Smith" ] || fail "entry 1"
  [ "$(name_at "$dir/$register" 36)" = "Bob Brown" ] || fail "entry 2"
  [ "$(int_at "$dir/$register" 35 1)" = 1 ] || fail "John Smith not marked"
  [ "$(int_at "$dir/$register" 71 1)" = 1 ] || fail "Bob Brown not marked"
  head -c 72 "$WORK/orig/REGISTER.DAT" >"$WORK/want_register"
  put_bytes "$WORK/want_register" 35 '\001'
  put_bytes "$WORK/want_register" 71 '\001'
  cmp -s "$dir/$register" "$WORK/want_register" || fail "register bytes"

  # Bob Brown (user 4, ends 10 January 2027) was due since 10 December,
  # John Smith (user 1, ends 15 January) since 15 December, and Mary's
  # notice went out as she ran out within her notice month.
  local n
  for n in 1 3 4; do
    cmp -s "$dir/notices/$n.BBS" "$dir/$warning" || fail "notices/$n.BBS"
  done
  [ "$(ls "$dir/notices")" = "$(printf '1.BBS\n3.BBS\n4.BBS')" ] || fail "notice files: $(ls "$dir/notices")"
  grep -q 'runs out within a month' "$dir/notices/4.BBS" || fail "warning text in notices/4.BBS"
  [ "$(od -An -tx1 -j 94 -N2 "$dir/notices/4.BBS" | tr -d ' ')" = 0d0a ] || fail "CR LF line end"

  # No work file is left but the start-up copy and the warning text.
  local left
  left=$(cd "$dir" && ls | grep -i '\.jvb$' | sort | tr '\n' ' ')
  [ "$left" = "USERBACK.JVB $warning " ] || fail "work files left: $left"
}
