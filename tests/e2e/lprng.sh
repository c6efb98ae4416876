#!/usr/bin/env bash
# LPRng (run from its package, next to an installed CUPS) on loopback: one
# lpd with the program's queues, whose input filter is kvlprng, and a second
# lpd standing in for the printer's own LPD queue, which the spool sender
# reaches by the LPD protocol (connection SERVER). Each lpd reads a private
# configuration, bound over /etc/lprng in a mount namespace of its own, so
# the machine's spooler and other runs of this test are left alone.
#   - lpr -#2 with two files and -Z options: the printer's queue receives
#     one job, the stream once with two copies, the option as feature code;
#     a title and job name holding ;, $(...), quotes and a line feed run
#     nothing and arrive intact in the printer's control file;
#   - the command line (kprkvxxtty -d) delivers directly to the printer's
#     LPD queue;
#   - a printer that does not listen: bounded tries, a message naming it,
#     the job kept by LPRng and printed once when released later;
#   - a printer directory the filter's user (or a user on the command line)
#     cannot write: a clear message, a failure status, the job kept;
#   - kvqadmin -lprngadd sets up a queue that prints, and marks the tool
#     directory with LPRng's user; -lprngdel removes it, and so does
#     -delete of a queue database queue; without LPRng's lpd -lprngadd
#     refuses;
#   - nothing is left in the spool directories.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: lprng.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
. "$HERE/lib/printer.sh"
[ "$(id -u)" = 0 ] || skip "needs root"
if [ -z "${KV_LPRNG_NS:-}" ]; then
  unshare -m true 2>/dev/null || skip "needs a private mount namespace (unshare -m)"
  exec unshare -m env KV_LPRNG_NS=1 bash "$0" "$@"
fi
W=$(mktemp -d)
chmod 755 "$W"
# CUPS's commands (lpc reread from kvqadmin finds CUPS's lpc first) reach no
# spooler of the machine's.
no_spooler "$W"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "${KV_KEEP:-}" ] && echo "kept $W" || rm -rf "$W"
}
trap cleanup EXIT
FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }
GS="gs -q -dSAFER -dBATCH -dNOPAUSE"

# LPRng from its package: installed, or the package file that scripts/deps
# keeps, extracted here.
if dpkg-query -W -f='${Status}' lprng 2>/dev/null | grep -q '^install ok installed'; then
  R=''
else
  DEB=$(compgen -G "${KV_DEB_CACHE:-/var/cache/kprkvxxtty/debs}/lprng_*.deb" | tail -n 1)
  [ -n "$DEB" ] || skip "no lprng package file in ${KV_DEB_CACHE:-/var/cache/kprkvxxtty/debs} (scripts/deps fetches it)"
  R=$W/lprng-root
  dpkg-deb -x "$DEB" "$R" || { echo "FAIL: dpkg-deb -x $DEB"; exit 1; }
fi
PERMS=$R/etc/lprng/lpd.perms
[ -f "$PERMS" ] || PERMS=/etc/lprng/lpd.perms

# lpd_config N PORT: the configuration directory $W/etcN of an lpd on
# 127.0.0.1:PORT, its printcap in $W/etcN/printcap. Texts are kept as they
# came (LPRng would turn these characters into _).
lpd_config() {
  local d=$W/etc$1
  mkdir -p "$d"
  chmod 755 "$d"
  cp "$PERMS" "$d/lpd.perms"
  cat >"$d/lpd.conf" <<CONF
printcap_path=$d/printcap
lpd_printcap_path=$d/lpd_printcap
lockfile=$W/run$1/lpd.lock
unix_socket_path=$W/run$1/socket
lpd_listen_port=127.0.0.1%$2
lpd_port=$2
safe_chars=;\$()"'\`<>|&
sd=$W/lpd$1/%P
CONF
  install -d -o root -g lp -m 775 "$W/run$1"
}
PORT1=$(free_port)
PORT2=$(free_port)
DEAD=$(free_port)
lpd_config 1 "$PORT1"
lpd_config 2 "$PORT2"
mkdir -p /etc/lprng
mount --bind "$W/etc1" /etc/lprng || skip "/etc/lprng cannot be bound"

