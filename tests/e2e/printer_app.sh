#!/usr/bin/env bash
# The printer application on a free loopback port, its queue q sent to a
# raw stand-in printer and queue dead to a port nobody listens on. Checks:
# ipptool's IPP Everywhere tests pass against q; Get-Printer-Attributes
# lists the PPD's options as vendor attributes with their choices; a private
# cupsd adds q driverless and an lp job with sides and a vendor option
# reaches the printer once with the Duplex and the vendor feature code,
# ghostscript rendering its page; a conflicting pair is refused naming the
# conflict; a job to the printer that does not answer is not completed, the
# printer's state message says why, and the job prints once when the
# printer is back.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: printer_app.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
. "$HERE/lib/printer.sh"
. "$HERE/lib/cupsd.sh"
[ -x "$TOOLDIR/kvpapp" ] || skip "kvpapp not built (needs libpappl-dev; scripts/deps installs it)"
command -v ipptool >/dev/null || skip "needs ipptool (cups-ipp-utils)"
if [ "$(id -u)" != 0 ] || ! command -v cupsd >/dev/null; then
  skip "needs root and the cups packages (scripts/deps installs them)"
fi
W=$(mktemp -d)
chmod 755 "$W"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "${KV_KEEP:-}" ] && echo "kept $W" || rm -rf "$W"
}
trap cleanup EXIT
FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"

# ------------------------------------------------------------ printers and queues
printer_start raw "$W/prt" || exit 1
PIDS+=("$PRINTER_PID")
DEAD=$(free_port)
cp -r "$TOOLDIR" "$W/tool"
chmod -R a+rX "$W/tool"
cat >"$W/73xrirovuers" <<LINES
q 127.0.0.1:$PRINTER_PORT,q $W/tool/ppd/ostrel7300.ppd NIS NoGui
dead 127.0.0.1:$DEAD,dead $W/tool/ppd/ostrel7300.ppd NIS NoGui
LINES
export OstrelSpoolRoot=$W/spool
for q in q dead; do mkdir -p "$W/spool/$q"; chmod 1777 "$W/spool/$q"; done
unset OstrelOption_list OstrelCFG DISPLAY PRINTER LPDEST

# ------------------------------------------------------------ the application
APORT=$(free_port)
"$W/tool/kvpapp" -f -T -p "$APORT" -l 127.0.0.1 -s "$W/state" </dev/null >"$W/app.log" 2>&1 &
APP_PID=$!
PIDS+=("$APP_PID")
URI=ipp://127.0.0.1:$APORT/ipp/print
wait_until 15 ipptool -q "$URI/q" get-printer-attributes.test 2>/dev/null ||
  { echo "FAIL: kvpapp did not answer: $(tail -n 20 "$W/app.log")"; exit 1; }

# ------------------------------------------------------------ IPP Everywhere
$GS -sDEVICE=pdfwrite -sOutputFile="$W/doc.pdf" -c '/Helvetica findfont 24 scalefont setfont 72 700 moveto (Hello PDF) show showpage' >/dev/null 2>&1
chmod 644 "$W/doc.pdf"
sleep 1  # a printer up for a second at least
ipptool -t -f "$W/doc.pdf" "$URI/q" ipp-everywhere.test >"$W/everywhere.out" 2>&1 ||
  fail "ipp-everywhere.test: $(grep -B2 -A8 'FAIL' "$W/everywhere.out" | head -n 40)"

# ------------------------------------------------------------ attributes
# ipptest NAME [ATTR...]: a test file $W/NAME.test of one request to the
# printer, its operation attributes, then each ATTR line.
ipptest() {
  local name=$1
  shift
  {
    echo "{ OPERATION $name"
    echo "  GROUP operation-attributes-tag"
    echo "  ATTR charset attributes-charset utf-8"
    echo "  ATTR naturalLanguage attributes-natural-language en"
    echo '  ATTR uri printer-uri $uri'
    for a in "$@"; do echo "  $a"; done
    echo "}"
  } >"$W/$name.test"
}
# attr NAME: the values line of the attribute NAME.
attr() { grep -E "^ +$1 \(" "$W/attrs"; }
# The vendor attributes come with the standard ones, and when asked for by
# name.
for ask in all all,media-col-database printer-description br-toner-save-supported,job-type-supported,br-staple-default; do
  ipptest Get-Printer-Attributes "ATTR keyword requested-attributes $ask"
  ipptool -tv "$URI/q" "$W/Get-Printer-Attributes.test" >"$W/attrs" 2>&1
  attr br-toner-save-supported | grep -q 'false,true' || fail "$ask: no vendor attribute br-toner-save: $(attr br-toner-save-supported)"
  attr job-type-supported | grep -q 'normal,secure,proof,delay,fax' || fail "$ask: job-type choices: $(attr job-type-supported)"
  attr br-staple-default | grep -q '= none' || fail "$ask: br-staple-default: $(attr br-staple-default)"
