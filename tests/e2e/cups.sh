#!/usr/bin/env bash
# A private cupsd on loopback with the program's CUPS back end and copying
# filter (installed by kvqadmin into a private server-bin directory), a
# queue registered by kvqadmin with a pass-through copy of the printer's
# PPD, and a raw TCP listener as the printer's AppSocket port. Checks what
# the printer received: a command-line job routed through CUPS arrives once
# and unchanged; lpoptions lists the PPD's features; an lp job with options
# arrives once with the chosen feature; a printer that does not listen
# is named with the reason by lpstat -p and leaves the job with CUPS; nothing is left in the spool directories.
# Uninstalling: -delete takes the CUPS queue of a queue along (not one
# that is not ours); the back end and filter go with -cupsbackend -remove
# once no CUPS queue uses them.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: cups.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
. "$HERE/lib/printer.sh"
. "$HERE/lib/cupsd.sh"
cups_scratch
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"

# ------------------------------------------------------------ the printer
printer_start raw "$W/prt" || exit 1
PIDS+=("$PRINTER_PID")
PORT=$PRINTER_PORT
# A port nobody listens on: one the system gave and took back.
DEAD=$(free_port)

# ------------------------------------------------------------ the tool directory
cp -r "$TOOLDIR" "$W/tool"
chmod -R a+rX "$W/tool"
echo CUPS >"$W/tool/.kv_cfg"
cat >"$W/73xrirovuers" <<LINES
q 127.0.0.1:$PORT,q $W/tool/ppd/ostrel7300.ppd NIS NoGui
dead 127.0.0.1:$DEAD,dead $W/tool/ppd/ostrel7300.ppd NIS NoGui
LINES
export OstrelSpoolRoot=$W/spool
mkdir -p "$W/spool"
chmod 755 "$W/spool"
for q in q dead; do mkdir -p "$W/spool/$q"; chmod 1777 "$W/spool/$q"; done
unset OstrelOption_list OstrelCFG DISPLAY PRINTER

# ------------------------------------------------------------ cupsd
private_cupsd debug

# ------------------------------------------------------------ kvqadmin
"$W/tool/kvqadmin" -cupsbackend "$SB" >"$W/out" 2>&1 || fail "kvqadmin -cupsbackend: $(cat "$W/out")"
[ "$(stat -c %a:%U "$SB/backend/kvxx")" = 755:root ] || fail "back end mode $(stat -c %a:%U "$SB/backend/kvxx")"
for q in q dead; do
  "$W/tool/kvqadmin" -cupsadd "$q" >"$W/out" 2>&1 || fail "kvqadmin -cupsadd $q: $(cat "$W/out")"
done
lpadmin -p dead -o printer-error-policy=abort-job
lpstat -v q 2>&1 | grep -q 'kvxx:/q' || fail "queue q not in CUPS: $(lpstat -v 2>&1)"
# The PPD's features are listed, with the default marked.
lpoptions -p q -l >"$W/opts" 2>&1
grep -q '^Duplex/.*: .*DuplexNoTumble' "$W/opts" || fail "lpoptions lists no Duplex: $(head -n 5 "$W/opts")"

# wait_done QUEUE: until CUPS has no job of the queue left.
wait_done() { for _ in $(seq 200); do [ -z "$(lpstat -o "$1" 2>/dev/null)" ] && return 0; sleep 0.05; done; return 1; }
# wait_raw N: until the printer has its N-th connection.
wait_raw() { for _ in $(seq 200); do [ -e "$W/prt/raw.$1" ] && return 0; sleep 0.05; done; return 1; }
# ps_inside FILE: the PostScript inside the stream, PJL stripped.
ps_inside() { perl -0777 -pe 's/\A.*?^(?=%!)//sm; s/\e%-12345X.*\z//s' "$1"; }

printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Hello) show showpage\n%%%%EOF\n' >"$W/doc.ps"
chmod 644 "$W/doc.ps"

