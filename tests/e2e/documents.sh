#!/usr/bin/env bash
# Documents of today's kinds through the installed program to a raw TCP
# listener on loopback, read back with ghostscript (PJL stripped): UTF-8
# text (every character the fonts hold, substitutes and one warning for the
# rest), Latin-1 text still Latin-1, a two-page PDF with the job's duplex
# code (from the command line and in interface mode), the standard option
# words of desktop dialogs, a PNG in colour with its stripes in place, and
# standard input as the document; a printer that does not answer a job
# sent without a spooler, and one that drops the connection in the middle
# of it. $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: documents.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/common.sh"
command -v gs >/dev/null || skip "needs ghostscript (scripts/deps installs it)"
command -v pdftops >/dev/null || skip "needs pdftops (scripts/deps installs poppler-utils)"
command -v pnmtopng >/dev/null || skip "needs netpbm (scripts/deps installs it)"
source "$HERE/lib/scratch.sh"
scratch
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"
export LANG=C.UTF-8

raw_printer
queue_q ostrel7300.ppd

pages() { $GS -sDEVICE=nullpage job.ps -c 'currentdevice getdeviceprops .dicttomark /PageCount get == quit' 2>&1 | tail -n 1; }
text() { $GS -sDEVICE=txtwrite -sOutputFile=text job.ps >/dev/null 2>&1; sed 's/\r$//; s/^ *//; s/ *$//' text; }

