#!/usr/bin/env bash
# A print server for many machines, on loopback: a private cupsd as the
# server with a queue kvqadmin shares (-cupsadd -shared), and a second
# private cupsd as a client machine whose queue prints to the server's over
# IPP. A feature chosen on the client (lp -o) arrives at the printer as
# feature code of the job the server's back end made. The server's tool
# directory keeps its spool root in .kv_cfg, so the back end needs nothing
# in its environment: it is a link to kvcups that CUPS starts directly, as
# the filter is one to kvxxpass, and -cupsbackend -remove takes the links
# away once no queue uses them.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: cups_server.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
. "$HERE/lib/printer.sh"
. "$HERE/lib/cupsd.sh"
cups_scratch
# Each cupsd lives below its own W; TOP is the scratch directory.
TOP=$W
trap 'W=$TOP; cups_scratch_cleanup' EXIT

printer_start raw "$TOP/prt" || exit 1
PIDS+=("$PRINTER_PID")

# The server: its tool directory with queue q to the stand-in printer.
cp -r "$TOOLDIR" "$TOP/tool"
chmod -R a+rX "$TOP/tool"
printf 'CUPS SpoolRoot=%s\n' "$TOP/spool" >"$TOP/tool/.kv_cfg"
unset OstrelSpoolRoot OstrelOption_list OstrelCFG DISPLAY PRINTER LPDEST
mkdir -p "$TOP/spool"
W=$TOP/server
mkdir -p "$W"
private_cupsd info
SERVER=$CUPS_SERVER
"$TOP/tool/kvqadmin" -add q -printer "127.0.0.1:$PRINTER_PORT" -lprq lp -ppd ostrel7300.ppd -conn 0 >"$TOP/out" 2>&1 ||
  fail "kvqadmin -add q: $(cat "$TOP/out")"
"$TOP/tool/kvqadmin" -cupsbackend "$SB" >"$TOP/out" 2>&1 || fail "kvqadmin -cupsbackend: $(cat "$TOP/out")"
[ "$(readlink "$SB/backend/kvxx")" = "$TOP/tool/kvcups" ] || fail "the back end is no link to kvcups: $(ls -l "$SB/backend")"
[ "$(readlink "$SB/filter/kvxxpass")" = "$TOP/tool/kvxxpass" ] || fail "the filter is no link to kvxxpass: $(ls -l "$SB/filter")"
SERVER_SB=$SB
"$TOP/tool/kvqadmin" -cupsadd q -shared >"$TOP/out" 2>&1 || fail "kvqadmin -cupsadd -shared: $(cat "$TOP/out")"
lpstat -l -p q 2>&1 | grep -q 'Sharing: shared\|printer-is-shared=true' ||
  lpoptions -p q 2>&1 | grep -q 'printer-is-shared=true' || fail "q is not shared: $(lpoptions -p q 2>&1)"

# The client: a queue of its own that sends to the server's queue.
W=$TOP/client
mkdir -p "$W"
private_cupsd info
# The client sends with CUPS's own IPP back end.
mkdir -p "$SB/backend"
ln -s /usr/lib/cups/backend/ipp "$SB/backend/ipp"
SPORT=${SERVER##*:}
lpadmin -p cq -v "ipp://127.0.0.1:$SPORT/printers/q" -E 2>"$TOP/err" || fail "client lpadmin: $(cat "$TOP/err")"
lpadmin -p cq -o printer-error-policy=abort-job 2>/dev/null
# A queue without a PPD asks for monochrome unless told otherwise.
lpadmin -p cq -o print-color-mode-default=color 2>"$TOP/err" || fail "client colour default: $(cat "$TOP/err")"
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n%%%%Page: 1 1\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (From the client) show showpage\n%%%%EOF\n' >"$TOP/doc.ps"
chmod 644 "$TOP/doc.ps"
lp -d cq -o Duplex=DuplexNoTumble -o BRStaple=TopLeft "$TOP/doc.ps" >/dev/null 2>"$TOP/err" || fail "client lp: $(cat "$TOP/err")"
if wait_until 30 test -s "$TOP/prt/raw.1"; then
  for f in 'Duplex DuplexNoTumble' 'BRStaple TopLeft' 'ColorModel CMYK'; do
    grep -aq "^%%BeginFeature: \*$f" "$TOP/prt/raw.1" || fail "the client's $f is not in the job's feature code"
  done
  [ "$(grep -ac '(From the client) show' "$TOP/prt/raw.1")" = 1 ] || fail "the document is not in the job once"
else
  fail "the printer got nothing: client $(tail -n 5 "$TOP/client/log/error_log"); server $(tail -n 5 "$TOP/server/log/error_log")"
fi
# The server's back end found the printer directory by .kv_cfg alone.
[ -d "$TOP/spool/127.0.0.1:$PRINTER_PORT" ] || fail "no printer directory below the configured spool root"

# Uninstalling the server's queue and back end.
export CUPS_SERVER=$SERVER
"$TOP/tool/kvqadmin" -cupsdel q >"$TOP/out" 2>&1 || fail "kvqadmin -cupsdel q: $(cat "$TOP/out")"
"$TOP/tool/kvqadmin" -cupsbackend -remove "$SERVER_SB" >"$TOP/out" 2>&1 || fail "-cupsbackend -remove: $(cat "$TOP/out")"
for l in backend/kvxx filter/kvxxpass; do
  [ ! -e "$SERVER_SB/$l" ] && [ ! -L "$SERVER_SB/$l" ] || fail "-cupsbackend -remove left the link $l"
done
[ -x "$TOP/tool/kvcups" ] && [ -x "$TOP/tool/kvxxpass" ] || fail "-cupsbackend -remove took the programs the links named"
exit $FAIL