# ------------------------------------------------------------ the printer
# Its LPD queue "lp" appends what it prints to prt.out and keeps each job's
# control fields (hf*) once done.
: >"$W/prt.out"
chmod 666 "$W/prt.out"
cat >"$W/etc2/printcap" <<EOF2
lp:\\
  :sd=$W/lpd2/lp:\\
  :lp=$W/prt.out:\\
  :sh:mx=0:save_when_done:
EOF2
unshare -m sh -c 'mount --bind "$1" /etc/lprng && "$2/usr/sbin/checkpc" -f >/dev/null 2>&1; exec "$2/usr/sbin/lpd" -F' \
  sh "$W/etc2" "$R" </dev/null >"$W/lpd2.log" 2>&1 &
PIDS+=($!)

# ------------------------------------------------------------ tools, queues
cp -r "$TOOLDIR" "$W/tool"
chmod -R a+rX "$W/tool"
# LPRng runs its filters as daemon, which kvqadmin -lprngadd makes the
# spooler's user that may name owners.
echo "LPRng" >"$W/tool/.kv_cfg"
PPD=$W/tool/ppd/ostrel7300.ppd
cat >"$W/73xrirovuers" <<LINES
kvlq 127.0.0.1:$PORT2,kvlq $PPD SERVER NoGui
kvdead 127.0.0.1:$DEAD,kvdead $PPD SERVER NoGui
kvro 127.0.0.1:$PORT2,kvro $PPD SERVER NoGui
kvadm 127.0.0.1:$PORT2,kvadm $PPD SERVER NoGui
LINES
export OstrelSpoolRoot=$W/spool
mkdir -p "$W/spool/kvro"
chmod 755 "$W/spool" "$W/spool/kvro"
# The filter runs with LPRng's environment: the spool root comes with it.
cat >"$W/filter" <<SH
#!/bin/sh
OstrelSpoolRoot='$W/spool' exec '$W/tool/kvlprng' "\$@" 2>>'$W/filter.log'
SH
chmod 755 "$W/filter"
: >"$W/filter.log"
chmod 666 "$W/filter.log"
{
  for q in kvlq kvdead kvro; do
    printf '%s:\\\n  :sd=%s/lpd1/%s:\\\n  :lp=/dev/null:\\\n  :if=%s/filter:\\\n  :sh:mx=0:mc=10:\n' "$q" "$W" "$q" "$W"
  done
} >"$W/etc1/printcap"
# kvqadmin enters a queue of its own next to them, and marks the tool
# directory: LPRng, with LPRng's user as the spooler's user.
PATH=$R/usr/sbin:$PATH "$W/tool/kvqadmin" -lprngadd kvadm >"$W/out" 2>&1 || fail "kvqadmin -lprngadd: $(cat "$W/out")"
[ "$(cat "$W/tool/.kv_cfg")" = "$(printf 'LPRng\nSpoolUser=daemon')" ] || fail "kvqadmin -lprngadd: .kv_cfg $(cat "$W/tool/.kv_cfg")"
grep -q "^kvadm:" "$W/etc1/printcap" && grep -q ":if=$W/tool/kvlprngif:" "$W/etc1/printcap" ||
  fail "kvqadmin -lprngadd: printcap $(cat "$W/etc1/printcap")"
PATH=$R/usr/sbin:$PATH "$W/tool/kvqadmin" -lprngadd kvlq >"$W/out" 2>&1 && fail "kvqadmin -lprngadd replaced an entry not its own"
grep -q "kvqadmin: $W/etc1/printcap has an entry kvlq that is not one of ours" "$W/out" ||
  fail "kvqadmin -lprngadd kvlq: $(cat "$W/out")"
# The printer directories as kvqadmin makes them for the spooler's user;
# kvro stays root's own, a place the filter may not write.
for q in kvlq kvdead; do
  "$W/tool/kvqadmin" -spooldir "$q" >"$W/out" 2>&1 || fail "kvqadmin -spooldir $q: $(cat "$W/out")"
