#!/usr/bin/env bash
# Text documents in every layout through the installed program to a raw TCP
# listener on loopback: one page per sheet, 2-up, 4-up and manual pages, on
# Letter, A4 and Legal, portrait and landscape. Ghostscript draws each job on
# a sheet far larger than the paper (shifted, so that nothing below or left
# of the paper is lost) and nothing may be drawn outside the job's paper; the
# sheets are counted and their orientation checked. A UTF-8 document read back from the formatter's
# layouts holds its characters, with one warning for those the fonts lack.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: text_layouts.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/common.sh"
command -v gs >/dev/null || skip "needs ghostscript (scripts/deps installs it)"
command -v a2ps >/dev/null || skip "needs a2ps (scripts/deps installs it)"
source "$HERE/lib/scratch.sh"
scratch
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"
export LANG=C.UTF-8

raw_printer
queue_q ostrel7300.ppd


# Three pages (form feeds), each with a line longer than any layout's line,
# so that text reaches the right margin as well as headers and footers the
# top and bottom.
long=$(printf 'word%.0s ' $(seq 60))
for p in 1 2 3; do
  printf 'page %d first\n%s\nline three (paren) back\\slash\npage %d last\n' $p "$long" $p
  [ $p = 3 ] || printf '\f'
done >doc.txt

# Every page's marks, offset by 1000 points, on a 4000-point sheet.
bboxes() {
  $GS -sDEVICE=bbox -dDEVICEWIDTHPOINTS=4000 -dDEVICEHEIGHTPOINTS=4000 -dFIXEDMEDIA \
    -c '<< /BeginPage { pop 1000 1000 translate } >> setpagedevice' -f job.ps 2>&1 |
    awk '/^%%HiResBoundingBox:/ { print $2 - 1000, $3 - 1000, $4 - 1000, $5 - 1000 }'
}

# Paper | width | height
papers="Letter 612 792
A4 595 842
Legal 612 1008"
# Layout option | sheets for the three pages | how the formatter lays the
# sheet for portrait pages and for landscape pages (landscape pages turn it)
layouts="-oNoUi 3 - -
-oNup2 2 Landscape Portrait
-oNup4 1 Portrait Landscape
-oMan 3 Portrait Landscape"
while read -r paper width height; do
  while read -r layout sheets portrait landscape; do
    for orientation in Portrait Landscape; do
      what="$paper $layout $orientation"
      if ! job -oPageSize=$paper $layout -o$orientation doc.txt; then
        fail "$what: printer got nothing: $(cat err)"
        continue
      fi
      [ ! -s err ] || fail "$what: $(cat err)"
      sheet=$(grep -a '^%%Orientation:' job.ps | cut -d' ' -f2)
      [ "${sheet:--}" = "$([ $orientation = Portrait ] && echo $portrait || echo $landscape)" ] ||
        fail "$what: sheet laid out as '$sheet'"
      bboxes >boxes
      [ "$(wc -l <boxes)" = "$sheets" ] || fail "$what: $(wc -l <boxes) sheets, want $sheets"
      awk -v w="$width" -v h="$height" '
        $1 == 0 && $2 == 0 && $3 == 0 && $4 == 0 { print "sheet " NR " is empty"; next }
        $1 < 0 || $2 < 0 || $3 > w || $4 > h { print "sheet " NR " draws at " $0 }' boxes >outside
      [ ! -s outside ] || fail "$what: outside the ${width}x$height paper: $(cat outside)"
    done
  done <<<"$layouts"
done <<<"$papers"

# UTF-8 through the formatter: every character the fonts hold, CJK as
# substitutes with one warning naming their count.
printf 'Gr\303\274\303\237e aus K\303\266ln, 5 \342\202\254 und \302\243 3\n\342\200\236Zitat\342\200\234 \342\200\224 \305\223uvre \342\200\246 \357\254\201n \342\200\260\n\344\275\240\345\245\275\n' >utf8.txt
for layout in -oNup2 -oMan; do
  if ! job $layout utf8.txt; then
    fail "UTF-8 $layout: printer got nothing: $(cat err)"
    continue
  fi
  $GS -sDEVICE=txtwrite -sOutputFile=text job.ps >/dev/null 2>&1
  for want in 'Grüße aus Köln, 5 € und £ 3' '„Zitat“ — œuvre … ﬁn ‰' '??'; do
    grep -qF "$want" text || fail "UTF-8 $layout: '$want' not read back: $(cat text)"
  done
  [ "$(grep -c WARNING err)" = 1 ] && grep -q 'utf8.txt: 2 characters' err ||
    fail "UTF-8 $layout warning: $(cat err)"
done
end_test $FAIL
