#!/usr/bin/env bash
# The look of the graphical print dialog on a private Xvfb, driven by real
# pointer and key events:
# - the README's example command opens the dialog on the sample queue (and
#   the README's picture is taken from that run, build/gui_look_readme.png);
# - the dialog's fonts are anti-aliased scalable ones where the server has
#   RENDER (a label has shades between ink and paper), core fonts without
#   it; a German label with umlauts is as wide in a UTF-8 locale as in a
#   Latin-1 one (no byte drawn as a character of its own);
# - the message line names what the last choice ruled out;
# - the strip under the chosen tab leaves its page's top alone, the custom
#   paper button stands beside the paper size, the profile name
#   window has a title of words, a message about a long file name fits on the
#   screen, the account entry is off while the account type is None, and
#   with -GS a very long PPD label leaves the window inside the screen and
#   the Printer line names the queues.
set -u
TOOLDIR=${1:?usage: gui_look.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
README=${KV_SOURCE_DIR:-$HERE/../..}/README.md
. "$HERE/lib/gui.sh"
gui_setup "$TOOLDIR"
echo "a short report" > report.txt
label() { sed -n "s/^label $1 //p" "$W/objects"; }
width() { place "$1" | awk '{print $3}'; }
# Colours in the photograph of object $1.
colours() {
  local x y w h
  read -r x y w h < <(place "$1")
  xwd -root -silent >"$W/shot.xwd" && xwdtopnm "$W/shot.xwd" 2>/dev/null | pamcut "$x" "$y" "$w" "$h" >"$W/c.ppm" 2>/dev/null
  ppmhist -noheader "$W/c.ppm" 2>/dev/null | wc -l
}

# ------------------------------------------------- the README's example
# The command the README gives for the graphical dialog, run as it stands.
CMD=$(awk '/^With a display/ { f = 1 } f && /^    kprkvxxtty / { print; exit }' "$README")
[ -n "$CMD" ] || { echo "FAIL: no example command in $README"; exit 1; }
read -r -a WORDS <<<"$CMD"
gui_start "${WORDS[@]:1}"
[ -z "$(ls "$W/prt" 2>/dev/null)" ] || fail "'$CMD' printed: $(ls "$W/prt")"
[ "$(label Printer)" = "Printer: ostrel" ] || fail "Printer line: '$(label Printer)'"

# ------------------------------------------------------------- fonts
# Anti-aliased text has shades between the ink and the paper; a core font
# has the two alone.
n=$(colours Printer)
[ "$n" -ge 6 ] || fail "the Printer label is drawn in $n colours: no anti-aliased font"

# ----------------------------------------------- the conflict just made
# Two-sided printing off rules nothing out; the message line names no older
# conflict (the missing second tray). Envelope #10 then rules out
# two-sided printing, and the line says so.
click ptab_B2
refresh
pick Duplex 1
refresh
has "feature Duplex None" || fail "duplex: $(grep '^feature Duplex ' "$W/objects")"
grep -q '^message .*Tray' "$W/objects" && fail "an older conflict is named: $(grep '^message' "$W/objects")"
pick PageSize 7
refresh
has "feature PageSize Env10" || fail "paper: $(grep '^feature PageSize ' "$W/objects")"
has "message Two-Sided Printing is not available with Paper Size: Envelope #10" ||
  fail "envelope: $(grep '^message' "$W/objects")"
is_sensitive Duplex 0 || fail "two-sided printing can still be chosen with envelopes"
shot MainWin 400 400
[ -n "${KV_BINARY_DIR:-}" ] && cp "$W/MainWin.ppm" "$W/readme.ppm" &&
  pnmtopng "$W/readme.ppm" >"$KV_BINARY_DIR/gui_look_readme.png" 2>/dev/null

# ------------------------------------------------------------ layout
# The custom paper button sits on the paper size's row, right of it.
read -r px py pw ph < <(place PageSize)
read -r bx by bw bh < <(place CPapSetupButton)
[ -n "${bx:-}" ] && [ -n "${px:-}" ] || fail "no place for PageSize or CPapSetupButton"
[ "${bx:-0}" -ge $((${px:-0} + ${pw:-0})) ] && [ "${by:-0}" -lt $((${py:-0} + ${ph:-0})) ] &&
  [ $((${by:-0} + ${bh:-0})) -gt "${py:-0}" ] ||
  fail "custom paper button at ${bx:-?},${by:-?} ${bw:-?}x${bh:-?}; paper size at ${px:-?},${py:-?} ${pw:-?}x${ph:-?}"

# The strip that joins the chosen tab to its page covers the line between
# them, not the top of the page.
read -r _ sy _ sh < <(place ptab_S2)
read -r _ gy _ _ < <(place ptab_2)
[ "${sh:-99}" -le 6 ] || fail "the strip under the chosen tab is ${sh:-?} pixels high"
[ $((${sy:-0} + ${sh:-99})) -le $((${gy:-0} + 4)) ] || fail "the strip reaches into the page: ${sy:-?}+${sh:-?}, page at ${gy:-?}"

# The profile name window is titled with words, not its object name.
click csp
refresh
click prs
wait_until 5 xdotool search --onlyvisible --name '^Profile Name$' >/dev/null ||
  fail "profile name window: $(xdotool search --onlyvisible --name 'SetName' getwindowname 2>/dev/null)"
xdotool key Escape
click prc
refresh

# With accounting on, Print asks for the user; the account type None needs
# no account, so its entry is off.
click ptab_B6
refresh
click acte
click MainPrint
refresh
is_managed MeterlogAcct 1 || fail "no accounting window"
is_sensitive MeterlogAcctAccount 0 || fail "the account entry is on while the account type is None"
click MeterlogAcctCancel
refresh
click acte

# A question about a long file name is broken into lines: its window fits
# on the screen. The answer prints the file.
LONG=kvlook$$$(printf 'n%.0s' $(seq 120))
OUTFILE=/tmp/$LONG
rm -f "$OUTFILE"
click FnOut
xdotool type --delay 20 "$LONG"
click MainPrint
i=0
until MSG=$(xdotool search --onlyvisible --name '^     $' 2>/dev/null | head -n1) && [ -n "$MSG" ]; do
  i=$((i + 1)); [ $i -lt 100 ] || break; sleep 0.05; done
if [ -n "$MSG" ]; then
  eval "$(xdotool getwindowgeometry --shell "$MSG")"
  [ "$WIDTH" -le 700 ] || fail "the question about a long file name is $WIDTH pixels wide"
else
  fail "no question about the long file name"
fi
answer "long file name"
gui_end_wait "print to a long file name"
# A key lost on the way makes the name shorter: the file printed is the one
# with the name's start.
WRITTEN=$(ls /tmp/kvlook$$n* 2>/dev/null | head -n1)
[ -n "$WRITTEN" ] && [ -s "$WRITTEN" ] || fail "no print file $OUTFILE"
[ -z "$WRITTEN" ] || OUTFILE=$WRITTEN

# -------------------------------------------------------- -GS and labels
# A 256-character label of an item and of a choice: the window stays inside
# the 1024-pixel screen. Without a queue for the PPD, Printer names the PPD.
L256=$(printf 'Very long label %.0s' $(seq 16))
{
  sed -n '1,/^\*OpenGroup: General/p' "$W/tool/ppd/ostrel7300.ppd"
  echo "*OpenUI *KVLong/$L256: PickOne"
  echo "*DefaultKVLong: a"
  echo "*KVLong a/$L256: \"\""
  echo "*KVLong b/B: \"\""
  echo "*CloseUI: *KVLong"
  sed -n '/^\*OpenGroup: General/,$p' "$W/tool/ppd/ostrel7300.ppd" | tail -n +2
} >"$W/tool/ppd/long.ppd"
OstrelCFG=ostrel gui_start "-GS$W/tool/ppd/long.ppd"
grep -q '^object KVLong ' "$W/objects" || fail "-GS: no item with the long label"
[ "$(width MainWin)" -le 1024 ] || fail "-GS: the window is $(width MainWin) pixels wide"
case "$(label Printer)" in
  "Printer: "*long.ppd) ;;
  *) fail "-GS Printer line without a queue: '$(label Printer)'" ;;
