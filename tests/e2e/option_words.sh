#!/usr/bin/env bash
# Option words the printer does not know are named: from the command line an
# unknown word (with the nearest known one when one is close) and an unknown
# choice of a known option; from the spooler (System V interface, whose
# option list holds words of its own) only the unknown choice. Known words
# print without a warning; a choice a constraint leaves out is named. $1 is
# the installed tool directory.
set -u
TOOLDIR=${1:?usage: option_words.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/scratch.sh"
scratch

raw_printer
queue_q ostrel7300.ppd
printf 'ab\n' >doc.txt

while IFS='|' read -r Arg Want; do
  "$W/tool/kprkvxxtty" -t -dq -oDirect "$Arg" doc.txt </dev/null >out 2>err
  RC=$?
  [ "$RC" = 0 ] || fail "$Arg: exit $RC: $(cat err)"
  if [ -z "$Want" ]; then
    grep -q WARNING err && fail "$Arg: warned: $(cat err)"
  else
    grep -qF "$Want" err || fail "$Arg: want '$Want': $(cat err)"
  fi
done <<'CASES'
-oDuplx=DuplexTumble|WARNING: -oDuplx=DuplexTumble: unknown option Duplx (did you mean Duplex?)
-oDuplex=Sideways|WARNING: -oDuplex=Sideways: Duplex has no choice Sideways;
-oDuplex=DuplexTumbel|Duplex has no choice DuplexTumbel (did you mean DuplexTumble?)
-oQwertyuiop|WARNING: -oQwertyuiop: unknown option Qwertyuiop;
-oDuplex=DuplexTumble|
-oA4|
-oTray=MPTray|
-oTray=HCF|WARNING: InputSlot=HCF cannot be combined with OptionHCF=False; it is left out
CASES

# A choice that a constraint refuses or drops is named with the choice in
# force against it, whichever order the words come in.
"$W/tool/kprkvxxtty" -t -dq -oDirect -oEnvDL -oDuplex=DuplexNoTumble doc.txt </dev/null >out 2>err ||
  fail "EnvDL, then duplex: exit $?: $(cat err)"
grep -qF 'WARNING: Duplex=DuplexNoTumble cannot be combined with PageSize=EnvDL; it is left out' err ||
  fail "EnvDL, then duplex: $(cat err)"
OstrelPrinter=/etc/lp/interfaces/q OstrelOption_list='media=a4 job-sheets=none Duplex=Sideways' \
  "$W/tool/kprkvxxtty" -i doc.txt </dev/null >out 2>err || fail "spooler words: exit $?: $(cat err)"
grep -qF 'WARNING: Duplex=Sideways: Duplex has no choice Sideways' err || fail "spooler choice: $(cat err)"
grep -q 'media\|job-sheets' err && fail "the spooler's own words were warned about: $(cat err)"

exit $FAIL
