#!/usr/bin/env bash
# -oOptions prints the options sheet of the queue's model as a text job:
# ghostscript reads the option words back from the page, the sheet's file
# does not stay in the printer directory, and a sheet that cannot be made
# ends the run with a failure status. $1 is the
# installed tool directory.
set -u
TOOLDIR=${1:?usage: options_sheet.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/scratch.sh"
scratch
command -v gs >/dev/null || { echo "SKIP: no ghostscript"; exit 0; }
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"

raw_printer
queue_q ostrel7300.ppd

"$W/tool/kprkvxxtty" -t -dq -oDirect -oOptions </dev/null >out 2>err
RC=$?
[ "$RC" = 0 ] || fail "options sheet: exit $RC: $(cat err)"
for _ in $(seq 200); do [ -s prt/raw.1 ] && break; sleep 0.05; done
if [ -s prt/raw.1 ]; then
  $GS -sDEVICE=txtwrite -sOutputFile=sheet.txt prt/raw.1 >gs.out 2>&1 || fail "sheet job in ghostscript: $(head -3 gs.out)"
  # The choices of each kind of option, alone or as Key=Choice, and the
  # sheet's own word.
  for Word in Letter A4 Custom Tray1 HCF Transparency DuplexTumble NoDuplex Grey OutputBin=Standard \
    BRMirror=True KVFaxCover=False Copies=n Options; do
    tr -d '\r' <sheet.txt | grep -Eq "==> $Word( |\$)" || fail "sheet does not list $Word"
  done
else
  fail "options sheet: printer got nothing: $(cat err)"
fi
[ -z "$(ls spool/q)" ] || fail "files left in the printer directory: $(ls spool/q)"

# A model whose description cannot be read: no sheet, a failure status.
echo "q 127.0.0.1:$PORT,q $W/tool/ppd/none.ppd NIS NoGui" >"$W/73xrirovuers"
"$W/tool/kprkvxxtty" -t -dq -oDirect -oOptions </dev/null >out 2>err
RC=$?
[ "$RC" != 0 ] || fail "sheet without a printer description: exit 0: $(cat err)"
grep -q none.ppd err || fail "missing description not named: $(cat err)"
[ -z "$(ls spool/q)" ] || fail "files left after the failed sheet: $(ls spool/q)"

exit $FAIL
