#!/usr/bin/env bash
# A PDF job end to end against its converter alone: prints a generated
# PDF of PAGES pages (50 by default: text, lines and a filled shape on each
# page) from the command line with -oDirect to a DIRECT printer that is a
# plain file, and in the same run converts the same file with the converter
# the program uses (poppler's pdftops, as `duv pdf` runs it: level 3, the
# job's paper size, the document on standard input) into a file. The runs
# alternate, RUNS of each (5 by default); the medians of their CPU times
# (user + system, children included) and wall times and the ratios program
# / converter are printed (goal: a CPU ratio of at most 1.20, i.e. the
# program adds at most 20% to the conversion).
#
#   bench/pdf_bench.sh [TOOLDIR] [PAGES] [RUNS]
#
# TOOLDIR is an installed tool directory (default build/e2e-tooldir, which
# `cmake --install build --prefix build/e2e-tooldir` lays out). Needs
# ghostscript (to make the PDF) and pdftops.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TOOLDIR=${1:-$ROOT/build/e2e-tooldir}
PAGES=${2:-50}
RUNS=${3:-5}
[ -x "$TOOLDIR/kprkvxxtty" ] || { echo "no program in $TOOLDIR" >&2; exit 1; }
for c in gs pdftops; do command -v $c >/dev/null || { echo "needs $c" >&2; exit 1; }; done
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cp -r "$TOOLDIR" "$W/tool"
echo V5 >"$W/tool/.kv_cfg"
export OstrelSpoolRoot=$W/spool
unset OstrelOption_list OstrelCFG DISPLAY PRINTER
export CUPS_SERVER=$W/no-spooler.sock

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ------------------------------------------------------------ the document
perl -e '
  print "%!PS-Adobe-3.0\n/Times-Roman findfont 11 scalefont setfont\n";
  for my $p (1 .. '"$PAGES"') {
    print "0.8 0.9 1 setrgbcolor 60 60 moveto 550 60 lineto 300 740 lineto closepath fill 0 setgray\n";
    for my $l (0 .. 55) {
      printf "72 %d moveto (Page %d line %d: the quick brown fox jumps over the lazy dog, 0123456789.) show\n",
        740 - 12 * $l, $p, $l;
    }
    print "72 30 moveto 540 30 lineto stroke showpage\n";
  }' >"$W/doc.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$W/doc.pdf" "$W/doc.ps"
rm -f "$W/doc.ps"

echo "dev $W/device,dev $W/tool/ppd/ostrel7300.ppd DIRECT NoGui" >"$W/73xrirovuers"
mkdir -p "$W/spool/dev"
cd "$W"

: >"$W/conv.times"
: >"$W/prog.times"
# CPU time (user + system, children included) is the measure: the wall time
# depends on whatever else the machine runs. Both are kept.
TIMEFORMAT='%R %U %S'
for _ in $(seq "$RUNS"); do
  { time pdftops -q -level3 -paperw 612 -paperh 792 /dev/stdin - <"$W/doc.pdf" >"$W/conv.ps"; } 2>>"$W/conv.times"
  : >"$W/device"
  { time "$W/tool/kprkvxxtty" -t -ddev -oDirect "$W/doc.pdf" </dev/null >/dev/null 2>"$W/err"; } 2>>"$W/prog.times" || true
  grep -aq '^%%BRNbegin' "$W/device" || { echo "the device got no job: $(cat "$W/err")" >&2; exit 1; }
done
cpu() { awk 'NF == 3 { print $2 + $3 }' "$1" | median; }
wall() { awk 'NF == 3 { print $1 }' "$1" | median; }
awk -v cc="$(cpu "$W/conv.times")" -v cw="$(wall "$W/conv.times")" -v pc="$(cpu "$W/prog.times")" \
    -v pw="$(wall "$W/prog.times")" -v n="$PAGES" -v r="$RUNS" -v s="$(stat -c %s "$W/doc.pdf")" \
    -v d="$(stat -c %s "$W/device")" 'BEGIN {
  printf "document        %d pages, %.0f KB PDF; the printer got %.1f MB\n", n, s / 1024, d / 1048576
  printf "                CPU s     wall s   (medians of %d runs)\n", r
  printf "pdftops alone   %-9.3f %.3f\n", cc, cw
  printf "program         %-9.3f %.3f   (-oDirect to a DIRECT file, conversion included)\n", pc, pw
  printf "ratio           %-9.2f %.2f   (goal: CPU ratio at most 1.20)\n", pc / cc, pw / cw }'
