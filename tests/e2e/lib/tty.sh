# Sourced by the text dialog tests: a private work directory $W (removed
# at exit) holding a copy of the tool directory $1 as $W/tool whose sample
# queue prints on a stand-in printer (jobs in $W/prt), a spool root with the
# sample printer's directory $SAMPLE_SPOOL, a document doc.txt, and the
# helpers fail and drive. The caller sets HERE to its own directory first.
. "$HERE/lib/common.sh"
. "$HERE/lib/printer.sh"
W=$(mktemp -d)
PRINTER_PID=
trap '[ -n "$PRINTER_PID" ] && kill "$PRINTER_PID" && wait "$PRINTER_PID"; rm -rf "$W"' EXIT
cp -r "$1" "$W/tool"
PROG=$W/tool/kprkvxxtty
export PROG
export OstrelSpoolRoot=$W/spool
unset OstrelOption_list OstrelCFG DISPLAY LC_ALL LC_MESSAGES
sample_printer "$W/tool" "$W/prt" || exit 1
cd "$W" || exit 1
echo hello >doc.txt

FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }

# drive OUT KEY...: $PROG with the arguments in $ARGS on a pty, the keys
# typed one line each; the screen goes to $W/OUT, the exit status to
# $W/OUT.rc.
drive() { local out=$1; shift; python3 "$HERE/lib/ptydrive.py" "$W/$out" "$@"; }
