#!/usr/bin/env bash
# LPRng's lpd (run from its extracted package next to an installed CUPS)
# with a queue whose input filter is the program's kvlprng, and a raw TCP
# listener as the printer's AppSocket port. A two-file lpr job reaches the
# printer once, both documents in one stream, with the job's user; a title
# holding ;, $(...) and quotes runs nothing; nothing is left behind.
# $1 is the installed tool directory.
set -u
TOOLDIR=${1:?usage: lprng.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
[ "$(id -u)" = 0 ] || { echo "SKIP: needs root"; exit 0; }
W=$(mktemp -d)
chmod 755 "$W"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  if [ -f "$W/printcap.saved" ]; then cp "$W/printcap.saved" /etc/printcap; else rm -f /etc/printcap; fi
  rm -rf /var/spool/lpd/kvlq
  [ -n "${KV_KEEP:-}" ] && echo "kept $W" || rm -rf "$W"
}
trap cleanup EXIT
FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }

# LPRng from its package: installed, or extracted into the build tree.
if dpkg-query -W -f='${Status}' lprng 2>/dev/null | grep -q '^install ok installed'; then
  R=''
else
  R=${KV_BINARY_DIR:-$W}/lprng-root
  if [ ! -x "$R/usr/sbin/lpd" ]; then
    mkdir -p "$W/deb"
    (cd "$W/deb" && apt-get download lprng >/dev/null 2>&1) ||
      { apt-get update -qq >/dev/null 2>&1; (cd "$W/deb" && apt-get download lprng >/dev/null 2>&1); } ||
      { echo "SKIP: the lprng package cannot be downloaded"; exit 0; }
    dpkg-deb -x "$W"/deb/lprng_*.deb "$R"
  fi
  mkdir -p /etc/lprng
  for f in lpd.conf lpd.perms; do [ -e /etc/lprng/$f ] || cp "$R/etc/lprng/$f" /etc/lprng/; done
fi
install -d -o root -g lp -m 775 /run/lprng

# ------------------------------------------------------------ printer, tools
mkdir -p "$W/prt"
perl "$HERE/lib/printer.pl" raw "$W/prt.port" "$W/prt" </dev/null >"$W/prt.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$W/prt.port" ] && break; sleep 0.05; done
PORT=$(cat "$W/prt.port")
cp -r "$TOOLDIR" "$W/tool"
chmod -R a+rX "$W/tool"
# LPRng runs its filters as daemon: the spooler user that may name owners.
echo "LPRng SpoolUser=daemon" >"$W/tool/.kv_cfg"
echo "kvlq 127.0.0.1:$PORT,kvlq $W/tool/ppd/ostrel7300.ppd NIS NoGui" >"$W/73xrirovuers"
mkdir -p "$W/spool/kvlq"
chmod 755 "$W/spool"
chmod 1777 "$W/spool/kvlq"
# The filter runs with LPRng's environment: the spool root comes with it.
cat >"$W/filter" <<SH
#!/bin/sh
OstrelSpoolRoot='$W/spool' exec '$W/tool/kvlprng' "\$@" 2>>'$W/filter.log'
SH
chmod 755 "$W/filter"
: >"$W/filter.log"
chmod 666 "$W/filter.log"

[ -e /etc/printcap ] && cp /etc/printcap "$W/printcap.saved"
cat >/etc/printcap <<EOF2
kvlq:\\
  :sd=/var/spool/lpd/kvlq:\\
  :lp=/dev/null:\\
  :if=$W/filter:\\
  :sh:mx=0:
EOF2
"$R/usr/sbin/checkpc" -f >/dev/null 2>&1 || true
"$R/usr/sbin/lpd" -F -p 127.0.0.1%515 </dev/null >"$W/lpd.log" 2>&1 &
PIDS+=($!)
i=0
until "$R/usr/bin/lpq" -P kvlq 2>&1 | grep -q '^Printer: kvlq@'; do
  i=$((i + 1)); [ $i -lt 50 ] || { echo "FAIL: lpd: $(cat "$W/lpd.log")"; exit 1; }; sleep 0.1
done
wait_empty() {
  for _ in $(seq 150); do "$R/usr/bin/lpq" -P kvlq 2>&1 | grep -q 'no printable jobs' && return 0; sleep 0.1; done
  return 1
}

printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (First) show showpage\n' >"$W/a.ps"
printf '%%!PS-Adobe-3.0\n%%%%Pages: 1\n%%%%EndComments\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Second) show showpage\n' >"$W/b.ps"
chmod 644 "$W/a.ps" "$W/b.ps"

# ------------------------------------------------------------ two files
"$R/usr/bin/lpr" -P kvlq -J twofiles -T 't;$(touch '"$W"'/pwned) "q"' "$W/a.ps" "$W/b.ps" 2>"$W/err" ||
  fail "lpr: $(cat "$W/err")"
wait_empty || fail "job still queued: $("$R/usr/bin/lpq" -P kvlq 2>&1 | tail -n 3)"
sleep 0.5
if [ -e "$W/prt/raw.1" ]; then
  [ "$(grep -c '(First) show' "$W/prt/raw.1")" = 1 ] || fail "first document not once in the stream"
  [ "$(grep -c '(Second) show' "$W/prt/raw.1")" = 1 ] || fail "second document not once in the stream"
  Pages=$(perl -0777 -pe 's/\A.*?^(?=%!)//sm; s/\e%-12345X.*\z//s' "$W/prt/raw.1" |
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage - -c 'currentpagedevice /PageCount get ==' 2>&1 | tail -n 1)
  [ -n "$Pages" ] && [ "$Pages" -ge 1 ] 2>/dev/null || fail "ghostscript: $Pages"
else
  fail "printer got nothing: $(cat "$W/filter.log" 2>/dev/null)"
fi
[ ! -e "$W/prt/raw.2" ] || fail "the job reached the printer twice"
[ ! -e "$W/pwned" ] || fail "a title ran a command"
Left=$(find "$W/spool/kvlq" -type f ! -name .qs; find /var/spool/lpd/kvlq -name '.multiprint*')
[ -z "$Left" ] || fail "files left behind: $Left"

exit $FAIL
