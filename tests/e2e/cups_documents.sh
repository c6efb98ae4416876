#!/usr/bin/env bash
# A private cupsd on loopback with the program's back end and pass-through
# filter, queues registered by kvqadmin and raw TCP listeners as printers.
# What the printer received is rendered with ghostscript (PJL stripped):
# several documents in one lp job print in order, each as its kind; a
# second local user's job carries that user and the title given to lp in
# the header (and the title in the PJL of a held job); a two-page PDF with
# the duplex code, UTF-8, Latin-1 and CJK text read back, a PNG's stripes
# in place, the standard words sides and media, the program's own command
# line with the document on a pipe; a printer that does not answer is
# named with the reason by lpstat -p while the job waits, and once it
# listens again the job arrives once. $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: cups_documents.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
. "$HERE/lib/cupsd.sh"
if [ "$(id -u)" != 0 ] || ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null ||
  ! command -v gs >/dev/null || ! command -v pnmtojpeg >/dev/null; then
  skip "needs root, the cups packages, ghostscript and netpbm"
fi
W=$(mktemp -d)
chmod 755 "$W"
PIDS=()
U=kvd$$
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  userdel "$U" >/dev/null 2>&1
  [ -n "${KV_KEEP:-}" ] && echo "kept $W" || rm -rf "$W"
}
trap cleanup EXIT
FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"
useradd -M -d /nonexistent -s /bin/sh "$U" || { echo "FAIL: useradd $U"; exit 1; }

# start_printer NAME [PORT]: a raw listener keeping each job as $W/NAME/raw.N.
start_printer() {
  mkdir -p "$W/$1"
  perl "$HERE/lib/printer.pl" raw "$W/$1.port" "$W/$1" ${2:-} </dev/null >"$W/$1.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 100); do [ -s "$W/$1.port" ] && return 0; sleep 0.05; done
  echo "FAIL: printer $1 did not start"; exit 1
}
start_printer prt
PORT=$(cat "$W/prt.port")
DOWN=$(free_port)

# ------------------------------------------------------------ tool directory
cp -r "$TOOLDIR" "$W/tool"
chmod -R a+rX "$W/tool"
echo CUPS >"$W/tool/.kv_cfg"
cat >"$W/73xrirovuers" <<LINES
q 127.0.0.1:$PORT,q $W/tool/ppd/ostrel7300.ppd NIS NoGui
down 127.0.0.1:$DOWN,down $W/tool/ppd/ostrel7300.ppd NIS NoGui
LINES
export OstrelSpoolRoot=$W/spool
mkdir -p "$W/spool"
chmod 755 "$W/spool"
# The printer directories belong to the spooler's user, as kvqadmin makes them.
for q in q down; do mkdir -p "$W/spool/$q"; chmod 1777 "$W/spool/$q"; chown lp:lp "$W/spool/$q"; done
unset OstrelOption_list OstrelCFG DISPLAY PRINTER

# ------------------------------------------------------------ cupsd
private_cupsd debug "JobRetryInterval 2"
"$W/tool/kvqadmin" -cupsbackend "$SB" >"$W/out" 2>&1 || fail "kvqadmin -cupsbackend: $(cat "$W/out")"
for q in q down; do
  "$W/tool/kvqadmin" -cupsadd "$q" >"$W/out" 2>&1 || fail "kvqadmin -cupsadd $q: $(cat "$W/out")"
done
# Every type the program reads goes to the program, through no converter of CUPS.
for t in application/pdf image/png image/jpeg text/plain application/postscript; do
  grep -q "^\*cupsFilter2: \"$t application/vnd.cups-postscript 0 kvxxpass\"" "$W/etc/ppd/q.ppd" ||
    fail "the queue's PPD has no filter line for $t"
done

wait_done() { for _ in $(seq 300); do [ -z "$(lpstat -o "$1" 2>/dev/null)" ] && return 0; sleep 0.05; done; return 1; }
wait_file() { for _ in $(seq 300); do [ -e "$1" ] && return 0; sleep 0.05; done; return 1; }
ps_inside() { perl -0777 -pe 's/\A.*?^(?=%!)//sm; s/\e%-12345X.*\z//s' "$1"; }
# page_text FILE N: the text ghostscript reads on page N.
page_text() { $GS -sDEVICE=txtwrite -dFirstPage="$2" -dLastPage="$2" -sOutputFile=- "$1" 2>/dev/null | tr -s ' \r\n' '   '; }

# ------------------------------------------------------------ documents
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Alpha page) show showpage\n%%%%EOF\n' >"$W/a.ps"
printf 'Bravo text line\nsecond line\n' >"$W/b.txt"
# A red image, 60 x 40.
{ printf 'P3\n60 40\n255\n'; for _ in $(seq 2400); do echo '255 0 0'; done; } | pnmtojpeg >"$W/c.jpg"
chmod 644 "$W/a.ps" "$W/b.txt" "$W/c.jpg"