done
# The labels of the PPD name the vendor attributes and their choices.
STRINGS=$(timeout 10 bash -c 'exec 3<>/dev/tcp/127.0.0.1/$1 &&
  printf "GET /kvpapp-en.strings HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" >&3 && cat <&3' get "$APORT" | tr -d '\r')
grep -q '^"br-toner-save" = "Toner Save";' <<<"$STRINGS" || fail "no label of br-toner-save: $(head -n 5 <<<"$STRINGS")"
ipptest Get-Printer-Attributes 'ATTR keyword requested-attributes all'
ipptool -tv "$URI/q" "$W/Get-Printer-Attributes.test" >"$W/attrs" 2>&1
attr sides-supported | grep -q 'two-sided-long-edge' || fail "sides-supported: $(attr sides-supported)"
attr media-supported | grep -q 'iso_a4_210x297mm' || fail "media-supported: $(attr media-supported)"
attr media-source-supported | grep -q 'tray-2' || fail "media-source-supported: $(attr media-source-supported)"
attr output-bin-supported | grep -q 'face-up' || fail "output-bin-supported: $(attr output-bin-supported)"
attr finishings-supported | grep -q 'staple' || fail "finishings-supported: $(attr finishings-supported)"
attr printer-resolution-supported | grep -q '1200dpi' || fail "printer-resolution-supported: $(attr printer-resolution-supported)"
attr document-format-supported | grep -q 'application/pdf' || fail "document-format-supported: $(attr document-format-supported)"

# ------------------------------------------------------------ through a cupsd
# The driverless queue needs CUPS's own back ends and filters.
mkdir -p "$W/serverbin"
ln -s /usr/lib/cups/backend "$W/serverbin/backend"
ln -s /usr/lib/cups/filter "$W/serverbin/filter"
private_cupsd debug
lpadmin -p c -v "$URI/q" -m everywhere -E >"$W/lpadmin.out" 2>&1 || fail "lpadmin: $(cat "$W/lpadmin.out")"
# The IPP Everywhere test printed one job.
NEXT=$(($(ls "$W/prt" | wc -l) + 1))
# wait_raw N: until the printer has its N-th job.
wait_raw() { wait_until 30 test -e "$W/prt/raw.$1"; }
# ps_inside FILE: the PostScript inside the stream, PJL stripped.
ps_inside() { perl -0777 -pe 's/\A.*?^(?=%!)//sm; s/\e%-12345X.*\z//s' "$1"; }
# CUPS's IPP back end passes on the standard attributes only: the vendor
# ones are checked with a direct IPP client below.
lp -d c -o sides=two-sided-long-edge -o output-bin=face-up "$W/doc.pdf" >/dev/null 2>"$W/err" || fail "lp: $(cat "$W/err")"
if wait_raw $NEXT; then
  sleep 0.5
  [ "$(grep -c '^%%BeginFeature: \*Duplex DuplexNoTumble' "$W/prt/raw.$NEXT")" = 1 ] || fail "lp: no Duplex code once"
  [ "$(grep -c '^%%BeginFeature: \*OutputBin FaceUp' "$W/prt/raw.$NEXT")" = 1 ] || fail "lp: no output bin code once"
  ps_inside "$W/prt/raw.$NEXT" >"$W/inside.ps"
  $GS -sDEVICE=txtwrite -sOutputFile="$W/inside.txt" "$W/inside.ps" >/dev/null 2>&1
  grep -q 'Hello PDF' "$W/inside.txt" || fail "lp: ghostscript did not render the page"
else
  fail "lp: the printer got nothing: $(tail -n 20 "$W/app.log")"
fi
NEXT=$((NEXT + 1))
wait_until 10 sh -c "lpstat -W completed -o c | grep -q ." || fail "lp: the job is not completed in CUPS"
[ ! -e "$W/prt/raw.$NEXT" ] || fail "lp: printed twice"

# jobs_of QUEUE USER: Get-Jobs of the printer, asked by USER.
jobs_of() {
  ipptest Get-Jobs "ATTR name requesting-user-name $2" 'ATTR keyword which-jobs all' \
    'ATTR keyword requested-attributes job-id,job-state,job-state-message,job-password'
  ipptool -tv "$URI/$1" "$W/Get-Jobs.test" 2>&1
}

# ------------------------------------------------------------ a secure job
# Its PIN reaches the printer, and so does a vendor attribute; another user
# reads the PIN back from no attribute.
ipptest Print-Job 'ATTR name requesting-user-name alice' 'ATTR mimeMediaType document-format application/pdf' \
  'GROUP job-attributes-tag' 'ATTR keyword job-type secure' 'ATTR octetString job-password 4711' \
  'ATTR keyword br-toner-save true' \
  'ATTR keyword job-password-encryption none' 'FILE $filename' 'STATUS successful-ok'
ipptool -t -f "$W/doc.pdf" "$URI/q" "$W/Print-Job.test" >"$W/secure.out" 2>&1 || fail "secure job: $(cat "$W/secure.out")"
jobs_of q bob | grep -q 4711 && fail "another user reads the PIN back"
if wait_raw $NEXT; then
  sleep 0.5
  grep -q '4711' "$W/prt/raw.$NEXT" || fail "secure job: no PIN in the stream: $(grep -a PJL "$W/prt/raw.$NEXT")"
  grep -q 'HOLD = STORE' "$W/prt/raw.$NEXT" || fail "secure job: not held: $(grep -a PJL "$W/prt/raw.$NEXT")"
  [ "$(grep -c '@PJL SET ECONOMODE = ON' "$W/prt/raw.$NEXT")" = 1 ] || fail "vendor attribute: no toner save code once"
  NEXT=$((NEXT + 1))
else
  fail "secure job: the printer got nothing: $(tail -n 20 "$W/app.log")"
fi
jobs_of q bob | grep -q 4711 && fail "another user reads the PIN back after printing"

# ------------------------------------------------------------ a conflict
# Choices the PPD rules out together: a request that asks for both is
# refused, naming them, and no job is made. Each case: the two choices as
# ipptool ATTR lines (finishings 4 is staple), and the two names the
# refusal gives.
CONFLICTS=(
  'ATTR keyword sides two-sided-long-edge|ATTR collection media-col { MEMBER keyword media-type transparency }|sides=two-sided-long-edge|media-type=transparency'
  'ATTR enum finishings 4|ATTR collection media-col { MEMBER keyword media-type transparency }|finishings=staple|media-type=transparency'
  'ATTR keyword br-staple top-left|ATTR keyword job-type fax|br-staple=top-left|job-type=fax'
)
jobs_of q alice | grep -c 'job-id' >"$W/jobs.before"
for case in "${CONFLICTS[@]}"; do
  IFS='|' read -r one two name1 name2 <<<"$case"
  for op in Print-Job Validate-Job Create-Job; do
    ipptest $op 'ATTR name requesting-user-name alice' 'ATTR mimeMediaType document-format application/pdf' \
      'GROUP job-attributes-tag' "$one" "$two" "$([ $op = Print-Job ] && echo 'FILE $filename')" \
      'STATUS client-error-conflicting-attributes'
    ipptool -tv -f "$W/doc.pdf" "$URI/q" "$W/$op.test" >"$W/conflict.out" 2>&1 ||
      fail "$op $name1 $name2 not refused: $(cat "$W/conflict.out")"
    msg=$(grep -a 'status-message' "$W/conflict.out")
    grep -qF "$name1" <<<"$msg" && grep -qF "$name2" <<<"$msg" || fail "$op: the refusal does not name $name1 and $name2: $msg"
  done
done
# The same choices one at a time are fine.
ipptest Validate-Job 'ATTR name requesting-user-name alice' 'ATTR mimeMediaType document-format application/pdf' \
  'GROUP job-attributes-tag' 'ATTR keyword sides two-sided-long-edge' 'STATUS successful-ok'
ipptool -t "$URI/q" "$W/Validate-Job.test" >"$W/conflict.out" 2>&1 || fail "two-sided alone refused: $(cat "$W/conflict.out")"
[ "$(jobs_of q alice | grep -c 'job-id')" = "$(cat "$W/jobs.before")" ] || fail "a refused request made a job"
sleep 0.5
[ ! -e "$W/prt/raw.$NEXT" ] || fail "the conflicting job printed"

# ------------------------------------------------------------ a printer that does not answer
ipptool -t -f "$W/doc.pdf" "$URI/dead" print-job.test >"$W/dead.out" 2>&1 || fail "job to dead: $(cat "$W/dead.out")"
wait_until 30 sh -c "ipptool -tv '$URI/dead' get-printer-attributes.test 2>&1 | grep -q 'printer-state-reasons.*offline'" ||
  fail "dead printer not shown offline: $(ipptool -tv "$URI/dead" get-printer-attributes.test | grep printer-state)"
ipptool -tv "$URI/dead" get-printer-attributes.test 2>&1 | grep -q 'printer-state-message.*not responding' ||
  fail "dead printer's state message: $(ipptool -tv "$URI/dead" get-printer-attributes.test | grep printer-state)"
jobs_of dead alice >"$W/jobs"
grep -q 'job-state (enum) = processing' "$W/jobs" || fail "the job to the dead printer: $(grep job-state "$W/jobs")"
grep -q "job-state-message.*not responding" "$W/jobs" || fail "no message naming the printer: $(grep job-state "$W/jobs")"
# The printer comes back on that port: the job prints, once.
printer_start raw "$W/prt2" "$DEAD" || exit 1
PIDS+=("$PRINTER_PID")
wait_until 30 test -e "$W/prt2/raw.1" || fail "the job did not print when the printer came back"
wait_until 15 sh -c "$(declare -f ipptest jobs_of); W='$W' URI='$URI'; jobs_of dead alice | grep -q 'job-state (enum) = completed'" ||
  fail "job not completed after printing: $(jobs_of dead alice | grep job-state)"
sleep 1
[ ! -e "$W/prt2/raw.2" ] || fail "the held job printed twice"
ipptool -tv "$URI/dead" get-printer-attributes.test 2>&1 | grep -q 'printer-state-message.*not responding' &&
  fail "the printer back still shows down"

exit $FAIL
