#!/usr/bin/env bash
# The print dialog's windows closed the way a user closes them, under a real
# window manager (twm) on a private Xvfb: every side window's close is its
# Cancel (the PIN and accounting windows ask again on the next Print instead
# of leaving the dialog stuck), a message box closes, and the main window's
# close cancels the job. A broken X connection and a window destroyed behind
# the program's back end the job as failed. No way of leaving leaves the
# job's files in the spool directory. The entries check what is typed
# against their formats as it is typed.
set -u
TOOLDIR=${1:?usage: gui_close.sh TOOLDIR}
. "$(dirname "$0")/lib/gui.sh"
gui_setup "$TOOLDIR"
wm_start "$W" || { fail "no window manager"; exit 1; }
printf 'first line of the text\n' >doc.txt

# Nothing of a job stays in its spool directory.
spool_clean() {
  local left
  left=$(find "$SAMPLE_SPOOL" -type f ! -name '.*' ! -name 'jobs*' 2>/dev/null)
  [ -z "$left" ] || fail "$1: left in the spool directory: $left"
}
no_message() { ! message_shown; }

gui_start -dostrel -oUi doc.txt

# Side windows: closed by the window manager they go, and open again.
click tfb
is_managed tm 1 || fail "tm not shown"
close_window tm
is_managed tm 0 || fail "tm stays after the window manager's close"
click tfb
is_managed tm 1 || fail "tm does not open again"
click tmc
click MainHelp
is_managed xmtbw 1 || fail "no help window"
close_window xmtbw
is_managed xmtbw 0 || fail "the help window stays after the window manager's close"
click csp
is_managed prw 1 || fail "prw not shown"
close_window prw
is_managed prw 0 || fail "prw stays after the window manager's close"

# Formats as typed: a margin refuses a letter, the custom paper width its
# trailing letters; each refusal is shown and the text stays valid. The
# message box of the first goes with the window manager's close.
click tfb
is_managed tm 1 || fail "tm not shown"
refresh
typein MarginTop 1.27x
wait_until 3 message_shown || fail "no message for a letter in a margin"
refresh
text_is MarginTop 1.27 || fail "margin took \"$(text_of MarginTop)\""
read -r MX MY < <(xdotool search --onlyvisible --name '^     $' | head -n1 | xargs xdotool getwindowgeometry --shell |
  sed -n 's/^[XY]=//p' | tr '\n' ' ')
wm_close $((MX + 20)) $((MY + 20))
wait_until 3 no_message || fail "a message box stays after the window manager's close"
click tmc
click ptab_B2
refresh
click CPapSetupButton
is_managed CPapWin 1 || fail "CPapWin not shown"
refresh
typein CustomPaperWidth 8.500abc
refresh
text_is CustomPaperWidth 8.500 || fail "custom width took \"$(text_of CustomPaperWidth)\""
answer "custom width letters refused"
close_window CPapWin
is_managed CPapWin 0 || fail "CPapWin stays after the window manager's close"
has "feature PageSize Custom" && fail "a closed custom paper window chose the custom size"

# A secure job with accounting: the PIN window closed, Print asks again.
click ptab_B4
refresh
next_entry JobType
has "feature JobType Secure" || fail "job type: $(grep '^feature JobType ' "$W/objects")"
click ptab_B6
refresh
click acte
click MainPrint
is_managed sec 1 || fail "no PIN window"
refresh
close_window sec
is_managed sec 0 || fail "sec stays after the window manager's close"
click MainPrint
is_managed sec 1 || fail "Print after a closed PIN window does not ask again"
refresh
sleep 0.5
no_message || fail "Print after a closed PIN window posts a message: $(tail -3 "$W/err")"
typein secp1 2468
typein secp2 2468
click seco
is_managed MeterlogAcct 1 || fail "no accounting window"
refresh
close_window MeterlogAcct
is_managed MeterlogAcct 0 || fail "the accounting window stays after the window manager's close"
click MainPrint
is_managed MeterlogAcct 1 || fail "Print after a closed accounting window does not ask again"
refresh
typein MeterlogAcctUser '12;'
refresh
text_is MeterlogAcctUser 12 || fail "accounting user took \"$(text_of MeterlogAcctUser)\""
answer "accounting user letter refused"
click MeterlogAcctCancel

# The main window closed by the window manager: the job is cancelled.
close_window MainWin
gui_end_status "main window closed" 0
spool_clean "main window closed"

# The X connection broken (as xkill does): the job fails and leaves nothing
# behind.
gui_start -dostrel -oUi doc.txt
xdotool windowkill "$(xdotool search --classname '^MainWin_shell$' | head -n1)"
gui_end_status "X connection broken" 2
spool_clean "X connection broken"
grep -q "display" "$W/err" || fail "no word on the lost display: $(cat "$W/err")"

# A side window destroyed behind the program's back (as xkill does): the
# next use of it fails at the X server, and the job ends as failed.
gui_start -dostrel -oUi doc.txt
click tfb
is_managed tm 1 || fail "tm not shown"
refresh
xdotool windowclose "$(xdotool search --classname "^tm_popup$" | head -n1)"
sleep 0.3
click tmc
gui_end_status "side window destroyed" 2
spool_clean "side window destroyed"

kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
WM_PID=
[ $FAILS = 0 ] && echo "gui_close: all checks passed"
exit $FAILS
