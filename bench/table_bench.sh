#!/usr/bin/env bash
# The speed and memory table in one run: each row times (or measures) our
# side and its peer in alternating rounds and prints the median of the
# per-round ratios, peer over ours (above 1: ours is faster or smaller),
# with the goal. Rows:
#   -v                 `kprkvxxtty -v` against /bin/true
#   kvppd 4.8 MB       kvppd on a generated 4.8 MB PPD against a small C
#                      program that loads it with libcups (ppd_open_peer),
#                      both whole processes
#   PPD memory         ppd_bench's peak-memory ratios on the real PPDs (the
#                      smallest of them: the goal holds on every file)
#   text job           a one-page text job from the command line through the
#                      spool sender to a raw listener on loopback, to its
#                      last byte, against `enscript -p - | (socket)`
#   100 MB to TCP      a 100 MB PostScript document to the raw listener,
#                      against `cat > /dev/tcp/...`
#   100 MB to DIRECT   the same document to a DIRECT printer that is a
#                      plain file, then sync, against `cp` then sync
#   lp via CUPS        `lp` of a one-page PostScript job through the
#                      program's CUPS queue against a CUPS socket queue with
#                      the same PPD (CUPS's own filters), one at a time and
#                      100 at once (private cupsd; needs root and cupsd)
#   long text lines    1 MB of very long lines printed to a DIRECT file,
#                      against enscript (whole processes)
#
#   bench/table_bench.sh [-r ROUNDS] [-o ROWS] [TOOLDIR [BUILDDIR]]
#
# -o runs only the rows named in ROWS, a comma-separated list of: start,
# kvppd, ppdmem, text, tcp, direct, long, cups (default: all of them).
# TOOLDIR is an installed tool directory (default build-rel/e2e-tooldir,
# which `cmake --install build-rel --prefix build-rel/e2e-tooldir` lays
# out); BUILDDIR holds bench/ppd_bench and bench/ppd_open_peer (default:
# TOOLDIR's parent). Needs perl, enscript, and for the CUPS row root and
# cupsd. Keep the machine otherwise idle while it runs.
set -uo pipefail
ROUNDS=7
ROWS=start,kvppd,ppdmem,text,tcp,direct,long,cups
while [ $# -ge 2 ]; do
  case $1 in
  -r) ROUNDS=$2 ;;
  -o) ROWS=$2 ;;
  *) break ;;
  esac
  shift 2
done
# row NAME: true when the row NAME is to be measured.
row() { case ",$ROWS," in *",$1,"*) return 0 ;; esac; return 1; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TOOLDIR=$(cd "${1:-$ROOT/build-rel/e2e-tooldir}" && pwd) || exit 1
BUILD=${2:-$(dirname "$TOOLDIR")}
[ -x "$TOOLDIR/kprkvxxtty" ] || { echo "no program in $TOOLDIR" >&2; exit 1; }
W=$(mktemp -d)
chmod 755 "$W"
PIDS=()
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$W"' EXIT
trap 'exit 1' TERM INT
cp -r "$TOOLDIR" "$W/tool"
chmod -R a+rX "$W/tool"
echo LPRng >"$W/tool/.kv_cfg"
export OstrelSpoolRoot=$W/spool
unset OstrelOption_list OstrelCFG DISPLAY PRINTER LPDEST
export CUPS_SERVER=$W/no-spooler.sock

