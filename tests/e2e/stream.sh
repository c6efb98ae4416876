#!/usr/bin/env bash
# A whole job of the installed program, delivered by the spool sender to a
# raw TCP listener on loopback: good documents print (ghostscript counts
# their pages and finds their text), bad ones (empty, binary, a directory,
# missing) are named on stderr and left out, the header carries the
# features chosen with -o, and a job whose documents are all bad ends with
# the failure status and leaves nothing behind. $1 is the installed tool
# directory.
set -u
TOOLDIR=${1:?usage: stream.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/common.sh"
command -v gs >/dev/null || skip "needs ghostscript (scripts/deps installs it)"
source "$HERE/lib/scratch.sh"
scratch
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"

raw_printer
queue_q ostrel7300.ppd

printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Hello) show showpage\n' >doc.ps
printf 'plain (text) line\\\n\tcaf\351\n' >t.txt
: >empty.txt
printf '\0\1\2\3\0\0\0' >bin.dat
mkdir dir

# wait_raw N: until the printer has its N-th connection.
wait_raw() { for _ in $(seq 200); do [ -e "$W/prt/raw.$1" ] && return 0; sleep 0.05; done; return 1; }

"$W/tool/kprkvxxtty" -t -dq -oDirect -oDuplex=DuplexNoTumble doc.ps empty.txt t.txt bin.dat dir nothere \
  </dev/null >out 2>err
RC=$?
[ "$RC" = 0 ] || fail "mixed job: exit $RC: $(cat err)"
grep -qx "ERROR: ./empty.txt is empty: left out of the job" err || fail "empty file: $(cat err)"
grep -qx "ERROR: ./bin.dat holds binary data, not a document: left out of the job" err || fail "binary: $(cat err)"
grep -q "dir" err || fail "directory not named: $(cat err)"
grep -q "nothere" err || fail "missing file not named: $(cat err)"
if wait_raw 1; then
  N=$($GS -sDEVICE=nullpage prt/raw.1 -c 'currentdevice getdeviceprops .dicttomark /PageCount get == quit' 2>&1 | tail -n 1)
  [ "$N" = 2 ] || fail "mixed job: $N pages, want 2"
  $GS -sDEVICE=txtwrite -sOutputFile=- prt/raw.1 >text 2>&1
  grep -q Hello text || fail "PostScript document missing: $(cat text)"
  grep -q 'plain (text) line\\' text || fail "text document missing: $(cat text)"
  grep -q '%%BeginFeature: \*Duplex DuplexNoTumble' prt/raw.1 || fail "chosen duplex not in the header"
  grep -q '^%%BRNJOBOWNER=' prt/raw.1 || fail "no job owner in the header"
else
  fail "mixed job: printer got nothing: $(cat err)"
fi

# Only bad documents: nothing goes out, the data file goes.
"$W/tool/kprkvxxtty" -t -dq -oDirect empty.txt bin.dat </dev/null >out 2>err
RC=$?
[ "$RC" = 2 ] || fail "bad job: exit $RC: $(cat err)"
grep -qx "ERROR: no document of the job could be printed" err || fail "bad job: $(cat err)"
[ ! -e prt/raw.2 ] || fail "bad job reached the printer"
[ -z "$(ls spool/q)" ] || fail "files left: $(ls spool/q)"

exit $FAIL
