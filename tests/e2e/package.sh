#!/usr/bin/env bash
# The Debian package, made from the build tree with CPack, on this machine:
# lintian finds no error in it; dpkg -i lays out /opt/kvxx with the programs
# on the PATH, the manual pages, an empty queue database, the spool root
# (root's, 0755) and CUPS's back end and filter; a queue set up with
# kvqadmin prints through it to a stand-in printer on 127.0.0.1; removing
# it takes the back end and filter out of CUPS and the programs away and
# leaves the queues and a user's phonebook; purging removes those too.
# Where kvpapp is built, the package's systemd unit is enabled on install
# and stopped and disabled on removal where systemd runs.
# Runs as root only (CI's machine is thrown away afterwards); the package is
# purged at the end whatever happened.
# $1 is the installed tool directory (not used: the package is made anew).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
. "$HERE/lib/printer.sh"
BUILD=${KV_BINARY_DIR:?KV_BINARY_DIR names the build directory}
[ "$(id -u)" = 0 ] || skip "installs a package: needs root"
for c in cpack dpkg-shlibdeps lintian; do
  command -v $c >/dev/null || skip "needs $c (scripts/deps installs it)"
done
if dpkg-query -W -f='${Status}' kprkvxxtty 2>/dev/null | grep -q 'install ok installed'; then
  skip "the package kprkvxxtty is installed on this machine already; this test would replace it"
fi
W=$(mktemp -d)
chmod 755 "$W"
# dpkg run by this test waits while another package run on the machine holds
# dpkg's lock (it refuses at once otherwise).
pkg() {
  local t=0 rc
  while :; do
    ${PKG_WRAP:-} dpkg "$@" >"$W/pkg.out" 2>&1 && rc=0 || rc=$?
    if [ $rc -ne 0 ] && [ $t -lt 300 ] && grep -q 'lock' "$W/pkg.out"; then
      sleep 2; t=$((t + 2)); continue
    fi
    cat "$W/pkg.out"
    return $rc
  done
}
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  if dpkg-query -W kprkvxxtty >/dev/null 2>&1; then
    # A CUPS queue left by a failed run would hold the package.
    pkg -P kprkvxxtty >/dev/null 2>&1 || { echo "FAIL: could not purge kprkvxxtty"; FAIL=1; }
  fi
  [ -n "${KV_KEEP:-}" ] && echo "kept $W" || rm -rf "$W"
  exit $FAIL
}
FAIL=0
trap cleanup EXIT
fail() { echo "FAIL: $*"; FAIL=1; }
die() { fail "$*"; exit 1; }
export PATH=/usr/sbin:/usr/bin:$PATH
TOOL=/opt/kvxx
ROOT=/var/spool/Brenn/kvxx

# ------------------------------------------------------------ the package
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$W/pkg" >"$W/cpack.log" 2>&1 ||
  die "cpack: $(tail -n 20 "$W/cpack.log")"
DEB=$(ls "$W"/pkg/kprkvxxtty_*.deb 2>/dev/null | head -n 1)
[ -n "$DEB" ] || die "no package: $(tail -n 20 "$W/cpack.log")"
lintian --no-tag-display-limit "$DEB" >"$W/lintian" 2>&1
grep '^E:' "$W/lintian" && fail "lintian reports errors"
Depends=$(dpkg-deb -f "$DEB" Depends)
for p in ghostscript netpbm a2ps libxm4 libc6; do
  grep -q "\b$p\b" <<<"$Depends" || fail "Depends has no $p: $Depends"
done
dpkg-deb -c "$DEB" | grep -q '\./opt/kvxx/db/que.xdb' && fail "the package ships a queue database"

# Where kvpapp was built the package has its systemd unit, which the
# maintainer scripts enable, and stop and disable on removal, where systemd
# runs. dpkg runs them in a mount namespace of its own, in which /run says
# systemd runs and a stand-in systemctl notes its arguments.
UNIT=/lib/systemd/system/kvpapp.service
SYSTEMCTL_LOG=$W/systemctl.log
mkdir -p "$W/fake"
printf '#!/bin/sh\necho "$*" >>"%s"\n' "$SYSTEMCTL_LOG" >"$W/fake/systemctl"
chmod 755 "$W/fake/systemctl"
# as_systemd COMMAND...: COMMAND where systemd seems to run.
as_systemd() {
  unshare -m sh -c 'mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && exec "$@"' as_systemd \
    env PATH="$W/fake:$PATH" "$@"
}
SYSD=
if [ -x "$BUILD/kvpapp" ]; then
  dpkg-deb -c "$DEB" | grep -q " \.$UNIT\$" || fail "the package has no unit $UNIT"
  unshare -m true 2>/dev/null && SYSD=as_systemd
fi

# ------------------------------------------------------------ install
PKG_WRAP=$SYSD pkg -i "$DEB" >"$W/dpkg.log" 2>&1 || die "dpkg -i: $(cat "$W/dpkg.log")"
if [ -n "$SYSD" ]; then
  grep -qx "ExecStart=$TOOL/kvpapp -f -L syslog" $UNIT || fail "unit $UNIT: $(cat $UNIT)"
  grep -qx 'enable kvpapp.service' "$SYSTEMCTL_LOG" || fail "postinst: unit not enabled: $(cat "$SYSTEMCTL_LOG")"
  grep -q 'start' "$SYSTEMCTL_LOG" && fail "postinst started the unit: $(cat "$SYSTEMCTL_LOG")"
  # An upgrade restarts the application when it runs.
  : >"$SYSTEMCTL_LOG"
  as_systemd /var/lib/dpkg/info/kprkvxxtty.postinst configure 0.9 >"$W/out" 2>&1 || fail "postinst: $(cat "$W/out")"
  grep -qx 'try-restart kvpapp.service' "$SYSTEMCTL_LOG" || fail "upgrade: no restart: $(cat "$SYSTEMCTL_LOG")"
  : >"$SYSTEMCTL_LOG"