now() { date +%s%N; }
# The CPU time (user + system) of the shell's finished children so far, in
# nanoseconds.
# (`times` runs in this shell, not in a pipeline's subshell, which would
# have no children.)
child_cpu() {
  times >"$W/times.$BASHPID"
  awk 'NR == 2 { split($1 " " $2, t, "[ms]+"); printf "%.0f", ((t[1] * 60 + t[2]) + (t[3] * 60 + t[4])) * 1e9 }' "$W/times.$BASHPID"
}
# run_n N COMMAND...: "WALL CPU" nanoseconds for N runs of COMMAND (CPU:
# of every process the runs started and waited for).
run_n() {
  local n=$1 t0 t1 c0 c1 me=$BASHPID
  shift
  child_cpu >"$W/c0.$me"
  t0=$(now)
  for ((i = 0; i < n; i++)); do "$@" </dev/null >/dev/null 2>&1; done
  t1=$(now)
  child_cpu >"$W/c1.$me"
  c0=$(cat "$W/c0.$me")
  c1=$(cat "$W/c1.$me")
  echo $((t1 - t0)) $((c1 - c0))
}
# median of the numbers on stdin.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v a="$1" -v n="$2" 'BEGIN { printf "%.2f", a / n / 1e6 }'; }
# compare NAME PEER GOAL N OURS-FUNCTION PEER-FUNCTION: ROUNDS alternating
# rounds of N runs of each side (each function runs its side once); prints
# the medians of the wall times and of the CPU times per run and of their
# per-round ratios, peer / ours.
compare() {
  local name=$1 peer=$2 goal=$3 n=$4 ours_f=$5 peer_f=$6 o p
  local -a ow=() pw=() oc=() pc=() rw=() rc=()
  for ((r = 0; r < ROUNDS; r++)); do
    read -r o1 o2 < <(run_n "$n" "$ours_f")
    read -r p1 p2 < <(run_n "$n" "$peer_f")
    ow+=("$o1") pw+=("$p1") oc+=("$o2") pc+=("$p2")
    rw+=("$(awk -v o="$o1" -v p="$p1" 'BEGIN { print p / o }')")
    rc+=("$(awk -v o="$o2" -v p="$p2" 'BEGIN { print (o > 0) ? p / o : 0 }')")
  done
  printf '%-24s %-28s %9s %9s %6.2fx  %9s %9s %6.2fx  %s\n' "$name" "$peer" \
    "$(ms "$(printf '%s\n' "${ow[@]}" | median)" "$n")" "$(ms "$(printf '%s\n' "${pw[@]}" | median)" "$n")" \
    "$(printf '%s\n' "${rw[@]}" | median)" \
    "$(ms "$(printf '%s\n' "${oc[@]}" | median)" "$n")" "$(ms "$(printf '%s\n' "${pc[@]}" | median)" "$n")" \
    "$(printf '%s\n' "${rc[@]}" | median)" "$goal"
}

echo "times in ms per run, medians of $ROUNDS rounds; ratios peer / ours (above 1: ours is faster)"
printf '%-24s %-28s %9s %9s %7s  %9s %9s %7s  %s\n' work peer "ours" "peer" "wall" "ours CPU" "peer CPU" "CPU" goal

# ------------------------------------------------------------ start-up
ours_v() { "$W/tool/kprkvxxtty" -v; }
peer_v() { /bin/true; }
row start && compare "kprkvxxtty -v" "/bin/true" ">= 0.5x" 50 ours_v peer_v

# ------------------------------------------------------------ kvppd on 4.8 MB
if row kvppd; then
# A PPD of about 4.8 MB: the sample PPD's header, then groups of items with
# 36 choices each and constraints between them.
perl -e '
  open(my $f, "<", $ARGV[0]) or die; my $head = "";
  while (<$f>) { last if /^\*OpenUI|^\*OpenGroup/; $head .= $_; }
  print $head;
  my ($item, $size) = (0, length $head);
  while ($size < 4.8e6) {
    my $g = sprintf "*OpenGroup: G%03d/Group %d\n", $item / 20, $item / 20;
    my $s = $g;
    for (1 .. 20) {
      $s .= sprintf "*OpenUI *Opt%04d/Feature %d: PickOne\n*OrderDependency: %d AnySetup *Opt%04d\n*DefaultOpt%04d: C00\n", $item, $item, 30 + $item % 50, $item, $item;
      $s .= sprintf "*Opt%04d C%02d/Choice %d of 36: \"<</Feature%d %d>>setpagedevice\"\n", $item, $_, $_, $item, $_ for 0 .. 35;
      $s .= sprintf "*CloseUI: *Opt%04d\n", $item;
      $item++;
    }
    $s .= sprintf "*CloseGroup: G%03d\n", ($item - 1) / 20;
    $s .= sprintf "*UIConstraints: *Opt%04d C%02d *Opt%04d C%02d\n", $item - 1 - $_, $_, $item - 20 + $_ % 19, $_ + 1 for 0 .. 9;
    print $s; $size += length $s;
  }' "$W/tool/ppd/ostrel7300.ppd" >"$W/big.ppd"
if [ -x "$BUILD/bench/ppd_open_peer" ]; then
  ours_ppd() { "$W/tool/kvppd" "$W/big.ppd"; }
  peer_ppd() { "$BUILD/bench/ppd_open_peer" "$W/big.ppd"; }
  compare "kvppd $(awk -v s="$(stat -c %s "$W/big.ppd")" 'BEGIN { printf "%.1f MB", s / 1e6 }')" \
    "libcups ppdOpenFile (C)" ">= 3x" 3 ours_ppd peer_ppd
