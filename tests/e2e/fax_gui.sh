#!/usr/bin/env bash
# The fax windows on a private Xvfb, driven by real pointer and key events.
# -FP runs the phonebook editor alone: two entries are added, one changed,
# one deleted, and the phonebook file holds the result; OK ends the program
# with status 1. Then the print dialog with the fax job type: the fax window
# opens from its button, one recipient comes from the phonebook and one is
# typed by hand, and the spool sender delivers one job per recipient to a
# raw listener on loopback, each with its own destination. Screenshots of
# the fax window and the entry editor are kept in the build tree.
set -u
TOOLDIR=${1:?usage: fax_gui.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/printer.sh"
. "$HERE/lib/xvfb.sh"
. "$HERE/lib/objects.sh"
W=$(mktemp -d)
XVFB_PID=
APP_PID=
PRINTER_PID=
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  [ -n "$PRINTER_PID" ] && kill "$PRINTER_PID" 2>/dev/null && wait "$PRINTER_PID" 2>/dev/null
  rm -rf "$W"
}
trap cleanup EXIT
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

printer_start raw "$W/prt" || exit 1
PORT=$PRINTER_PORT
no_spooler "$W"

cp -r "$TOOLDIR" "$W/tool"
PROG=$W/tool/kprkvxxtty
echo V5 >"$W/tool/.kv_cfg"
echo "q 127.0.0.1:$PORT,q $W/tool/ppd/ostrel7300.ppd NIS" >"$W/73xrirovuers"
export OstrelSpoolRoot=$W/spool
mkdir -p "$W/spool/q"
unset OstrelOption_list OstrelCFG PRINTER
cd "$W"
printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Hello) show showpage\n' >doc.ps
USERNAME=$(id -un)
PB=$W/tool/db/phonebook/user/$USERNAME.xdb

xvfb_start "$W" 1280x1024x24 || exit 1

click() {
  local x y w h
  read -r x y w h < <(place "$1")
  [ -n "${x:-}" ] || { fail "no place for $1"; return; }
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
  sleep 0.2
}
# pick LIST N VISIBLE: clicks item N of a list showing VISIBLE items.
pick() {
  local x y w h
  read -r x y w h < <(place "$1")
  [ -n "${x:-}" ] || { fail "no place for $1"; return; }
  xdotool mousemove --sync $((x + 20)) $((y + (2 * $2 - 1) * h / (2 * $3))) click 1
  sleep 0.2
}
# typein FIELD TEXT: replaces the text of a field.
typein() {
  click "$1"
  xdotool key --delay 10 End $(printf 'BackSpace %.0s' $(seq 12))
  xdotool type --delay 20 "$2"
}
# shot NAME WINDOWNAME: the window's picture, checked for size and colours,
# kept in the build tree.
shot() {
  local win
  win=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n1)
  [ -n "$win" ] || { fail "no window $2 for the screenshot"; return; }
  eval "$(xdotool getwindowgeometry --shell "$win" 2>/dev/null)"
  xwd -root -silent >"$W/shot.xwd" || { fail "xwd"; return; }
  xwdtopnm "$W/shot.xwd" 2>/dev/null | pamcut "${X:-0}" "${Y:-0}" "${WIDTH:-1}" "${HEIGHT:-1}" >"$W/$1.ppm" 2>/dev/null ||
    fail "screenshot conversion $1"
  [ "${WIDTH:-0}" -ge "$3" ] && [ "${HEIGHT:-0}" -ge "$4" ] || fail "$1: window size ${WIDTH:-0}x${HEIGHT:-0}"
  local colours
  colours=$(ppmhist -noheader "$W/$1.ppm" 2>/dev/null | wc -l)
  [ "$colours" -ge 3 ] || fail "$1: window has $colours colours"
  [ -n "${KV_BINARY_DIR:-}" ] && pnmtopng "$W/$1.ppm" >"$KV_BINARY_DIR/$1.png" 2>/dev/null
}
# answer WHAT: confirms the message window with Return; a failure naming
# WHAT when none is shown within 5 s.
message_window() { msg=$(xdotool search --onlyvisible --name '^     $' 2>/dev/null | head -n1) && [ -n "$msg" ]; }
answer() {
  local msg
  wait_until 5 message_window || { fail "no message for $1: $(tail -3 "$W/err")"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$msg")"
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 4)) key Return
  refresh
}
start() {  # OBJECTS-FILE ARGS...: the program in the background
  rm -f "$W/objects"
  KV_GUI_TRACE=1 KV_GUI_OBJECTS=$W/objects "$PROG" "$@" >"$W/out" 2>"$W/err" </dev/null &
  APP_PID=$!
  i=0; until [ -s "$W/objects" ]; do
    i=$((i + 1)); [ $i -lt 200 ] || { cat "$W/err"; echo "FAIL: no window"; exit 1; }; sleep 0.05; done
  refresh
}
ended() {  # STATUS: the program ended with it
  i=0; while kill -0 "$APP_PID" 2>/dev/null; do i=$((i + 1)); [ $i -lt 200 ] || break; sleep 0.05; done
  if kill -0 "$APP_PID" 2>/dev/null; then fail "the program did not end"; else
    wait "$APP_PID"; st=$?; APP_PID=; [ "$st" = "$1" ] || fail "exit status $st, want $1: $(cat "$W/err")"; fi
}
entry() {  # NAME FAX: a new phonebook entry through the editor
  click fspbau
  refresh
  typein ecn "$1"
  typein ecf "$2"
  click fseo
  refresh
}

