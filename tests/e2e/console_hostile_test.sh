#!/usr/bin/env bash
# The hostile board (mkboard --hostile) through a real terminal: every byte
# value and a handful of escape sequences in the shown fields. For each
# user the frame stays whole, the menu and the cursor stay where they
# were, the pane title is unchanged, and each byte of a field fills one
# cell with its CP437 glyph. The bytes sent to the terminal hold none of
# the data's sequences.
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8 # ${s:i:1} counts characters

rm -rf "${BOARD:?}"/*
"$MKBOARD" "$BOARD" --hostile >/dev/null
USERS=$BOARD/TWUSERS.DAT
N_USERS=$(($(stat -c %s "$USERS") / 315))

# The glyph of every byte, written out here rather than taken from the
# program: NUL shows blank, the other controls their PC pictures, 0xFF is
# the no-break space.
G=' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼'
for c in $(seq 32 126); do G+=$(printf "\\$(printf %03o "$c")"); done
G+='⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐'
G+='└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■'
G+=$(printf '\302\240')
[ ${#G} = 256 ] || fail "glyph table has ${#G} entries"

# The shown text fields: screen row, label, offset in the record, shown length.
FIELDS=(
  "2|  User         :  |0|19"
  "3|  Address      :  |31|19"
  "5|  Phone No.    :  |92|12"
  "6|  Birth Date   :  |105|8"
  "8|  LastCall     :  |77|14"
  "11|  Original log :  |143|8"
)
declare -A SEEN=() # every byte value shown on some screen

# expected_left USER ROW: into $WANT, the left panel's 38 cells of ROW
# for USER, or nothing for a row without a text field.
expected_left() {
  WANT=
  local base=$((($1 - 1) * 315)) f row label off max len b text
  for f in "${FIELDS[@]}"; do
    IFS='|' read -r row label off max <<<"$f"
    [ "$row" = "$2" ] || continue
    len=$(od -An -tu1 -j $((base + off)) -N1 "$USERS" | tr -d ' ')
    ((len > max)) && len=$max
    text=$label
    for b in $(od -An -tu1 -v -j $((base + off + 1)) -N "$len" "$USERS"); do
      text+=${G:b:1}
      SEEN[$b]=1
    done
    while ((${#text} < 38)); do text+=' '; done
    WANT=$text
  done
}

# check_screen USER: the whole screen of USER; false while it is not yet
# all drawn or not right, with the reason in $WHY.
check_screen() {
  local y r
  PANE=$(pane)
  mapfile -t ROWS <<<"$PANE"
  for y in $(seq 1 24); do
    r=${ROWS[y - 1]:-}
    [ ${#r} = 80 ] || { WHY="row $y has ${#r} cells"; return 1; }
    case $y in
      1) [[ $r == ╔*╗ ]] ;;
      12) [[ $r == ╟*╢ ]] ;;
      24) [[ $r == ╚*╝ ]] ;;
      *) [[ $r == ║*║ ]] ;;
    esac || { WHY="row $y broken: $r"; return 1; }
  done
  [ "${ROWS[0]}" = "╔$(printf '═%.0s' $(seq 78))╗" ] || { WHY="top row"; return 1; }
  [ "${ROWS[23]}" = "╚$(printf '═%.0s' $(seq 78))╝" ] || { WHY="bottom row"; return 1; }
  [ -z "${ROWS[24]:-}" ] || { WHY="row 25 not empty"; return 1; }
  [[ ${ROWS[21]} == "║     Press the key of your choice: "* ]] || { WHY="prompt not on row 22"; return 1; }
  for y in 2 3 5 6 8 11; do
    expected_left "$1" "$y"
    [ "${ROWS[y - 1]:1:38}" = "$WANT" ] || { WHY="row $y: '${ROWS[y - 1]:1:38}', want '$WANT'"; return 1; }
  done
  [ "$(tm display -p -t "$SESSION" '#{cursor_x},#{cursor_y}')" = "36,21" ] || { WHY="cursor moved"; return 1; }
}

# The raw output is caught from the program's very first byte: it starts
# only on the Enter sent after pipe-pane is in place.
tm new-session -d -x 80 -y 25 -s "$SESSION" \
  "cd '$BOARD' && read -r _ && '$BIN'; echo EXIT=\$? ; sleep 30"
tm pipe-pane -O -t "$SESSION" "cat >'$WORK/raw'"
tm select-pane -t "$SESSION" -T untouched
keys Enter
wait_for "Press the key of your choice:"

for n in $(seq 1 "$N_USERS"); do
  keys U "$n" Enter
  ok=
  for _ in $(seq "$TW_WAIT_POLLS"); do
    check_screen "$n" && { ok=1 && break; }
    sleep 0.05
  done
  [ -n "$ok" ] || fail "user $n: $WHY"
  title=$(tm display -p -t "$SESSION" '#{pane_title}')
  [ "$title" = untouched ] || fail "user $n changed the title to '$title'"
  # A few glyphs spelled out, apart from the table above.
  case $n in
    1) [[ ${ROWS[1]} == "║  User         :   ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕ "* ]] ;;
    5) [[ ${ROWS[1]} == "║  User         :  ←[2J←[HWiped "* ]] ;;
    6) [[ ${ROWS[1]} == "║  User         :  ←]0;pwned•Title "* ]] ;;
    7) [[ ${ROWS[1]} == "║  User         :  Cr♪Bs◘Csi¢2J "* ]] ;;
  esac || fail "user $n: name row '${ROWS[1]}'"
done
((${#SEEN[@]} == 256)) || fail "only ${#SEEN[@]} byte values were on screen"

keys X y
wait_for "EXIT=0"
tm pipe-pane -t "$SESSION" # stops the capture and flushes it
raw=$WORK/raw
[ -s "$raw" ] || fail "no raw output captured"
# ncurses itself never sends these for this terminal: any of them would
# have come from the data.
for seq in $'\e[2J' $'\e]' $'\ec' $'\a'; do
  ! LC_ALL=C grep -qaF -- "$seq" "$raw" || fail "raw output holds $(printf '%q' "$seq")"
done
iconv -f UTF-8 -t UTF-8 "$raw" >/dev/null || fail "raw output is not UTF-8 (a lone 8-bit byte)"
! LC_ALL=C grep -qaP '\xc2[\x80-\x9f]' "$raw" || fail "raw output holds a C1 control"
