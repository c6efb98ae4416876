#!/bin/bash
# The text print dialog driven through a real pseudo-terminal: menus of the
# sample PPD, a constrained choice, margin units, profiles saved, loaded and
# deleted, a PIN that never shows, print to file, cancel, and the dialog
# without a terminal. $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: ttydialog.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/tty.sh" "$TOOLDIR"
profile() { "$W/tool/kvdb" get que "ostrel *$1" 2>/dev/null; }

ARGS="-t -dostrel -oUi doc.txt"
export ARGS

# The main menu of the sample PPD: the groups, the dialog's own lines, and
# no "Save Queue Settings" in job mode.
drive main c y
grep -q 'doc.txt - Queue: ostrel - Job: ' main || fail "main menu title: $(head -c 400 main)"
grep -q ' 2) General $' main || fail "no General line"
grep -q ' 6) Copies \.* \[1\]' main || fail "no copies line"
grep -q 'Save Queue Settings' main && fail "job mode offers Save Queue Settings"
grep -q ' p) Print and exit' main || fail "no Print line"

# Two-sided printing and transparencies exclude each other: with the
# queue's long-edge duplex the transparency cannot be taken; with duplex off
# it can, and the Duplex line goes.
drive constrained 2 "5 4" "6 1" "5 4" c c y
grep -q 'Two-Sided Printing ....... \[2. Long Edge' constrained || fail "queue settings not applied"
grep -c 'Media Type ............... \[1. Plain' constrained | grep -qx 3 || fail "transparency taken with duplex"
tail -c 900 constrained | grep -q 'Media Type ............... \[4. Transparency' || fail "transparency not taken"
tail -c 900 constrained | grep -q 'Two-Sided Printing' && fail "Duplex shown with transparencies"

# Margins: inches to centimetres converts 0.5 to 1.27, to points 36.
drive margins 8 "7 2" "7 3" c c y
grep -q 'Top Margin \.* \[1.27' margins || fail "margins in centimetres: $(grep 'Top Margin' margins | tail -3)"
grep -q 'Top Margin \.* \[36' margins || fail "margins in points"

# A profile saved with tray, duplex and copies reads back; a bad name is
# refused; the profile loads and deletes; the built-in ones cannot be deleted.
drive save 2 "2 4" "6 3" s "6 3" "10" "1" "bad/name" "" "10" "1" "my office" "" "10" "1" office c y
[ "$(profile office)" != "" ] || fail "profile not saved: $(tail -c 600 save)"
profile office | grep -qx 'p InputSlot MPTray' || fail "tray not in profile: $(profile office | head -12)"
profile office | grep -qx 'p Duplex DuplexTumble' || fail "duplex not in profile"
profile office | grep -qx 'c Copies 3' || fail "copies not in profile"
profile "bad/name" && fail "a name with / was stored"
grep -q "^Invalid character '/'" save || fail "no message for the name with /"
profile "my office" && fail "a name with a blank was stored"
grep -q "^Invalid character ' '" save || fail "no message for the name with a blank"
[ -e "$W/.settings" ] && fail "saving a profile wrote .settings in the working directory"
profile office | grep -q '^h ,InputSlot Tray1 0 0$' || fail "no constraint lines"
drive load 10 2 office 2 c c y
grep -qx 'Current list of printing profiles:' load &&
  grep -qx ' Printer Default, Queue Default, draft, finished, office ' load ||
  fail "profile list: $(grep -A1 'Current list' load | head -2)"
grep -q 'Paper Source ............. \[4. Multi-Purpose' load || grep -q 'Paper Source ............. \[4\.' load ||
  fail "profile not loaded: $(grep 'Paper Source' load | tail -2)"
drive overwrite 10 1 office n c y
grep -q 'A profile named "office" exists. Do you wish to overwrite it? \[y/n\]' overwrite || fail "no overwrite question"
# On a German screen the profile list and the overwrite question are German.
LANG=de_DE.UTF-8 drive de_overwrite 10 1 office n c y
grep -qx 'Vorhandene Druckprofile:' de_overwrite || fail "German profile list: $(grep -a -A1 'Druckprofile' de_overwrite | head -3)"
grep -q 'Current list of printing profiles' de_overwrite && fail "English profile list on a German screen"
grep -q 'Ein Profil namens "office" existiert bereits' de_overwrite || fail "no German overwrite question"
drive delete 10 3 "Printer Default" "" 10 3 office "" c y
grep -q 'cannot be deleted' delete || fail "built-in profile deleted"
[ "$(profile office)" = "" ] || fail "profile not deleted"

# Help: the contents page, a link followed, back to the contents.
drive help h 3 b e c y
grep -q 'Brenn Driver Help' help || fail "no help screen"
grep -q '^<General Settings>$' help || fail "no contents page: $(head -c 600 help)"
grep -q '^Paper, paper source, two-sided printing' help || fail "group page not shown"
[ "$(grep -c '^<General Settings>$' help)" = 2 ] || fail "back did not return to the contents"
# Help text fits the 80 columns of the screen, broken at its blanks.
Wide=$(awk 'length > 80' help)
[ -z "$Wide" ] || fail "help lines past 80 columns: $Wide"

# A secure job asks for the PIN twice with echo off: the PIN never shows.
drive pin 4 "3 2" s p 4711 4711
grep -q 'Enter the PIN' pin || fail "no PIN prompt: $(tail -c 500 pin)"
grep -q 4711 pin && fail "PIN shown on the screen"

# Cancel ends the job without printing and removes the data file.
rm -f "$SAMPLE_SPOOL"/d*
drive cancel c
[ "$(cat cancel.rc)" = 0 ] || fail "cancel: exit $(cat cancel.rc)"
ls "$SAMPLE_SPOOL"/d* >/dev/null 2>&1 && fail "data file left after cancel"

# End of input in a sub-menu ends the job with a clear message and leaves
# no data file.
drive eof 2 $'\x04'
grep -q 'kprkvxxtty: End of input : No data available' eof || fail "end of input: $(tail -c 300 eof)"
ls "$SAMPLE_SPOOL"/d* >/dev/null 2>&1 && fail "data file left after the end of input"

# Print to file: a directory in the way is refused, a good name is asked about.
mkdir -p /tmp/kv-dir-$$
drive tofile 9 "kv-dir-$$" p "" c y
grep -q "You may not write the file /tmp/kv-dir-$$" tofile || fail "directory accepted as output file"
rmdir /tmp/kv-dir-$$
drive tofile2 9 "kv-out-$$.ps" p n c y
grep -q "The job will be written to the file /tmp/kv-out-$$.ps" tofile2 || fail "no print-to-file question"

# Without a terminal the dialog runs without a user; a secure job without
# its PIN is cancelled with a message instead of waiting.
rm -f "$SAMPLE_SPOOL"/d*
"$PROG" -dostrel -oSecure doc.txt </dev/null >out 2>err
grep -q 'ERROR: the job needs a PIN and there is no terminal' err || fail "secure job without terminal: $(cat err)"
ls "$SAMPLE_SPOOL"/d* >/dev/null 2>&1 && fail "data file left after the cancelled secure job"

exit $FAIL
