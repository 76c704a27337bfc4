#!/usr/bin/env bash
# The project's benchmark. Boards of 1,000, 10,000 and 32,767 users with as
# many register entries (a tenth ended, a tenth due a notice on the run
# date, mkboard --mix --today) are timed as whole processes, interleaved,
# each run on a fresh copy of its board, on the real date: a fake clock
# (faketime) would put its own cost into every stat and clock call of the
# program, and the run makes hundreds where the floor makes a few:
#   - the expiry run (twrgstr /E 10 notices);
#   - the floor: read both record files, write each once under a new name
#     and sync it, write as many notice files of the warning text's size,
#     one sync (tools/iofloor.cc);
#   - on the largest board, a console subscribe and a kill (whole program,
#     scripted keys, tools/console_drive.cc), beside the floor without
#     notices;
#   - once, the peak resident size of --report, --check, --preview and --user on a
#     board of BIG users and entries (1,000,000 by default, a few minutes
#     at most; BIG=0 leaves it out).
# It prints medians, the ratio to the floor, the peak resident size and the
# growth exponent between sizes, and checks the files each run left.
#   bash tools/bench.sh            # 5 runs of each
#   bash tools/bench.sh 9          # 9 runs of each
#   SIZES="1000 5000" bash tools/bench.sh 3
#   BIG=100000 bash tools/bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
tw_need_packages cmake g++ make libncurses-dev
[ -x /usr/bin/time ] || tw_need_packages time
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" \
  --target twrgstr mkboard iofloor console_drive >/dev/null

runs=${1:-5}
read -r -a sizes <<<"${SIZES:-1000 10000 32767}"
largest=${sizes[-1]}
bin=$PWD/build
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export TZ=UTC LC_ALL=C
today=$(date +%F)

fail() {
  echo "bench: $*" >&2
  exit 1
}

# count N REM: users i <= N with i % 10 == REM.
count() { echo $((($1 + 10 - $2) / 10)); }
size_of() { stat -c %s "$1"; }

for n in "${sizes[@]}"; do
  mkdir -p "$root/board.$n/notices"
  "$bin/mkboard" "$root/board.$n" --users "$n" --entries "$n" --mix --today "$today"
done

# fresh N: a copy of board N in $root/run, its notice directory empty.
fresh() {
  rm -rf "$root/run"
  cp -r "$root/board.$1" "$root/run"
}

# timed NAME CMD...: runs CMD in $root/run; appends "seconds kB" to
# $root/NAME.times and fails on a non-zero exit.
timed() {
  local name=$1
  shift
  local start end
  start=$(date +%s%N)
  (cd "$root/run" && /usr/bin/time -f %M -o "$root/rss" "$@" >"$root/out" 2>"$root/err") ||
    fail "$name exited with $? ($(tail -c 300 "$root/err"))"
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(tail -n 1 "$root/rss")" >>"$root/$name.times"
}

check_event() {
  local n=$1 d=$root/run ended due
  ended=$(count "$n" 1) due=$(count "$n" 6)
  [ "$(size_of "$d/TWUSERS.DAT")" = $((n * 315)) ] || fail "event $n: TWUSERS.DAT size"
  [ "$(size_of "$d/REGISTER.DAT")" = $(((n - ended) * 36)) ] || fail "event $n: REGISTER.DAT size"
  [ "$(find "$d/notices" -name '*.BBS' | wc -l)" = "$due" ] || fail "event $n: notices"
  [ "$(wc -l <"$root/out")" = $((n + 1)) ] || fail "event $n: output lines"
  for f in TWRUNOUT.JVB TWNOTIFY.JVB TWUSERS.JVB REGISTER.JVB; do
    [ ! -e "$d/$f" ] || fail "event $n: $f left behind"
  done
}

check_register() {
  local what=$1 want=$2
  [ "$(size_of "$root/run/REGISTER.DAT")" = "$want" ] || fail "$what: REGISTER.DAT size"
  for f in TWUSERS.JVB TWRUNOUT.JVB; do [ ! -e "$root/run/$f" ] || fail "$what: $f left"; done
}

