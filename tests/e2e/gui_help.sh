#!/usr/bin/env bash
# The help window of the graphical print dialog on a private Xvfb, driven by
# real pointer events: Help opens the contents of the printer's help pages,
# a click on a link shows that page, Back returns, Contents goes home and
# Exit Help closes the window; the same in German. The window reports each
# page it shows on standard error (KV_HELP_TRACE): its name, the first line
# of the text widget and where its links are on the screen. A screenshot of
# the window is checked and kept. The unit test of the help window alone
# (help-only mode) runs on the same server.
set -u
TOOLDIR=${1:?usage: gui_help.sh TOOLDIR}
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

cp -r "$TOOLDIR" "$W/tool"
PROG=$W/tool/kprkvxxtty
export OstrelSpoolRoot=$W/spool
unset OstrelOption_list OstrelCFG
sample_printer "$W/tool" "$W/prt" || exit 1
cd "$W"
echo hello >doc.txt

xvfb_start "$W" || exit 1

# The help window alone (help-only mode, no main window): its unit test
# runs on this server.
if [ -n "${KV_BINARY_DIR:-}" ] && [ -x "$KV_BINARY_DIR/kvtests" ]; then
  KV_HELP_DISPLAY=$DISPLAY "$KV_BINARY_DIR/kvtests" --gtest_filter='XmtHtmlHelp.*' >"$W/unit" 2>&1 </dev/null ||
    fail "help-only run: $(tail -n 20 "$W/unit")"
  grep -q '^\[  PASSED  \] 1 test' "$W/unit" || fail "help-only run did not pass: $(tail -n 5 "$W/unit")"
fi

ERR=
# Waits until the window has reported page $1 after line $2 of the trace;
# the page's report (its "help page" line to its "help end") goes to $W/page.
wait_page() {
  local i=0
  until tail -n +$(($2 + 1)) "$ERR" | sed -n "/^help page $1 /,/^help end$/p" >"$W/page" &&
    grep -qx "help end" "$W/page"; do
    i=$((i + 1)); [ $i -lt 400 ] || { fail "page $1 not shown: $(tail -n 5 "$ERR")"; return 1; }; sleep 0.05
  done
}
mark() { wc -l <"$ERR"; }
# Waits until the object list (rewritten every second) shows $1 managed ($2 = 1)
# or not (0).
wait_managed() {
  local i=0
  until [ "$(managed "$1")" = "$2" ]; do
    i=$((i + 1)); [ $i -lt 300 ] || { fail "$1 managed: '$(managed "$1")', not $2"; return 1; }; sleep 0.05
  done
}
click() {
  local x y w h
  read -r x y w h < <(place "$1")
  [ -n "${x:-}" ] || { fail "no place for $1"; return; }
  xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}
# Clicks the link to $1 on the page shown last.
click_link() {
  local x y
  read -r x y < <(sed -n "s/^help link $1 \([0-9-]*\) \([0-9-]*\)$/\1 \2/p" "$W/page" | head -n1)
  [ -n "${x:-}" ] || { fail "no link to $1 on the page: $(cat "$W/page")"; return; }
  xdotool mousemove --sync "$x" "$y" click 1
}

# Starts the dialog with $@ in the environment and waits for it.
start() {
  rm -f "$W/objects"
  ERR=$W/err.$1
  : >"$ERR"
  env "${@:2}" KV_HELP_TRACE=1 KV_GUI_OBJECTS="$W/objects" "$PROG" -dostrel -oUi doc.txt >"$W/out.$1" 2>"$ERR" </dev/null &
  APP_PID=$!
  local i=0
  until [ -s "$W/objects" ]; do
    i=$((i + 1)); [ $i -lt 600 ] || { fail "$1: no dialog: $(cat "$ERR")"; return 1; }; sleep 0.05; done
}
# Cancels the dialog; the program ends.
finish() {
  click MainCancel
  local i=0
  while kill -0 "$APP_PID" 2>/dev/null; do i=$((i + 1)); [ $i -lt 400 ] || break; sleep 0.05; done
  if kill -0 "$APP_PID" 2>/dev/null; then fail "$1: the dialog did not end after Cancel"; else
    wait "$APP_PID"; st=$?; APP_PID=; [ $st = 0 ] || fail "$1: exit status $st: $(cat "$ERR")"; fi
}

