#!/usr/bin/env bash
# Banner pages of a printers-file queue as the printer receives them: the
# header line's $PRINTER names the printer (the queue has no PostScript
# name), BannerPageAtEnd prints the banner after the job and only there,
# BannerPageAtBeginning before it, and the banner's PJL job ends behind a
# UEL after its PostScript, not inside it. $1 is the installed tool
# directory.
set -u
TOOLDIR=${1:?usage: banner.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/scratch.sh"
scratch

raw_printer
queue_q ostrel7300.ppd
printf 'document text\n' >doc.txt
Jobs=0

# job WHERE: prints doc.txt on queue q with the printers-file word WHERE;
# the stream the printer got in $W/stream.
job() {
  echo "q 127.0.0.1:$PORT,q $W/tool/ppd/ostrel7300.ppd NIS NoGui $1" >"$W/73xrirovuers"
  "$W/tool/kprkvxxtty" -t -dq -oDirect doc.txt </dev/null >out 2>err || fail "$1: exit $?: $(cat err)"
  Jobs=$((Jobs + 1))
  for _ in $(seq 200); do [ -s "prt/raw.$Jobs" ] && break; sleep 0.05; done
  cp "prt/raw.$Jobs" stream 2>/dev/null || { fail "$1: the printer got nothing: $(cat err)"; : >stream; }
}

# at TEXT: the byte offset of TEXT in the stream, or -1.
at() { perl -0777 -e 'local $/; open my $f, "<", "stream" or die; my $s = <$f>; print index($s, $ARGV[0])' -- "$1"; }

for Where in BannerPageAtEnd BannerPageAtBeginning; do
  job "$Where"
  Banner=$(at 'User name:')
  Doc=$(at 'document text')
  [ "$Banner" -ge 0 ] || { fail "$Where: no banner in the stream"; continue; }
  [ "$Doc" -ge 0 ] || fail "$Where: no document in the stream"
  [ "$(grep -ac 'User name:' stream)" = 1 ] || fail "$Where: the banner is not printed once"
  if [ "$Where" = BannerPageAtEnd ]; then
    [ "$Banner" -gt "$Doc" ] || fail "BannerPageAtEnd: the banner comes before the job"
  else
    [ "$Banner" -lt "$Doc" ] || fail "BannerPageAtBeginning: the banner comes after the job"
  fi
  grep -aq "(Brenn 127.0.0.1:$PORT)" stream || fail "$Where: \$PRINTER not filled: $(grep -a Brenn stream)"
  grep -aq '\$PRINTER' stream && fail "$Where: \$PRINTER left in the stream"
  # The banner's PJL job: EOJ only behind a UEL, never as a line the
  # printer reads as PostScript.
  perl -0777 -ne 'exit(/ENTER LANGUAGE=POSTSCRIPT\r?\n\@PJL EOJ/ ? 0 : 1)' stream &&
    fail "$Where: @PJL EOJ right after the switch to PostScript"
  perl -0777 -ne 'while (/\@PJL EOJ/g) { exit 1 if substr($_, 0, pos($_) - 8) !~ /\x1b%-12345X\z/ } exit 0' stream ||
    fail "$Where: an @PJL EOJ not behind a UEL"
done

exit $FAIL