fi
# Where systemd does not run, the scripts leave systemctl alone.
if [ ! -d /run/systemd/system ]; then
  PATH="$W/fake:$PATH" /var/lib/dpkg/info/kprkvxxtty.postinst configure >"$W/out" 2>&1 || fail "postinst: $(cat "$W/out")"
  [ ! -s "$SYSTEMCTL_LOG" ] || fail "postinst without systemd ran: $(cat "$SYSTEMCTL_LOG")"
fi
[ "$(readlink -f /usr/bin/kprkvxxtty)" = $TOOL/kprkvxxtty ] || fail "kprkvxxtty is not on the PATH"
[ "$(readlink -f /usr/sbin/kvqadmin)" = $TOOL/kvqadmin ] || fail "kvqadmin is not on the PATH"
man -w kvqadmin 2>/dev/null | grep -q '^/usr/share/man/man8/kvqadmin.8.gz$' || fail "no manual page kvqadmin(8)"
[ "$(cat $TOOL/.kv_cfg)" = CUPS ] || fail ".kv_cfg: $(cat $TOOL/.kv_cfg)"
[ -z "$(kvqadmin -LQ)" ] || fail "the queue database is not empty: $(kvqadmin -LQ)"
[ "$(stat -c %U:%a $ROOT)" = root:755 ] || fail "spool root $(stat -c %U:%a $ROOT)"
[ "$(stat -c %a $TOOL/db/phonebook/user)" = 1777 ] || fail "phonebook directory $(stat -c %a $TOOL/db/phonebook/user)"
if [ -d /usr/lib/cups/backend ]; then
  [ "$(stat -L -c %U:%a /usr/lib/cups/backend/kvxx 2>&1)" = root:755 ] || fail "CUPS back end not installed"
  [ "$(readlink -f /usr/lib/cups/filter/kvxxpass)" = $TOOL/kvxxpass ] || fail "CUPS filter not installed"
fi

# ------------------------------------------------------------ print
# A queue to a stand-in printer, by the programs on the PATH; the job goes
# straight to the printer (no spooler of the machine's).
printer_start raw "$W/prt" || die "no stand-in printer"
PIDS+=("$PRINTER_PID")
no_spooler "$W"
unset OstrelSpoolRoot OstrelOption_list OstrelCFG DISPLAY
kvqadmin -add q -printer "127.0.0.1:$PRINTER_PORT" -lprq lp -ppd ostrel7300.ppd -conn 0 >"$W/out" 2>&1 ||
  fail "kvqadmin -add: $(cat "$W/out")"
[ "$(stat -c %U:%a "$ROOT/127.0.0.1:$PRINTER_PORT")" = lp:1777 ] || fail "printer directory not set up"
printf 'Hello from the package\n' >"$W/doc.txt"
kprkvxxtty -t -dq -oDirect -oDuplex=DuplexNoTumble "$W/doc.txt" </dev/null >"$W/out" 2>&1 ||
  fail "kprkvxxtty: $(cat "$W/out")"
wait_until 10 test -s "$W/prt/raw.1" || fail "the printer received nothing"
grep -aq '^%%BeginFeature: \*Duplex DuplexNoTumble' "$W/prt/raw.1" || fail "no duplex code in the job"
grep -aq 'Hello from the package' "$W/prt/raw.1" || fail "the document is not in the job"
# A user's personal phonebook.
printf x | kvdb put phonebook/user/kvpkgtest probe >"$W/out" 2>&1 || fail "kvdb put: $(cat "$W/out")"

# ------------------------------------------------------------ remove
cp $TOOL/db/que.xdb "$W/que.xdb"
PKG_WRAP=$SYSD pkg -r kprkvxxtty >"$W/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$W/dpkg.log")"
if [ -n "$SYSD" ]; then
  [ "$(grep -v daemon-reload "$SYSTEMCTL_LOG")" = "$(printf 'stop kvpapp.service\ndisable kvpapp.service')" ] ||
    fail "prerm: unit not stopped and disabled: $(cat "$SYSTEMCTL_LOG")"
  [ ! -e $UNIT ] || fail "the unit stayed"
fi
[ ! -e /usr/bin/kprkvxxtty ] && [ ! -e $TOOL/kprkvxxtty ] || fail "the programs stayed"
[ ! -e /usr/lib/cups/backend/kvxx ] && [ ! -e /usr/lib/cups/filter/kvxxpass ] ||
  fail "the CUPS back end or filter stayed"
cmp -s $TOOL/db/que.xdb "$W/que.xdb" || fail "the queue database went or changed"
[ -s $TOOL/db/phonebook/user/kvpkgtest.xdb ] || fail "the user's phonebook went"
[ -d $ROOT ] || fail "the spool root went"

# ------------------------------------------------------------ purge
pkg -P kprkvxxtty >"$W/dpkg.log" 2>&1 || fail "dpkg -P: $(cat "$W/dpkg.log")"
[ ! -e $TOOL ] && [ ! -e $ROOT ] || fail "purge left $(ls -d $TOOL $ROOT 2>/dev/null)"
