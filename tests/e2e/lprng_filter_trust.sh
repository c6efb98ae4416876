#!/usr/bin/env bash
# The LPRng filter kvlprng run as LPRng runs it (as daemon, in the queue's
# spool directory, the job's fields as options and variables) on jobs a
# second local user (made here, removed after) put together, against
# stand-in printers on loopback:
#   - a forged routed job naming the daemon's accounting file as its device:
#     refused with LPRng's remove status and a message naming the queue;
#     nothing written;
#   - -Z UserName=root: the header names the user of the control file;
#   - -Z Secure=<PIN> to a printer that stops reading: the PIN is in no
#     process's arguments; ending the filter (as lprm does) ends the program
#     (and the spool sender, were one sending), and the printer never gets a
#     finished job.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: lprng_filter_trust.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
if [ "$(id -u)" != 0 ]; then
  skip "needs root"
fi
user_scratch kvf

# ------------------------------------------------------------ printers
wait_file() { for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.05; done; return 1; }
mkdir -p "$W/prt"
perl "$HERE/lib/printer.pl" raw "$W/prt.port" "$W/prt" </dev/null >"$W/prt.log" 2>&1 &
PIDS+=($!)
wait_file "$W/prt.port" && sleep 0.1
# A printer that accepts and reads nothing for 6 seconds, then reads on and
# says how the connection ended ("eof BYTES" or "reset").
perl -MIO::Socket::INET -e '
  my $S = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 8) or die;
  open(my $f, ">", "$ARGV[0].tmp") or die; print $f $S->sockport, "\n"; close $f; rename("$ARGV[0].tmp", $ARGV[0]);
  $SIG{TERM} = sub { exit 0 };
  my $i = 0;
  while (my $c = $S->accept) {
    $i++;
    open(my $o, ">", "$ARGV[1].$i.open") or die; close $o;
    sleep 6;
    my ($got, $r) = (0, 0);
    while ($r = sysread($c, my $b, 65536)) { $got += $r; }
    open($o, ">", "$ARGV[1].$i") or die; print $o defined $r ? "eof $got\n" : "reset\n"; close $o;
  }' "$W/stall.port" "$W/stall" </dev/null >"$W/stall.log" 2>&1 &
PIDS+=($!)
wait_file "$W/stall.port" && sleep 0.1

# ------------------------------------------------------------ tools, queues
cp -r "$TOOLDIR" "$W/tool"
chmod -R a+rX "$W/tool"
printf 'LPRng\nSpoolUser=daemon\n' >"$W/tool/.kv_cfg"
PPD=$W/tool/ppd/ostrel7300.ppd
cat >"$W/73xrirovuers" <<LINES
q 127.0.0.1:$(cat "$W/prt.port"),q $PPD NIS NoGui
stall 127.0.0.1:$(cat "$W/stall.port"),stall $PPD NIS NoGui
LINES
mkdir -p "$W/spool" "$W/lpd"
chmod 755 "$W/spool" "$W/lpd"
for q in q stall; do
  install -d -o daemon -m 755 "$W/spool/$q"
  install -d -o daemon -m 700 "$W/lpd/$q"
done

# filter QUEUE JOBNUMBER DATAFILES ARGS...: kvlprng as LPRng runs it, in the
# background when BG is set (its pid in FPID).
filter() {
  local q=$1 n=$2 files=$3
  shift 3
  local cmd=(setpriv --reuid=daemon --regid=daemon --init-groups env -i PATH=/bin:/usr/bin PRINTER="$q" SPOOL_DIR="$W/lpd/$q" DATAFILES="$files"
    OstrelSpoolRoot="$W/spool" "$W/tool/kvlprng" -P"$q" -n"$U" -hlocalhost -Jjob -j"$n" "$@")
  if [ -n "${BG:-}" ]; then
    (cd "$W/lpd/$q" && exec "${cmd[@]}") </dev/null >"$W/out" 2>&1 &
    FPID=$!
  else
    (cd "$W/lpd/$q" && exec "${cmd[@]}") </dev/null >"$W/out" 2>&1
  fi
}
# spool QUEUE NAME: a data file of the user's making in LPRng's spool
# directory (LPRng copies what lpr sends).
spool() { install -o daemon -m 600 "$W/u/$2" "$W/lpd/$1/$2"; }

mkdir "$W/u"
chown "$U" "$W/u"
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Hello) show showpage\n' >"$W/u/doc.ps"

# ------------------------------------------------------------ forged routing
printf 'accounting\n' >"$W/acct"
chown daemon "$W/acct"
chmod 600 "$W/acct"
runuser -u "$U" -- sh -c 'printf ",kv_route_bsf," >"$1/dfA001h"
  printf ".bsf %s 3 %s %% job CFFirst t\n.file 25\nappended by another user\n" "$2" "$3" >"$1/dfB001h"' \
  sh "$W/u" "$W/acct" "$U"
spool q dfA001h
spool q dfB001h
filter q 001 "dfA001h dfB001h"
RC=$?
[ "$RC" = 3 ] || fail "forged job: exit $RC, want LPRng's remove status 3: $(cat "$W/out")"
grep -q "^ERROR: queue q refused a routed job: it names another printer than 127.0.0.1:" "$W/out" ||
  fail "forged job: message $(cat "$W/out")"
[ "$(cat "$W/acct")" = accounting ] || fail "forged job wrote into the accounting file: $(cat "$W/acct")"
sleep 0.3
[ -z "$(ls "$W/prt")" ] || fail "forged job sent"

# ------------------------------------------------------------ owner
cp "$W/u/doc.ps" "$W/u/dfA002h"
spool q dfA002h
filter q 002 dfA002h -ZUserName=root
RC=$?
[ "$RC" = 0 ] || fail "owner job: exit $RC: $(cat "$W/out")"
if wait_file "$W/prt/raw.1"; then
  Owner=$(sed -n 's/^%%BRNJOBOWNER=//p' "$W/prt/raw.1" | tr -d '\r')
  [ "$Owner" = "$U" ] || fail "owner '$Owner', want $U"
else
  fail "owner job: nothing printed: $(cat "$W/out")"
fi

# ------------------------------------------------------------ PIN, removal
{ printf '%%!PS\n'; yes '% padding' | head -c 40000000; printf 'showpage\n'; } >"$W/u/dfA003h"
spool stall dfA003h
BG=1 filter stall 003 dfA003h -ZSecure=2468,Duplex=None
wait_file "$W/stall.1.open" || fail "stalled printer: no connection: $(cat "$W/out")"
sleep 1
ps -eo args >"$W/ps"
grep -qE "$W/tool/(bsf|kprkvxxtty) " "$W/ps" || fail "nothing sending: $(grep "$W" "$W/ps")"
! grep -q 2468 "$W/ps" || fail "the PIN shows in ps: $(grep 2468 "$W/ps")"
kill -TERM "$FPID"
wait "$FPID" 2>/dev/null
sleep 1
ps -eo args >"$W/ps"
! grep -E "$W/tool/(bsf|kvlprng|kprkvxxtty)" "$W/ps" >/dev/null || fail "left running: $(grep "$W/tool" "$W/ps")"
if wait_file "$W/stall.1"; then
  [ "$(cat "$W/stall.1")" = reset ] || fail "removed job: the printer got a finished job ($(cat "$W/stall.1"))"
else
  fail "stalled printer: connection never ended"
fi

exit $FAIL
