#!/bin/bash
# Queue settings saved with -GS in the text dialog are what the queue's jobs
# start from: the finisher taken out, the high-capacity feeder put in, two
# copies and offset stacking reach the saved settings of the queue that
# prints with that PPD and a later job's dialog and job stream. The saved
# job-settings section carries the PJL code apart from the PostScript
# setup. A save that cannot be written ends with a failure status.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: ttyqueuedefaults.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/tty.sh" "$TOOLDIR"
SETTINGS=$W/tool/.settings
OUT=/tmp/kv-qdefaults-$$.ps
trap 'rm -rf "$W" "$OUT"' EXIT
saved() { "$W/tool/kvdb" get que "ostrel **" 2>/dev/null; }

export OstrelCFG=ostrel
ARGS="-t -GS$W/tool/ppd/ostrel7300.ppd" drive gs 1 "2 1" "4 2" s "6 2" 3 "3 2" s s
unset OstrelCFG
[ "$(cat gs.rc)" = 0 ] || fail "-GS: exit $(cat gs.rc): $(tail -c 400 gs)"
for line in 'p OptionFinisher False' 'p OptionHCF True' 'p Jog EndOfJob' 'c Copies 2'; do
  grep -qx "$line" "$SETTINGS" || fail "'$line' not in .settings: $(grep -v '^h' "$SETTINGS" | head -30)"
  saved | grep -qx "$line" || fail "'$line' not in the queue's saved settings: $(saved | grep -v '^h' | head -30)"
done

# The job-settings section: PJL in .pjls, none in the PostScript setups.
sed -n '/^\.pjls$/,/^\.pjle$/p' "$SETTINGS" | grep -q '^@PJL' || fail "no PJL code in .pjls: $(grep -A3 '^\.pjls' "$SETTINGS")"
for s in bps jps; do
  sed -n "/^\\.${s}s\$/,/^\\.${s}e\$/p" "$SETTINGS" | grep -q '@PJL' &&
    fail "PJL code inside .${s}s: $(sed -n "/^\\.${s}s\$/,/^\\.${s}e\$/p" "$SETTINGS" | grep -m3 '@PJL')"
done

# A job of the queue starts from them: its dialog shows them, stapling is
# gone with the finisher, and the job carries them.
ARGS="-t -dostrel -oUi doc.txt" drive job 3 c 2 c 9 "$(basename "$OUT")" p y
grep -q ' 6) Copies \.* \[2\]' job || fail "copies not from the queue settings: $(grep Copies job | head -2)"
grep -q 'Offset Stacking .* \[2\.' job || fail "offset stacking not from the queue settings: $(grep 'Offset' job | head -2)"
grep -q 'Stapling' job && fail "stapling offered without the finisher"
grep -q 'Paper Source ............. \[.*High Capacity' job ||
  fail "paper source not the feeder: $(grep 'Paper Source' job | head -2)"
[ -s "$OUT" ] || fail "no job written: $(tail -c 400 job)"
grep -aq 'Jog' "$OUT" || fail "no offset stacking code in the job"
grep -aq 'QTY = 2\|/NumCopies 2\|#copies 2' "$OUT" || fail "no copy count 2 in the job: $(grep -a -i -m3 'cop\|qty' "$OUT")"

# A user who may not write the tool directory: Save fails, and says so in
# its status.
if command -v setpriv >/dev/null && [ "$(id -u)" = 0 ]; then
  chmod 755 "$W"
  chmod -R a+rX "$W/tool" doc.txt
  cp "$SETTINGS" before
  OstrelCFG=ostrel PROG=$(command -v setpriv) \
    ARGS="--reuid=65534 --regid=65534 --clear-groups $W/tool/kprkvxxtty -t -GS$W/tool/ppd/ostrel7300.ppd" \
    drive denied "6 3" s
  [ "$(cat denied.rc)" != 0 ] || fail "a failed -GS save exits 0: $(tail -c 300 denied)"
  grep -q "ERROR: can't write the queue settings" denied || fail "no message for the failed save: $(tail -c 300 denied)"
  cmp -s before "$SETTINGS" || fail "the failed save changed .settings"
else
  echo "SKIP: a refused save needs root and setpriv to become another user"
fi

exit $FAIL