done
"$R/usr/sbin/checkpc" -f >/dev/null 2>&1 || true
"$R/usr/sbin/lpd" -F </dev/null >"$W/lpd1.log" 2>&1 &
PIDS+=($!)
LPR=$R/usr/bin/lpr
LPQ=$R/usr/bin/lpq
LPC=$R/usr/sbin/lpc
i=0
until "$LPQ" -P kvlq 2>&1 | grep -q '^Printer: kvlq@' && [ -d "$W/lpd2/lp" ]; do
  i=$((i + 1))
  [ $i -lt 50 ] || { echo "FAIL: lpd: $(cat "$W/lpd1.log" "$W/lpd2.log")"; exit 1; }
  sleep 0.1
done
# wait_queue Q PATTERN: until lpq of Q shows PATTERN.
wait_queue() {
  for _ in $(seq 150); do "$LPQ" -P "$1" 2>&1 | grep -q "$2" && return 0; sleep 0.1; done
  return 1
}
# printed N: until the printer has done its N-th job.
printed() { wait_until 15 printer_done "$1"; }
printer_done() {
  [ "$(ls "$W/lpd2/lp" | grep -c '^hf')" -ge "$1" ] && "$LPQ" -P "lp@127.0.0.1%$PORT2" 2>&1 | grep -q 'no printable jobs'
}
# hf_field N KEY: the control field KEY of the printer's N-th job.
hf_field() { sed -n "s/^$2=//p" "$(ls -tr "$W"/lpd2/lp/hf* | sed -n "${1}p")"; }
# pages FILE: ghostscript's page count of the PostScript inside, every UEL
# and PJL line stripped.
pages() {
  perl -0777 -pe 's/\e%-12345X//g; s/^\@PJL[^\n]*\n//mg' "$1" |
    $GS -sDEVICE=nullpage - -c 'currentpagedevice /PageCount get ==' 2>&1 | tail -n 1
}

printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (First) show showpage\n' >"$W/a.ps"
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Second) show showpage\n' >"$W/b.ps"
chmod 644 "$W/a.ps" "$W/b.ps"
TITLE='t;$(touch '"$W"'/pwned) "q" '"'s'"' `touch '"$W"'/pwned2`'
NAME='n;$(id) "x"'

# ------------------------------------------------------------ lpr, copies
"$LPR" -P kvlq -#2 -Z Duplex=DuplexNoTumble -J "$NAME" -T "$TITLE" "$W/a.ps" "$W/b.ps" 2>"$W/err" ||
  fail "lpr: $(cat "$W/err")"
if printed 1 && wait_queue kvlq 'no printable jobs'; then
  cp "$W/prt.out" "$W/job1"
  [ "$(grep -c '(First) show' "$W/job1")" = 1 ] || fail "lpr: first document not once in the stream"
  [ "$(grep -c '(Second) show' "$W/job1")" = 1 ] || fail "lpr: second document not once in the stream"
  [ "$(pages "$W/job1")" = 4 ] || fail "lpr -#2: $(pages "$W/job1") pages, want 2 documents x 2 copies"
  grep -q '^%%BeginFeature: \*Duplex DuplexNoTumble' "$W/job1" || fail "lpr -Z Duplex: no duplex code"
  [ "$(hf_field 1 T)" = "$TITLE" ] || fail "lpr: title '$(hf_field 1 T)'"
  [ "$(hf_field 1 J)" = "$NAME" ] || fail "lpr: job name '$(hf_field 1 J)'"
  [ "$(hf_field 1 P)" = root ] || fail "lpr: user '$(hf_field 1 P)'"
else
  fail "lpr: the printer's queue got nothing: $(cat "$W/filter.log")"
fi
# The filter has ended (its queue is idle), and the printer's lpd took
# whatever it sent before that.
[ "$(ls "$W/lpd2/lp" | grep -c '^hf')" = 1 ] || fail "lpr: the job reached the printer more than once"

