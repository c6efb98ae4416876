#!/usr/bin/env bash
# Users of one machine against each other, through the installed program: a
# second local user (made here, removed at the end) reads, blocks, fills
# and plants what it can in the shared printer and phonebook directories
# while root prints. Root's jobs stay private (0600 data file), end in
# bounded time with the holder of a lock named, get a data file however
# many names are taken, never use a planted phonebook, and go to the
# printer, not into a file a saved profile names. A killed job's files are
# removed by the next job; a hold without a time and a FIFO as a document
# are refused with a message.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: shared_machine.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/common.sh"
[ "$(id -u)" = 0 ] || skip "a second user can only be made by root"
source "$HERE/lib/scratch.sh"
scratch

OTHER=kvsm$$
useradd -M -N -d /nonexistent -s /bin/sh "$OTHER" || { echo "FAIL: useradd $OTHER"; exit 1; }
# At the end the processes started here (and what they started) stop
# before the user goes.
cleanup() {
  local p c
  for p in "${PIDS[@]}"; do
    for c in $(ps -o pid= --ppid "$p"); do kill "$c" 2>/dev/null; done
    kill "$p" 2>/dev/null
    wait "$p" 2>/dev/null
  done
  userdel -f "$OTHER" 2>/dev/null
  rm -rf "$W"
}
trap cleanup EXIT
OTHER_GID=$(id -g "$OTHER")
# as_other CMD...: runs CMD as the second user.
as_other() { setpriv --reuid="$OTHER" --regid="$OTHER_GID" --clear-groups -- "$@"; }
# hold_flock ARGS FILE: the other user holds flock's lock on FILE (the
# command it runs does not inherit it) until release; HOLDER is its pid.
hold_flock() {
  as_other flock -o "$@" sleep 60 &
  HOLDER=$!
  PIDS+=($HOLDER)
  sleep 0.5
}
release() {
  local c
  for c in $(ps -o pid= --ppid "$HOLDER"); do kill "$c" 2>/dev/null; done
  kill "$HOLDER" 2>/dev/null
  wait "$HOLDER" 2>/dev/null
}

raw_printer
queue_q ostrel7300.ppd
chmod 755 "$W"
chmod 1777 "$W/spool/q"
Q=$W/spool/q
PROG=$W/tool/kprkvxxtty
printf '%%!PS\n%% secret-document-text\nshowpage\n' >secret.ps
printf '%%!PS\nshowpage\n' >doc.ps
chmod 600 secret.ps

# wait_raw N: until the printer has its N-th connection.
wait_raw() { for _ in $(seq 200); do [ -e "$W/prt/raw.$1" ] && return 0; sleep 0.05; done; return 1; }
# data_file: the name of the job data file in the printer directory (not
# the composed job file <data file>.<pid> that exists only while the job is
# sent), once there is one (empty after 10 s).
data_file() {
  for _ in $(seq 200); do
    f=$(find "$Q" -maxdepth 1 -name 'd[0-9]*' -type f | grep -v '\.[0-9][0-9]*$' | head -1)
    [ -n "$f" ] && { echo "$f"; return; }
    sleep 0.05
  done
}
# hold_lock FILE SECONDS: a write lock on a document (as an editor holds
# it), once it is held; the job waits for it a few seconds before it reads
# the document.
hold_lock() {
  rm -f "$W/held"
  python3 -c 'import fcntl,sys,time; f=open(sys.argv[1],"r+"); fcntl.lockf(f,fcntl.LOCK_EX); open(sys.argv[3],"w").close(); time.sleep(float(sys.argv[2]))' "$1" "$2" "$W/held" &
  PIDS+=($!)
  wait_until 15 test -e "$W/held" || fail "no lock on $1"
}
N=0  # printer connections so far

# 1. While root's job runs, its data file (holding the first document
# already) is root's alone: the other user cannot read it.
cp doc.ps locked.ps
# Held longer than the job waits (about 5 s), so that a job slow to start
# still finds it held.
hold_lock locked.ps 8
timeout 60 "$PROG" -t -dq -oDirect secret.ps locked.ps </dev/null >out 2>err &
JOB=$!
D=$(data_file)
if [ -z "$D" ]; then
  fail "no data file while the job runs: $(cat err)"