# ------------------------------------------------------------ routed job
# What the hand-off queues from the command line: the routing file and the
# composed job file. The back end hands the job to the spool sender once.
N=$(wc -c <"$W/doc.ps")
printf ',kv_route_bsf,' >"$W/KvFlags"
{ printf '.bsf 127.0.0.1:%s 2 alice %% job CFFirst t\n.file %s\n' "$PORT" "$N"; cat "$W/doc.ps"; } >"$W/job"
chmod 644 "$W/KvFlags" "$W/job"
lp -d q "$W/KvFlags" "$W/job" >/dev/null 2>"$W/err" || fail "lp routed: $(cat "$W/err")"
wait_done q || fail "routed job still queued: $(lpstat -o q)"
# The back end has ended, so the printer has stored all it was sent.
cmp -s "$W/doc.ps" "$W/prt/raw.1" || fail "routed job: printer got $(wc -c <"$W/prt/raw.1" 2>/dev/null) bytes, want $N"
[ ! -e "$W/prt/raw.2" ] || fail "routed job printed twice"
NEXT=2

# ------------------------------------------------------------ full jobs
# The command line: through CUPS, once, unchanged.
"$W/tool/kprkvxxtty" -t -dq "$W/doc.ps" </dev/null >"$W/out" 2>&1 || fail "kprkvxxtty -dq: exit $? $(cat "$W/out")"
wait_done q || fail "command-line job still queued"
if wait_raw $NEXT; then
  ps_inside "$W/prt/raw.$NEXT" >"$W/inside.ps"
  Pages=$($GS -sDEVICE=nullpage "$W/inside.ps" -c 'currentpagedevice /PageCount get ==' 2>&1)
  [ "$Pages" = 1 ] || fail "command line: gs: $Pages"
  [ "$(grep -c '(Hello) show' "$W/prt/raw.$NEXT")" = 1 ] || fail "command line: the document is not in the stream once"
  grep -q '^%%BeginFeature: \*Duplex None' "$W/prt/raw.$NEXT" || fail "command line: no default duplex code"
  NEXT=$((NEXT + 1))
else
  fail "command line: printer got nothing: $(cat "$W/out")"
fi
[ ! -e "$W/prt/raw.$NEXT" ] || fail "command-line job printed twice"

# lp with a chosen feature: it becomes feature code.
lp -d q -o Duplex=DuplexNoTumble "$W/doc.ps" >/dev/null 2>"$W/err" || fail "lp -o: $(cat "$W/err")"
wait_done q || fail "lp job still queued"
if wait_raw $NEXT; then
  grep -q '^%%BeginFeature: \*Duplex DuplexNoTumble' "$W/prt/raw.$NEXT" || fail "lp -o Duplex: no duplex code"
  [ "$(grep -c '(Hello) show' "$W/prt/raw.$NEXT")" = 1 ] || fail "lp: the document is not in the stream once"
  ps_inside "$W/prt/raw.$NEXT" >"$W/inside.ps"
  Pages=$($GS -sDEVICE=nullpage "$W/inside.ps" -c 'currentpagedevice /PageCount get ==' 2>&1)
  [ "$Pages" = 1 ] || fail "lp: gs: $Pages"
  NEXT=$((NEXT + 1))
else
  fail "lp -o: printer got nothing: $(tail -n 20 "$W/log/error_log")"
fi
[ ! -e "$W/prt/raw.$NEXT" ] || fail "lp job printed twice"

# A title with a quote, ; and $(...) reaches no shell.
lp -d q -t 'x;$(touch '"$W"'/pwned) "q"' "$W/doc.ps" >/dev/null 2>&1
wait_done q
[ ! -e "$W/pwned" ] || fail "a title ran a command"

# A printer that does not listen: the job is not reported as printed; the
# printer's state names it and the reason, and the job waits to be retried.
lp -d dead "$W/doc.ps" >/dev/null 2>&1
for _ in $(seq 300); do
  lpstat -p dead 2>/dev/null | grep -q "printer 127.0.0.1:$DEAD not responding: .*Connection refused" && break
  sleep 0.05
done
lpstat -p dead 2>/dev/null | grep -q "printer 127.0.0.1:$DEAD not responding: .*Connection refused" ||
  fail "dead printer: no message naming the printer: $(lpstat -p dead 2>&1)"