# A title with a line feed: nothing runs, the control file keeps one line.
"$LPR" -P kvlq -T "$(printf 'a\n$(touch %s/pwned)' "$W")" "$W/a.ps" 2>"$W/err" || fail "lpr lf: $(cat "$W/err")"
printed 2 || fail "lpr lf: nothing printed: $(tail -n 5 "$W/filter.log")"
[ "$(hf_field 2 T | wc -l)" = 1 ] || fail "lpr lf: title of several lines"
[ ! -e "$W/pwned" ] && [ ! -e "$W/pwned2" ] || fail "a title ran a command"

# ------------------------------------------------------------ command line
# A file name holding ;, $(...), quotes and a line feed: the job name, the
# line feed a blank in the control file.
FNAME=$(printf '%s/c;$(id) "q" '"'r'"'\nx.ps' "$W")
cp "$W/b.ps" "$FNAME"
"$W/tool/kprkvxxtty" -t -dkvlq -oDuplex=DuplexTumble -T"$TITLE" "$FNAME" </dev/null >"$W/out" 2>&1 ||
  fail "kprkvxxtty -dkvlq: exit $? $(cat "$W/out")"
if printed 3; then
  [ "$(hf_field 3 T)" = "$TITLE" ] || fail "command line: title '$(hf_field 3 T)'"
  [ "$(hf_field 3 J)" = "$(printf '%s' "$FNAME" | tr '\n' ' ')" ] || fail "command line: job name '$(hf_field 3 J)'"
  ! grep -q 'uid=' "$W/out" "$W/prt.out" || fail "a file name ran a command"
  tail -c +"$(($(wc -c <"$W/job1") + 1))" "$W/prt.out" >"$W/rest"
  grep -q '^%%BeginFeature: \*Duplex DuplexTumble' "$W/rest" || fail "command line: no duplex code"
  [ "$(grep -c '(Second) show' "$W/rest")" = 1 ] || fail "command line: document not once"
else
  fail "command line: nothing printed: $(cat "$W/out")"
fi

# ------------------------------------------------------------ failures
# Nobody listens: the spool sender gives up after its tries, the job stays
# with LPRng, and no state marks it done; released once the printer
# listens, it prints once, whole.
"$LPR" -P kvdead "$W/a.ps" "$W/b.ps" 2>"$W/err" || fail "lpr dead: $(cat "$W/err")"
wait_queue kvdead 'error' || fail "dead printer: job not kept: $("$LPQ" -P kvdead 2>&1 | tail -n 3)"
grep -q "ERROR: bsf: printer 127.0.0.1:$DEAD did not take job .*Connection refused, tried 3 times" "$W/filter.log" ||
  fail "dead printer: no message naming it: $(cat "$W/filter.log")"
[ -z "$(find "$W/lpd1/kvdead" -name '.multiprint*')" ] || fail "dead printer: state left that marks the job done"
printer_start lpd "$W/late" "$DEAD" || exit 1
PIDS+=("$PRINTER_PID")
"$LPC" -P kvdead release all >/dev/null 2>&1
wait_queue kvdead 'no printable jobs' || fail "released job still queued: $("$LPQ" -P kvdead 2>&1 | tail -n 3)"
# The stand-in stores a job once its connection ends.
if wait_until 10 test -e "$W/late/lpd.1.queue"; then
  [ "$(grep -c '(First) show' "$W/late/lpd.1.df")" = 1 ] || fail "released: first document not once"
  [ "$(grep -c '(Second) show' "$W/late/lpd.1.df")" = 1 ] || fail "released: second document not once"
else
  fail "released job not printed: $(tail -n 5 "$W/filter.log")"
fi
[ ! -e "$W/late/lpd.2.df" ] || fail "released job printed twice"

