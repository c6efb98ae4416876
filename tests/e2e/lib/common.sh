# Shared by the end-to-end scripts (sourced, not run).
#   skip REASON          ends the test as skipped (exit 77, which CTest shows
#                        as "Not Run"); with CI=true it is a failure instead,
#                        since scripts/deps installs what every test needs
#   skip_part REASON     a part of the test cannot run here: the rest runs,
#                        and end_test then reports the test as skipped
#   end_test FAILED      ends the test: a failure when FAILED is not 0, else
#                        a skip (as skip) when some part was skipped, else a
#                        pass
#   wait_until SECONDS COMMAND...
#                        runs COMMAND every 0.05 s until it succeeds; fails
#                        when SECONDS pass first
#   free_port            a TCP port on 127.0.0.1 that nothing listens on

skip() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 (a skip is a failure in CI: scripts/deps installs what this test needs)"
    exit 1
  fi
  echo "SKIP: $1"
  exit 77
}

KV_SKIPPED_PARTS=
skip_part() {
  echo "SKIP (part): $1"
  KV_SKIPPED_PARTS="$KV_SKIPPED_PARTS${KV_SKIPPED_PARTS:+; }$1"
}

end_test() {
  [ "$1" = 0 ] || exit 1
  [ -z "$KV_SKIPPED_PARTS" ] || skip "parts not run: $KV_SKIPPED_PARTS"
  exit 0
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

# user_scratch PREFIX    for tests run as root that act as a second local
#                        user: a scratch directory W (0755, so that user
#                        reaches it) and a throw-away user U (PREFIX and the
#                        shell's pid); both go on exit with every process
#                        whose pid is in PIDS; fail() counts in FAIL
user_scratch_cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  userdel -r "$U" >/dev/null 2>&1
  [ -n "${KV_KEEP:-}" ] && echo "kept $W" || rm -rf "$W"
}
user_scratch() {
  W=$(mktemp -d)
  chmod 755 "$W"
  PIDS=()
  U=$1$$
  trap user_scratch_cleanup EXIT
  FAIL=0
  fail() { echo "FAIL: $*"; FAIL=1; }
  useradd -M -d /nonexistent -s /bin/sh "$U" || { echo "FAIL: useradd $U"; exit 1; }
}
