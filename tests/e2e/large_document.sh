#!/usr/bin/env bash
# A PostScript document of 1 GB (a sparse file: a header, a hole, a last
# line) prints in interface mode to a DIRECT printer whose device is a plain
# file, and from the command line to a raw TCP listener on loopback, with
# the peak resident set of the program (and of any process it waits for)
# under 64 MB: the document goes from its own file to the printer without
# being held in memory. The device gets every byte, the header in front of
# the document. $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: large_document.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/lib/common.sh"
[ -x /usr/bin/time ] || skip "needs /usr/bin/time (scripts/deps installs it)"
source "$HERE/lib/scratch.sh"
scratch
no_spooler "$W"

# A raw listener that keeps only the first and last 64 KB of its one job
# and the job's length (a stand-in that held 1 GB would measure itself).
perl -MIO::Socket::INET -e '
  my ($dir) = @ARGV;
  my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1) or die "listen: $!\n";
  open(my $p, ">", "$dir/port.tmp") or die; print $p $s->sockport, "\n"; close $p;
  rename("$dir/port.tmp", "$dir/port");
  my $c = $s->accept or die; binmode $c;
  my ($head, $tail, $n) = ("", "", 0);
  while (my $r = sysread($c, my $part, 1 << 20)) {
    $n += $r;
    $head .= substr($part, 0, 65536 - length($head)) if length($head) < 65536;
    $tail = substr($tail . $part, -65536);
  }
  for (["head", $head], ["tail", $tail], ["count", "$n\n"]) {
    open(my $f, ">", "$dir/$_->[0]") or die; binmode $f; print $f $_->[1]; close $f;
  }
  rename("$dir/count", "$dir/done");
' "$W" </dev/null >"$W/listener.log" 2>&1 &
PIDS+=("$!")
wait_until 5 test -s "$W/port" || { echo "FAIL: the listener did not start: $(cat "$W/listener.log")"; exit 1; }
PORT=$(cat "$W/port")
queue_q ostrel7300.ppd

LIMIT_KB=$((64 * 1024))
SIZE=$((1024 * 1024 * 1024))
LAST='72 72 moveto (end) show showpage'
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n' >big.ps
truncate -s $((SIZE - ${#LAST} - 1)) big.ps
printf '%s\n' "$LAST" >>big.ps
echo "dev $W/device,dev $W/tool/ppd/ostrel7300.ppd DIRECT NoGui" >>"$W/73xrirovuers"
mkdir -p "$W/spool/dev"
: >device

# peak NAME COMMAND...: runs COMMAND, its peak resident set (KB, the
# largest of it and the processes it waited for) in $W/NAME.rss.
peak() {
  local name=$1
  shift
  /usr/bin/time -f %M -o "$W/$name.rss" "$@" </dev/null >"$W/$name.out" 2>"$W/$name.err"
}

# check NAME BYTES HEAD TAIL: the printer got more than the document's
# bytes, the job header first and the document's last line at the end, and
# the run stayed under the limit.
check() {
  local rss
  rss=$(tail -n 1 "$W/$1.rss")
  echo "$1: peak resident set $rss KB"
  [ "$rss" -lt "$LIMIT_KB" ] 2>/dev/null || fail "$1: peak resident set $rss KB (limit $LIMIT_KB KB)"
  [ "$2" -gt "$SIZE" ] || fail "$1: the printer got $2 bytes of a $SIZE-byte document: $(cat "$W/$1.err")"
  grep -q '^%%BRNJOBOWNER=' "$3" || fail "$1: no job header in front of the document"
  grep -qxF "$LAST" "$4" || fail "$1: the document's last line did not arrive"
}

peak direct env OstrelPrinter=dev "$W/tool/kprkvxxtty" -i "$W/big.ps" || fail "DIRECT job failed: $(cat direct.err)"
head -c 65536 device >device.head
tail -c 65536 device >device.tail
check direct "$(stat -c %s device)" device.head device.tail
rm -f device

peak tcp "$W/tool/kprkvxxtty" -t -dq -oDirect "$W/big.ps" || fail "TCP job failed: $(cat tcp.err)"
wait_until 60 test -e "$W/done" || fail "the listener got no whole job"
check tcp "$(cat "$W/done" 2>/dev/null || echo 0)" head tail
[ -z "$(find spool -type f ! -name .qs)" ] || fail "files left in the spool: $(find spool -type f ! -name .qs)"

exit $FAIL
