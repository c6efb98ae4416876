#!/usr/bin/env bash
# The phonebook editor (-FP) and the fax window under a real window manager
# (twm) on a private Xvfb: the editor is the program's only window and its
# close ends the program as Cancel does; a side window's close is its
# Cancel; a group keeps members from two phonebooks while the phonebook
# shown changes; the fields refuse what their formats refuse as it is
# typed. The sender defaults of a user who may not write the tool
# directory's database stay with the user's own phonebook, and a refused
# save is shown in a message.
set -u
TOOLDIR=${1:?usage: fax_close.sh TOOLDIR}
. "$(dirname "$0")/lib/gui.sh"
gui_setup "$TOOLDIR" 1280x1024
wm_start "$W" || { fail "no window manager"; exit 1; }
printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Hello) show showpage\n' >doc.ps
PB=$W/tool/db/phonebook/user/$(id -un).xdb

# choose LIST N VISIBLE: item N of a list that shows VISIBLE items.
choose() {
  local x y w h
  read -r x y w h < <(place "$1")
  [ -n "${x:-}" ] || { fail "no place for $1"; return; }
  xdotool mousemove --sync $((x + 20)) $((y + (2 * $2 - 1) * h / (2 * $3))) click 1
  refresh
}
entry() {  # NAME FAX: a new entry of the phonebook shown, through the editor
  click fspbau
  is_managed fsewin 1 || fail "no entry editor for $1"
  refresh
  typein ecn "$1"
  typein ecf "$2"
  click fseo
  is_managed fsewin 0 || fail "the editor stays after saving $1: $(tail -3 "$W/err")"
}

# ---------------------------------------------------------------- -FP alone
gui_start -FP
refresh
is_managed fswin 1 || fail "-FP: no phonebook window"
[ -z "$(xdotool search --onlyvisible --classname '^MainWin_shell$' 2>/dev/null)" ] ||
  fail "-FP: a main window is shown beside the editor"

# The entry editor: a 70-character company keeps its first 64 and says
# why; the window manager's close is the editor's Cancel.
click fspbau
is_managed fsewin 1 || fail "-FP: no entry editor"
refresh
Long=$(printf 'c%.0s' $(seq 70))
click ecc
xdotool type --delay 5 "$Long"
refresh
[ "$(text_of ecc)" = "${Long:0:64}" ] || fail "-FP: the company took ${#Long} characters: $(text_of ecc)"
answer "a company longer than its format"
close_window fsewin
is_managed fsewin 0 || fail "-FP: the editor stays after the window manager's close"

# A shared phonebook with Gina, the own one with Paul; a group of the own
# phonebook takes Paul, then Gina from the shared one.
click fsnpb
is_managed ngpbw 1 || fail "-FP: no window for a new phonebook"
refresh
typein ngpb 'Shared '
refresh
[ "$(text_of ngpb)" = Shared ] || fail "-FP: the phonebook name took \"$(text_of ngpb)\""
answer "a blank in a phonebook name"
click fspbnpbo
is_managed ngpbw 0 || fail "-FP: the shared phonebook was not made: $(tail -3 "$W/err")"
entry Gina 555
choose fspb 1 4
entry Paul 666
click fspbag
is_managed fsb6 1 || fail "-FP: no group editor"
refresh
choose fspl 1 8
click fsf
choose fspb 2 4
is_managed fsb6 1 || fail "-FP: choosing another phonebook closed the group editor"
choose fspl 1 8
click fsf
refresh
grep -q '^object fgl ' "$W/objects" || fail "-FP: no member list"
typein fgn Mixed
click fgo
refresh
is_managed fsb6 0 || fail "-FP: the group was not saved: $(tail -3 "$W/err")"

# The editor's close ends the program as its Cancel does.
close_window fswin
gui_end_status "-FP closed by the window manager" 1
"$W/tool/kvdb" get "$PB" gMixed >"$W/mixed" 2>&1
grep -q Paul "$W/mixed" && grep -q "Shared>Gina" "$W/mixed" ||
  fail "-FP: the group lacks a member: $(cat "$W/mixed")"

# --------------------------------------------- sender defaults, refused save
# The tool directory's database cannot take the sender defaults (a
# directory stands where its file belongs): Save as Default says so.
mkdir -p "$W/tool/db/pb.xdb"
gui_start -dostrel -oUi -oJobType=Fax doc.ps
click FaxSetup
is_managed fswin 1 || fail "no fax window"
refresh
click fstp_B3
refresh
typein cn "Dora Sender"
click fssd
answer "the sender defaults refused"
grep -q "Can't write to .*pb.xdb" "$W/err" || fail "the refusal does not name the database: $(tail -3 "$W/err")"
close_window fswin
is_managed fswin 0 || fail "the fax window stays after the window manager's close"
close_window MainWin
gui_end_status "fax dialog closed" 0
rmdir "$W/tool/db/pb.xdb"

# A user who may not write the tool directory's database: Save as Default
# keeps the sender in the user's own phonebook, and the next fax window
# starts from it.
if [ "$(id -u)" != 0 ]; then
  skip_part "another user's sender defaults (needs root to act as nobody)"
  kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
  WM_PID=
  exit $FAILS
fi
chmod 777 "$W"
chmod -R a+rwX "$W/spool"
printf '#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup --clear-groups %s "$@"\n' "$W/tool/kprkvxxtty" >"$W/nobody"
chmod 755 "$W/nobody"
PROG=$W/nobody
for round in save load; do
  gui_start -dostrel -oUi -oJobType=Fax doc.ps
  click FaxSetup
  is_managed fswin 1 || fail "no fax window for another user"
  refresh
  click fstp_B3
  refresh
  if [ $round = save ]; then
    typein cn "Erik Sender"
    click fssd
    wait_until 3 grep -q "^event fssd " "$W/err" || fail "Save as Default did not report"
    sleep 0.5
    message_shown && fail "another user's Save as Default was refused: $(tail -3 "$W/err")"
  else
    [ "$(text_of cn)" = "Erik Sender" ] || fail "another user's sender defaults did not come back: \"$(text_of cn)\""
  fi
  click fsc
  close_window MainWin
  gui_end_status "another user's fax dialog ($round)" 0
done
"$W/tool/kvdb" get "$W/tool/db/phonebook/user/nobody.xdb" s >"$W/sender" 2>&1
grep -qx ".name Erik Sender" "$W/sender" || fail "no sender defaults in the user's phonebook: $(cat "$W/sender")"

kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
WM_PID=
[ $FAILS = 0 ] && echo "fax_close: all checks passed"
exit $FAILS
