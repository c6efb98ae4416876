#!/usr/bin/env bash
# Attacks on the CUPS queues by a second local user (made here, removed
# after), against a private cupsd and stand-in printers on loopback:
#   - a forged routed job (a routing file and a job file of the user's own
#     making) naming a device file, another printer or another queue:
#     refused with a message naming the queue; nothing written or sent;
#   - lp -o UserName=<victim>: the header names the user CUPS names;
#   - a printer that resets the connection after 1000 bytes: the job is not
#     done; CUPS keeps it, and once the printer is well it arrives whole,
#     once;
#   - a command-line job on a queue whose printer is reached by LPD: the
#     printer's LPD queue receives it;
#   - a cancelled job whose printer stopped reading: the back end, the
#     program and the spool sender end, the printer never gets a finished
#     job, the back end's copy of the job is gone;
#   - lp -o Secure=<PIN>: the PIN is in no process's arguments, and another
#     user cannot read it through IPP, while the job runs or after it.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: cups_trust.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
. "$HERE/lib/cupsd.sh"
if [ "$(id -u)" != 0 ] || ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null; then
  skip "needs root and the cups packages (scripts/deps installs them)"
fi
user_scratch kvt
as_user() { runuser -u "$U" -- env CUPS_SERVER="$CUPS_SERVER" "$@"; }

# ------------------------------------------------------------ printers
free_port() {
  perl -MIO::Socket::INET -e 'my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1) or die; print $s->sockport'
}
wait_port() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.05; done; echo "FAIL: $1 did not start"; exit 1; }
# printer MODE NAME: printer.pl's raw or lpd stand-in; its port in $W/NAME.port.
printer() {
  mkdir -p "$W/$2"
  perl "$HERE/lib/printer.pl" "$1" "$W/$2.port" "$W/$2" ${3:+"$3"} </dev/null >"$W/$2.log" 2>&1 &
  PIDS+=($!)
  wait_port "$W/$2.port"
}
# A printer that reads N bytes of each connection and then resets it
# (SO_LINGER 0), or that accepts and reads nothing for HOLD seconds, then
# reads on and says how the connection ended ("eof BYTES" or "reset").
cat >"$W/bad.pl" <<'PL'
use strict; use warnings; use IO::Socket::INET; use Socket;
my ($Mode, $PortFile, $Out, $N) = @ARGV;
my $S = IO::Socket::INET->new(LocalAddr => '127.0.0.1', LocalPort => 0, Listen => 8, ReuseAddr => 1) or die;
open(my $f, '>', "$PortFile.tmp") or die; print $f $S->sockport, "\n"; close $f; rename("$PortFile.tmp", $PortFile);
$SIG{TERM} = sub { exit 0 };
my $i = 0;
while (my $c = $S->accept) {
  $i++;
  if ($Mode eq 'reset') {
    my $got = 0;
    while ($got < $N) { my $r = sysread($c, my $b, $N - $got) or last; $got += $r; }
    setsockopt($c, SOL_SOCKET, SO_LINGER, pack('ii', 1, 0));
    close $c;
    open(my $o, '>', "$Out.$i") or die; print $o "$got\n"; close $o;
    next;
  }
  open(my $o, '>', "$Out.$i.open") or die; close $o;
  sleep $N;
  my ($got, $r) = (0, 0);
  while ($r = sysread($c, my $b, 65536)) { $got += $r; }
  open($o, '>', "$Out.$i") or die; print $o defined $r ? "eof $got\n" : "reset\n"; close $o;
}
PL
bad_printer() {
  perl "$W/bad.pl" "$1" "$W/$2.port" "$W/$2" "$3" </dev/null >"$W/$2.log" 2>&1 &
  PIDS+=($!)
  wait_port "$W/$2.port"
}
printer raw prt
printer raw other
printer lpd lpd
bad_printer reset rst 1000
bad_printer stall stall 6
PRT=$(cat "$W/prt.port")

# ------------------------------------------------------------ tool directory
cp -r "$TOOLDIR" "$W/tool"
chmod -R a+rX "$W/tool"
echo CUPS >"$W/tool/.kv_cfg"
PPD=$W/tool/ppd/ostrel7300.ppd
cat >"$W/73xrirovuers" <<LINES
q 127.0.0.1:$PRT,q $PPD NIS NoGui
r 127.0.0.1:$(cat "$W/other.port"),r $PPD NIS NoGui
rst 127.0.0.1:$(cat "$W/rst.port"),rst $PPD NIS NoGui
stall 127.0.0.1:$(cat "$W/stall.port"),stall $PPD NIS NoGui
lq 127.0.0.1:$(cat "$W/lpd.port"),lq $PPD SERVER NoGui
LINES
export OstrelSpoolRoot=$W/spool
mkdir -p "$W/spool"
chmod 755 "$W/spool"
QUEUES="q r rst stall lq"
for q in $QUEUES; do mkdir -p "$W/spool/$q"; chmod 1777 "$W/spool/$q"; done
unset OstrelOption_list OstrelCFG DISPLAY PRINTER

