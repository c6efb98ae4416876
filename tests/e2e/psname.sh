#!/usr/bin/env bash
# A printer's PostScript name (kvqadmin -psname, kept per printer) names it
# and does not move its jobs: with a name that is another host's, jobs of
# the queue and of another queue on the same printer still reach the
# address given with -printer, run from the command line and by the
# spooler. -psname '' clears the name, and deleting the printer's last
# queue takes it away; -delete in a CUPS tool directory says that the CUPS
# queue stays. $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: psname.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/scratch.sh"
scratch

raw_printer
queue_q ostrel7300.ppd
T=$W/tool
printf 'ab\n' >doc.txt
Jobs=0
# delivered WHAT: the printer got one job more.
delivered() {
  Jobs=$((Jobs + 1))
  for _ in $(seq 200); do [ -s "prt/raw.$Jobs" ] && return 0; sleep 0.05; done
  fail "$1: the printer got nothing: $(cat err)"
  Jobs=$((Jobs - 1))
}

"$T/kvqadmin" -add q1 -printer "127.0.0.1:$PORT" -lprq raw -ppd ostrel7300.ppd -conn 0 2>err || fail "add q1: $(cat err)"
"$T/kvqadmin" -add q2 -printer "127.0.0.1:$PORT" -lprq raw -ppd ostrel7300.ppd -conn 0 -psname localhost 2>err ||
  fail "add q2 -psname localhost: $(cat err)"
"$T/kvqadmin" -show q2 | grep -qx 'PostScript name: localhost' || fail "q2: name not kept"
for Q in q1 q2; do
  "$T/kprkvxxtty" -t -d$Q -oDirect doc.txt </dev/null >out 2>err || fail "$Q: exit $?: $(cat err)"
  delivered "$Q from the command line"
done
echo CUPS >"$T/.kv_cfg"
OstrelPrinter=/x/q2 "$T/kprkvxxtty" -i doc.txt </dev/null >out 2>err || fail "q2 by the spooler: exit $?: $(cat err)"
delivered "q2 by the spooler"

# Cleared by an empty name.
"$T/kvqadmin" -add q2 -printer "127.0.0.1:$PORT" -lprq raw -ppd ostrel7300.ppd -conn 0 -psname '' 2>err ||
  fail "-psname '': $(cat err)"
"$T/kvqadmin" -show q2 | grep -q 'PostScript name: localhost' && fail "-psname '' kept the name"

# Gone with the printer's last queue; the CUPS queue is named.
"$T/kvqadmin" -add q2 -printer "127.0.0.1:$PORT" -lprq raw -ppd ostrel7300.ppd -conn 0 -psname other 2>err
"$T/kvqadmin" -delete q1 2>err || fail "delete q1: $(cat err)"
"$T/kvqadmin" -show q2 | grep -qx 'PostScript name: other' || fail "name gone while q2 uses the printer"
"$T/kvqadmin" -delete q2 2>err || fail "delete q2: $(cat err)"
grep -q 'CUPS queue q2.*-cupsdel q2' err || fail "delete q2: CUPS queue not named: $(cat err)"
"$T/kvqadmin" -add q3 -printer "127.0.0.1:$PORT" -lprq raw -ppd ostrel7300.ppd -conn 0 2>err
"$T/kvqadmin" -show q3 | grep -q 'PostScript name: other' && fail "the name outlived the printer's queues"

exit $FAIL
