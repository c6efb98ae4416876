#!/usr/bin/env bash
# The hand-off against cp: prints a large PostScript document (SIZE_MB, at
# least 200 MB by default) in interface mode to a DIRECT printer that is a
# plain file, copies the same document with cp in the same run, and prints
# the speed ratio (our MB/s over cp's; the goal is 0.8 or more: the
# document goes from its own file into the job file and from there to the
# device, both in the kernel). Then times a one-page text
# job end to end, start-up included, from the command line through the
# spool sender to a listener on loopback.
#
#   bench/handoff_bench.sh [TOOLDIR] [SIZE_MB]
#
# TOOLDIR is an installed tool directory (default build/e2e-tooldir, which
# `cmake --install build --prefix build/e2e-tooldir` lays out). Needs perl.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TOOLDIR=${1:-$ROOT/build/e2e-tooldir}
SIZE_MB=${2:-200}
[ -x "$TOOLDIR/kprkvxxtty" ] || { echo "no program in $TOOLDIR" >&2; exit 1; }
W=$(mktemp -d)
PRT=''
trap '[ -n "$PRT" ] && kill $PRT 2>/dev/null; rm -rf "$W"' EXIT
cp -r "$TOOLDIR" "$W/tool"
echo LPRng >"$W/tool/.kv_cfg"
export OstrelSpoolRoot=$W/spool
unset OstrelOption_list OstrelCFG DISPLAY

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# ------------------------------------------------------------ large document
perl -e '
  my $line = "% " . ("x" x 77) . "\n";
  print "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n";
  my $n = int('"$SIZE_MB"' * 1024 * 1024 / length($line));
  print $line x 1000 for 1 .. int($n / 1000);
  print "/Courier findfont 12 scalefont setfont 72 72 moveto (end) show showpage\n";
' >"$W/big.ps"
BYTES=$(stat -c %s "$W/big.ps")
: >"$W/device"
echo "dev $W/device,dev $W/tool/ppd/ostrel7300.ppd DIRECT NoGui" >"$W/73xrirovuers"
mkdir -p "$W/spool/dev"
sync

T0=$(now); cp "$W/big.ps" "$W/copy.ps"; sync; T1=$(now)
CP=$(secs "$T0" "$T1")
rm -f "$W/copy.ps"
T0=$(now); OstrelPrinter=dev "$W/tool/kprkvxxtty" -i "$W/big.ps" >/dev/null 2>"$W/err" || true; sync; T1=$(now)
OURS=$(secs "$T0" "$T1")
GOT=$(stat -c %s "$W/device")
[ "$GOT" -ge "$BYTES" ] || { echo "the device got $GOT bytes of $BYTES: $(cat "$W/err")" >&2; exit 1; }
awk -v b="$BYTES" -v c="$CP" -v o="$OURS" 'BEGIN {
  printf "document        %.0f MB\n", b / 1048576
  printf "cp              %.3f s  %.0f MB/s\n", c, b / 1048576 / c
  printf "interface job   %.3f s  %.0f MB/s\n", o, b / 1048576 / o
  printf "ratio           %.2f of cp (goal 0.8)\n", c / o }'
rm -f "$W/big.ps" "$W/device"

# ------------------------------------------------------------ one-page text job
mkdir -p "$W/prt"
perl "$ROOT/tests/e2e/lib/printer.pl" raw "$W/prt.port" "$W/prt" </dev/null >/dev/null 2>&1 &
PRT=$!
for _ in $(seq 100); do [ -s "$W/prt.port" ] && break; sleep 0.05; done
echo "txt 127.0.0.1:$(cat "$W/prt.port"),txt $W/tool/ppd/ostrel7300.ppd NIS NoGui" >>"$W/73xrirovuers"
mkdir -p "$W/spool/txt"
seq 1 50 | sed 's/^/line of a one-page text job /' >"$W/page.txt"
RUNS=10
T0=$(now)
for i in $(seq $RUNS); do "$W/tool/kprkvxxtty" -t -dtxt "$W/page.txt" </dev/null >/dev/null 2>&1; done
T1=$(now)
for _ in $(seq 100); do [ -e "$W/prt/raw.$RUNS" ] && break; sleep 0.05; done
[ -e "$W/prt/raw.$RUNS" ] || { echo "the listener got $(ls "$W/prt" | wc -l) of $RUNS text jobs" >&2; exit 1; }
awk -v a="$T0" -v b="$T1" -v n=$RUNS 'BEGIN { printf "text job        %.1f ms each, start-up to printer (%d runs)\n", (b - a) * 1000 / n, n }'