# ------------------------------------------------------------ cupsd
private_cupsd info
"$W/tool/kvqadmin" -cupsbackend "$SB" >"$W/out" 2>&1 || fail "kvqadmin -cupsbackend: $(cat "$W/out")"
for q in $QUEUES; do
  CUPS_SERVERROOT=$W/etc "$W/tool/kvqadmin" -cupsadd "$q" >"$W/out" 2>&1 || fail "kvqadmin -cupsadd $q: $(cat "$W/out")"
  ! grep -q WARNING "$W/out" || fail "kvqadmin -cupsadd $q: $(cat "$W/out")"
  lpadmin -p "$q" -o printer-error-policy=abort-job
done
lpadmin -p r -u "deny:$U"
lpadmin -p rst -o printer-error-policy=stop-printer

# wait_done QUEUE: until CUPS has no job of the queue left.
wait_done() { for _ in $(seq 200); do [ -z "$(lpstat -o "$1" 2>/dev/null)" ] && return 0; sleep 0.05; done; return 1; }
# wait_file PATH
wait_file() { for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.05; done; return 1; }
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Hello) show showpage\n' >"$W/doc.ps"
chmod 644 "$W/doc.ps"
N=$(wc -c <"$W/doc.ps")

# ------------------------------------------------------------ forged routing
# A file only root and lp may write, a job file of the user's making that
# names it as the printer's device, another printer, or another queue.
printf 'kept\n' >"$W/victim"
chown root:lp "$W/victim"
chmod 660 "$W/victim"
mkdir "$W/u"
chown "$U" "$W/u"
printf ',kv_route_bsf,' >"$W/u/KvFlags"
printf ',kv_route_r,' >"$W/u/KvFlagsR"
printf '.bsf %s 3 root %% job CFFirst t\n.file 25\nappended by another user\n' "$W/victim" >"$W/u/j1"
{ printf '.bsf 127.0.0.1:%s 2 %s %% job CFFirst t\n.file %s\n' "$(cat "$W/other.port")" "$U" "$N"; cat "$W/doc.ps"; } >"$W/u/j2"
chmod -R a+r "$W/u"
as_user lp -d q "$W/u/KvFlags" "$W/u/j1" >/dev/null 2>"$W/err" || fail "lp forged 1: $(cat "$W/err")"
as_user lp -d q "$W/u/KvFlags" "$W/u/j2" >/dev/null 2>"$W/err" || fail "lp forged 2: $(cat "$W/err")"
as_user lp -d q "$W/u/KvFlagsR" "$W/doc.ps" >/dev/null 2>"$W/err" || fail "lp forged 3: $(cat "$W/err")"
wait_done q || fail "forged jobs still queued: $(lpstat -o q)"
sleep 0.5
[ "$(cat "$W/victim")" = kept ] || fail "forged job wrote into a file: $(cat "$W/victim")"
[ -z "$(ls "$W/other")" ] && [ -z "$(ls "$W/prt")" ] || fail "forged job sent: $(ls "$W/other" "$W/prt")"
[ "$(grep -c 'queue q refused a routed job' "$W/log/error_log")" = 3 ] ||
  fail "forged jobs: no message naming the queue: $(grep -i error "$W/log/error_log" | tail -n 5)"

# ------------------------------------------------------------ owner
as_user lp -d q -o UserName=root "$W/doc.ps" >/dev/null 2>"$W/err" || fail "lp UserName: $(cat "$W/err")"
wait_done q
if wait_file "$W/prt/raw.1"; then
  Owner=$(sed -n 's/^%%BRNJOBOWNER=//p' "$W/prt/raw.1" | tr -d '\r')
  [ "$Owner" = "$U" ] || fail "owner '$Owner', want $U"
else
  fail "lp UserName: nothing printed: $(grep -i error "$W/log/error_log" | tail -n 3)"
fi

