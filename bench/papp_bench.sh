#!/usr/bin/env bash
# The printer application against our CUPS queue: the same one-page PDF job,
# N times each (default 5), in the same run, timed from submission until the
# stand-in printer on loopback holds the whole job. Prints the mean seconds
# of each and the ratio (application over CUPS; the goal is 1.0 or less).
#
#   bench/papp_bench.sh [TOOLDIR] [N]
#
# Runs as root (a private cupsd as the tests start it); needs cups,
# cups-ipp-utils, ghostscript and perl. TOOLDIR as for handoff_bench.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TOOLDIR=${1:-$ROOT/build/e2e-tooldir}
N=${2:-5}
[ -x "$TOOLDIR/kvpapp" ] || { echo "no kvpapp in $TOOLDIR" >&2; exit 1; }
. "$ROOT/tests/e2e/lib/common.sh"
. "$ROOT/tests/e2e/lib/printer.sh"
. "$ROOT/tests/e2e/lib/cupsd.sh"
W=$(mktemp -d)
chmod 755 "$W"
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; [ -n "${KV_KEEP:-}" ] && echo "kept $W" || rm -rf "$W"' EXIT

printer_start raw "$W/prt" >/dev/null
PIDS+=("$PRINTER_PID")
cp -r "$TOOLDIR" "$W/tool"
chmod -R a+rX "$W/tool"
echo CUPS >"$W/tool/.kv_cfg"
echo "q 127.0.0.1:$PRINTER_PORT,q $W/tool/ppd/ostrel7300.ppd NIS NoGui" >"$W/73xrirovuers"
export OstrelSpoolRoot=$W/spool
mkdir -p "$W/spool/q"
chmod 1777 "$W/spool/q"
unset OstrelOption_list OstrelCFG DISPLAY PRINTER LPDEST

private_cupsd warn
"$W/tool/kvqadmin" -cupsbackend "$SB" >/dev/null
"$W/tool/kvqadmin" -cupsadd q >/dev/null 2>&1
APORT=$(free_port)
"$W/tool/kvpapp" -f -T -p "$APORT" -l 127.0.0.1 -s "$W/state" -L "$W/app.log" </dev/null >/dev/null 2>&1 &
PIDS+=($!)
URI=ipp://127.0.0.1:$APORT/ipp/print/q
wait_until 15 ipptool -q "$URI" get-printer-attributes.test 2>/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$W/doc.pdf" \
  -c '/Helvetica findfont 24 scalefont setfont 72 700 moveto (Bench) show showpage' >/dev/null
chmod 644 "$W/doc.pdf"

now() { date +%s.%N; }
# wait_job K: until the printer has its K-th job (stored once it is whole).
wait_job() { wait_until 60 test -e "$W/prt/raw.$1"; }
K=0
# one_job HOW: seconds for one job, HOW = app or cups.
one_job() {
  local t0
  K=$((K + 1))
  t0=$(now)
  if [ "$1" = app ]; then
    ipptool -q -f "$W/doc.pdf" "$URI" print-job.test
  else
    lp -d q "$W/doc.pdf" >/dev/null
  fi
  wait_job $K
  awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f\n", b - a }'
}
APP=0 CUPS=0
for _ in $(seq "$N"); do
  APP=$(awk -v s="$APP" -v t="$(one_job app)" 'BEGIN { print s + t }')
  CUPS=$(awk -v s="$CUPS" -v t="$(one_job cups)" 'BEGIN { print s + t }')
done
awk -v a="$APP" -v c="$CUPS" -v n="$N" \
  'BEGIN { printf "one-page PDF: application %.3f s, CUPS queue %.3f s (mean of %d); ratio %.2f\n", a / n, c / n, n, a / c }'
