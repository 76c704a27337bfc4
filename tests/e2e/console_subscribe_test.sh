#!/usr/bin/env bash
# A subscribe rewrites both files: one entry more in the register, the user
# file the same size, no work file left.
. "$(dirname "$0")/lib.sh"

reg_before=$(size_of REGISTER.DAT)
users_before=$(size_of TWUSERS.DAT)
start
wait_for "Press the key of your choice:"
subscribe_ann_lee
wait_for "Security Level    :  60"
today=$(date +%-m/%-d/%Y)
next=$(date +%-m/%-d/)$(($(date +%Y) + 1))
wait_for "Subscription      :  $today"
wait_for "Subscription ends :  $next"

[ "$(size_of REGISTER.DAT)" -eq $((reg_before + 36)) ] || fail "REGISTER.DAT did not grow by 36"
[ "$(size_of TWUSERS.DAT)" -eq "$users_before" ] || fail "TWUSERS.DAT changed size"
for f in TWUSERS.JVB TWRUNOUT.JVB; do
  [ ! -e "$BOARD/$f" ] || fail "$f left behind"
done

keys x y
wait_for "EXIT=0"