# ------------------------------------------------------------ reset printer
as_user lp -d rst "$W/doc.ps" >/dev/null 2>"$W/err" || fail "lp rst: $(cat "$W/err")"
for _ in $(seq 200); do lpstat -p rst 2>/dev/null | grep -q disabled && break; sleep 0.05; done
lpstat -p rst | grep -q disabled || fail "reset printer: the job counted as printed: $(lpstat -p rst)"
[ -n "$(lpstat -o rst)" ] || fail "reset printer: the job is not kept"
grep -q "printer 127.0.0.1:$(cat "$W/rst.port") did not take job " "$W/log/error_log" || fail "reset printer: no message"
# The printer recovers (a good one on the same port): the whole job, once.
kill "${PIDS[3]}"; wait "${PIDS[3]}" 2>/dev/null
printer raw rstok "$(cat "$W/rst.port")"
cupsenable rst
wait_done rst || fail "released job still queued"
if wait_file "$W/rstok/raw.1"; then
  [ "$(grep -c '(Hello) show' "$W/rstok/raw.1")" = 1 ] || fail "retried job not whole"
else
  fail "retried job not printed"
fi
sleep 0.3
[ ! -e "$W/rstok/raw.2" ] || fail "retried job printed twice"

# ------------------------------------------------------------ LPD printer
as_user "$W/tool/kprkvxxtty" -t -dlq "$W/doc.ps" </dev/null >"$W/out" 2>&1 || fail "kprkvxxtty -dlq: $(cat "$W/out")"
wait_done lq || fail "LPD job still queued: $(lpstat -o lq)"
if wait_file "$W/lpd/lpd.1.df"; then
  [ "$(grep -c '(Hello) show' "$W/lpd/lpd.1.df")" = 1 ] || fail "LPD job: document not once"
  grep -qx "P$U" "$W/lpd/lpd.1.cf" || fail "LPD job: owner $(grep '^P' "$W/lpd/lpd.1.cf")"
else
  fail "LPD job never reached the printer: $(grep -i error "$W/log/error_log" | tail -n 3)"
fi

# ------------------------------------------------------------ cancel, PIN
# A job larger than loopback's buffers to a printer that does not read: the
# program (or the spool sender) is sending when the job is cancelled.
{ printf '%%!PS\n'; yes '% padding' | head -c 40000000; printf 'showpage\n'; } >"$W/big.ps"
chmod 644 "$W/big.ps"
as_user lp -d stall -o Secure=4711 "$W/big.ps" >"$W/id" 2>"$W/err" || fail "lp stall: $(cat "$W/err")"
Job=$(awk '{print $4}' "$W/id")
wait_file "$W/stall.1.open" || fail "stalled printer: no connection"
sleep 1
ps -eo args >"$W/ps"
grep -qE "$W/tool/(bsf|kprkvxxtty) " "$W/ps" || fail "nothing sending: $(grep "$W" "$W/ps")"
! grep -q 4711 "$W/ps" || fail "the PIN shows in ps: $(grep 4711 "$W/ps")"
# pin_seen WHO: the job's attributes as WHO reads them through IPP hold it.
cat >"$W/gja.test" <<'IPP'
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job_id
  ATTR name requesting-user-name $who
  ATTR keyword requested-attributes all
  STATUS successful-ok
}
IPP
pin_seen() {
  ipptool -tv -d job_id="${Job##*-}" -d who="$1" "ipp://$CUPS_SERVER/printers/stall" "$W/gja.test" >"$W/ipp" 2>&1
  grep -q 'job-state' "$W/ipp" || { fail "ipptool: $(tail -n 5 "$W/ipp")"; return 1; }
  grep -q 4711 "$W/ipp"
}
! pin_seen nobody || fail "another user reads the PIN of a running job"
pin_seen "$U" || fail "the owner does not see the job's options (check not working)"
cancel "$Job"
sleep 1
ps -eo args >"$W/ps"
! grep -E "$W/tool/(bsf|kvcups|kprkvxxtty)" "$W/ps" >/dev/null || fail "left running after cancel: $(grep "$W/tool" "$W/ps")"
[ -z "$(find "$W/spool/cups/tmp" -name 'kvcups.*')" ] || fail "back end's copy left: $(find "$W/spool/cups/tmp" -name 'kvcups.*')"
if wait_file "$W/stall.1"; then
  [ "$(cat "$W/stall.1")" = reset ] || fail "cancelled job: the printer got a finished job ($(cat "$W/stall.1"))"
else
  fail "stalled printer: connection never ended"
fi
[ ! -e "$W/stall.2.open" ] || fail "cancelled job sent again"
! pin_seen nobody || fail "another user reads the PIN of a finished job"

# ------------------------------------------------------------ leftovers
Left=$(find "$W/spool" -path "$W/spool/cups" -prune -o -type f ! -name .qs -print)
[ -z "$Left" ] || fail "files left in the spool directories: $Left"

exit $FAIL
