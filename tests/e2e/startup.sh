#!/bin/bash
# Start-up of the installed program: version, undefined and refused options,
# the usage text, the job number file and concurrent jobs on one printer.
# $1 is the installed tool directory; the program runs from a copy of it with
# a .kv_cfg of the test's own and a spool root below a scratch directory;
# its sample queue prints on a stand-in printer on loopback.
set -u
TOOLDIR=${1:?usage: startup.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
. "$HERE/lib/printer.sh"
W=$(mktemp -d)
PRINTER_PID=
trap '[ -n "$PRINTER_PID" ] && kill "$PRINTER_PID" && wait "$PRINTER_PID"; rm -rf "$W"' EXIT
cp -r "$TOOLDIR" "$W/tool"
PROG=$W/tool/kprkvxxtty
export OstrelSpoolRoot=$W/spool
mkdir -p "$OstrelSpoolRoot"
unset OstrelOption_list OstrelCFG DISPLAY
sample_printer "$W/tool" "$W/prt" || exit 1
cd "$W"
echo '%!PS' > doc.ps

FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }

# run ARGS...: runs the program; sets RC, OUT (stdout) and ERR (stderr).
run() {
  "$PROG" "$@" >"$W/out" 2>"$W/err"
  RC=$?
  OUT=$(cat "$W/out")
  ERR=$(cat "$W/err")
}

# The installed sample queues (queue database, CUPS): an unknown queue shows
# the queue list; the default queue (which CUPS does not know here, so the
# spool sender serves it) and an interface call each take the next job
# number of the printer's spool directory and reach the printer once.
run -dnothere doc.ps
[ "$RC" = 1 ] || fail "unknown queue: exit $RC"
grep -q '^Available Brenn print queues:.* ostrel' "$W/err" || fail "queue list: $ERR"
grep -qx 'Default Brenn print queue: ostrel' "$W/err" || fail "default queue: $ERR"
run doc.ps
[ "$RC" = 0 ] || fail "default queue job: exit $RC: $ERR"
[ "$(cat "$SAMPLE_SPOOL/.qs")" = 1 ] || fail "default queue job: no job number: $ERR"
[ -e "$W/prt/raw.1" ] || fail "default queue job: the printer got nothing: $ERR"
OstrelPrinter=/etc/lp/interfaces/ostrel run -i doc.ps
[ "$RC" = 0 ] || fail "interface job: exit $RC: $ERR"
[ "$(cat "$SAMPLE_SPOOL/.qs")" = 2 ] || fail "interface job: no job number: $ERR"
[ -e "$W/prt/raw.2" ] && [ ! -e "$W/prt/raw.3" ] || fail "interface job: the printer got $(ls "$W/prt")"
[ "$(ls "$SAMPLE_SPOOL")" = "" ] || fail "files left: $(ls "$SAMPLE_SPOOL")"

echo V5 > "$W/tool/.kv_cfg"

# Started through symbolic links (as from /usr/local/bin), the program and
# kvqadmin find the catalogues and databases beside the real files.
mkdir -p "$W/bin"
ln -s "$W/tool/kprkvxxtty" "$W/bin/kprkvxxtty"
ln -s ../tool/kvqadmin "$W/bin/kvqadmin"
"$W/bin/kprkvxxtty" -x >"$W/out" 2>"$W/err"
grep -q 'Could not open' "$W/err" && fail "linked program: $(cat "$W/err")"
grep -q '^Usage:' "$W/err" || fail "linked program: no usage: $(cat "$W/err")"
(cd "$W/bin" && PATH=$W/bin:$PATH kprkvxxtty -x) 2>"$W/err" >/dev/null
grep -q '^Available Brenn print queues:.* ostrel' "$W/err" || fail "linked program through PATH: $(cat "$W/err")"
"$W/bin/kvqadmin" -LQ | grep -qx "ostrel 127.0.0.1:$PRINTER_PORT" || fail "linked kvqadmin -LQ: $("$W/bin/kvqadmin" -LQ 2>&1)"

# -v alone is answered before anything is read; after other options it
# ends the option parsing with the same answer.
for args in "-v" "-t -v"; do
  run $args
  [ "$RC" = 0 ] || fail "$args: exit $RC"
  grep -qx 'kprkvxxtty 4.00.57' "$W/err" || fail "$args: stderr '$ERR'"
  [ -z "$OUT" ] || fail "$args: stdout '$OUT'"
done

run -DX doc.ps
[ "$RC" = 0 ] || fail "-DX: exit $RC"
[ "$OUT" = "ERROR: undefined option -DX" ] || fail "-DX: stdout '$OUT'"

# Refused options print the usage on stderr and exit 1.
for args in "-cX doc.ps" "-q doc.ps" "-F41 doc.ps" "-F3 doc.ps" "-P doc.ps" "-XPm:h doc.ps" ""; do
  run $args
  [ "$RC" = 1 ] || fail "'$args': exit $RC"
  grep -q -- '-Pprinter_name  ==> printer queue name' "$W/err" || fail "'$args': no usage: $ERR"
  grep -q 'print queues:' "$W/err" || fail "'$args': no queue list: $ERR"
