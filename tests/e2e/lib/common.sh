# Shared by the end-to-end scripts (sourced, not run).
#   skip REASON          ends the test as skipped (exit 77, which CTest shows
#                        as "Not Run"); with CI=true it is a failure instead,
#                        since scripts/deps installs what every test needs
#   wait_until SECONDS COMMAND...
#                        runs COMMAND every 0.05 s until it succeeds; fails
#                        when SECONDS pass first
#   free_port            a TCP port on 127.0.0.1 that nothing listens on
KV_E2E_LIB=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (a skip is a failure in CI: scripts/deps installs what this test needs)"
    exit 1
  fi
  echo "SKIP: $1"
  exit 77
}

wait_until() {
  local tries=$(($1 * 20))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

free_port() {
  perl -MIO::Socket::INET -e 'my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1) or die; print $s->sockport'
}
