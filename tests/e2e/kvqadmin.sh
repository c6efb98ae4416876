#!/usr/bin/env bash
# kvqadmin in a private tool directory: add two queues, set and show the
# default, list them as the print program reads them (-LQ), show one, delete
# one; rejected fields and a failed write leave the queue database as it was.
set -u
TOOLDIR=$1
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
T=$W/tool
mkdir -p "$T/ppd"
cp "$TOOLDIR/kvqadmin" "$T/" || exit 1
printf '*PPD-Adobe: "4.3"\n' >"$T/ppd/a.ppd"
cp "$T/ppd/a.ppd" "$T/ppd/b.ppd"
Q=$T/kvqadmin
DB=$T/db/que.xdb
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

run 0 "" "" -add q1 -printer host1.example.com -lprq lp -ppd a.ppd -conn 0
run 0 "" "" -add q2 -printer /dev/lp0 -lprq raw -ppd b.ppd -conn 2 -banner 1 -psname Ostrel_73xx
[ -f "$DB" ] || fail "no database $DB"
run 1 "" "kvqadmin: no default queue" -default
run 0 "" "" -default q2
run 0 "q2" "" -default
run 0 "q1 host1.example.com
q2 /dev/lp0" "" -LQ
run 0 "Queue:           q2
Printer:         /dev/lp0
PostScript name: Ostrel_73xx
LPR queue:       raw
PPD file:        b.ppd
Connection type: 2 (DIRECT)
Banner:          1
LPD:             0
Features:        1
Default:         yes
Saved settings:  no" "" -show q2

# Every rejected field names itself and changes nothing.
cp "$DB" "$W/before"
while IFS='|' read -r err args; do
  # shellcheck disable=SC2086
  run 1 "" "ERROR: $err" -add $args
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
CASES

# A write that fails (the lock cannot be taken) leaves the database whole.
LOCK=${DB%.xdb}.lock
rm -f "$LOCK" && mkdir "$LOCK"
"$Q" -add q3 -printer h -lprq lp -ppd a.ppd -conn 0 2>"$W/err"
[ $? = 1 ] || fail "failed write: status not 1"
grep -q "^ERROR: the queue database was not changed$" "$W/err" || fail "failed write: $(cat "$W/err")"
cmp -s "$DB" "$W/before" || fail "database changed by a failed write"
rmdir "$LOCK"

run 0 "" "" -delete q2
run 0 "q1 host1.example.com" "" -LQ
run 1 "" "kvqadmin: no default queue" -default
run 1 "" "ERROR: no queue q2 in the queue database" -show q2
run 1 "" "ERROR: no queue q2 in the queue database" -delete q2

"$Q" >/dev/null 2>"$W/err"
[ $? = 1 ] && head -1 "$W/err" | grep -q '^Usage: kvqadmin -LQ$' || fail "usage"

[ "$Fails" = 0 ] && echo "kvqadmin: all passed"
exit $((Fails > 0))