# ---------------------------------------------------------------- English
start en LANG=C || exit 1
n=$(mark); click MainHelp
wait_page - "$n"
grep -qx "help text <General Settings>" "$W/page" || fail "contents: $(cat "$W/page")"
for g in MainSelections InstallableOptions General Finishing JobHandling Fax; do
  grep -q "^help link #${g}_GROUP " "$W/page" || fail "contents lack the group $g"
done
for o in xmtbw xmtbt xmtbmenu_1 xmtbmenu_2 xmtbmenu_3; do wait_managed $o 1; done

# A group, then an item of it.
n=$(mark); click_link "#General_GROUP"
wait_page General_GROUP "$n"
grep -qx "help text General" "$W/page" || fail "group page: $(cat "$W/page")"
grep -q "^help page General_GROUP top 0 target 0$" "$W/page" || fail "group page not at its top: $(head -1 "$W/page")"
n=$(mark); click_link "#Duplex"
wait_page Duplex "$n"
grep -qx "help text Two-Sided Printing" "$W/page" || fail "item page: $(cat "$W/page")"

# Screenshot of the window: drawn, several colours, expected size.
read -r X Y WIDTH HEIGHT < <(place xmtbw)
xwd -root -silent >"$W/shot.xwd" || fail "xwd"
xwdtopnm "$W/shot.xwd" 2>/dev/null | pamcut "${X:-0}" "${Y:-0}" "${WIDTH:-1}" "${HEIGHT:-1}" >"$W/win.ppm" 2>/dev/null ||
  fail "screenshot conversion"
[ "${WIDTH:-0}" -ge 400 ] && [ "${HEIGHT:-0}" -ge 300 ] || fail "help window size ${WIDTH:-0}x${HEIGHT:-0}"
COLOURS=$(ppmhist -noheader "$W/win.ppm" 2>/dev/null | wc -l)
[ "$COLOURS" -ge 3 ] || fail "help window has $COLOURS colours"
[ -n "${KV_BINARY_DIR:-}" ] && pnmtopng "$W/win.ppm" >"$KV_BINARY_DIR/gui_help_shot.png" 2>/dev/null

# Back twice: the group page, then the contents; Contents after a link.
n=$(mark); click xmtbmenu_3
wait_page General_GROUP "$n"
n=$(mark); click xmtbmenu_3
wait_page - "$n"
grep -qx "help text <General Settings>" "$W/page" || fail "back to the contents: $(cat "$W/page")"
n=$(mark); click_link "#Finishing_GROUP"
wait_page Finishing_GROUP "$n"
n=$(mark); click xmtbmenu_2
wait_page - "$n"
# A click beside the links changes nothing.
n=$(mark); read -r X Y WIDTH HEIGHT < <(place xmtbt)
xdotool mousemove --sync $((X + WIDTH - 30)) $((Y + HEIGHT - 30)) click 1
sleep 0.3
[ "$(mark)" = "$n" ] || fail "a click beside the links: $(tail -n +$((n + 1)) "$ERR" | head -3)"

# Exit Help closes the window; the dialog goes on.
click xmtbmenu_1
wait_managed xmtbw 0 || fail "Exit Help left the window shown"
finish en

# ---------------------------------------------------------------- German
start de LANG=de_DE.UTF-8 || exit 1
n=$(mark); click MainHelp
wait_page - "$n"
grep -qx "help text <Allgemeine Einstellungen>" "$W/page" || fail "German contents: $(cat "$W/page")"
wait_managed xmtbw 1
n=$(mark); click_link "#General_GROUP"
wait_page General_GROUP "$n"
grep -qx "help text Allgemein" "$W/page" || fail "German group page: $(cat "$W/page")"
n=$(mark); click_link "#PageSize"
wait_page PageSize "$n"
grep -qx "help text Papierformat" "$W/page" || fail "German item page: $(cat "$W/page")"
# The catalogue's UTF-8 letters are shown in the window's Latin-1 font.
n=$(mark); click xmtbmenu_2
wait_page - "$n"
n=$(mark); click_link "#PrintQuality_GROUP"
wait_page PrintQuality_GROUP "$n"
grep -qx "help text Druckqualit$(printf '\344')t" "$W/page" || fail "German umlaut: $(head -2 "$W/page" | od -c | head -5)"
[ -n "${KV_BINARY_DIR:-}" ] && xwd -root -silent | xwdtopnm 2>/dev/null | pamcut 0 0 560 560 2>/dev/null |
  pnmtopng >"$KV_BINARY_DIR/gui_help_shot_de.png" 2>/dev/null
click xmtbmenu_1
finish de

[ $FAILS = 0 ] && echo "gui_help: all checks passed"
exit $FAILS
