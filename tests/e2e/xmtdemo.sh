#!/usr/bin/env bash
# xmtdemo on a private Xvfb: a description file becomes a Motif window whose
# controls, driven by real pointer and key events, report to one callback;
# a format refuses a typed letter; a screenshot shows the window drawn.
# Then images on screens of depth 8, 16 and 24 compared with netpbm.
set -u
TOOLDIR=$1
DEMO=$TOOLDIR/xmtdemo
. "$(dirname "$0")/lib/xvfb.sh"
WORK=$(mktemp -d)
XVFB_PID=
MAIN_XVFB=
APP_PID=
DEPTH_XVFB=
DEPTH_APP=
cleanup() {
  for pid in "$APP_PID" "$DEPTH_APP" "$MAIN_XVFB" "$DEPTH_XVFB"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$WORK"
}
trap cleanup EXIT
[ -n "${XMT_KEEP:-}" ] && trap "cat \"$WORK/out\"; cleanup" EXIT
FAILS=0
fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }

xvfb_start "$WORK" || exit 1
MAIN_XVFB=$XVFB_PID

cat >"$WORK/demo.desc" <<'DESC'
# The demo window: every control reports to one callback.
WR Main t(Xmt Demo) {
  M Bar { b(File) b(Help) }
  l Title l(Print settings);
  t Copies l(Copies:) h <3 s(4,1) CB(c,a) f(d1,999)>;
  bt Duplex l(Two-sided);
  br Tray l(Tray:) h L(Upper,Lower,Manual);
  Bl Files l(Files:) L(report.ps,letter.txt,photo.gif) V(3);
  bb Actions h L(Print,Cancel);
  T Tabs L(Paper,Finish) CB(tab);
  bp Quit l(Quit);
}
DESC

"$DEMO" "$WORK/demo.desc" -list >"$WORK/out" 2>"$WORK/err" </dev/null &
APP_PID=$!
i=0; until grep -q '^shown$' "$WORK/out"; do
  i=$((i + 1)); [ $i -lt 200 ] || { cat "$WORK/err"; echo "FAIL: no window"; exit 1; }; sleep 0.05; done

# The window carries its title, at the size the description gives it.
xwininfo -name "Xmt Demo" >"$WORK/info" 2>&1 || fail "no window named Xmt Demo"
WinW=$(awk '/Width:/ {print $2}' "$WORK/info"); WinH=$(awk '/Height:/ {print $2}' "$WORK/info")
[ "${WinW:-0}" -ge 150 ] && [ "${WinH:-0}" -ge 250 ] || fail "window size ${WinW}x${WinH}"

# Every object is registered; the parts of a labelled field share its id.
for n in Bar Bar_1 Bar_2 Title Copies_B1 Copies_L Copies Duplex Tray Tray_1 Tray_3 Files Actions_1 Tabs Tabs_B2 Quit; do
  grep -q "^object $n " "$WORK/out" || fail "object $n missing"
done
id() { sed -n "s/^object $1 id=\([0-9-]*\) .*/\1/p" "$WORK/out"; }
[ "$(id Copies)" = "$(id Copies_L)" ] && [ "$(id Copies)" = "$(id Copies_B1)" ] || fail "Copies parts have different ids"

# Clicks the middle of an object.
click() {
  local x y w h
  read -r x y w h < <(sed -n "s/^object $1 id=[0-9-]* type=[A-Za-z]* \([0-9]*\) \([0-9]*\) \([0-9]*\) \([0-9]*\)$/\1 \2 \3 \4/p" "$WORK/out")
  [ -n "$x" ] || { fail "no place for $1"; return; }
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}
wait_for() {  # pattern
  local i=0
  until grep -q "$1" "$WORK/out"; do i=$((i + 1)); [ $i -lt 100 ] || return 1; sleep 0.05; done
}

