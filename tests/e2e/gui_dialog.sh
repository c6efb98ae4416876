#!/usr/bin/env bash
# The graphical print dialog on a private Xvfb, driven by real pointer and
# key events: the sample PPD's groups as tabs, two-sided printing chosen (the
# media types it excludes are named in the message area), print to file
# confirmed, and the file holds the chosen feature. A screenshot shows the
# window drawn. Without a display the text dialog takes over. Queue
# settings saved here load in the text dialog with the same choices.
set -u
TOOLDIR=${1:?usage: gui_dialog.sh TOOLDIR}
OUTFILE=/tmp/kvgui_e2e_$$.ps
LIB=$(cd "$(dirname "$0")/lib" && pwd)
. "$LIB/gui.sh"
# A wide screen: the 30 tabs of the last test stand in one row.
gui_setup "$TOOLDIR" 1700x800
echo hello > doc.txt
gui_start -dostrel -oUi doc.txt

# The window with the PPD's model in its title.
WIN=$(xdotool search --onlyvisible --name "Ostrel 7300" 2>/dev/null | head -n1)
[ -n "$WIN" ] || fail "no window titled with the model"

# One tab per group; the installable options are not offered in a job.
for n in ptab_B1 ptab_B2 ptab_B3 ptab_B4 Duplex MediaType InputSlot Copies FnOut MainPrint MainCancel GuiMsg; do
  grep -q "^object $n " "$W/objects" || fail "object $n missing"
done
is_sensitive ptab_B1 0 || fail "the installable options tab is enabled in a job"
is_managed MainSave 0 || fail "MainSave shown in a job"

# The queue starts with long-edge two-sided printing; short edge is the
# next entry of the option menu. Two-sided printing excludes transparencies.
has "feature Duplex DuplexNoTumble" || fail "start: $(grep '^feature Duplex ' "$W/objects")"
click ptab_B2
next_entry Duplex
refresh
has "feature Duplex DuplexTumble" || fail "chosen: $(grep '^feature Duplex ' "$W/objects")"
grep -q "^message .* is not available with Two-Sided Printing: Short Edge" "$W/objects" ||
  fail "no conflict message: $(grep '^message' "$W/objects")"

# Screenshot of the window: drawn, several colours, expected size.
eval "$(xdotool getwindowgeometry --shell "$WIN" 2>/dev/null)"
xwd -root -silent >"$W/shot.xwd" || fail "xwd"
xwdtopnm "$W/shot.xwd" 2>/dev/null | pamcut "${X:-0}" "${Y:-0}" "${WIDTH:-1}" "${HEIGHT:-1}" >"$W/win.ppm" 2>/dev/null ||
  fail "screenshot conversion"
[ "${WIDTH:-0}" -ge 300 ] && [ "${HEIGHT:-0}" -ge 300 ] || fail "window size ${WIDTH:-0}x${HEIGHT:-0}"
COLOURS=$(ppmhist -noheader "$W/win.ppm" 2>/dev/null | wc -l)
[ "$COLOURS" -ge 4 ] || fail "window area has $COLOURS colours"
[ -n "${KV_BINARY_DIR:-}" ] && pnmtopng "$W/win.ppm" >"$KV_BINARY_DIR/gui_dialog_shot.png" 2>/dev/null

# Print to a file: the name typed, Print pressed, the question confirmed.
click FnOut
xdotool type --delay 20 "$(basename "$OUTFILE")"
click MainPrint
answer "print to file"
gui_end_wait "Print"
grep -q "^event XmtPostMsg id=98 reason=4" "$W/err" || fail "the file question was not answered: $(cat "$W/err")"
# The file holds the job with the chosen feature.
[ -s "$OUTFILE" ] || fail "no print file $OUTFILE"
grep -q "^%%BeginFeature: \*Duplex DuplexTumble" "$OUTFILE" || fail "the print file lacks the chosen duplex feature"
grep -q "/Duplex true /Tumble true" "$OUTFILE" || fail "the print file lacks the short-edge duplex code"

# Without a display the text dialog runs (no terminal: no user) and the job
# goes on to the printer.
DISPLAY= "$PROG" -dostrel -oUi doc.txt >"$W/out2" 2>"$W/err2" </dev/null; st=$?
[ $st = 0 ] || fail "no display: status $st: $(cat "$W/err2")"
grep -q "WARNING: can't open display" "$W/err2" || fail "no display: $(cat "$W/err2")"
[ -e "$W/prt/raw.1" ] || fail "no display: the job did not go on: $(cat "$W/err2")"