# ---------------------------------------------------------------- -FP alone
start -FP
grep -q "^object fspl " "$W/objects" || fail "-FP: no phonebook list"
is_sensitive fstp_B1 0 || fail "-FP: the fax tab is open"
entry Anna 111
entry Bob 222
# A name the phonebook refuses: the editor stays open and says why (not
# only on standard error, which the user does not see).
entry "A<b" 444
answer "-FP: a refused name"
grep -q "can't hold" "$W/err" || fail "-FP: the refusal is not named: $(tail -3 "$W/err")"
click fsec
refresh
shot fax_gui_phonebook "Fax Setup" 300 300
# Bob is the second entry: change his number.
pick fspl 2 8
click fspbm
refresh
shot fax_gui_editor "Phonebook Entry" 200 200
typein ecf 333
click fseo
refresh
# Anna goes.
pick fspl 1 8
click fspbd
refresh
# A group with Bob.
click fspbag
refresh
pick fspl 1 8
click fsf
typein fgn Friends
click fgo
refresh
click fso
ended 1
if [ -s "$PB" ]; then
  "$W/tool/kvdb" list "$PB" >"$W/keys" 2>&1
  grep -qx "uBob" "$W/keys" || fail "-FP: Bob is not in the phonebook: $(cat "$W/keys")"
  grep -q "Anna" "$W/keys" && fail "-FP: Anna was not deleted: $(cat "$W/keys")"
  "$W/tool/kvdb" get "$PB" uBob >"$W/bob" 2>&1
  grep -q "^333$" "$W/bob" || fail "-FP: Bob's number is not changed: $(cat "$W/bob")"
  "$W/tool/kvdb" get "$PB" gFriends >"$W/friends" 2>&1
  grep -q "Bob" "$W/friends" || fail "-FP: the group lacks Bob: $(cat "$W/keys") $(cat "$W/friends")"
else
  fail "-FP: no phonebook file $PB: $(cat "$W/err")"
fi

# ------------------------------------------------- fax from the print dialog
start -dq -oUi -oDirect -oJobType=Fax doc.ps
grep -q "^object FaxSetup .* 1$" "$W/objects" || fail "the fax button is not shown for a fax job"
# Printing without recipients is refused: Print reports, a message window
# says why, it goes once answered, the dialog stays and nothing is sent.
click MainPrint
wait_until 5 grep -q "^event MainPrint " "$W/err" || fail "Print did not report: $(tail -3 "$W/err")"
answer "a fax without recipients"
no_message_window() { ! message_window; }
wait_until 5 no_message_window || fail "the message window stayed after its answer"
kill -0 "$APP_PID" 2>/dev/null || fail "the dialog ended without recipients"
[ -z "$(ls "$W/prt")" ] || fail "a fax without recipients reached the printer"
click FaxSetup
refresh
grep -q "^event FaxSetup id=10" "$W/err" || fail "the fax button did not report: $(tail -3 "$W/err")"
click fstp_B2
refresh
pick fspl 1 8
click fsf
refresh
click fstp_B1
refresh
typein fn Carl
typein ff 444
click fa
refresh
shot fax_gui_window "Fax Setup" 300 300
# The sender block of the cover sheet, kept as the user's default.
click fstp_B3
refresh
typein cn "Dora Sender"
click fssd
refresh
click fstp_B1
refresh
# The two recipients kept as a saved list.
click fsl
refresh
typein fsrn team
click fsrlo
refresh
click fso
refresh
click MainPrint
ended 0
# The program ends once the printer took (and stored) every job it sent.
if [ -e "$W/prt/raw.2" ]; then
  grep -ah "BRNFAXDESTINATION" "$W"/prt/raw.* | sort >"$W/dest"
  printf '%%%%BRNFAXDESTINATION=",333"\n%%%%BRNFAXDESTINATION=",444"\n' >"$W/want"
  diff "$W/want" "$W/dest" >/dev/null || fail "destinations: $(cat "$W/dest")"
  for f in "$W"/prt/raw.1 "$W"/prt/raw.2; do
    grep -aq "/SenderName *(Dora Sender)" "$f" || fail "$f: the cover sheet lacks the sender"
  done
  [ ! -e "$W/prt/raw.3" ] || fail "more than one job per recipient"
else
  fail "the printer did not get two jobs: $(ls "$W/prt") $(cat "$W/err")"
fi

"$W/tool/kvdb" list "$PB" >"$W/keys" 2>&1
grep -qx "lteam" "$W/keys" || fail "no saved list team: $(cat "$W/keys")"
"$W/tool/kvdb" get "$W/tool/db/pb.xdb" "$USERNAME" >"$W/sender" 2>&1
printf '.num 0\n.name Dora Sender\n' | cmp -s - "$W/sender" || fail "sender defaults: $(cat "$W/sender")"

# A shared phonebook that is not there is named in a message; the editor
# then shows the personal phonebook.
start -FP nosuch
if answer "-FP nosuch"; then
  grep -q "^event XmtPostMsg id=204" "$W/err" || fail "-FP nosuch: the message was not answered: $(cat "$W/err")"
fi
click fsc
ended 1

[ $FAILS = 0 ] && echo "fax_gui: all checks passed"
exit $FAILS
