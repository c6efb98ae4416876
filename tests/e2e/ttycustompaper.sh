#!/bin/bash
# A custom paper size kept in a profile survives the interactive text
# dialog, which has no entry for one: loaded, it is the paper size shown
# and printed, and saved again it keeps its size lines; without a known
# size the dialog does not offer it. $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: ttycustompaper.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/tty.sh" "$TOOLDIR"
profile() { "$W/tool/kvdb" get que "ostrel *$1" 2>/dev/null; }
OUT=/tmp/kv-custom-$$.ps
trap 'rm -rf "$W" "$OUT"' EXIT
printf 'p PageSize Custom\nC CPU 0\nC CPW 8.000\nC CPH 13.000\nc Copies 1\n' |
  "$W/tool/kvdb" put que "ostrel *poster" || fail "cannot store the profile"

export ARGS="-t -dostrel -oUi doc.txt"
drive plain 2 c c y
grep -q 'Custom Size' plain && fail "custom size offered without a size: $(grep -m1 'Custom Size' plain)"

drive custom 10 2 poster 2 c 10 1 again "" 9 "$(basename "$OUT")" p y
grep -q 'Paper Size ............... \[[0-9]*\. Custom Size' custom ||
  fail "loaded custom size not shown: $(grep 'Paper Size' custom | tail -2)"
profile again | grep -qx 'p PageSize Custom' || fail "saved again without the custom size: $(profile again | grep PageSize)"
for line in 'C CPU 0' 'C CPW 8.000' 'C CPH 13.000'; do
  profile again | grep -qx "$line" || fail "'$line' not saved again: $(profile again | grep '^C')"
done
[ -s "$OUT" ] || fail "no job written: $(tail -c 400 custom)"
grep -aq '/PageSize \[576 936\]' "$OUT" || fail "job not on the custom size: $(grep -a -m3 PageSize "$OUT")"

exit $FAIL