# The copies field refuses the letter of "12a" with a modal message (Return
# dismisses it), keeps "12" and reports it when activated.
click Copies
xdotool type --delay 30 '12a'
MSG=
i=0; until MSG=$(xdotool search --onlyvisible --name '^     $' 2>/dev/null | head -n1) && [ -n "$MSG" ]; do
  i=$((i + 1)); [ $i -lt 60 ] || { fail "no message for the refused letter"; break; }; sleep 0.05; done
if [ -n "$MSG" ]; then
  # Without a window manager the keyboard follows the pointer.
  eval "$(xdotool getwindowgeometry --shell "$MSG")"
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 4)) key Return
fi
sleep 0.2
xdotool search --onlyvisible --name '^     $' >/dev/null 2>&1 && fail "message still shown after Return"
click Copies
xdotool key Return
wait_for '^event Copies ' || fail "no event from Copies: $(grep event "$WORK/out")"
grep -q "^event Copies id=$(id Copies) reason=1 index=0 value=12$" "$WORK/out" ||
  fail "Copies event: $(grep '^event Copies' "$WORK/out")"

# A radio box item reports as the radio box, with the item's index and label.
click Tray_2
wait_for '^event Tray ' || fail "no event from Tray"
grep -q "^event Tray id=$(id Tray) reason=2 index=1 value=Lower$" "$WORK/out" ||
  fail "Tray event: $(grep '^event Tray' "$WORK/out")"

click Duplex
wait_for '^event Duplex ' || fail "no event from Duplex"
grep -q "^event Duplex id=$(id Duplex) reason=2 index=1 " "$WORK/out" || fail "Duplex event: $(grep '^event Duplex' "$WORK/out")"

click Actions_1
wait_for '^event Actions_1 ' || fail "no event from Actions_1"
grep -q "^event Actions_1 id=$(id Actions) reason=1 index=0 " "$WORK/out" || fail "Actions_1 event: $(grep '^event Actions_1' "$WORK/out")"

# The middle row of the three-row list is its second item.
click Files
wait_for '^event Files ' || fail "no event from Files"
grep -q "^event Files id=$(id Files) reason=1 index=1 value=letter.txt$" "$WORK/out" ||
  fail "Files event: $(grep '^event Files' "$WORK/out")"

# The first tab is reported when the form is shown, the second when its
# button is clicked.
grep -q "^event Tabs id=$(id Tabs) reason=0 index=1 " "$WORK/out" || fail "first tab: $(grep '^event Tabs' "$WORK/out")"
click Tabs_B2
wait_for "^event Tabs id=[0-9]* reason=1 " || fail "no event from the second tab"
grep -q "^event Tabs id=$(id Tabs) reason=1 index=2 " "$WORK/out" || fail "second tab: $(grep '^event Tabs' "$WORK/out")"

xdotool search --onlyvisible --name "^     $" >/dev/null 2>&1 && fail "a message is shown after the clicks"

# Screenshot: the window's area is drawn (several colours, not one flat fill).
xwd -root -silent >"$WORK/shot.xwd" || fail "xwd"
xwdtopnm "$WORK/shot.xwd" 2>/dev/null | pamcut 0 0 "${WinW:-1}" "${WinH:-1}" >"$WORK/win.ppm" 2>/dev/null || fail "screenshot conversion"
COLOURS=$(ppmhist -noheader "$WORK/win.ppm" 2>/dev/null | wc -l)
[ "$COLOURS" -ge 4 ] || fail "window area has $COLOURS colours"
# The area right of the window is the empty screen: one colour.
xwdtopnm "$WORK/shot.xwd" 2>/dev/null | pamcut $((${WinW:-1} + 10)) 0 100 100 | ppmhist -noheader | wc -l | grep -qx 1 ||
  fail "screen beside the window is not empty"
[ -n "${KV_BINARY_DIR:-}" ] && pnmtopng "$WORK/win.ppm" >"$KV_BINARY_DIR/xmtdemo_shot.png" 2>/dev/null