# Queue settings (-GS): no document, print or file controls, Save shown and
# the installable options offered; Save writes the tool directory's
# .settings with the choice made. The sample queue's saved settings go
# first, so the dialog starts from the PPD's defaults.
"$W/tool/kvdb" delete que "ostrel **" || fail "cannot remove the sample queue's saved settings"
OstrelCFG=ostrel gui_start "-GS$W/tool/ppd/ostrel7300.ppd"
for n in Document MainPrint FnOut_B1 FileType_B1; do is_managed $n 0 || fail "-GS: $n shown"; done
[ "$(managed csp)" != 1 ] || fail "-GS: the profiles button shown"
is_managed MainSave 1 || fail "-GS: MainSave hidden"
is_sensitive ptab_B1 1 || fail "-GS: the installable options tab is disabled"
# The PPD's default (Off) without queue settings; long edge is the next entry.
has "feature Duplex None" || fail "-GS start: $(grep '^feature Duplex ' "$W/objects")"
# On tab $1, the entry after the current one of item $2 becomes option $3;
# Save ends the program and writes it to .settings.
choose_and_save() {
  click "ptab_B$1"
  refresh
  next_entry "$2"
  refresh
  has "feature $2 $3" || fail "-GS chosen: $(grep "^feature $2 " "$W/objects")"
  click MainSave
  gui_end_wait "-GS Save" || fail "-GS: Save did not end with status 0"
  grep -qx "p $2 $3" "$W/tool/.settings" 2>/dev/null || fail "-GS: .settings lacks $2 $3"
}
choose_and_save 2 Duplex DuplexNoTumble
grep -q "^c Copies 1$" "$W/tool/.settings" 2>/dev/null || fail "-GS: .settings lacks the copies"
# The queue that prints with that PPD starts its jobs from the same text.
"$W/tool/kvdb" get que "ostrel **" | grep -qx "p Duplex DuplexNoTumble" ||
  fail "-GS: the queue's saved settings lack the choice: $("$W/tool/kvdb" get que "ostrel **" | head -3)"
# The text dialog starts from what the graphical one saved (its General
# menu shows long edge) and, saving unchanged, writes the same choices.
grep '^[pc] ' "$W/tool/.settings" >"$W/gui.choices"
GUI_INODE=$(stat -c %i "$W/tool/.settings")
OstrelCFG=ostrel DISPLAY= PROG=$PROG ARGS="-t -GS$W/tool/ppd/ostrel7300.ppd" python3 "$LIB/ptydrive.py" "$W/tty" 2 s s
grep -q 'Two-Sided Printing ....... \[2. Long Edge' "$W/tty" || fail "text dialog: $(grep Two-Sided "$W/tty")"
[ "$(stat -c %i "$W/tool/.settings")" != "$GUI_INODE" ] || fail "text dialog: the settings were not saved"
grep '^[pc] ' "$W/tool/.settings" | diff "$W/gui.choices" - >"$W/tty.diff" || fail "text dialog changed: $(cat "$W/tty.diff")"

# A PPD of 30 groups whose labels hold the description's punctuation: every
# group is a tab (all in one row, wider than a small screen), the last one
# works, and Save keeps its choice.
{
  echo '*PPD-Adobe: "4.3"'
  echo '*ModelName: "Many (groups), test"'
  for g in $(seq 1 30); do
    echo "*OpenGroup: G$g/Group $g (long label, with a comma) and more words; <$g>"
    echo "*OpenUI *K$g/Item $g (x), y: PickOne"
    echo "*DefaultK$g: a"
    echo "*K$g a/A ($g), first: \"\""
    echo "*K$g b/B: \"\""
    echo "*CloseUI: *K$g"
    echo "*CloseGroup: G$g"
  done
} >"$W/tool/ppd/many.ppd"
rm -f "$W/tool/.settings"
OstrelCFG=ostrel gui_start "-GS$W/tool/ppd/many.ppd"
for g in 1 15 30; do grep -q "^object ptab_B$g " "$W/objects" || fail "30 groups: tab $g missing"; done
choose_and_save 30 K30 b

[ $FAILS = 0 ] && echo "gui_dialog: all checks passed"
exit $FAILS
