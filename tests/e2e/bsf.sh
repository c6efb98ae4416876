#!/usr/bin/env bash
# The spool sender against stand-in printers on loopback: a raw TCP
# listener (AppSocket) and an LPD receiver. Each job file is built here with
# its control block; the test checks the bytes the printer received, the
# LPD control file, the order of its files, and that the job file goes only
# after a delivery. $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: bsf.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/printer.sh"
W=$(mktemp -d)
PIDS=()
cleanup() { for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$W"; }
trap cleanup EXIT
FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }
BSF=$TOOLDIR/bsf

# start_printer MODE NAME: a listener; its port in $W/NAME.port.
start_printer() {
  printer_start "$1" "$W/$2" || exit 1
  PIDS+=("$PRINTER_PID")
}
# wait_file PATH: the listener writes its files once a connection ends.
wait_file() { for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.05; done; return 1; }

start_printer raw raw
start_printer lpd lpd
RAW=127.0.0.1:$(cat "$W/raw.port")
LPD=127.0.0.1:$(cat "$W/lpd.port")

# job FILE PRINTER CONN USER QUEUE NAME ORDER TITLE LENGTHS DATAFILE (words
# already quoted).
job() {
  { printf '.bsf %s %s %s %s %s %s %s\n.file %s\n' "$2" "$3" "$4" "$5" "$6" "$7" "$8" "$9"; cat "${10}"; } >"$1"
}
printf '%%!PS\n/Courier findfont 12 scalefont setfont 72 72 moveto (one) show showpage\n' >"$W/doc.ps"
head -c 300000 /dev/urandom >"$W/big.bin"
N=$(wc -c <"$W/doc.ps")

# ------------------------------------------------------------ raw TCP
job "$W/j1" "$RAW" 1 alice % job1 CFFirst t1 "$N" "$W/doc.ps"
"$BSF" "$W/j1" 2>"$W/err" || fail "raw: exit $? $(cat "$W/err")"
wait_file "$W/raw/raw.1" && cmp -s "$W/doc.ps" "$W/raw/raw.1" || fail "raw: printer got other bytes"
[ ! -e "$W/j1" ] || fail "raw: job file left after delivery"

# LOCAL_NET, a large job with banner parts: everything after the block.
cat "$W/doc.ps" "$W/big.bin" "$W/doc.ps" >"$W/three"
B=$(wc -c <"$W/big.bin")
job "$W/j2" "$RAW" 2 bob % job2 CFFirst t2 "$N $B" "$W/three"
"$BSF" "$W/j2" 2>"$W/err" || fail "raw 2: exit $? $(cat "$W/err")"
wait_file "$W/raw/raw.2" && cmp -s "$W/three" "$W/raw/raw.2" || fail "raw 2: printer got other bytes"

# ------------------------------------------------------------ LPD
# Words with blanks, quotes, ; and $(...) arrive as they were written;
# nothing runs.
TITLE='a;b $(touch '"$W"'/pwned) "q" '"'r'"
QTITLE=$(printf '%s' "$TITLE" | sed 's/%/%25/g; s/ /%20/g')
job "$W/j3" "$LPD" 4 carol raw%20q 'name;$(id)' CFFirst "$QTITLE" "$N" "$W/doc.ps"
"$BSF" "$W/j3" 2>"$W/err" || fail "lpd: exit $? $(cat "$W/err")"
if wait_file "$W/lpd/lpd.1.order"; then
  cmp -s "$W/doc.ps" "$W/lpd/lpd.1.df" || fail "lpd: data file differs"
  [ "$(cat "$W/lpd/lpd.1.order")" = "cf df" ] || fail "lpd: order '$(cat "$W/lpd/lpd.1.order")'"
  [ "$(cat "$W/lpd/lpd.1.queue")" = "raw q" ] || fail "lpd: queue '$(cat "$W/lpd/lpd.1.queue")'"
  grep -qxF "T$TITLE" "$W/lpd/lpd.1.cf" || fail "lpd: title not intact: $(cat -A "$W/lpd/lpd.1.cf")"
  grep -qxF 'J'"name;\$(id)" "$W/lpd/lpd.1.cf" || fail "lpd: job name not intact"
  grep -qx 'Pcarol' "$W/lpd/lpd.1.cf" || fail "lpd: user"
  grep -q '^ldfA' "$W/lpd/lpd.1.cf" || fail "lpd: no print line"
else
  fail "lpd: nothing received"
fi
[ ! -e "$W/pwned" ] || fail "lpd: a title ran a command"