lpstat -W completed -o dead 2>/dev/null | grep -q . && fail "dead printer: the job counted as done"
cancel -a dead >/dev/null 2>&1

# ------------------------------------------------------------ leftovers
Left=$(find "$W/spool/q" "$W/spool/dead" -type f ! -name .qs)
[ -z "$Left" ] || fail "files left in the spool directories: $Left"
"$W/tool/kvqadmin" -cupsdel q >/dev/null 2>&1 || fail "kvqadmin -cupsdel"
lpstat -v q >/dev/null 2>&1 && fail "queue q still in CUPS"

# ------------------------------------------------------------ uninstall
# -delete of a queue database queue takes its CUPS queue along; a CUPS
# queue of that name that is not ours stays and is named.
for q in dbq other; do
  "$W/tool/kvqadmin" -add $q -printer "127.0.0.1:$PORT" -lprq lp -ppd ostrel7300.ppd -conn 0 >"$W/out" 2>&1 ||
    fail "kvqadmin -add $q: $(cat "$W/out")"
done
"$W/tool/kvqadmin" -cupsadd dbq >"$W/out" 2>&1 || fail "kvqadmin -cupsadd dbq: $(cat "$W/out")"
printf '#!/bin/sh\nexit 0\n' >"$SB/backend/stub"
chmod 755 "$SB/backend/stub"
lpadmin -p other -v "stub:/other" -E 2>"$W/out" || fail "lpadmin other: $(cat "$W/out")"
# The back end and filter stay while CUPS queues use them.
"$W/tool/kvqadmin" -cupsbackend -remove "$SB" >"$W/out" 2>&1 && fail "-cupsbackend -remove took a back end in use"
grep -qx "kvqadmin: CUPS queues still use the back end kvxx: .*dbq.*; remove them first (kvqadmin -cupsdel <queue>); nothing was removed" "$W/out" ||
  fail "-cupsbackend -remove in use: $(cat "$W/out")"
[ -e "$SB/backend/kvxx" ] && [ -e "$SB/filter/kvxxpass" ] || fail "-cupsbackend -remove refused, yet removed something"
"$W/tool/kvqadmin" -delete dbq >"$W/out" 2>&1 || fail "kvqadmin -delete dbq: $(cat "$W/out")"
grep -qx "removed the CUPS queue dbq" "$W/out" || fail "-delete dbq: $(cat "$W/out")"
lpstat -v dbq >/dev/null 2>&1 && fail "-delete left the CUPS queue dbq"
"$W/tool/kvqadmin" -delete other >"$W/out" 2>&1 || fail "kvqadmin -delete other: $(cat "$W/out")"
grep -qx "kvqadmin: the CUPS queue other (device stub:/other) is not one of ours; it stays" "$W/out" ||
  fail "-delete other: $(cat "$W/out")"
lpstat -v other >/dev/null 2>&1 || fail "-delete removed a CUPS queue not its own"
# Once no queue uses them, they go; a file of that name that kvqadmin did
# not write stays.
"$W/tool/kvqadmin" -cupsdel dead >/dev/null 2>&1 || fail "kvqadmin -cupsdel dead"
rm -f "$SB/filter/kvxxpass"
printf '#!/bin/sh\nexit 0\n' >"$SB/filter/kvxxpass"
"$W/tool/kvqadmin" -cupsbackend -remove "$SB" >"$W/out" 2>"$W/err" || fail "-cupsbackend -remove: $(cat "$W/err")"
[ "$(cat "$W/out")" = "$SB/backend/kvxx" ] || fail "-cupsbackend -remove printed: $(cat "$W/out")"
[ "$(cat "$W/err")" = "kvqadmin: $SB/filter/kvxxpass was not written by kvqadmin; left alone" ] ||
  fail "-cupsbackend -remove said: $(cat "$W/err")"
[ ! -e "$SB/backend/kvxx" ] && [ -e "$SB/filter/kvxxpass" ] || fail "-cupsbackend -remove: $(ls "$SB/backend" "$SB/filter")"

exit $FAIL
