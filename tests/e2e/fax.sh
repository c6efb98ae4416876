#!/usr/bin/env bash
# A fax job of the installed program to three recipients, delivered by the
# spool sender to a raw TCP listener on loopback: the printer gets three
# complete jobs, each with its own destination and a cover sheet naming
# its recipient; recipients come from the user's phonebook (an entry and a
# group) and from a number typed on the command line. A fax job without a
# recipient sends nothing. $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: fax.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/common.sh"
command -v gs >/dev/null || skip "needs ghostscript (scripts/deps installs it)"
source "$HERE/lib/scratch.sh"
scratch
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"

raw_printer
queue_q ostrel7300.ppd

# The user's phonebook: two entries, and a group holding one of them and a
# third entry.
ME=$(id -un)
mkdir -p tool/db/phonebook/user
printf '%s\t%s\n' \
  uAnna '.susg\n0\n.eusg\n.snam\nAnna (Sales)\n.enam\n.scmp\nM\xfcller & Co\n.ecmp\n.sfxn\n555-0101\n.efxn\n.setp\n0\n.eetp\n' \
  uBen '.susg\n0\n.eusg\n.snam\nBen\n.enam\n.sfxn\n555-0102\n.efxn\n' \
  uCarl '.susg\n0\n.eusg\n.snam\nCarl\n.enam\n.sfxn\n555-0103\n.efxn\n' \
  gteam '.sgen\nuAnna,uCarl\n.egen\n' >pb.txt
"$W/tool/kvdb" -b load "$W/tool/db/phonebook/user/$ME" pb.txt 2>err || fail "phonebook import: $(cat err)"

printf '%%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Hello fax) show showpage\n' >doc.ps

"$W/tool/kprkvxxtty" -t -dq -oDirect -oJobType=Fax -oFaxTo=Anna -oFaxTo=team -oFaxNumber=555-0199 doc.ps \
  </dev/null >out 2>err
RC=$?
[ "$RC" = 0 ] || fail "fax job: exit $RC: $(cat err)"
# The program ends once the printer took (and stored) every job it sent.
for n in 1 2 3; do [ -e "prt/raw.$n" ] || fail "job $n did not arrive: $(cat err)"; done
[ ! -e prt/raw.4 ] || fail "more than three jobs reached the printer"
# Anna is named twice (directly and through the group): faxed once.
WANT=('"555-0101"' '"555-0103"' '"555-0199"')
NAMES=('Anna (Sales)' 'Carl' '555-0199')
for n in 1 2 3; do
  f=prt/raw.$n
  [ -e "$f" ] || continue
  grep -a -c '^%%BRNFAXDESTINATION=' "$f" | grep -qx 1 || fail "job $n: not one destination line"
  grep -a -q "^%%BRNFAXDESTINATION=\",${WANT[$((n - 1))]#\"}\$" "$f" ||
    fail "job $n: destination $(grep -a BRNFAXDESTINATION "$f")"
  grep -a -q "^%%BRNFAXJOBOWNER=\"$ME\"\$" "$f" || fail "job $n: owner $(grep -a BRNFAXJOBOWNER "$f")"
  grep -a -q '^%%BRNJOBOWNER=' "$f" && fail "job $n: the plain owner line in a fax job"
  grep -a -q '@PJL SET FAXOUT = ON' "$f" || fail "job $n: the fax job type is not in the PJL part"
  P=$($GS -sDEVICE=nullpage "$f" -c 'currentdevice getdeviceprops .dicttomark /PageCount get == quit' 2>&1 | tail -n 1)
  [ "$P" = 2 ] || fail "job $n: $P pages, want the cover sheet and the document"
  $GS -sDEVICE=txtwrite -sOutputFile=- "$f" >text 2>&1
  grep -q 'Fax Cover Sheet' text || fail "job $n: no cover sheet: $(head -c 300 text)"
  grep -qF "${NAMES[$((n - 1))]}" text || fail "job $n: recipient ${NAMES[$((n - 1))]} not on the sheet"
  grep -q 'Hello fax' text || fail "job $n: document missing"
done
[ -z "$(ls spool/q)" ] || fail "files left: $(ls spool/q)"

# No recipient: the catalogue message, nothing sent, nothing left.
"$W/tool/kprkvxxtty" -t -dq -oDirect -oJobType=Fax doc.ps </dev/null >out 2>err
RC=$?
[ "$RC" = 0 ] || fail "no recipient: exit $RC"
grep -qx "ERROR: No fax recipient was given; the fax was not sent." err || fail "no recipient: $(cat err)"
[ ! -e prt/raw.4 ] || fail "a fax without recipient reached the printer"
[ -z "$(ls spool/q)" ] || fail "files left: $(ls spool/q)"

exit $FAIL