# Control file last, the printer's own queue "lp" when none is named; a
# title holding a line feed stays one line.
job "$W/j4" "$LPD" 4 dave % job4 CFLast 'x%0Ay' "$N" "$W/doc.ps"
"$BSF" "$W/j4" 2>"$W/err" || fail "lpd last: exit $? $(cat "$W/err")"
if wait_file "$W/lpd/lpd.2.order"; then
  [ "$(cat "$W/lpd/lpd.2.order")" = "df cf" ] || fail "lpd last: order '$(cat "$W/lpd/lpd.2.order")'"
  [ "$(cat "$W/lpd/lpd.2.queue")" = lp ] || fail "lpd last: queue '$(cat "$W/lpd/lpd.2.queue")'"
  grep -qx 'Tx y' "$W/lpd/lpd.2.cf" || fail "lpd last: title line $(cat -A "$W/lpd/lpd.2.cf")"
else
  fail "lpd last: nothing received"
fi

# ------------------------------------------------------------ DIRECT
: >"$W/device"
job "$W/j5" "$W/device" 3 erin % job5 CFFirst % "$N" "$W/doc.ps"
"$BSF" "$W/j5" 2>"$W/err" || fail "direct: exit $? $(cat "$W/err")"
cmp -s "$W/doc.ps" "$W/device" || fail "direct: device got other bytes"
# A device that is not there is never created; a link is not followed.
ln -s "$W/device" "$W/link"
for dev in "$W/none" "$W/link" relative; do
  job "$W/j6" "$dev" 3 erin % job6 CFFirst % "$N" "$W/doc.ps"
  "$BSF" -r1 "$W/j6" 2>"$W/err"
  RC=$?
  [ "$RC" = 2 ] || fail "direct $dev: exit $RC"
  [ -e "$W/j6" ] || fail "direct $dev: job file removed"
  grep -q "^ERROR: bsf: printer $dev did not take job $W/j6: " "$W/err" || fail "direct $dev: message $(cat "$W/err")"
done
[ ! -e "$W/none" ] || fail "direct: a device file was created"
cmp -s "$W/doc.ps" "$W/device" || fail "direct: written through a link"

# ------------------------------------------------------------ failures
# Nobody listens: bounded tries, the printer and reason named, job kept.
kill "${PIDS[0]}"; wait "${PIDS[0]}" 2>/dev/null
job "$W/j7" "$RAW" 1 frank % job7 CFFirst % "$N" "$W/doc.ps"
START=$(date +%s)
"$BSF" -r3 -w1 "$W/j7" 2>"$W/err"
RC=$?
[ "$RC" = 2 ] || fail "refused: exit $RC"
[ "$(($(date +%s) - START))" -lt 10 ] || fail "refused: retries did not stop"
grep -qx "ERROR: bsf: printer $RAW did not take job $W/j7: Connection refused, tried 3 times" "$W/err" ||
  fail "refused: message $(cat "$W/err")"
[ -e "$W/j7" ] || fail "refused: job file removed"

# A job file cut short or without a control block is not sent.
job "$W/j8" "$LPD" 4 g % job8 CFFirst % "$((N + 1))" "$W/doc.ps"
"$BSF" "$W/j8" 2>"$W/err"; RC=$?
[ "$RC" = 1 ] || fail "short: exit $RC"
grep -q "the job is shorter than its control block says" "$W/err" || fail "short: $(cat "$W/err")"
cp "$W/doc.ps" "$W/j9"
"$BSF" "$W/j9" 2>"$W/err"; RC=$?
[ "$RC" = 1 ] || fail "no block: exit $RC"
[ ! -e "$W/lpd/lpd.3.order" ] || fail "short or bad job reached the printer"
# Tries and waits are bounded numbers; anything else is a usage error, and
# nothing is sent.
for args in "-r0" "-r101" "-r3x" "-r" "-w-1" "-w3601" "-w1.5" "-wx" "-q" "$W/j7 $W/j7"; do
  # shellcheck disable=SC2086
  "$BSF" $args "$W/j7" 2>"$W/err"
  RC=$?
  [ "$RC" = 1 ] && grep -qx 'usage: bsf \[-r TRIES\] \[-w SECONDS\] FILE' "$W/err" || fail "usage '$args': exit $RC $(cat "$W/err")"
done
"$BSF" 2>/dev/null; [ $? = 1 ] || fail "usage: exit"
# Two tries two seconds apart take at least those two seconds.
START=$(date +%s%N)
"$BSF" -r2 -w2 "$W/j7" 2>"$W/err"
[ "$(( ($(date +%s%N) - START) / 1000000 ))" -ge 2000 ] || fail "-w2: the tries did not wait"
grep -q 'Connection refused, tried 2 times' "$W/err" || fail "-r2: $(cat "$W/err")"

exit $FAIL
