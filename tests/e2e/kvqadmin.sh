#!/usr/bin/env bash
# kvqadmin in a private tool directory: add two queues, set and show the
# default, list them as the print program reads them (-LQ), show one, delete
# one; rejected fields and a failed write leave the queue database as it was.
# The command-line convention of the companion tools (messages prefixed with
# the tool's name, the bad argument named before the usage, exit 2, flags
# before or after the verb), printer directories set up for every user who
# prints, device printers, and the queues of the printers file.
set -u
TOOLDIR=$1
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
T=$W/tool
mkdir -p "$T/ppd"
cp "$TOOLDIR/kvqadmin" "$TOOLDIR/kvdb" "$T/" || exit 1
printf '*PPD-Adobe: "4.3"\n' >"$T/ppd/a.ppd"
cp "$T/ppd/a.ppd" "$T/ppd/b.ppd"
Q=$T/kvqadmin
DB=$T/db/que.xdb
export OstrelSpoolRoot=$W/spool
# Printer directories belong to the spooler's user; a run that is not root
# names itself as that user, so that -add can hand the directory over.
[ "$(id -u)" = 0 ] || echo "SpoolUser=$(id -un)" >"$T/.kv_cfg"
Fails=0

fail() { echo "FAIL: $*"; Fails=$((Fails + 1)); }

# run WANTRC WANTOUT WANTERR args...: exit status, stdout and stderr exactly.
run() {
  local rc=$1 out=$2 err=$3; shift 3
  local got_out got_err got_rc
  got_out=$("$Q" "$@" 2>"$W/err"); got_rc=$?
  got_err=$(cat "$W/err")
  [ "$got_rc" = "$rc" ] || fail "kvqadmin $*: status $got_rc, want $rc"
  [ "$got_out" = "$out" ] || fail "kvqadmin $*: stdout '$got_out', want '$out'"
  [ "$got_err" = "$err" ] || fail "kvqadmin $*: stderr '$got_err', want '$err'"
}

# usage_error WANTLINE args...: the line naming the bad argument, then the
# usage text ending with a line feed, exit 2.
usage_error() {
  local want=$1; shift
  "$Q" "$@" >/dev/null 2>"$W/err"
  local rc=$?
  [ "$rc" = 2 ] || fail "kvqadmin $*: status $rc, want 2"
  [ "$(head -1 "$W/err")" = "$want" ] || fail "kvqadmin $*: first line '$(head -1 "$W/err")', want '$want'"
  [ "$(sed -n 2p "$W/err")" = "Usage: kvqadmin -LQ" ] || fail "kvqadmin $*: no usage after the message"
  [ "$(tail -c 1 "$W/err" | od -An -c | tr -d ' ')" = '\n' ] || fail "kvqadmin $*: usage without final line feed"
}

run 0 "" "" -add q1 -printer host1.example.com -lprq lp -ppd a.ppd -conn 0
# Flags before the verb are as good as after it.
run 0 "" "" -printer /dev/null -lprq raw -ppd b.ppd -conn 2 -banner 1 -psname Ostrel_73xx -add q2
[ -f "$DB" ] || fail "no database $DB"
run 1 "" "kvqadmin: no default queue" -default
run 0 "" "" -default q2
run 0 "q2 (from the queue database $DB)" "" -default
run 0 "q1 host1.example.com
q2 /dev/null" "" -LQ
run 0 "Queue:           q2
Printer:         /dev/null
PostScript name: Ostrel_73xx
LPR queue:       raw
PPD file:        b.ppd
Connection type: 2 (DIRECT)
Banner:          1
LPD:             0
Features:        1
Default:         yes
Saved settings:  no
Spool directory: $OstrelSpoolRoot/_dev_null
Defined in:      the queue database $DB" "" -show q2

# The printer's record keeps its count prefix when the PostScript name is
# given again; a new printer's record starts with "0001".
"$T/kvdb" -b get "$DB" "/dev/null count" | od -An -c | tr -d ' \n' | grep -qx '0001Ostrel_73xx\\0' ||
  fail "new count record: $("$T/kvdb" -b get "$DB" "/dev/null count" | od -c | head -2)"
printf '0042Old_Name' | "$T/kvdb" put "$DB" "host1.example.com count" || fail "kvdb put count"
run 0 "" "" -add q1 -printer host1.example.com -lprq lp -ppd a.ppd -conn 0 -psname New_Name
"$T/kvdb" get "$DB" "host1.example.com count" | grep -qx '0042New_Name' ||
  fail "count prefix lost: $("$T/kvdb" -b get "$DB" "host1.example.com count" | od -c | head -2)"