# Quit ends the program with status 0.
click Quit
i=0; while kill -0 "$APP_PID" 2>/dev/null; do i=$((i + 1)); [ $i -lt 100 ] || break; sleep 0.05; done
if kill -0 "$APP_PID" 2>/dev/null; then fail "Quit did not end the program"; else
  wait "$APP_PID"; st=$?; APP_PID=; [ $st = 0 ] || fail "exit status $st"; fi

# Without a display: the warning and status 1.
DISPLAY= "$DEMO" "$WORK/demo.desc" >/dev/null 2>"$WORK/err2"; st=$?
[ $st = 1 ] || fail "no display: status $st"
grep -qx "xmtdemo: WARNING: can't open display" "$WORK/err2" || fail "no display: $(cat "$WORK/err2")"

# Images on screens of depth 8, 16 and 24: a GIF, an XPM and an XBM shown
# as picture layers appear as netpbm reads the files, exactly on 8 and 24
# bits, within one step of the 5- and 6-bit channels on 16 bits. White is
# part of each image (its value is the transparent marker's on 24 bits).
cd "$WORK" || exit 1
pgmramp -lr 40 6 | pgmtoppm white >ramp.ppm
ppmmake rgb:c0/20/40 8 6 >bar.ppm
pamcat -leftright ramp.ppm bar.ppm >pic.ppm
pamtogif pic.ppm >pic.gif 2>/dev/null
ppmtoxpm pic.ppm >pic.xpm 2>/dev/null
pbmmake -gray 48 6 | pbmtoxbm >pic.xbm
giftopnm pic.gif >ref-PG.pnm
xpmtoppm pic.xpm >ref-PX.pnm
xbmtopbm pic.xbm >ref-PB.pnm
cat >img.desc <<'DESC'
i g pic.gif;
i x pic.xpm;
i b pic.xbm;
WB Img t(Images) {
  PI PG s(48,6) p(10,10) L(g 0/0);
  PI PX s(48,6) p(10,30) L(x 0/0);
  PI PB s(48,6) p(10,50) L(b 0/0);
}
DESC
for depth in 8 16 24; do
  # A server of its own for this depth; the main one stays DISPLAY.
  mkdir -p "x$depth"
  MAIN_DISPLAY=$DISPLAY
  xvfb_start "x$depth" "320x200x$depth" || fail "depth $depth: Xvfb did not start"
  DEPTH_XVFB=$XVFB_PID
  D=$DISPLAY
  export DISPLAY=$MAIN_DISPLAY
  DISPLAY=$D "$DEMO" img.desc -list >"img.$depth" 2>"img.$depth.err" </dev/null &
  DEPTH_APP=$!
  i=0; until grep -q '^shown$' "img.$depth"; do
    i=$((i + 1)); [ $i -lt 200 ] || { fail "depth $depth: no window: $(cat "img.$depth.err")"; break; }; sleep 0.05; done
  sleep 0.3
  DISPLAY=$D xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"shot.$depth.ppm"
  [ $depth = 16 ] && limit=8 || limit=0
  for obj in PG PX PB; do
    read -r x y _ < <(sed -n "s/^object $obj id=[0-9-]* type=[A-Za-z]* \([0-9]*\) \([0-9]*\) .*/\1 \2/p" "img.$depth")
    pamcut "${x:-0}" "${y:-0}" 48 6 "shot.$depth.ppm" >got.ppm 2>/dev/null
    pamdepth 255 "ref-$obj.pnm" | ppmtoppm >want.ppm 2>/dev/null
    max=$(pamarith -difference got.ppm want.ppm 2>/dev/null | pamsumm -max -brief 2>/dev/null)
    [ -n "$max" ] && [ "${max%.*}" -le $limit ] || fail "depth $depth: $obj differs from netpbm by ${max:-?}"
  done
  kill "$DEPTH_APP" 2>/dev/null; wait "$DEPTH_APP" 2>/dev/null; DEPTH_APP=
  kill "$DEPTH_XVFB" 2>/dev/null; wait "$DEPTH_XVFB" 2>/dev/null; DEPTH_XVFB=
done

[ $FAILS = 0 ] && echo "xmtdemo: all checks passed"
exit $FAILS
