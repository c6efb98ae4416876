#!/usr/bin/env bash
# Page ranges, pages per sheet and reverse order: as -o words, in the
# graphical dialog (real pointer and key events on a private Xvfb) and in
# the text dialog (on a pseudo-terminal). Ghostscript counts the sheets of
# each job and reads which pages they hold, in which order. A PostScript
# document with page comments, the same as PDF, and a text document are
# arranged; a PostScript document without page comments prints whole with
# a warning.
set -u
TOOLDIR=${1:?usage: gui_pages.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
OUTFILE=/tmp/kvgui_pages_$$.ps
. "$HERE/lib/gui.sh"
gui_setup "$TOOLDIR"
command -v gs >/dev/null && command -v ps2pdf >/dev/null || skip "ghostscript is not installed"

# Seven pages, each showing "Page <n>".
{
  printf '%%!PS-Adobe-3.0\n%%%%Pages: 7\n%%%%EndComments\n'
  printf '%%%%BeginProlog\n/F { /Helvetica findfont 30 scalefont setfont } bind def\n%%%%EndProlog\n'
  for i in 1 2 3 4 5 6 7; do printf '%%%%Page: %d %d\nF 72 600 moveto (Page %d) show showpage\n' $i $i $i; done
  printf '%%%%Trailer\n%%%%EOF\n'
} >doc.ps
ps2pdf doc.ps doc.pdf
printf '%%!PS\n/Helvetica findfont 30 scalefont setfont 72 600 moveto (Page 1) show showpage\n72 600 moveto (Page 2) show showpage\n' >plain.ps
# Three pages of text, page breaks by form feed.
printf 'Page 1\n\fPage 2\n\fPage 3\n' >doc.txt

# "<sheets> <pages in order>" of the job file $1: the pages of each sheet
# from its top down (two on a sheet are turned: the second one is on top).
sheets() {
  local n order
  n=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox "$1" 2>&1 | grep -c '^%%BoundingBox:')
  order=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=- "$1" 2>/dev/null |
    grep -o 'Page [0-9]' | tr -dc 0-9)
  echo "$n $order"
}
# The job the stand-in printer received last.
last_job() { ls -t "$W"/prt/raw.* 2>/dev/null | head -n1; }
# Runs the program without a display with the arguments (and no banner
# page); the job it printed must be "<sheets> <order>" ($1).
words_case() {
  local want=$1 got job
  shift
  rm -f "$W"/prt/raw.*
  DISPLAY= "$PROG" -dostrel -onb "$@" >"$W/out" 2>"$W/err" </dev/null
  wait_until 5 test -n "$(last_job)" || { fail "$*: nothing printed: $(cat "$W/err")"; return; }
  job=$(last_job)
  wait_until 5 test -s "$job"
  sleep 0.3
  got=$(sheets "$job")
  [ "$got" = "$want" ] || fail "$*: sheets and pages '$got', expected '$want' ($(cat "$W/err"))"
}

# ------------------------------------------------------------ -o words
words_case "3 236" -opage-ranges=2-3,6 doc.ps
words_case "2 7632" -opage-ranges=2-3,6- -onumber-up=2 -ooutputorder=reverse doc.ps
words_case "2 1234567" -onumber-up=4 doc.ps
words_case "7 7654321" -ooutputorder=reverse doc.ps
words_case "2 57" -opage-ranges=5,7 doc.pdf
words_case "2 32" -opage-ranges=2- -ooutputorder=reverse doc.txt
# Without page comments: the whole document and a warning naming it.
words_case "2 12" -opage-ranges=2 plain.ps
grep -q "WARNING: .*plain.ps has no page comments" "$W/err" || fail "no warning for plain.ps: $(cat "$W/err")"
# A value that is no range is refused with a warning; every page prints.
words_case "7 1234567" -opage-ranges=3-1 doc.ps
grep -q "WARNING: option page-ranges=3-1 ignored" "$W/err" || fail "no warning for 3-1: $(cat "$W/err")"

# ------------------------------------------------- the graphical dialog
# (without banner pages, as in the text dialog below)
# Pages 2 to 6, four on a sheet, reversed: two sheets; a range that is no
# range is refused first with a message.
gui_start -dostrel -oUi -onb doc.ps
for n in Pages Nup Reverse; do grep -q "^object $n " "$W/objects" || fail "object $n missing"; done
typein Pages 9-2
click FnOut
xdotool type --delay 20 "$(basename "$OUTFILE")"
click MainPrint
answer "pages refused"
kill -0 "$APP_PID" 2>/dev/null || fail "the dialog ended after a refused page range"
typein Pages 2-6
pick Nup 3
click Reverse
click MainPrint
answer "print to file"
gui_end_wait "Print with pages"
[ -s "$OUTFILE" ] || fail "no print file $OUTFILE: $(cat "$W/err")"
got=$(sheets "$OUTFILE")
[ "$got" = "2 62345" ] || fail "graphical dialog: sheets and pages '$got', expected '2 62345'"

# ------------------------------------------------------ the text dialog
# Line 11 takes the pages, 12 the pages per sheet, 13 the order.
rm -f "$W"/prt/raw.*
PROG=$PROG ARGS="-t -dostrel -oUi -onb doc.ps" DISPLAY= python3 "$HERE/lib/ptydrive.py" "$W/tty" 11 "1,4-5" "12 3" "13 2" p
grep -q '11) Pages' "$W/tty" || fail "text dialog: no Pages line: $(grep -a ') ' "$W/tty" | tail -12)"
wait_until 5 test -n "$(last_job)" || fail "text dialog: nothing printed"
job=$(last_job)
if [ -n "$job" ]; then
  sleep 0.3
  got=$(sheets "$job")
  [ "$got" = "1 145" ] || fail "text dialog: sheets and pages '$got', expected '1 145'"
fi

[ $FAILS = 0 ] && echo "gui_pages: all checks passed"
exit $FAILS