else
  [ "$(stat -c %a "$D")" = 600 ] || fail "data file $D has mode $(stat -c %a "$D")"
  as_other cat "$D" >peek 2>/dev/null && fail "the other user read root's data file: $(head -c 80 peek)"
fi
wait "$JOB" || fail "private job: exit $?: $(cat err)"
N=$((N + 1))
wait_raw $N || fail "private job did not arrive"
grep -aq secret-document-text "prt/raw.$N" || fail "private job: the document did not reach the printer"

# 2. A job killed outright leaves its data file; the next job removes it,
# and (being root's) a file the other user's killed job left; a file a live
# job of theirs holds stays.
hold_lock locked.ps 5
"$PROG" -t -dq -oDirect secret.ps locked.ps </dev/null >out 2>err &
JOB=$!
D=$(data_file)
kill -KILL "$JOB"
wait "$JOB" 2>/dev/null
[ -n "$D" ] && [ -e "$D" ] || fail "the killed job left no data file to test with"
sleep 5
as_other sh -c ': >"$1/d98.theirs"' - "$Q"
hold_flock "$Q/d97.theirs"
timeout 60 "$PROG" -t -dq -oDirect doc.ps </dev/null >out 2>err || fail "job after the killed one: exit $?: $(cat err)"
N=$((N + 1))
wait_raw $N || fail "job after the killed one did not arrive"
[ -n "$D" ] && [ -e "$D" ] && fail "the killed job's data file $D is still there"
[ -e "$Q/d98.theirs" ] && fail "the other user's stale file is still there"
[ -e "$Q/d97.theirs" ] || fail "the other user's live file was removed"
release
rm -f "$Q/d97.theirs"
Left=$(find "$Q" -mindepth 1 ! -name .qs)
[ -z "$Left" ] || fail "files left in the printer directory: $Left"

# 3. The other user holds the job number file's lock: root's job waits a
# bounded time, names the lock and its holder, and prints.
hold_flock "$Q/.qs"
timeout 40 "$PROG" -t -dq -oDirect doc.ps </dev/null >out 2>err
RC=$?
[ "$RC" = 0 ] || fail "job beside a held .qs: exit $RC: $(cat err)"
grep -q "WARNING: job number file $Q/.qs is held by process [0-9]* of user $OTHER: the job is numbered without it" err ||
  fail "held .qs not named with its holder: $(cat err)"
N=$((N + 1))
wait_raw $N || fail "job beside a held .qs did not arrive"
release

# 4. The other user takes every data file name a job on "stdin" could get:
# the job still gets a file of its own.
as_other bash -c 'cd "$1" && for i in $(seq 0 9999); do : >"d$i.stdin"; done' - "$Q"
cp doc.ps stdin
timeout 60 "$PROG" -t -dq -oDirect stdin </dev/null >out 2>err || fail "job among 10000 taken names: exit $?: $(cat err)"
N=$((N + 1))
wait_raw $N || fail "job among 10000 taken names did not arrive"
find "$Q" -maxdepth 1 -name 'd*.stdin' -user "$OTHER" -delete

# 5. The other user holds the queue database's lock: root's kvqadmin -add
# gives up in bounded time with a message naming the lock and its holder,
# and changes nothing.
printf x | "$W/tool/kvdb" put que "kvsm probe" || fail "kvdb put"
hold_flock -s "$W/tool/db/que.lock"
cp "$W/tool/db/que.xdb" before.xdb
timeout 40 "$W/tool/kvqadmin" -add q9 -printer 127.0.0.1 -lprq lp -ppd ostrel7300.ppd -conn 0 >out 2>err
RC=$?
[ "$RC" != 0 ] && [ "$RC" != 124 ] || fail "kvqadmin -add beside a held lock: exit $RC"
grep -q "que.lock is held by process [0-9]* of user $OTHER" err || fail "held que.lock not named: $(cat err)"
cmp -s before.xdb "$W/tool/db/que.xdb" || fail "the queue database changed"
release