esac
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null; APP_PID=
OstrelCFG=ostrel gui_start "-GS$W/tool/ppd/ostrel7300.ppd"
[ "$(label Printer)" = "Printer: ostrel" ] || fail "-GS Printer line: '$(label Printer)'"
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null; APP_PID=

# ------------------------------------------------- Latin-1 and UTF-8
# The German label of Print Quality has an umlaut. Drawn from Latin-1 bytes
# (no UTF-8 locale) and from UTF-8 (a UTF-8 locale) it has the same width.
quality_width() {
  local name
  name=$(grep -a "^label [^ ]* .*Druckqualit" "$W/objects" | head -n1 | awk '{print $2}')
  [ -n "$name" ] && width "$name"
}
LC_ALL= LC_CTYPE= LANG=de_DE.UTF-8 gui_start -dostrel -oUi report.txt
W1=$(quality_width)
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null; APP_PID=
LC_ALL=C.UTF-8 LANG=de_DE.UTF-8 gui_start -dostrel -oUi report.txt
W2=$(quality_width)
kill "$APP_PID"; wait "$APP_PID" 2>/dev/null; APP_PID=
[ -n "$W1" ] && [ "$W1" = "$W2" ] || fail "Druckqualität is ${W1:-?} pixels wide from Latin-1, ${W2:-?} from UTF-8"

# ------------------------------------------------------ without RENDER
# A server without RENDER gets core fonts: the dialog comes up all the same,
# its text in two colours.
kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null; XVFB_PID=
xvfb_start "$W" 1024x768x24 -extension RENDER || exit 1
gui_start -dostrel -oUi report.txt
n=$(colours Printer)
[ "$n" -le 3 ] || fail "without RENDER the Printer label has $n colours"
click MainCancel
gui_end_wait "Cancel without RENDER"

[ $FAILS = 0 ] && echo "gui_look: all checks passed"
exit $FAILS
