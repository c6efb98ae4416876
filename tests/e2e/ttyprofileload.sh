#!/bin/bash
# A profile loaded in the text dialog becomes its choices with their
# constraints, as if chosen: transparencies (which exclude two-sided
# printing) are chosen and kept, then "Queue Default" (long-edge duplex,
# no media type) is loaded. The menus, a Cancel of General and the printed
# job all show plain paper with long-edge duplex, and transparencies stay
# excluded only while duplex is on. $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: ttyprofileload.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/tty.sh" "$TOOLDIR"
OUT=/tmp/kv-profload-$$.ps
trap 'rm -rf "$W" "$OUT"' EXIT

ARGS="-t -dostrel -oUi doc.txt" drive load 2 "6 1" "5 4" s 10 2 "Queue Default" 2 c 2 s \
  9 "$(basename "$OUT")" p y
[ "$(cat load.rc)" = 0 ] || fail "exit $(cat load.rc): $(tail -c 600 load)"
grep -q 'Media Type ............... \[4. Transparency' load || fail "transparency not chosen"
# After the load: General shows what the profile holds, before and after
# its Cancel.
AFTER=$(sed -n '/Current list of printing profiles/,$p' load)
[ "$(grep -c 'Media Type ............... \[1. Plain' <<<"$AFTER")" -ge 2 ] ||
  fail "media type after the load and its Cancel: $(grep 'Media Type' <<<"$AFTER")"
[ "$(grep -c 'Two-Sided Printing ....... \[2. Long Edge' <<<"$AFTER")" -ge 2 ] ||
  fail "duplex hidden or lost after the load: $(grep -c 'Two-Sided' <<<"$AFTER")"
[ -s "$OUT" ] || fail "no job written: $(tail -c 600 load)"
grep -q '^\*MediaType Plain\|MediaType Plain' "$OUT" || fail "job media type: $(grep -a MediaType "$OUT")"
grep -aq 'DuplexNoTumble\|/Duplex true' "$OUT" || fail "no duplex code in the job: $(grep -a -i duplex "$OUT" | head -3)"
grep -aq 'MediaType Transparency' "$OUT" && fail "transparency printed"

# With duplex switched off the transparency can be chosen again.
ARGS="-t -dostrel -oUi doc.txt" drive again 10 2 "Queue Default" 2 "6 1" "5 4" c c y
tail -c 900 again | grep -q 'Media Type ............... \[4. Transparency' ||
  fail "transparency cannot be chosen after the load: $(grep 'Media Type' again | tail -2)"

exit $FAIL
