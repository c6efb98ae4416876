#!/bin/bash
# The text dialog's stored settings on a real pseudo-terminal: queue
# settings made with -GS and -t (no Print, profiles, file type or print to
# file; Save replaces the tool directory's .settings by rename at mode 0644
# and a later run starts from it; Cancel keeps it), and profiles refused to
# a user who may not write the queue database (nothing stored changes).
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: ttysettings.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/tty.sh" "$TOOLDIR"
inode() { stat -c %i "$1"; }

# Queue settings: the queue's long-edge duplex becomes short-edge. The old
# file's inode goes (a rename, not a rewrite in place).
SETTINGS=$W/tool/.settings
printf 'p Duplex DuplexNoTumble\nc Copies 2\n' >"$SETTINGS"
chmod 600 "$SETTINGS"
OLD=$(inode "$SETTINGS")
export OstrelCFG=ostrel
ARGS="-t -GS$W/tool/ppd/ostrel7300.ppd" drive gs 2 "6 3" s s
[ "$(cat gs.rc)" = 0 ] || fail "-GS: exit $(cat gs.rc)"
grep -q ' s) Save Queue Settings' gs || fail "no Save Queue Settings line: $(head -c 700 gs)"
for line in 'Print and exit' 'Printing Profile Menu' 'Print to file' 'File Type'; do
  grep -q "$line" gs && fail "queue settings offer '$line'"
done
grep -q 'Two-Sided Printing ....... \[2. Long Edge' gs || fail "old queue settings not applied"
grep -q ' 6) Copies \.* \[2\]' gs || fail "old copy count not applied"
grep -qx 'p Duplex DuplexTumble' "$SETTINGS" || fail "duplex not saved: $(head -12 "$SETTINGS")"
grep -qx 'c Copies 2' "$SETTINGS" || fail "copy count not kept"
grep -q '^\.pmodel Brenn Ostrel 7300$' "$SETTINGS" || fail "no job-settings section"
[ "$(stat -c %a "$SETTINGS")" = 644 ] || fail "mode $(stat -c %a "$SETTINGS"), want 644"
[ "$(inode "$SETTINGS")" != "$OLD" ] || fail ".settings rewritten in place, not replaced"
ls -a tool | grep -q '^\.settings\.' && fail "temporary file left: $(ls -a tool)"
[ -e "$W/.settings" ] && fail "a .settings written in the working directory"

# A later run starts from the saved settings; its Cancel stores nothing.
cp "$SETTINGS" saved
ARGS="-t -GS$W/tool/ppd/ostrel7300.ppd" drive gs2 2 c c
grep -q 'Two-Sided Printing ....... \[3. Short Edge' gs2 || fail "saved settings not used: $(grep Two-Sided gs2)"
cmp -s saved "$SETTINGS" || fail "cancel changed the queue settings"
unset OstrelCFG

# Profiles as a user who may not write the queue database: saving and
# deleting say so, and the database stays as it was.
if command -v setpriv >/dev/null && [ "$(id -u)" = 0 ]; then
  chmod 755 "$W"
  chmod -R a+rX "$W/tool" doc.txt
  chmod 1777 "$OstrelSpoolRoot" "$SAMPLE_SPOOL"
  SUM=$(md5sum <tool/db/que.xdb)
  PROG=$(command -v setpriv) \
    ARGS="--reuid=65534 --regid=65534 --clear-groups $W/tool/kprkvxxtty -t -dostrel -oUi doc.txt" \
    drive nobody 10 1 office "" 10 3 draft "" c
  [ "$(grep -c 'The profiles of queue ostrel cannot be changed: you may not write the queue database.' nobody)" = 2 ] ||
    fail "no refusal for save and delete: $(tail -c 900 nobody)"
  [ "$(md5sum <tool/db/que.xdb)" = "$SUM" ] || fail "queue database changed by a user who may not write it"
  "$W/tool/kvdb" get que "ostrel *draft" >/dev/null 2>&1 || fail "profile draft lost"
else
  skip_part "profile refusal needs root and setpriv to become another user"
fi

end_test $FAIL