# A printer directory the filter's user (daemon) may not write.
: >"$W/filter.log"
Done=$(ls "$W/lpd2/lp" | grep -c '^hf')
"$LPR" -P kvro "$W/a.ps" 2>"$W/err" || fail "lpr ro: $(cat "$W/err")"
wait_queue kvro 'error' || fail "unwritable directory: job not kept: $("$LPQ" -P kvro 2>&1 | tail -n 3)"
grep -q "ERROR: .*$W/spool/kvro" "$W/filter.log" || fail "unwritable directory: message $(cat "$W/filter.log")"
# The same from the command line, run by a user who may not write there.
runuser -u nobody -- "$W/tool/kprkvxxtty" -t -dkvro "$W/a.ps" </dev/null >"$W/out" 2>&1
RC=$?
[ "$RC" != 0 ] || fail "unwritable directory: the command line reported success"
grep -q "^ERROR: .*$W/spool/kvro" "$W/out" || fail "unwritable directory: command line said $(cat "$W/out")"
grep -q '(First) show' "$W/a.ps" || fail "unwritable directory: the document was harmed"
# Both senders have ended: whatever they sent is with the printer's lpd.
[ "$(ls "$W/lpd2/lp" | grep -c '^hf')" = "$Done" ] || fail "unwritable directory: something was printed"

# The queue kvqadmin set up prints; -lprngdel takes its entry out again.
Done=$(ls "$W/lpd2/lp" | grep -c '^hf')
"$LPR" -P kvadm "$W/b.ps" 2>"$W/err" || fail "lpr kvadm: $(cat "$W/err")"
printed $((Done + 1)) || fail "kvadm: nothing printed: $(cat "$W"/lpd1/kvadm/status* 2>/dev/null | tail -n 5)"
"$W/tool/kvqadmin" -lprngdel kvadm >"$W/out" 2>&1 || fail "kvqadmin -lprngdel: $(cat "$W/out")"
! grep -q '^kvadm' "$W/etc1/printcap" && grep -q '^kvlq:' "$W/etc1/printcap" ||
  fail "kvqadmin -lprngdel: printcap $(cat "$W/etc1/printcap")"

# -delete of a queue database queue takes its printcap entry along.
"$W/tool/kvqadmin" -add kvdbq -printer "127.0.0.1:$PORT2" -lprq kvadm -ppd ostrel7300.ppd -conn 1 >"$W/out" 2>&1 ||
  fail "kvqadmin -add kvdbq: $(cat "$W/out")"
PATH=$R/usr/sbin:$PATH "$W/tool/kvqadmin" -lprngadd kvdbq >"$W/out" 2>&1 || fail "kvqadmin -lprngadd kvdbq: $(cat "$W/out")"
grep -q '^kvdbq:' "$W/etc1/printcap" || fail "kvqadmin -lprngadd kvdbq: printcap $(cat "$W/etc1/printcap")"
PATH=$R/usr/sbin:$PATH "$W/tool/kvqadmin" -delete kvdbq >"$W/out" 2>&1 || fail "kvqadmin -delete kvdbq: $(cat "$W/out")"
! grep -q '^kvdbq' "$W/etc1/printcap" && grep -q '^kvlq:' "$W/etc1/printcap" ||
  fail "kvqadmin -delete kvdbq: printcap $(cat "$W/etc1/printcap")"
# Where LPRng's lpd is not the spooler, nothing would read the printcap:
# -lprngadd refuses and says why.
if [ -n "$R" ]; then
  cp "$W/etc1/printcap" "$W/printcap.before"
  "$W/tool/kvqadmin" -lprngadd kvadm >"$W/out" 2>&1 && fail "kvqadmin -lprngadd without LPRng's lpd succeeded"
  grep -q "^kvqadmin: LPRng's lpd is not the installed spooler (.*), so nothing reads $W/etc1/printcap; install LPRng" "$W/out" ||
    fail "kvqadmin -lprngadd without LPRng's lpd: $(cat "$W/out")"
  cmp -s "$W/etc1/printcap" "$W/printcap.before" || fail "kvqadmin -lprngadd refused, yet changed the printcap"
fi

# ------------------------------------------------------------ leftovers
Left=$(find "$W/spool" -type f ! -name .qs; find "$W/lpd1" -name '.multiprint*')
[ -z "$Left" ] || fail "files left behind: $Left"

exit $FAIL