# UTF-8 text reads back as written; a Latin-1 file still prints as Latin-1.
printf 'Gr\303\274\303\237e aus K\303\266ln, 5 \342\202\254 und \302\243 3\n' >utf8.txt
printf 'caf\351 cr\350me \253 br\373l\351e \273\n' >latin1.txt
for c in "utf8.txt|Grüße aus Köln, 5 € und £ 3" "latin1.txt|café crème « brûlée »"; do
  f=${c%%|*} want=${c#*|}
  if job "$f"; then
    [ "$(text)" = "$want" ] || fail "$f: read back '$(text)', want '$want'"
    [ ! -s err ] || fail "$f: $(cat err)"
  else
    fail "$f: printer got nothing: $(cat err)"
  fi
done

# Quotes, dashes and ligatures by glyph name; CJK as substitutes with one
# warning for the document.
printf '\342\200\236Zitat\342\200\234 \342\200\224 \305\223uvre \342\200\246\n\344\275\240\345\245\275\344\270\226\347\225\214\n' >mixed.txt
if job mixed.txt; then
  text >t
  grep -qx '„Zitat“ — œuvre …' t || fail "typographic characters: $(cat t)"
  grep -qx '????' t || fail "CJK substitutes: $(cat t)"
  [ "$(grep -c WARNING err)" = 1 ] && grep -q 'mixed.txt: 4 characters' err ||
    fail "CJK warning: $(cat err)"
else
  fail "mixed.txt: printer got nothing: $(cat err)"
fi

# A two-page PDF from the command line and in System V interface mode:
# both pages with their text, and the duplex code chosen.
printf '%%!PS\n/Helvetica findfont 24 scalefont setfont\n72 700 moveto (First page) show showpage\n72 700 moveto (Second page) show showpage\n' >two.ps
$GS -sDEVICE=pdfwrite -sOutputFile=two.pdf two.ps
for mode in command interface; do
  if [ $mode = command ]; then
    job -oDuplex=DuplexNoTumble two.pdf
  else
    OstrelPrinter=/etc/lp/interfaces/q OstrelOption_list=Duplex=DuplexNoTumble \
      "$W/tool/kprkvxxtty" -i two.pdf </dev/null >out 2>err
    received
  fi
  if [ $? = 0 ]; then
    [ "$(pages)" = 2 ] || fail "PDF $mode: $(pages) pages, want 2"
    text >t
    grep -q 'First page' t && grep -q 'Second page' t || fail "PDF $mode text: $(cat t)"
    grep -q '%%BeginFeature: \*Duplex DuplexNoTumble' job.ps || fail "PDF $mode: no duplex code"
    [ "$(grep -c '^%%BRNbegin' job.ps)" = 1 ] || fail "PDF $mode: header not once"
  else
    fail "PDF $mode: printer got nothing: $(cat err)"
  fi
done

# Standard option words as desktop dialogs send them select the PPD's
# choices: two-sided and A4 by its self-describing name.
printf 'two-sided A4\n' >std.txt
if job -osides=two-sided-long-edge -omedia=iso_a4_210x297mm std.txt; then
  grep -q '%%BeginFeature: \*Duplex DuplexNoTumble' job.ps || fail "sides: no duplex code"
  grep -q '%%BeginFeature: \*PageSize A4' job.ps || fail "media: no A4 code"
  [ ! -s err ] || fail "standard words: $(cat err)"
else
  fail "standard words: printer got nothing: $(cat err)"
fi

# A broken PDF is named and left out.
printf '%%PDF-1.4\nnothing here\n' >bad.pdf
"$W/tool/kprkvxxtty" -t -dq -oDirect bad.pdf >out 2>err
grep -q 'bad.pdf could not be converted to PostScript' err || fail "bad PDF: $(cat err)"

# A PNG of three stripes red | green | blue: one page, the colours in place
# (the image is centred and keeps its shape, 3:1 across the page).
for c in red green blue; do ppmmake $c 10 10 >$c.ppm; done
pnmcat -lr red.ppm green.ppm blue.ppm | pnmtopng >rgb.png
if job rgb.png; then
  [ "$(pages)" = 1 ] || fail "PNG: $(pages) pages"
  $GS -sDEVICE=ppmraw -r18 -sOutputFile=page.ppm job.ps
  python3 "$HERE/lib/stripes.py" page.ppm >colours
  [ "$(cat colours)" = "red green blue white" ] || fail "PNG colours: $(cat colours)"
else
  fail "PNG: printer got nothing: $(cat err)"
fi

# Standard input: a pipe without file names, and "-".
printf 'from standard input\n' >f.txt
cat f.txt | "$W/tool/kprkvxxtty" -t -dq -oDirect >out 2>err
if received; then
  [ "$(text)" = "from standard input" ] || fail "pipe: $(text)"
else
  fail "pipe: printer got nothing: $(cat err)"
fi
if job - <f.txt; then
  [ "$(text)" = "from standard input" ] || fail "'-': $(text)"
else
  fail "'-': printer got nothing: $(cat err)"
fi

# -oDirect to a printer that does not answer: nobody keeps the job, and
# the user is told so; no file of it is left behind.
DOWN=$(free_port)
mkdir -p "$W/spool/down"
echo "down 127.0.0.1:$DOWN,down $W/tool/ppd/ostrel7300.ppd NIS NoGui" >>"$W/73xrirovuers"
"$W/tool/kprkvxxtty" -t -ddown -oDirect f.txt >out 2>err
Status=$?
[ $Status = 2 ] || fail "printer down: status $Status, want 2"
grep -q "printer 127.0.0.1:$DOWN did not take job .*Connection refused, tried 3 times" err &&
  grep -q 'the job was not printed: .*print it again when the printer answers' err || fail "printer down: $(cat err)"
[ -z "$(ls -A "$W/spool/down" | grep -v '^\.qs$')" ] || fail "printer down: files left: $(ls -A "$W/spool/down")"

# A printer that drops the connection in the middle of a document (a reset
# after 64 KB of 8 MB): not printed, and said so; nothing left behind.
perl -MIO::Socket::INET -e '
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1) or die;
  open(my $p, ">", "$ARGV[0].tmp") or die; print $p $s->sockport, "\n"; close $p; rename("$ARGV[0].tmp", $ARGV[0]);
  my $c = $s->accept or die; my $n = 0;
  while ($n < 65536) { my $r = sysread($c, my $b, 65536 - $n) or last; $n += $r; }
  setsockopt($c, SOL_SOCKET, SO_LINGER, pack("ii", 1, 0)); close $c;
' "$W/drop.port" </dev/null >/dev/null 2>&1 &
PIDS+=("$!")
wait_until 5 test -s "$W/drop.port" || fail "the dropping printer did not start"
mkdir -p "$W/spool/drop"
echo "drop 127.0.0.1:$(cat "$W/drop.port"),drop $W/tool/ppd/ostrel7300.ppd NIS NoGui" >>"$W/73xrirovuers"
{ printf '%%!PS\n'; yes '% padding line' | head -c 8000000; printf 'showpage\n'; } >big.ps
"$W/tool/kprkvxxtty" -t -ddrop -oDirect big.ps >out 2>err
Status=$?
[ $Status = 2 ] || fail "dropped: status $Status, want 2: $(cat err)"
grep -q "printer 127.0.0.1:$(cat "$W/drop.port") did not take job " err &&
  grep -q 'the job was not printed: ' err || fail "dropped: $(cat err)"
[ -z "$(ls -A "$W/spool/drop" | grep -v '^\.qs$')" ] || fail "dropped: files left: $(ls -A "$W/spool/drop")"

end_test $FAIL
