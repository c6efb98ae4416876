#!/usr/bin/env bash
# A job that cannot go on without an answer nobody is there to give (a
# secure job's PIN without a terminal: none given, one too short) is
# cancelled with a message, sends nothing and ends with the failure status.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: failed_jobs.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/scratch.sh"
scratch

raw_printer
queue_q ostrel7300.ppd
printf 'ab\n' >doc.txt

for Arg in -oSecure=12 -oSecure; do
  "$W/tool/kprkvxxtty" -dq -oDirect "$Arg" doc.txt </dev/null >out 2>err
  RC=$?
  [ "$RC" != 0 ] || fail "$Arg without a terminal: exit 0: $(cat err)"
  grep -q '^ERROR: .*cancelled' err || fail "$Arg: no message: $(cat err)"
done
sleep 0.3
[ -z "$(ls prt)" ] || fail "a cancelled job reached the printer"
[ -z "$(ls spool/q)" ] || fail "files left: $(ls spool/q)"

exit $FAIL
