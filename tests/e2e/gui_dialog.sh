#!/usr/bin/env bash
# The graphical print dialog on a private Xvfb, driven by real pointer and
# key events: the sample PPD's groups as tabs, two-sided printing chosen (the
# media types it excludes are named in the message area), print to file
# confirmed, and the file holds the chosen feature. A screenshot shows the
# window drawn. Without a display the text dialog takes over.
set -u
TOOLDIR=${1:?usage: gui_dialog.sh TOOLDIR}
W=$(mktemp -d)
XVFB_PID=
APP_PID=
OUTFILE=/tmp/kvgui_e2e_$$.ps
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$W" "$OUTFILE"
}
trap cleanup EXIT
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

cp -r "$TOOLDIR" "$W/tool"
PROG=$W/tool/kprkvxxtty
export OstrelSpoolRoot=$W/spool
mkdir -p "$OstrelSpoolRoot/10.0.0.73"
unset OstrelOption_list OstrelCFG
cd "$W"
echo hello > doc.txt

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$W/display" </dev/null >"$W/xvfb.log" 2>&1 &
XVFB_PID=$!
i=0; until [ -s "$W/display" ]; do
  i=$((i + 1)); [ $i -lt 200 ] || { cat "$W/xvfb.log"; echo "FAIL: Xvfb did not start"; exit 1; }; sleep 0.05; done
export DISPLAY=:$(tr -dc 0-9 <"$W/display")

KV_GUI_TRACE=1 KV_GUI_OBJECTS=$W/objects "$PROG" -dostrel -oUi doc.txt >"$W/out" 2>"$W/err" </dev/null &
APP_PID=$!
i=0; until [ -s "$W/objects" ]; do
  i=$((i + 1)); [ $i -lt 200 ] || { cat "$W/err"; echo "FAIL: no dialog"; exit 1; }; sleep 0.05; done

# The window with the PPD's model in its title.
WIN=$(xdotool search --onlyvisible --name "Ostrel 7300" 2>/dev/null | head -n1)
[ -n "$WIN" ] || fail "no window titled with the model"

place() { sed -n "s/^object $1 id=[0-9-]* \([0-9-]*\) \([0-9-]*\) \([0-9]*\) \([0-9]*\) [01] [01]$/\1 \2 \3 \4/p" "$W/objects"; }
sensitive() { sed -n "s/^object $1 id=[0-9-]* [0-9-]* [0-9-]* [0-9]* [0-9]* \([01]\) [01]$/\1/p" "$W/objects"; }
managed() { sed -n "s/^object $1 id=[0-9-]* [0-9-]* [0-9-]* [0-9]* [0-9]* [01] \([01]\)$/\1/p" "$W/objects"; }
click() {
  local x y w h
  read -r x y w h < <(place "$1")
  [ -n "${x:-}" ] || { fail "no place for $1"; return; }
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}
refresh() { sleep 1.3; }  # the object list is rewritten every second

# One tab per group; the installable options are not offered in a job.
for n in ptab_B1 ptab_B2 ptab_B3 ptab_B4 Duplex MediaType InputSlot Copies FnOut MainPrint MainCancel GuiMsg; do
  grep -q "^object $n " "$W/objects" || fail "object $n missing"
done
[ "$(sensitive ptab_B1)" = 0 ] || fail "the installable options tab is enabled in a job"
[ "$(managed MainSave)" = 0 ] || fail "MainSave shown in a job"

# The queue starts with long-edge two-sided printing; short edge is the
# next entry of the option menu. Two-sided printing excludes transparencies.
grep -qx "feature Duplex DuplexNoTumble" "$W/objects" || fail "start: $(grep '^feature Duplex ' "$W/objects")"
click ptab_B2
# The posted menu puts the current entry under the pointer; the next entry
# is one entry height below.
click Duplex
sleep 0.4
read -r _ _ _ EntryH < <(place Duplex_2)
xdotool mousemove_relative --sync 0 "${EntryH:-21}" click 1
refresh
grep -qx "feature Duplex DuplexTumble" "$W/objects" || fail "chosen: $(grep '^feature Duplex ' "$W/objects")"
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
MSG=
i=0; until MSG=$(xdotool search --onlyvisible --name '^     $' 2>/dev/null | head -n1) && [ -n "$MSG" ]; do
  i=$((i + 1)); [ $i -lt 100 ] || { fail "no question for the file"; break; }; sleep 0.05; done