else
  echo "kvppd 4.8 MB            (no $BUILD/bench/ppd_open_peer: libcups2-dev is not installed)"
fi
fi

# ------------------------------------------------------------ PPD memory
if row ppdmem && [ -x "$BUILD/bench/ppd_bench" ]; then
  "$ROOT/scripts/ppd-corpus" "$W/corpus" >/dev/null 2>&1
  "$BUILD/bench/ppd_bench" -n 1 -k 12 "$W/corpus" "$ROOT/tests/data" "$ROOT/data/ppd" >"$W/ppdmem" 2>&1
  awk '$NF ~ /^[0-9.]+$/ && $1 != "(generated" { n++; if (min == "" || $NF < min) min = $NF; if ($NF >= 1) ok++ }
       END { printf "%-24s %-28s %9s %9s %6.2fx  %29s  %s (%d of %d files)\n", "PPD tables, peak memory", "libcups", "", "", min, "", ">= 1x", ok, n }' "$W/ppdmem"
fi

# ------------------------------------------------------------ the raw listener
# Reads every connection to its end and throws the bytes away; each
# finished connection adds a line to $W/conns.
perl -MIO::Socket::INET -e '
  my ($dir) = @ARGV;
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 64, ReuseAddr => 1) or die;
  open(my $p, ">", "$dir/port.tmp") or die; print $p $s->sockport, "\n"; close $p; rename("$dir/port.tmp", "$dir/port");
  $SIG{TERM} = sub { exit 0 };
  while (my $c = $s->accept) { 1 while sysread($c, my $b, 1 << 20); close $c;
    open(my $l, ">>", "$dir/conns") or die; print $l "x\n"; close $l; }
