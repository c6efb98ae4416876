# Shared by the CUPS end-to-end scripts (sourced after common.sh, not run).
#   cups_scratch                   skips the test without root and the cups
#                                  packages; a scratch directory W (0755,
#                                  so that CUPS's user reaches it), removed
#                                  on exit (kept with KV_KEEP) with every
#                                  process whose pid is in PIDS; fail()
#                                  counts in FAIL
cups_scratch_cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "${KV_KEEP:-}" ] && echo "kept $W" || rm -rf "$W"
}
cups_scratch() {
  if [ "$(id -u)" != 0 ] || ! command -v cupsd >/dev/null || ! command -v lpadmin >/dev/null; then
    skip "needs root and the cups packages (scripts/deps installs them)"
  fi
  W=$(mktemp -d)
  chmod 755 "$W"
  PIDS=()
  trap cups_scratch_cleanup EXIT
  FAIL=0
  fail() { echo "FAIL: $*"; FAIL=1; }
}
#   private_cupsd LEVEL [LINE...]  a cupsd of its own below $W on a free
#                                  loopback port: log level LEVEL, the LINEs
#                                  added to cupsd.conf, a server-bin
#                                  directory SB for the program's back end
#                                  and filter; CUPS_SERVER names it, its pid
#                                  joins PIDS. Ends the script when cupsd
#                                  does not start.
private_cupsd() {
  local level=$1 i=0
  shift
  CPORT=$(free_port)
  SB=$W/serverbin
  mkdir -p "$W/etc" "$W/spool/cups/tmp" "$W/run" "$W/cache" "$W/log" "$SB"
  chmod 755 "$SB" "$W/spool/cups"
  for d in daemon notifier cgi-bin monitor; do [ -e /usr/lib/cups/$d ] && ln -s /usr/lib/cups/$d "$SB/$d"; done
  cat >"$W/etc/cups-files.conf" <<CONF
ServerRoot $W/etc
ServerBin $SB
RequestRoot $W/spool/cups
TempDir $W/spool/cups/tmp
StateDir $W/run
CacheDir $W/cache
AccessLog $W/log/access_log
ErrorLog $W/log/error_log
PageLog $W/log/page_log
SystemGroup root lpadmin
User lp
Group lp
CONF
  {
    cat <<CONF
LogLevel $level
Listen 127.0.0.1:$CPORT
Listen $W/run/cups.sock
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    for line in "$@"; do echo "$line"; done
  } >"$W/etc/cupsd.conf"
  cupsd -f -c "$W/etc/cupsd.conf" -s "$W/etc/cups-files.conf" </dev/null >"$W/log/cupsd.out" 2>&1 &
  PIDS+=($!)
  export CUPS_SERVER=127.0.0.1:$CPORT
  until lpstat -r 2>/dev/null | grep -q 'scheduler is running'; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "FAIL: cupsd: $(cat "$W/log/error_log" "$W/log/cupsd.out")"; exit 1; }
    sleep 0.1
  done
}
