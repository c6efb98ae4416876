#!/usr/bin/env bash
# Text and Number items of a PPD in the graphical print dialog on a private
# Xvfb, driven by real key and pointer events: the sample PPD with the two
# entries of tests/data/textnum.ppd (a note without blanks, a count from 1
# to 100) and their constraints. Text that the entries' formats refuse does
# not get in; a choice that constrains them disables them; -GS saves their
# settings lines and the next dialog shows them again; a job printed to a
# file carries their codes filled with the values. The copy count refuses
# typed letters as well.
set -u
TOOLDIR=${1:?usage: gui_textnum.sh TOOLDIR}
OUTFILE=/tmp/kvgui_textnum_$$.ps
FIXTURE=$(cd "$(dirname "$0")/../data" && pwd)/textnum.ppd
. "$(dirname "$0")/lib/gui.sh"
# A tall screen: the two entries make the main window taller than 768.
gui_setup "$TOOLDIR" 1024x900
sed -n '/^\*% entries begin/,$p' "$FIXTURE" >>"$W/tool/ppd/ostrel7300.ppd"
echo hello > doc.txt
# The model hides one pick-one item (ColorModel) and a Boolean one
# (BRMirror) with OptionHideList: only the pick-one list goes from the
# dialog.
"$W/tool/kvdb" get en_US/PrtString ostrel7300 >"$W/model" 2>&1 || fail "model record: $(cat "$W/model")"
sed 's/,PageRegion,/,PageRegion,ColorModel,BRMirror,/' "$W/model" | "$W/tool/kvdb" put en_US/PrtString ostrel7300 ||
  fail "model record not stored"
entry() { sed -n "s/^entry $1 //p" "$W/objects"; }

# Queue settings: the entries start empty and at the PPD's default (the
# sample queue's saved settings, which -GS would start from, go first).
"$W/tool/kvdb" delete que "ostrel **" || fail "cannot remove the sample queue's saved settings"
OstrelCFG=ostrel gui_start "-GS$W/tool/ppd/ostrel7300.ppd"
for n in KVNote KVCount; do grep -q "^object $n " "$W/objects" || fail "object $n missing"; done
[ "$(entry KVCount)" = 5 ] || fail "count starts at '$(entry KVCount)'"
[ "$(entry KVNote)" = "" ] || fail "note starts at '$(entry KVNote)'"
is_managed ColorModel_B1 0 || fail "ColorModel is shown"
is_managed BRMirror 1 || fail "BRMirror is hidden"

# Refused: a letter and a number past the limit in the count, a blank in
# the note; each refusal is a message, the text before it stays.
typein KVCount 42x
answer "letter in the count"
typein KVCount 500
answer "count past 100"
typein KVNote "hello "
answer "blank in the note"
refresh
[ "$(entry KVCount)" = 50 ] || fail "count: '$(entry KVCount)'"
[ "$(entry KVNote)" = hello ] || fail "note: '$(entry KVNote)'"

# Long-edge two-sided printing constrains both entries: disabled while it
# is chosen, enabled again after.
click ptab_B2
refresh
next_entry Duplex
refresh
has "feature Duplex DuplexNoTumble" || fail "duplex: $(grep '^feature Duplex ' "$W/objects")"
for n in KVNote KVCount; do is_sensitive $n 0 || fail "$n enabled under long edge"; done
[ "$(entry KVCount)" = 50 ] || fail "the constraint changed the count: '$(entry KVCount)'"
next_entry Duplex
refresh
has "feature Duplex DuplexTumble" || fail "duplex: $(grep '^feature Duplex ' "$W/objects")"
for n in KVNote KVCount; do is_sensitive $n 1 || fail "$n disabled under short edge"; done

click MainSave
gui_end_wait "-GS Save" || fail "-GS: Save did not end with status 0"
for l in "p KVNote hello" "p KVCount 50" "p Duplex DuplexTumble"; do
  grep -qx "$l" "$W/tool/.settings" 2>/dev/null || fail ".settings lacks '$l'"
done

# The queue settings bring the values back.
OstrelCFG=ostrel gui_start "-GS$W/tool/ppd/ostrel7300.ppd"
refresh
[ "$(entry KVCount)" = 50 ] || fail "reopened: count '$(entry KVCount)'"
[ "$(entry KVNote)" = hello ] || fail "reopened: note '$(entry KVNote)'"
click MainCancel
gui_end_wait "-GS Cancel"

# A job (whose queue starts with long edge: short edge chosen to free the
# entries), values typed, printed to a file: the codes carry the values.
gui_start -dostrel -oUi doc.txt
click ptab_B2
refresh
next_entry Duplex
refresh
is_sensitive KVCount 1 || fail "job: the count is disabled"
typein KVNote memo
typein KVCount 7
# The copy count refuses a letter as the entries do; the 2 typed before it
# stays and is printed.
typein Copies 2x
answer "letter in the copies"
typein FnOut "$(basename "$OUTFILE")"
click MainPrint
answer "print to file"
gui_end_wait "Print"
[ -s "$OUTFILE" ] || fail "no print file $OUTFILE"
grep -aq "^(memo) /KVNote exch def" "$OUTFILE" || fail "the job lacks the note: $(grep -a KVNote "$OUTFILE")"
grep -aq "^7 /KVCount exch def" "$OUTFILE" || fail "the job lacks the count: $(grep -a KVCount "$OUTFILE")"
grep -aq "<< /NumCopies 2 >> setpagedevice" "$OUTFILE" || fail "the job lacks 2 copies: $(grep -a NumCopies "$OUTFILE")"

[ $FAILS = 0 ] && echo "gui_textnum: all checks passed"
exit $FAILS
