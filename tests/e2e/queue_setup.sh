#!/usr/bin/env bash
# A queue set up with kvqadmin is what the print program finds: the usage
# lists it, it becomes the default, and a job on it takes a job number in its
# printer's spool directory below the spool root and reaches its printer (a
# stand-in on loopback).
set -u
TOOLDIR=${1:?usage: queue_setup.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
. "$HERE/lib/printer.sh"
W=$(mktemp -d)
PRINTER_PID=
trap '[ -n "$PRINTER_PID" ] && kill "$PRINTER_PID" && wait "$PRINTER_PID"; rm -rf "$W"' EXIT
cp -r "$TOOLDIR" "$W/tool"
T=$W/tool
# An empty spool root, as on a new installation: kvqadmin -add makes the
# printer directory.
export OstrelSpoolRoot=$W/spool
unset OstrelOption_list OstrelCFG DISPLAY LANG
echo '%!PS' >"$W/doc.ps"
chmod 755 "$W" "$W/doc.ps"
printer_start raw "$W/prt" || exit 1
no_spooler "$W"
P=127.0.0.1:$PRINTER_PORT
D=$OstrelSpoolRoot/$P

FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }
# printed N: the printer has its N-th job and no later one.
printed() { [ -e "$W/prt/raw.$1" ] && [ ! -e "$W/prt/raw.$(($1 + 1))" ]; }

"$T/kvqadmin" -add newq -printer "$P" -lprq lp -ppd ostrel7302.ppd -conn 0 \
  || fail "kvqadmin -add: exit $?"
"$T/kvqadmin" -LQ | grep -qx "newq $P" || fail "-LQ does not list newq"

"$T/kprkvxxtty" >"$W/out" 2>"$W/err"
[ $? = 1 ] || fail "usage: exit status"
grep -q '^Available Brenn print queues:.* newq' "$W/err" || fail "usage does not list newq: $(cat "$W/err")"

# Started by its bare name through PATH from another directory, the program
# still finds its tool directory, and with it the queue database.
(cd "$W" && PATH="$T:$PATH" kprkvxxtty >/dev/null 2>"$W/err")
grep -q '^Available Brenn print queues:.* newq' "$W/err" || fail "through PATH: $(cat "$W/err")"

"$T/kvqadmin" -default newq || fail "kvqadmin -default newq: exit $?"
"$T/kprkvxxtty" >/dev/null 2>"$W/err"
grep -qx 'Default Brenn print queue: newq' "$W/err" || fail "default not newq: $(cat "$W/err")"

# A job on the new queue (named, then as the default) numbers its data file
# in the printer's own spool directory and reaches the printer once.
"$T/kprkvxxtty" -dnewq "$W/doc.ps" </dev/null >/dev/null 2>"$W/err"
[ "$(cat "$D/.qs" 2>/dev/null)" = 1 ] || fail "-dnewq: no job number: $(cat "$W/err")"
printed 1 || fail "-dnewq: the printer got $(ls "$W/prt"): $(cat "$W/err")"
"$T/kprkvxxtty" "$W/doc.ps" </dev/null >/dev/null 2>"$W/err"
[ "$(cat "$D/.qs" 2>/dev/null)" = 2 ] || fail "default queue: no job number: $(cat "$W/err")"
printed 2 || fail "default queue: the printer got $(ls "$W/prt"): $(cat "$W/err")"

# A printer directory that went missing: the job fails, naming the directory
# and the command that makes it again; after that command jobs print.
rm -rf "$D"
"$T/kprkvxxtty" -dnewq "$W/doc.ps" </dev/null >/dev/null 2>"$W/err"
RC=$?
[ "$RC" = 2 ] || fail "missing printer directory: exit $RC"
printed 2 || fail "missing printer directory: the printer got $(ls "$W/prt")"
grep -qx "ERROR: the printer directory $D does not exist; create it with: $T/kvqadmin -spooldir newq" \
  "$W/err" || fail "missing printer directory: $(cat "$W/err")"
"$T/kvqadmin" -spooldir newq >/dev/null || fail "kvqadmin -spooldir newq: exit $?"
"$T/kprkvxxtty" -dnewq "$W/doc.ps" </dev/null >/dev/null 2>"$W/err"
[ "$(cat "$D/.qs" 2>/dev/null)" = 1 ] || fail "after -spooldir: no job number: $(cat "$W/err")"
printed 3 || fail "after -spooldir: the printer got $(ls "$W/prt"): $(cat "$W/err")"

# Another user prints on the queue after root did: the directory and .qs
# that kvqadmin set up take everybody's jobs.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  setpriv --reuid=65534 --regid=65534 --clear-groups "$T/kprkvxxtty" -dnewq "$W/doc.ps" \
    </dev/null >/dev/null 2>"$W/err"
  [ "$(cat "$D/.qs" 2>/dev/null)" = 2 ] || fail "as nobody: no job number: $(cat "$W/err")"
  printed 4 || fail "as nobody: the printer got $(ls "$W/prt"): $(cat "$W/err")"
else
  skip_part "printing as another user needs root and setpriv"
fi

# Deleting it takes it out of the usage list again.
"$T/kvqadmin" -delete newq || fail "kvqadmin -delete: exit $?"
"$T/kprkvxxtty" >/dev/null 2>"$W/err"
grep -q ' newq' "$W/err" && fail "deleted queue still listed: $(cat "$W/err")"

end_test $FAIL