' "$W" </dev/null >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$W/port" ] && break; sleep 0.05; done
PORT=$(cat "$W/port")
: >"$W/conns"
cat >"$W/73xrirovuers" <<LINES
q 127.0.0.1:$PORT,q $W/tool/ppd/ostrel7300.ppd NIS NoGui
dev $W/device,dev $W/tool/ppd/ostrel7300.ppd DIRECT NoGui
LINES
mkdir -p "$W/spool/q" "$W/spool/dev"
# to_last_byte COMMAND...: runs COMMAND, then waits until the listener has
# read the connection to its end.
# The wait starts no process (a process per look would cost more than a
# small job): the lines are counted by mapfile, and the pause is a read
# with a time limit of a FIFO nobody writes.
mkfifo "$W/nap"
exec {NAP}<>"$W/nap"
to_last_byte() {
  local before
  mapfile -t CONNS <"$W/conns"
  before=${#CONNS[@]}
  "$@"
  while mapfile -t CONNS <"$W/conns"; [ "${#CONNS[@]}" -le "$before" ]; do read -r -t 0.0005 -u "$NAP" _; done
}

# ------------------------------------------------------------ one-page text job
seq 1 50 | sed 's/^/line of a one-page text job /' >"$W/page.txt"
ours_txt() { to_last_byte "$W/tool/kprkvxxtty" -t -dq "$W/page.txt"; }
peer_txt() { to_last_byte bash -c 'enscript -q -p - "$1" >/dev/tcp/127.0.0.1/"$2"' _ "$W/page.txt" "$PORT"; }
row text && compare "text job to raw TCP" "enscript -p - f | socket" ">= 1x" 10 ours_txt peer_txt

# ------------------------------------------------------------ 100 MB
perl -e '
  my $line = "% " . ("x" x 77) . "\n";
  print "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n";
  print $line x 1000 for 1 .. int(100 * 1024 * 1024 / length($line) / 1000);
  print "/Courier findfont 12 scalefont setfont 72 72 moveto (end) show showpage\n";
' >"$W/big.ps"
ours_tcp() { to_last_byte "$W/tool/kprkvxxtty" -t -dq "$W/big.ps"; }
peer_tcp() { to_last_byte bash -c 'cat "$1" >/dev/tcp/127.0.0.1/"$2"' _ "$W/big.ps" "$PORT"; }
row tcp && compare "100 MB PS to raw TCP" "cat > /dev/tcp/..." ">= 0.8x" 1 ours_tcp peer_tcp

ours_dev() { rm -f "$W/device"; : >"$W/device"; OstrelPrinter=dev "$W/tool/kprkvxxtty" -i "$W/big.ps"; sync; }
peer_dev() { rm -f "$W/copy.ps"; cp "$W/big.ps" "$W/copy.ps"; sync; }
row direct && compare "100 MB PS to DIRECT" "cp, then sync" ">= 0.8x" 1 ours_dev peer_dev
rm -f "$W/device" "$W/copy.ps" "$W/big.ps"

# ------------------------------------------------------------ long text lines
perl -e 'srand(7); my @w = map { join "", map { chr(97 + int rand 26) } 1 .. 1 + int rand 9 } 1 .. 500;
  my $n = 0; while ($n < 1 << 20) { my $l = join(" ", map { $w[rand @w] } 1 .. 2000) . "\n"; print $l; $n += length $l }' >"$W/long.txt"
# The device is emptied by the shell itself: a process for it would be
# counted as ours.
ours_long() { OstrelPrinter=dev "$W/tool/kprkvxxtty" -i "$W/long.txt"; : >"$W/device"; }
peer_long() { enscript -q -p "$W/long.ps" "$W/long.txt"; }
row long && compare "1 MB long text lines" "enscript" ">= 3x" 3 ours_long peer_long

# ------------------------------------------------------------ lp through CUPS
row cups || exit 0
if [ "$(id -u)" != 0 ] || ! command -v cupsd >/dev/null; then
  echo "lp via CUPS              (not measured: needs root and cupsd)"
  exit 0
fi
source "$ROOT/tests/e2e/lib/common.sh"
source "$ROOT/tests/e2e/lib/cupsd.sh"
# The spool root in .kv_cfg: the back end needs no script to find it.
printf 'CUPS SpoolRoot=%s\n' "$W/spool" >"$W/tool/.kv_cfg"
chmod 755 "$W/spool"
chmod 1777 "$W/spool/q"
# The peer queue needs CUPS's socket back end and its PostScript filter
# (pstops); cupsd takes only the filters it finds when it starts. The
# other filters stay out, as in the program's CUPS tests.
mkdir -p "$W/serverbin/backend" "$W/serverbin/filter"
ln -s /usr/lib/cups/backend/socket "$W/serverbin/backend/socket"
ln -s /usr/lib/cups/filter/pstops "$W/serverbin/filter/pstops"
private_cupsd warn >/dev/null
"$W/tool/kvqadmin" -cupsbackend "$SB" >/dev/null 2>&1
"$W/tool/kvqadmin" -cupsadd q >/dev/null 2>&1 ||
  { echo "lp via CUPS              (not measured: our CUPS queue could not be set up)"; exit 0; }
# Without SNMP: the socket back end would wait seconds for an SNMP answer
# from the listener, which has no SNMP agent.
lpadmin -p raw -E -v "socket://127.0.0.1:$PORT/?snmp=false" -P "$W/tool/ppd/ostrel7300.ppd" 2>/dev/null ||
  { echo "lp via CUPS              (not measured: the socket queue could not be set up)"; exit 0; }
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Hello) show showpage\n' >"$W/one.ps"
chmod 644 "$W/one.ps"
# lp_jobs QUEUE N: N jobs at once, until the listener read all of them.
lp_jobs() {
  local before
  before=$(wc -l <"$W/conns")
  for ((k = 0; k < $2; k++)); do lp -d "$1" "$W/one.ps" >/dev/null 2>&1; done
  for ((k = 0; k < 12000; k++)); do
    [ "$(wc -l <"$W/conns")" -lt $((before + $2)) ] || return 0
    sleep 0.005
  done
  echo "queue $1 did not deliver its jobs within a minute" >&2
  return 1
}
# Each queue prints once before the rounds, so that a queue that cannot
# print is named instead of timed.
for q in q raw; do
  lp_jobs "$q" 1 2>/dev/null ||
    { echo "lp via CUPS              (not measured: queue $q printed nothing: $(lpstat -p "$q" 2>&1 | tail -n 1))"; exit 0; }
done
ours_lp() { lp_jobs q 1; }
peer_lp() { lp_jobs raw 1; }
compare "lp via our CUPS queue" "socket queue, same PPD" ">= 0.95x" 3 ours_lp peer_lp
ours_lp100() { lp_jobs q 100; }
peer_lp100() { lp_jobs raw 100; }
ROUNDS=3 compare "100 lp jobs at once" "socket queue, same PPD" ">= 0.95x" 1 ours_lp100 peer_lp100