# Every printer directory -add made belongs to the spooler's user: any user
# may add jobs, nobody may remove another's (sticky), and the job number
# file is a regular file every printing user can rewrite.
for dir in host1.example.com _dev_null; do
  D=$OstrelSpoolRoot/$dir
  [ -d "$D" ] || { fail "no printer directory $D"; continue; }
  [ "$(stat -c %a "$D")" = 1777 ] || fail "$D: mode $(stat -c %a "$D")"
  [ "$(stat -c %a "$D/.qs" 2>/dev/null)" = 666 ] || fail "$D/.qs: mode $(stat -c %a "$D/.qs" 2>&1)"
  if [ "$(id -u)" = 0 ] && getent passwd lp >/dev/null; then
    [ "$(stat -c %U "$D")" = lp ] || fail "$D: owner $(stat -c %U "$D")"
    [ "$(stat -c %U "$D/.qs")" = lp ] || fail "$D/.qs: owner $(stat -c %U "$D/.qs")"
  fi
done
# -spooldir repairs: a planted link in place of .qs goes, the modes return.
D=$OstrelSpoolRoot/host1.example.com
rm -f "$D/.qs" && ln -s /etc/passwd "$D/.qs" && chmod 755 "$D"
"$Q" -spooldir q1 >"$W/out" 2>"$W/err" || fail "-spooldir q1: exit $?: $(cat "$W/err")"
[ "$(cat "$W/out")" = "$D" ] || fail "-spooldir q1: stdout '$(cat "$W/out")'"
[ -L "$D/.qs" ] && fail "-spooldir left the link"
[ "$(stat -c %a "$D")" = 1777 ] || fail "-spooldir: mode $(stat -c %a "$D")"

# Every rejected field names itself and changes nothing.
cp "$DB" "$W/before"
while IFS='|' read -r err args; do
  # shellcheck disable=SC2086
  run 1 "" "kvqadmin: $err" -add $args
  cmp -s "$DB" "$W/before" || fail "database changed by -add $args"
done <<CASES
'q_name_too_long': the queue name must be 1 to 14 letters, digits, '_', '.' or '-', not starting with '.' or '-'|q_name_too_long -printer h -lprq lp -ppd a.ppd -conn 0
'q,x': the queue name must be 1 to 14 letters, digits, '_', '.' or '-', not starting with '.' or '-'|q,x -printer h -lprq lp -ppd a.ppd -conn 0
'../h': the printer must be a host name, an address or a device path of 1 to 255 characters|q3 -printer ../h -lprq lp -ppd a.ppd -conn 0
'lpr_queue_too_long': the LPR queue name must be 1 to 14 letters, digits, '_', '.', '+' or '-'|q3 -printer h -lprq lpr_queue_too_long -ppd a.ppd -conn 0
'../a.ppd': the PPD file must be a file name of 1 to 41 letters, digits, '_', '.', '+' or '-'|q3 -printer h -lprq lp -ppd ../a.ppd -conn 0
'c.ppd': no such PPD file $T/ppd/c.ppd|q3 -printer h -lprq lp -ppd c.ppd -conn 0
'5': the connection type must be a number from 0 to 4|q3 -printer h -lprq lp -ppd a.ppd -conn 5
'256': a flag must be a number from 0 to 255|q3 -printer h -lprq lp -ppd a.ppd -conn 0 -banner 256
'-1': a flag must be a number from 0 to 255|q3 -printer h -lprq lp -ppd a.ppd -conn 0 -lpd -1
'/dev/lp1': a device path needs connection type 2 or 4 and -lpd 0|q3 -printer /dev/lp1 -lprq lp -ppd a.ppd -conn 0
'/etc/passwd': not a character device; give -confirm-device if jobs shall be written there|q3 -printer /etc/passwd -lprq lp -ppd a.ppd -conn 2
'/': not a character device; give -confirm-device if jobs shall be written there|q3 -printer / -lprq lp -ppd a.ppd -conn 2
'/': a directory can't be a printer device|q3 -printer / -lprq lp -ppd a.ppd -conn 2 -confirm-device
CASES
# A device that is not there yet, confirmed by the administrator.
run 0 "" "" -add q4 -printer /dev/usb/lpx9 -lprq raw -ppd a.ppd -conn 4 -confirm-device
run 0 "" "" -delete q4

# A write that fails (the lock cannot be taken) leaves the database whole.
cp "$DB" "$W/before"
LOCK=${DB%.xdb}.lock
rm -f "$LOCK" && mkdir "$LOCK"
"$Q" -add q3 -printer h -lprq lp -ppd a.ppd -conn 0 2>"$W/err"
[ $? = 1 ] || fail "failed write: status not 1"
grep -q "^kvqadmin: the queue database was not changed$" "$W/err" || fail "failed write: $(cat "$W/err")"
cmp -s "$DB" "$W/before" || fail "database changed by a failed write"
rmdir "$LOCK"

