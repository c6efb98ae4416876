# Shared by the graphical dialog tests (sourced, not run): a scratch
# directory with a copy of the tool directory and a spool root, a private
# Xvfb on a free display, the program started with its object list, and
# helpers that find, click and photograph objects by name. The sample queue
# of the copy prints on a stand-in printer (jobs in $W/prt). Everything
# started here is stopped on exit.
#   gui_setup TOOLDIR [WxH]  scratch directory W, PROG, Xvfb (1024x768 by
#                            default), DISPLAY, SAMPLE_SPOOL
#   gui_start ARGS...        the program in the background (APP_PID), output
#                            in $W/out and $W/err, once its object list exists
#   gui_end_wait NAME        waits for the program to end; a failure names NAME
KV_GUI_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$KV_GUI_LIB/printer.sh"
. "$KV_GUI_LIB/xvfb.sh"
. "$KV_GUI_LIB/objects.sh"
. "$KV_GUI_LIB/wm.sh"
W=
XVFB_PID=
APP_PID=
PRINTER_PID=
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
gui_cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  [ -n "$WM_PID" ] && kill "$WM_PID" 2>/dev/null && wait "$WM_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  [ -n "$PRINTER_PID" ] && kill "$PRINTER_PID" 2>/dev/null && wait "$PRINTER_PID" 2>/dev/null
  [ -n "$W" ] && rm -rf "$W"
  [ -n "${OUTFILE:-}" ] && rm -f "$OUTFILE"
}

gui_setup() {
  W=$(mktemp -d)
  trap gui_cleanup EXIT
  cp -r "$1" "$W/tool"
  PROG=$W/tool/kprkvxxtty
  export OstrelSpoolRoot=$W/spool
  unset OstrelOption_list OstrelCFG
  sample_printer "$W/tool" "$W/prt" || exit 1
  cd "$W" || exit 1
  xvfb_start "$W" "${2:-1024x768}x24" || exit 1
}

# The object list ("object <name> id=<id> <x> <y> <w> <h> <sensitive>
# <managed>", "feature <keyword> <option>", "message <text>") is rewritten
# every second.
gui_start() {
  rm -f "$W/objects"
  KV_GUI_TRACE=1 KV_GUI_OBJECTS=$W/objects "$PROG" "$@" >"$W/out" 2>"$W/err" </dev/null &
  APP_PID=$!
  local i=0
  until [ -s "$W/objects" ]; do
    i=$((i + 1)); [ $i -lt 200 ] || { cat "$W/err"; echo "FAIL: no dialog"; exit 1; }; sleep 0.05; done
}

gui_end_wait() {
  local i=0 st
  while kill -0 "$APP_PID" 2>/dev/null; do i=$((i + 1)); [ $i -lt 200 ] || break; sleep 0.05; done
  if kill -0 "$APP_PID" 2>/dev/null; then fail "$1: the program did not end: $(tail -5 "$W/err")"; return 1; fi
  wait "$APP_PID"; st=$?; APP_PID=
  [ $st -lt 128 ] || fail "$1: exit status $st: $(cat "$W/err")"
  return $st
}

click() {
  local x y w h
  read -r x y w h < <(place "$1")
  [ -n "${x:-}" ] || { fail "no place for $1"; return; }
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}
# Posts the option menu $1 and picks the entry below the current one (the
# posted menu puts the current entry under the pointer).
next_entry() {
  local h
  click "$1"
  sleep 0.4
  read -r _ _ _ h < <(place "$1_2")
  xdotool mousemove_relative --sync 0 "${h:-21}" click 1
}
# Posts the option menu $1 (near the left of its button, where even a narrow
# menu lies) and picks its entry $2 once the posted entries are listed.
pick() {
  local x y w h
  read -r x y w h < <(place "$1")
  [ -n "${x:-}" ] || { fail "no place for $1"; return; }
  xdotool mousemove --sync $((x + 18)) $((y + h / 2)) click 1
  refresh
  wait_until 3 placed "$1_$2" || { fail "$1 did not post its entry $2"; return; }
  click "$1_$2"
}
placed() { [ -n "$(place "$1")" ]; }
# Types into an entry after emptying it.
typein() {
  click "$1"
  xdotool key --delay 10 End $(printf 'BackSpace %.0s' $(seq 12))
  xdotool type --delay 20 "$2"
}
# Confirms the message window shown with Return (its OK).
answer() {
  local msg i=0
  until msg=$(xdotool search --onlyvisible --name '^     $' 2>/dev/null | head -n1) && [ -n "$msg" ]; do
    i=$((i + 1)); [ $i -lt 100 ] || { fail "no message window ($1)"; return; }; sleep 0.05; done
  eval "$(xdotool getwindowgeometry --shell "$msg")"
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 4)) key Return
  sleep 0.3
}
# Closes the window that shows object $1 with the window manager (wm_start
# first).
close_window() {
  local x y w h
  refresh
  read -r x y w h < <(place "$1")
  [ -n "${x:-}" ] || { fail "no place for $1"; return; }
  wm_close $((x + w / 2)) $((y + h / 2))
}
# Waits for the program to end (gui_end_wait) with the exit status $2.
gui_end_status() {
  local st
  gui_end_wait "$1"
  st=$?
  [ "$st" = "$2" ] || fail "$1: exit status $st, expected $2: $(tail -3 "$W/err")"
}
# Whether a message window is shown.
message_shown() { [ -n "$(xdotool search --onlyvisible --name '^     $' 2>/dev/null)" ]; }
# The text of entry $1 as the object list shows it.
text_of() { sed -n "s/^text $1 //p" "$W/objects"; }
text_is() { [ "$(text_of "$1")" = "$2" ]; }
# A photograph of the object $1: shown, drawn (several colours, not one
# blank area) and at least $2 x $3 pixels; kept as build/gui_$1.png when $4
# is set.
shot() {
  local x y w h colours
  refresh
  is_managed "$1" 1 || { fail "$1 is not shown"; return; }
  read -r x y w h < <(place "$1")
  xwd -root -silent >"$W/shot.xwd" || { fail "xwd $1"; return; }
  xwdtopnm "$W/shot.xwd" 2>/dev/null | pamcut "$x" "$y" "$w" "$h" >"$W/$1.ppm" 2>/dev/null ||
    { fail "screenshot of $1"; return; }
  [ "$w" -ge "$2" ] && [ "$h" -ge "$3" ] || fail "$1 is ${w}x$h, expected at least $2x$3"
  colours=$(ppmhist -noheader "$W/$1.ppm" 2>/dev/null | wc -l)
  [ "$colours" -ge 3 ] || fail "$1 has $colours colours"
  [ -n "${4:-}" ] && [ -n "${KV_BINARY_DIR:-}" ] && pnmtopng "$W/$1.ppm" >"$KV_BINARY_DIR/gui_$1.png" 2>/dev/null
  return 0
}