done

# Settings generation needs the configuration tool's environment.
run -GSostrel7300
[ "$RC" = 0 ] && [ -z "$OUT$ERR" ] || fail "-GS outside the tool: exit $RC '$OUT$ERR'"

# A language entry that is not a plain language name never reaches LANG
# (-v after another option: -v alone reads no language).
OstrelOption_list='Lang=../../tmp/x;y Copies=2' run -t -v
grep -qx 'WARNING: language ../../tmp/x;y ignored: only letters, digits and _.@- are allowed' \
  "$W/err" || fail "hostile Lang: $ERR"

# Direct printing without a queue database: the job number file of the
# spool directory named by -XP.
printf 'Direct NoDb\n' > "$W/tool/.kv_cfg"
SD=$W/sd
mkdir -p "$SD"
echo 9999 > "$SD/.qs"
run -F17 -XPostrel7300:127.0.0.1:"$SD" doc.ps
[ "$RC" = 2 ] || fail "-XP job: exit $RC: $ERR"
[ "$(cat "$SD/.qs")" = 0 ] || fail ".qs 9999: now '$(cat "$SD/.qs")'"
# Without a data file step nothing else may be left behind.
[ -z "$(ls "$SD")" ] || fail "files left in the spool directory: $(ls "$SD")"
case "$ERR" in *ERROR:*) ;; *) fail "-XP job ended without saying why: '$ERR'" ;; esac

# Jobs started together on one printer each take their own number.
rm -f "$SD/.qs"
JOBS=()
for i in 1 2 3 4 5 6 7 8; do
  "$PROG" -XPostrel7300:127.0.0.1:"$SD" doc.ps >/dev/null 2>&1 &
  JOBS+=($!)
done
wait "${JOBS[@]}"
[ "$(cat "$SD/.qs")" = 8 ] || fail "8 concurrent jobs: .qs '$(cat "$SD/.qs")'"

# A missing spool directory: the job ends at once with a failure status,
# naming the directory and the command that creates it.
run -XPostrel7300:127.0.0.1:"$W/none" doc.ps
[ "$RC" = 2 ] || fail "missing sd: exit $RC"
grep -qx "ERROR: the printer directory $W/none does not exist; create it with: $W/tool/kvqadmin -spooldir $W/none" \
  "$W/err" || fail "missing sd: '$ERR'"
# The command the message names sets the directory up; then the job numbers.
"$W/tool/kvqadmin" -spooldir "$W/none" || fail "kvqadmin -spooldir $W/none: exit $?"
run -XPostrel7300:127.0.0.1:"$W/none" doc.ps
[ "$(cat "$W/none/.qs" 2>/dev/null)" = 1 ] || fail "after -spooldir: no job number: $ERR"
[ "$(stat -c %a "$W/none")" = 1777 ] || fail "after -spooldir: mode $(stat -c %a "$W/none")"

# A document whose name merely holds "Lang=" does not choose the language.
cp doc.ps "myLang=de_DE.ps"
LANG=C run -x "myLang=de_DE.ps"
grep -q '^Usage:' "$W/err" || fail "myLang=de_DE.ps switched the language: $(head -3 "$W/err")"

# An ordinary user may not name another user as the job's owner.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$W"
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$PROG" -umallory -XPostrel7300:127.0.0.1:"$SD" doc.ps >"$W/out" 2>"$W/err"
  RC=$?
  [ "$RC" = 2 ] || fail "-u as nobody: exit $RC"
  grep -qx "ERROR: user mallory refused: only root and the spooler's user lp may name another user as the job's owner" \
    "$W/err" || fail "-u as nobody: $(cat "$W/err")"
  # Choosing a spooler mode on the command line does not make one the
  # spooler: the user from the interface environment is checked the same way.
  echo V5 > "$W/tool/.kv_cfg"
  OstrelPrinter=/etc/lp/interfaces/ostrel OstrelUser_name=root@h setpriv --reuid=65534 --regid=65534 \
    --clear-groups "$PROG" -i doc.ps >"$W/out" 2>"$W/err"
  RC=$?
  [ "$RC" = 2 ] || fail "-i as nobody naming root: exit $RC"
  grep -q "ERROR: user root refused" "$W/err" || fail "-i as nobody naming root: $(cat "$W/err")"
  printf 'Direct NoDb\n' > "$W/tool/.kv_cfg"
else
  skip_part "naming another user's job needs root and setpriv"
fi

# With tool configuration 3 the usage has no queue lines and no queue list.
run -cX doc.ps
[ "$RC" = 1 ] || fail "cfg 3 usage: exit $RC"
grep -q -- '-Pprinter_name' "$W/err" && fail "cfg 3 usage shows queues: $ERR"
tail -n 1 "$W/err" | grep -q 'sd specifies an existing print spool directory' ||
  fail "cfg 3 usage does not end with -XP: $ERR"

end_test $FAIL
