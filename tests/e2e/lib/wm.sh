# A window manager in a test's private X server (sourced, not run), so that
# windows are closed the way a user closes them: twm sends the program a
# WM_DELETE_WINDOW message (its f.delete), which is what a close button or
# Alt+F4 does on any desktop. (xdotool's windowclose destroys the window
# instead, as a broken client or xkill would.)
#   wm_start DIR   twm on $DISPLAY with the start-up file DIR/twmrc (Alt+F4
#                  is f.delete; windows placed without asking, transient
#                  windows decorated); sets WM_PID; 1 with a message when
#                  twm is missing or does not come up within 10 s
#   wm_close X Y   Alt+F4 with the pointer at X,Y: closes the window there
# The caller stops twm (kill "$WM_PID") before its X server.
WM_PID=
wm_up() { xwininfo -root -tree 2>/dev/null | grep -q '"TWM Icon Manager"'; }
wm_start() {
  command -v twm >/dev/null || { echo "twm is missing (scripts/deps installs it)"; return 1; }
  cat >"$1/twmrc" <<'RC'
NoGrabServer
RandomPlacement
DecorateTransients
NoTitleFocus
TitleFont "fixed"
ResizeFont "fixed"
MenuFont "fixed"
IconFont "fixed"
IconManagerFont "fixed"
"F4" = m : window|title|frame : f.delete
RC
  LC_ALL=C twm -display "$DISPLAY" -f "$1/twmrc" >"$1/twm.log" 2>&1 &
  WM_PID=$!
  wait_until 10 wm_up || { echo "twm did not start: $(tail -3 "$1/twm.log")"; return 1; }
}
wm_close() { xdotool mousemove --sync "$1" "$2" key alt+F4; }