for ((r = 1; r <= runs; r++)); do
  for n in "${sizes[@]}"; do
    fresh "$n"
    timed "event.$n" "$bin/twrgstr" /E 10 notices
    check_event "$n"
    fresh "$n"
    mkdir "$root/run/floor"
    timed "floor.$n" "$bin/iofloor" floor "$(count "$n" 6)"
  done
  n=$largest
  fresh "$n"
  timed subscribe "$bin/console_drive" "u$n\rs60 1\rxy"
  check_register subscribe $(((n + 1) * 36))
  fresh "$n"
  timed kill "$bin/console_drive" "u$((n - 1))\rk12\rxy"
  check_register kill $(((n - 1) * 36))
  fresh "$n"
  mkdir "$root/run/floor"
  timed floor0 "$bin/iofloor" floor 0
done

# median NAME COLUMN: the median of a column of NAME.times.
median() { cut -d' ' -f"$2" "$root/$1.times" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
maxof() { cut -d' ' -f"$2" "$root/$1.times" | sort -n | tail -n 1; }

echo "twrgstr benchmark: $runs runs each, medians; $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores"
printf '%8s %8s %8s %12s %12s %7s %9s %7s\n' users entries notices 'event ms' 'floor ms' ratio 'peak MB' growth
prev_n='' prev_t=''
for n in "${sizes[@]}"; do
  t=$(median "event.$n" 1) f=$(median "floor.$n" 1) m=$(maxof "event.$n" 2)
  growth=-
  [ -z "$prev_n" ] || growth=$(awk "BEGIN { printf \"%.2f\", log($t / $prev_t) / log($n / $prev_n) }")
  printf '%8d %8d %8d %12.1f %12.1f %7.2f %9.1f %7s\n' "$n" "$n" "$(count "$n" 6)" \
    "$(awk "BEGIN { print $t / 1000 }")" "$(awk "BEGIN { print $f / 1000 }")" \
    "$(awk "BEGIN { print $t / $f }")" "$(awk "BEGIN { print $m / 1024 }")" "$growth"
  prev_n=$n prev_t=$t
done
f0=$(median floor0 1)
for cmd in subscribe kill; do
  t=$(median "$cmd" 1) m=$(maxof "$cmd" 2)
  printf '%-9s on %d users: %.1f ms, floor without notices %.1f ms, ratio %.2f, peak %.1f MB\n' \
    "$cmd" "$largest" "$(awk "BEGIN { print $t / 1000 }")" "$(awk "BEGIN { print $f0 / 1000 }")" \
    "$(awk "BEGIN { print $t / $f0 }")" "$(awk "BEGIN { print $m / 1024 }")"
done

# The read-only options on a large board: one run each, peak resident size,
# on the run date.
big=${BIG:-1000000}
if [ "$big" -gt 0 ]; then
  rm -rf "$root/run" "$root"/board.*
  mkdir -p "$root/run/notices"
  "$bin/mkboard" "$root/run" --users "$big" --entries "$big" --mix --today "$today"
  line=""
  for opt in report check preview user; do
    case $opt in
      report) args=(--report --date "$today") ;;
      check) args=(--check --level 10 notices) ;;
      preview) args=(--preview --date "$today" --level 10 notices) ;;
      user) args=(--user 5 --date "$today") ;;
    esac
    rc=0
    (cd "$root/run" && /usr/bin/time -f %M -o "$root/rss" "$bin/twrgstr" "${args[@]}" >/dev/null 2>"$root/err") || rc=$?
    [ "$rc" -le 1 ] || fail "--$opt on $big users exited $rc ($(tail -c 300 "$root/err"))"
    line+=$(printf ' --%s %.1f MB' "$opt" "$(awk "BEGIN { print $(tail -n 1 "$root/rss") / 1024 }")")
  done
  echo "peak resident size on $big users and entries:$line"
fi
