#!/usr/bin/env bash
# Every header of a job of several documents names the job: its first
# document, or the name given with -J; never the document loaded last. $1
# is the installed tool directory.
set -u
TOOLDIR=${1:?usage: job_name.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/scratch.sh"
scratch

raw_printer
queue_q ostrel7300.ppd
printf 'ab\n' >first.txt
printf 'cd\n' >second.txt
N=0
while IFS='|' read -r Extra Want; do
  # shellcheck disable=SC2086
  "$W/tool/kprkvxxtty" -t -dq -oDirect -c2 $Extra first.txt second.txt </dev/null >out 2>err || fail "$Extra: exit $?: $(cat err)"
  N=$((N + 1))
  for _ in $(seq 200); do [ -s "prt/raw.$N" ] && break; sleep 0.05; done
  Names=$(grep -a '^%%BRNJOBNAME=' "prt/raw.$N" | sort -u)
  [ "$Names" = "%%BRNJOBNAME=$Want" ] || fail "${Extra:-no name}: headers name '$Names', want $Want"
done <<'CASES'
|./first.txt
-JWeekly|Weekly
CASES

exit $FAIL