# 6. A phonebook the other user planted under root's name, with an entry
# "team" holding their own number, and a link in its place: root's fax to
# "team" goes nowhere, the user is told, the link's target stays.
mkdir -p "$W/tool/db/phonebook/user"
chmod 1777 "$W/tool/db/phonebook/user"
printf '%s\t%s\n' uteam '.susg\n0\n.eusg\n.snam\nteam\n.enam\n.sfxn\n555-6666\n.efxn\n' >pb.txt
chmod 644 pb.txt
as_other "$W/tool/kvdb" -b load "$W/tool/db/phonebook/user/root.xdb" "$W/pb.txt" 2>err ||
  fail "planting the phonebook: $(cat err)"
timeout 60 "$PROG" -t -dq -oDirect -oJobType=Fax -oFaxTo=team doc.ps </dev/null >out 2>err
grep -q "your phonebook $W/tool/db/phonebook/user/root.xdb is not used: it belongs to another user" err ||
  fail "planted phonebook not named: $(cat err)"
sleep 0.5
grep -aqs 555-6666 prt/raw.* && fail "the fax went to the number of the planted phonebook"
[ -e "prt/raw.$((N + 1))" ] && N=$((N + 1))
rm -f "$W/tool/db/phonebook/user/root.xdb" "$W/tool/db/phonebook/user/root.lock"
echo keep >rootfile
as_other ln -s "$W/rootfile" "$W/tool/db/phonebook/user/root.xdb"
timeout 60 "$PROG" -t -dq -oDirect -oJobType=Fax -oFaxTo=team doc.ps </dev/null >out 2>err
grep -q "root.xdb is not used: it is a symbolic link" err || fail "planted link not named: $(cat err)"
[ "$(cat rootfile)" = keep ] || fail "the link's target changed"
[ -e "$W/rootfile.lock" ] && fail "a lock was made beside the link's target"
sleep 0.5
[ -e "prt/raw.$((N + 1))" ] && N=$((N + 1))

# 7. A saved profile holding a print-to-file line: the job goes to the
# printer and no file is written.
PFILE=kvsm$$.ps
rm -f "/tmp/$PFILE"
printf 'f %s\np Duplex None\n' "$PFILE" | "$W/tool/kvdb" put que "q *office" || fail "kvdb put profile"
timeout 60 "$PROG" -t -dq -soffice -oDirect secret.ps </dev/null >out 2>err || fail "profile job: exit $?: $(cat err)"
N=$((N + 1))
wait_raw $N || fail "profile job did not reach the printer: $(cat err)"
[ -e "/tmp/$PFILE" ] && { rm -f "/tmp/$PFILE"; fail "the profile diverted the job into /tmp/$PFILE"; }

# 8. Bad input of one's own: a hold without a time, a FIFO.
timeout 60 "$PROG" -t -dq -oDirect -oJobType=Delay doc.ps </dev/null >out 2>err
RC=$?
[ "$RC" != 0 ] && [ "$RC" != 124 ] || fail "delayed job without a time: exit $RC"
grep -qx "ERROR: JobType=Delay holds the job until a time of day, and no time was given: nothing is printed" err ||
  fail "delayed job without a time: $(cat err)"
mkfifo fifo
timeout 60 "$PROG" -t -dq -oDirect fifo doc.ps </dev/null >out 2>err
RC=$?
[ "$RC" = 0 ] || fail "FIFO job: exit $RC: $(cat err)"
grep -qx "ERROR: ./fifo is not a plain file: left out of the job" err || fail "FIFO not named: $(cat err)"
N=$((N + 1))
wait_raw $N || fail "FIFO job: the other document did not arrive"
sleep 0.5
[ -e "prt/raw.$((N + 1))" ] && fail "the delayed job reached the printer"

exit $FAIL
