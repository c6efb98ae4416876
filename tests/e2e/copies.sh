#!/usr/bin/env bash
# Copy counts stay within the range of the queue's model (1 to 99 on the
# 7302, 1 to 999 on the 7300): the command line's counts outside it are
# refused with the range and print nothing, the spooler's (System V
# interface) are held at the limit with a warning. $1 is the installed tool
# directory.
set -u
TOOLDIR=${1:?usage: copies.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/scratch.sh"
scratch

raw_printer
queue_q ostrel7302.ppd
printf 'ab\n' >doc.txt
Jobs=0
# job_code N PATTERN: the printer's N-th job holds PATTERN.
job_code() {
  for _ in $(seq 200); do [ -s "prt/raw.$1" ] && break; sleep 0.05; done
  grep -aq "$2" "prt/raw.$1" 2>/dev/null
}

# Refused on the command line: each argument is named with the range.
for Arg in -c100 -c150 -c99999999999 -c0 -oCopies=100 -oCopies=abc -oCopies=-3; do
  "$W/tool/kprkvxxtty" -t -dq -oDirect "$Arg" doc.txt </dev/null >out 2>err
  RC=$?
  [ "$RC" != 0 ] || fail "$Arg: exit 0"
  grep -qF "ERROR: $Arg: this printer takes 1 to 99 copies" err || fail "$Arg: $(cat err)"
done
sleep 0.3
[ -z "$(ls prt)" ] || fail "a refused count reached the printer"
[ -z "$(ls spool/q)" ] || fail "files left: $(ls spool/q)"

# The limit itself prints.
"$W/tool/kprkvxxtty" -t -dq -oDirect -c99 doc.txt </dev/null >out 2>err || fail "-c99: $(cat err)"
Jobs=$((Jobs + 1))
job_code $Jobs '@PJL SET QTY = 99' || fail "-c99: no QTY 99"

# The spooler's counts: held at the model's limit, with a warning.
interface() {
  env OstrelPrinter=/etc/lp/interfaces/q "$@" "$W/tool/kprkvxxtty" -i doc.txt </dev/null >out 2>err
  RC=$?
  Jobs=$((Jobs + 1))
}
interface OstrelCopies=150
[ "$RC" = 0 ] || fail "spooler copies 150: exit $RC: $(cat err)"
grep -q "^WARNING: .*1 to 99 copies: 99 copies are printed" err || fail "spooler copies 150: $(cat err)"
job_code $Jobs '@PJL SET QTY = 99' || fail "spooler copies 150: not 99"
interface OstrelOption_list=Copies=150
grep -q "^WARNING: Copies=150: .*99 copies are printed" err || fail "spooler option Copies=150: $(cat err)"
job_code $Jobs '@PJL SET QTY = 99' || fail "spooler option Copies=150: not 99"

# A count past the integer range does not wrap.
echo "q 127.0.0.1:$PORT,q $W/tool/ppd/ostrel7300.ppd NIS NoGui" >"$W/73xrirovuers"
interface OstrelCopies=99999999999
grep -q "^WARNING: .*1 to 999 copies: 999 copies are printed" err || fail "spooler copies 99999999999: $(cat err)"
job_code $Jobs '/NumCopies 999 ' || fail "spooler copies 99999999999: $(grep -a NumCopies prt/raw.$Jobs)"
"$W/tool/kprkvxxtty" -t -dq -oDirect -c1000 doc.txt </dev/null >out 2>err && fail "-c1000 on the 7300: exit 0"
grep -qF "ERROR: -c1000: this printer takes 1 to 999 copies" err || fail "-c1000 on the 7300: $(cat err)"

exit $FAIL