lp -d q "$W/a.ps" "$W/b.txt" "$W/c.jpg" >/dev/null 2>"$W/err" || fail "lp of three documents: $(cat "$W/err")"
wait_done q || fail "three documents: job still queued: $(lpstat -o q)"
if wait_file "$W/prt/raw.1"; then
  # Each document is a job of its own in the stream; ghostscript reads
  # them one after another, skipping the PJL.
  R=$W/prt/raw.1
  Pages=$($GS -sDEVICE=bbox "$R" 2>&1 | grep -c '^%%BoundingBox:')
  [ "$Pages" = 3 ] || fail "three documents: $Pages pages: $($GS -sDEVICE=nullpage "$R" 2>&1 | head -n 3)"
  page_text "$R" 1 | grep -q 'Alpha page' || fail "three documents: page 1 is not the PostScript"
  page_text "$R" 2 | grep -q 'Bravo text line second line' || fail "three documents: page 2 is not the text"
  page_text "$R" 2 | grep -q 'Alpha\|%!' && fail "three documents: the text page holds PostScript"
  $GS -sDEVICE=png16m -r20 -dFirstPage=3 -dLastPage=3 -sOutputFile="$W/p3.png" "$R" >/dev/null 2>&1
  Red=$(pngtopnm "$W/p3.png" 2>/dev/null | ppmhist -noheader 2>/dev/null | awk '$1 > 200 && $2 < 60 && $3 < 60 {n += $5} END {print n + 0}')
  [ "$Red" -gt 20 ] || fail "three documents: page 3 shows no image ($Red red pixels)"
  [ "$(grep -ac '(Alpha page) show' "$R")" = 1 ] || fail "three documents: the PostScript is not in the stream once"
else
  fail "three documents: printer got nothing: $(grep -i 'kvcups\|bsf' "$W/log/error_log" | tail -n 5)"
fi
sleep 0.3
[ ! -e "$W/prt/raw.2" ] || fail "three documents printed as more than one job"

# ------------------------------------------------------------ owner and title
runuser -u "$U" -- env CUPS_SERVER="$CUPS_SERVER" lp -d q -t 'Quarterly report' "$W/b.txt" >/dev/null 2>"$W/err" ||
  fail "lp as $U: $(cat "$W/err")"
wait_done q || fail "owner: job still queued"
if wait_file "$W/prt/raw.2"; then
  R=$W/prt/raw.2
  grep -aq "^%%BRNJOBOWNER=$U" "$R" || fail "owner: header owner: $(grep -a BRNJOBOWNER "$R")"
  grep -aq "^%%BRNJOBNAME=Quarterly report" "$R" || fail "owner: header job name: $(grep -a BRNJOBNAME "$R")"
  grep -aq "$W/spool\|kvcups\.\|d0000" "$R" && fail "owner: a temporary path in the job: $(grep -a "$W/spool\|kvcups\.\|d0000" "$R" | head -n 2)"
else
  fail "owner: printer got nothing"
fi
# A job held at the printer carries its name in the PJL.
runuser -u "$U" -- env CUPS_SERVER="$CUPS_SERVER" lp -d q -t 'Quarterly report' -o JobType=Secure -o Secure=4711 \
  "$W/b.txt" >/dev/null 2>"$W/err" || fail "lp -o JobType=Secure as $U: $(cat "$W/err")"
wait_done q || fail "held job still queued"
if wait_file "$W/prt/raw.3"; then
  grep -aq '^@PJL JOB NAME = "Quarterly report"' "$W/prt/raw.3" ||
    fail "held job: PJL job name: $(grep -a '@PJL' "$W/prt/raw.3")"
  grep -aq "^%%BRNJOBOWNER=$U" "$W/prt/raw.3" || fail "held job: header owner: $(grep -a BRNJOBOWNER "$W/prt/raw.3")"
else
  fail "held job: printer got nothing"
fi

# ------------------------------------------------------------ today's documents
# Each lp job below is the printer's next stream; job.ps is it without PJL.
N=3
next_job() {
  N=$((N + 1))
  wait_done q || fail "$1: job still queued: $(lpstat -o q)"
  wait_file "$W/prt/raw.$N" || { fail "$1: printer got nothing: $(grep -a 'Job' "$W/log/error_log" | grep -a 'ERROR\|WARN' | tail -n 3)"; return 1; }
  sleep 0.2
  ps_inside "$W/prt/raw.$N" >"$W/job.ps"
}
pages() { $GS -sDEVICE=nullpage "$W/job.ps" -c 'currentdevice getdeviceprops .dicttomark /PageCount get == quit' 2>&1 | tail -n 1; }
text() { $GS -sDEVICE=txtwrite -sOutputFile=- "$W/job.ps" 2>/dev/null | sed 's/\r$//; s/^ *//; s/ *$//'; }
lpq() { lp -d q "$@" >/dev/null 2>"$W/err" || fail "lp $*: $(cat "$W/err")"; }