run 0 "" "" -delete q2
run 0 "q1 host1.example.com" "" -LQ
run 1 "" "kvqadmin: no default queue" -default
run 1 "" "kvqadmin: no queue q2 in the queue database or the printers file" -show q2
run 1 "" "kvqadmin: no queue q2 in the queue database" -delete q2

# Queues of the printers file: -LQ lists them, -show shows them and says
# where they are defined, -default reports the one the program uses and may
# point at them, -delete says where to change them.
printf 'lab 10.0.0.74,lab7300 %s/ppd/a.ppd DIRECT Tray2 Default\n' "$T" >"$W/73xrirovuers"
run 0 "q1 host1.example.com
lab 10.0.0.74,lab7300" "" -LQ
run 0 "lab (from the printers file $W/73xrirovuers)" "" -default
run 0 "Queue:           lab
Printer:         10.0.0.74
PPD file:        $T/ppd/a.ppd
Connection type: DIRECT
Options:         Tray2 Default
Default:         yes
Spool directory: $OstrelSpoolRoot/lab7300
Defined in:      the printers file $W/73xrirovuers, line 1 (edit that line to change the queue)" "" -show lab
run 1 "" "kvqadmin: queue lab is defined in the printers file $W/73xrirovuers, line 1, not in the queue database; edit that line to change or remove it" -delete lab
run 0 "$OstrelSpoolRoot/lab7300" "" -spooldir lab
# The database's default comes first, as for the print program.
run 0 "" "" -default q1
run 0 "q1 (from the queue database $DB)" "" -default
run 0 "" "" -default lab
run 0 "lab (from the queue database $DB)" "" -default

# The command-line convention.
usage_error "kvqadmin: no verb given"
usage_error "kvqadmin: unknown option '-frob'" -LQ -frob
usage_error "kvqadmin: -conn needs a value" -add q5 -printer h -lprq lp -ppd a.ppd -conn
usage_error "kvqadmin: -add needs -printer, -lprq, -ppd and -conn" -add q5 -printer h
usage_error "kvqadmin: -show needs a queue name" -show
usage_error "kvqadmin: unexpected argument 'extra'" -show q1 extra
usage_error "kvqadmin: two verbs: -show and -delete" -show q1 -delete q1
usage_error "kvqadmin: queue fields do not go with -show" -show q1 -printer h
usage_error "kvqadmin: -remove goes only with -cupsbackend" -delete q1 -remove

# The sample queues come only when asked for: added beside the queues there
# are, the default kept; a second time they are refused and nothing changes.
mkdir -p "$T/sample"
cp "$TOOLDIR/sample/que.xdb" "$T/sample/" || fail "no sample queue database installed"
run 0 "ostrel
mono" "" -sample
run 0 "lab (from the queue database $DB)" "" -default
"$Q" -LQ | grep -qx 'ostrel 10.0.0.73' || fail "-sample: ostrel not listed: $("$Q" -LQ)"
"$Q" -show ostrel | grep -qx 'Saved settings:  yes' || fail "-sample: ostrel without its saved settings"
"$Q" -show mono | grep -qx 'PostScript name: BRN_7302_1' || fail "-sample: mono without its PostScript name"
cp "$DB" "$W/before.xdb"
run 1 "" "kvqadmin: queue ostrel exists already; no sample queue was added" -sample
cmp -s "$DB" "$W/before.xdb" || fail "-sample refused, yet the queue database changed"
# A fresh tool directory gets the sample's default queue too.
T2=$W/tool2
mkdir -p "$T2/sample"
cp "$TOOLDIR/kvqadmin" "$T2/" && cp "$TOOLDIR/sample/que.xdb" "$T2/sample/"
"$T2/kvqadmin" -sample >/dev/null 2>&1 || fail "-sample in a fresh tool directory"
[ "$("$T2/kvqadmin" -default)" = "ostrel (from the queue database $T2/db/que.xdb)" ] ||
  fail "-sample: default $("$T2/kvqadmin" -default 2>&1)"
rm -r "$T2/sample"
run_in() { "$T2/kvqadmin" "$@" 2>&1; }
[ "$(run_in -sample)" = "kvqadmin: no sample queue database $T2/sample/que.xdb" ] ||
  fail "-sample without the sample: $(run_in -sample)"

[ "$Fails" = 0 ] && echo "kvqadmin: all passed"
exit $((Fails > 0))
