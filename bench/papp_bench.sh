#!/usr/bin/env bash
# The printer application against our CUPS queue: the same one-page PDF job,
# N rounds (default 11) of one job each, in the same run, the order of the
# two switched every round. Each job is timed from submission until the
# stand-in printer on loopback holds it whole (wall), and the server's CPU
# time for it (the application or cupsd, with the job streams, filters and
# back ends they ran) is counted until the job is done. Prints the median
# wall and CPU seconds of each and their ratios (application over CUPS; the
# goal is 1.0 or less).
#
#   bench/papp_bench.sh [TOOLDIR] [N]
#
# Runs as root (a private cupsd as the tests start it); needs cups,
# cups-ipp-utils, ghostscript and perl. TOOLDIR as for handoff_bench.sh.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TOOLDIR=${1:-$ROOT/build/e2e-tooldir}
N=${2:-11}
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
CUPSD_PID=${PIDS[-1]}
"$W/tool/kvqadmin" -cupsbackend "$SB" >/dev/null
"$W/tool/kvqadmin" -cupsadd q >/dev/null 2>&1
APORT=$(free_port)
"$W/tool/kvpapp" -f -T -p "$APORT" -l 127.0.0.1 -s "$W/state" -L "$W/app.log" </dev/null >/dev/null 2>&1 &
APP_PID=$!
PIDS+=($APP_PID)
URI=ipp://127.0.0.1:$APORT/ipp/print/q
wait_until 15 ipptool -q "$URI" get-printer-attributes.test 2>/dev/null
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$W/doc.pdf" \
  -c '/Helvetica findfont 24 scalefont setfont 72 700 moveto (Bench) show showpage' >/dev/null
chmod 644 "$W/doc.pdf"

now() { date +%s.%N; }
# cpu PID: CPU seconds of the process and of the children it waited for.
cpu() { awk -v t="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); print ($12 + $13 + $14 + $15) / t }' "/proc/$1/stat"; }
# idle HOW: no job of HOW (app or cups) is left unfinished.
idle() {
  if [ "$1" = app ]; then
    ! ipptool -tv "$URI" get-jobs.test 2>/dev/null | grep -q 'job-id ('
  else
    [ -z "$(lpstat -o q 2>/dev/null)" ]
  fi
}
K=0
# one_job HOW: "WALL CPU" seconds of one job, HOW = app or cups.
one_job() {
  local t0 t1 c0 pid=$APP_PID i=0
  [ "$1" = app ] || pid=$CUPSD_PID
  K=$((K + 1))
  c0=$(cpu $pid)
  t0=$(now)
  if [ "$1" = app ]; then
    ipptool -q -f "$W/doc.pdf" "$URI" print-job.test
  else
    lp -d q "$W/doc.pdf" >/dev/null
  fi
  wait_until 60 test -e "$W/prt/raw.$K"
  t1=$(now)
  until idle "$1"; do
    i=$((i + 1)); [ $i -lt 300 ] || { echo "$1: job $K not finished" >&2; exit 1; }
    sleep 0.2
  done
  awk -v a="$t0" -v b="$t1" -v c="$c0" -v d="$(cpu $pid)" 'BEGIN { printf "%.3f %.3f\n", b - a, d - c }'
}
# One job of each, untimed: both paths have their programs in the cache.
one_job app >/dev/null
one_job cups >/dev/null
for r in $(seq "$N"); do
  if [ $((r % 2)) = 1 ]; then order="app cups"; else order="cups app"; fi
  for how in $order; do echo "$how $(one_job $how)" >>"$W/times"; done
done
# median HOW FIELD: the median of a column (2 wall, 3 CPU) of HOW's rows.
median() { awk -v h="$1" -v f="$2" '$1 == h { print $f }' "$W/times" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
AW=$(median app 2) CW=$(median cups 2) AC=$(median app 3) CC=$(median cups 3)
awk -v aw="$AW" -v cw="$CW" -v ac="$AC" -v cc="$CC" -v n="$N" 'BEGIN {
  printf "one-page PDF, median of %d: wall application %.3f s, CUPS queue %.3f s, ratio %.2f\n", n, aw, cw, aw / cw
  printf "                      CPU  application %.3f s, CUPS queue %.3f s, ratio %.2f\n", ac, cc, (cc > 0 ? ac / cc : 0)
}'