# A two-page PDF with the duplex code, our header once.
printf '%%!PS\n/Helvetica findfont 24 scalefont setfont\n72 700 moveto (First page) show showpage\n72 700 moveto (Second page) show showpage\n' >"$W/two.ps"
$GS -sDEVICE=pdfwrite -sOutputFile="$W/two.pdf" "$W/two.ps"
chmod 644 "$W/two.pdf"
lpq -o Duplex=DuplexNoTumble "$W/two.pdf"
if next_job PDF; then
  [ "$(pages)" = 2 ] || fail "PDF: $(pages) pages, want 2"
  text >"$W/t"
  grep -q 'First page' "$W/t" && grep -q 'Second page' "$W/t" || fail "PDF text: $(cat "$W/t")"
  grep -q '%%BeginFeature: \*Duplex DuplexNoTumble' "$W/job.ps" || fail "PDF: no duplex code"
  [ "$(grep -c '^%%BRNbegin' "$W/job.ps")" = 1 ] || fail "PDF: our header not once"
fi

# UTF-8 text reads back as written, Latin-1 still as Latin-1, CJK as
# substitutes with one warning for the document.
printf 'Gr\303\274\303\237e aus K\303\266ln, 5 \342\202\254 und \302\243 3\n' >"$W/utf8.txt"
printf 'caf\351 cr\350me \253 br\373l\351e \273\n' >"$W/latin1.txt"
printf '\344\275\240\345\245\275\344\270\226\347\225\214\n' >"$W/cjk.txt"
chmod 644 "$W"/*.txt
for c in "utf8.txt|Grüße aus Köln, 5 € und £ 3" "latin1.txt|café crème « brûlée »" "cjk.txt|????"; do
  f=${c%%|*} want=${c#*|}
  lpq -t "Grüße $f" "$W/$f"
  if next_job "$f"; then
    [ "$(text)" = "$want" ] || fail "$f: read back '$(text)', want '$want'"
    # A UTF-8 title keeps the header comments 7-bit.
    grep -aqx "%%BRNJOBNAME=(Gr\\\\303\\\\274\\\\303\\\\237e $f)" "$W/job.ps" ||
      fail "$f: header job name: $(grep -a BRNJOBNAME "$W/job.ps")"
  fi
done
# CUPS logs the warning as the job's (W), naming the document, not its copy.
Warned=$(grep -ac '^W .*\] cjk.txt: 4 characters' "$W/log/error_log")
[ "$Warned" = 1 ] || fail "CJK: $Warned warnings in CUPS's log: $(grep -a 'WARN' "$W/log/error_log" | tail -n 3)"

# A PNG of three stripes red | green | blue: one page, the colours in place.
for c in red green blue; do ppmmake $c 10 10 >"$W/$c.ppm"; done
pnmcat -lr "$W/red.ppm" "$W/green.ppm" "$W/blue.ppm" | pnmtopng >"$W/rgb.png"
chmod 644 "$W/rgb.png"
lpq "$W/rgb.png"
if next_job PNG; then
  [ "$(pages)" = 1 ] || fail "PNG: $(pages) pages"
  $GS -sDEVICE=ppmraw -r18 -sOutputFile="$W/page.ppm" "$W/job.ps"
  Colours=$(python3 "$HERE/lib/stripes.py" "$W/page.ppm")
  [ "$Colours" = "red green blue white" ] || fail "PNG colours: $Colours"
fi

# The standard words of lp and desktop dialogs select the PPD's choices.
lpq -o sides=two-sided-long-edge -o media=A4 "$W/b.txt"
if next_job "sides and media"; then
  grep -q '%%BeginFeature: \*Duplex DuplexNoTumble' "$W/job.ps" || fail "sides: no duplex code"
  grep -q '%%BeginFeature: \*PageSize A4' "$W/job.ps" || fail "media: no A4 code"
fi

# The program's own command line on a CUPS queue, the document on a pipe.
printf 'piped report line\n' | "$W/tool/kprkvxxtty" -dq >"$W/out" 2>"$W/err" || fail "pipe: $(cat "$W/err")"
if next_job pipe; then
  [ "$(text)" = "piped report line" ] || fail "pipe: read back '$(text)'"
fi

# ------------------------------------------------------------ printer down
lp -d down "$W/a.ps" >/dev/null 2>"$W/err" || fail "lp down: $(cat "$W/err")"
Said=
for _ in $(seq 100); do
  Said=$(lpstat -p down 2>&1)
  echo "$Said" | grep -q "printer 127.0.0.1:$DOWN not responding: .*Connection refused" && break
  sleep 0.1
done
echo "$Said" | grep -q "printer 127.0.0.1:$DOWN not responding: .*Connection refused" ||
  fail "printer down: lpstat -p does not name the printer and the reason: $Said"
lpstat -o down | grep -q . || fail "printer down: the job left the queue"
start_printer back "$DOWN"
for _ in $(seq 400); do [ -e "$W/back/raw.1" ] && break; sleep 0.1; done
if [ -e "$W/back/raw.1" ]; then
  wait_done down || fail "printer back: job still queued"
  [ "$(grep -ac '(Alpha page) show' "$W/back/raw.1")" = 1 ] || fail "printer back: the document is not in the job once"
  sleep 1
  [ ! -e "$W/back/raw.2" ] || fail "printer back: the job arrived twice"
else
  fail "printer back: the job never arrived: $(lpstat -o down; lpstat -p down)"
fi

exit $FAIL