if [ -n "$MSG" ]; then
  xwininfo -id "$MSG" >/dev/null 2>&1 || fail "question window"
  eval "$(xdotool getwindowgeometry --shell "$MSG")"
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 4)) key Return
fi
i=0; while kill -0 "$APP_PID" 2>/dev/null; do i=$((i + 1)); [ $i -lt 200 ] || break; sleep 0.05; done
if kill -0 "$APP_PID" 2>/dev/null; then fail "the dialog did not end after Print"; else
  wait "$APP_PID"; st=$?; APP_PID=; [ $st -lt 128 ] || fail "exit status $st: $(cat "$W/err")"; fi
grep -q "^event XmtPostMsg id=98 reason=4" "$W/err" || fail "the file question was not answered: $(cat "$W/err")"
# The file holds the job with the chosen feature.
[ -s "$OUTFILE" ] || fail "no print file $OUTFILE"
grep -q "^%%BeginFeature: \*Duplex DuplexTumble" "$OUTFILE" || fail "the print file lacks the chosen duplex feature"
grep -q "/Duplex true /Tumble true" "$OUTFILE" || fail "the print file lacks the short-edge duplex code"

# Without a display the text dialog runs (no terminal: no user) and the job
# goes on to the spooler (whose printer does not exist here).
DISPLAY= "$PROG" -dostrel -oUi doc.txt >"$W/out2" 2>"$W/err2" </dev/null; st=$?
[ $st -lt 128 ] || fail "no display: status $st: $(cat "$W/err2")"
grep -q "WARNING: can't open display" "$W/err2" || fail "no display: $(cat "$W/err2")"
grep -q "did not take job" "$W/err2" || fail "no display: the job did not go on: $(cat "$W/err2")"

# Queue settings (-GS): no document, print or file controls, Save shown and
# the installable options offered; Save writes the tool directory's
# .settings with the choice made.
rm -f "$W/objects"
OstrelCFG=ostrel KV_GUI_OBJECTS=$W/objects "$PROG" "-GS$W/tool/ppd/ostrel7300.ppd" >"$W/out3" 2>"$W/err3" </dev/null &
APP_PID=$!
i=0; until [ -s "$W/objects" ]; do
  i=$((i + 1)); [ $i -lt 200 ] || { fail "no settings dialog: $(cat "$W/err3")"; break; }; sleep 0.05; done
for n in Document MainPrint FnOut_B1; do [ "$(managed $n)" = 0 ] || fail "-GS: $n shown"; done
[ "$(managed MainSave)" = 1 ] || fail "-GS: MainSave hidden"
[ "$(sensitive ptab_B1)" = 1 ] || fail "-GS: the installable options tab is disabled"
# The PPD's default (Off) without queue settings; long edge is the next entry.
grep -qx "feature Duplex None" "$W/objects" || fail "-GS start: $(grep '^feature Duplex ' "$W/objects")"
click ptab_B2
click Duplex
sleep 0.4
read -r _ _ _ EntryH < <(place Duplex_2)
xdotool mousemove_relative --sync 0 "${EntryH:-21}" click 1
refresh
grep -qx "feature Duplex DuplexNoTumble" "$W/objects" || fail "-GS chosen: $(grep '^feature Duplex ' "$W/objects")"
click MainSave
i=0; while kill -0 "$APP_PID" 2>/dev/null; do i=$((i + 1)); [ $i -lt 200 ] || break; sleep 0.05; done
if kill -0 "$APP_PID" 2>/dev/null; then fail "-GS: Save did not end the program"; else
  wait "$APP_PID"; st=$?; APP_PID=; [ $st = 0 ] || fail "-GS: exit status $st: $(cat "$W/err3")"; fi
grep -qx "p Duplex DuplexNoTumble" "$W/tool/.settings" 2>/dev/null || fail "-GS: .settings lacks the choice"
grep -q "^c Copies 1$" "$W/tool/.settings" 2>/dev/null || fail "-GS: .settings lacks the copies"

[ $FAILS = 0 ] && echo "gui_dialog: all checks passed"
exit $FAILS
