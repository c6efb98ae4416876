#!/usr/bin/env bash
# Every companion tool of the installed tool directory answers --help with
# its usage on standard output and --version with its name and version, both
# with exit 0 and nothing on standard error; a wrong option still gets a
# message on standard error and the tool's usage-error status.
set -euo pipefail
TOOLDIR=$(cd "$1" && pwd)
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export LANG=C

# tool (path below the tool directory), a word its usage text holds, the
# exit status of a refused option
TOOLS="
kvqadmin     -cupsadd  2
kvppd        --tree    2
kvdb         dump      2
bsf          -r        1
bin/duv      rjpg      2
kvcups       OPTIONS   1
kvxxpass     OPTIONS   1
kvlprng      -P        -
xmtdemo      -list     1
kvpapp       -L        2
"
failed=0
fail() { echo "FAIL: $*"; failed=1; }
while read -r tool word bad; do
  [ -n "$tool" ] || continue
  name=${tool##*/}
  prog=$TOOLDIR/$tool
  st=0
  "$prog" --help >"$W/out" 2>"$W/err" </dev/null || st=$?
  [ "$st" = 0 ] || fail "$name --help exited $st"
  [ ! -s "$W/err" ] || fail "$name --help wrote to standard error: $(cat "$W/err")"
  grep -qi "usage" "$W/out" && grep -qF -- "$word" "$W/out" || fail "$name --help printed no usage text with '$word'"
  st=0
  "$prog" --version >"$W/out" 2>"$W/err" </dev/null || st=$?
  [ "$st" = 0 ] || fail "$name --version exited $st"
  grep -qE "^$name [0-9]+\.[0-9]+" "$W/out" || fail "$name --version printed '$(cat "$W/out")'"
  [ ! -s "$W/err" ] || fail "$name --version wrote to standard error"
  # The filter takes whatever LPRng passes; the others refuse.
  if [ "$name" != kvlprng ]; then
    st=0
    "$prog" --bogus-option >"$W/out" 2>"$W/err" </dev/null || st=$?
    [ "$st" = "$bad" ] && [ -s "$W/err" ] || fail "$name --bogus-option exited $st, not $bad with a message"
  fi
done <<<"$TOOLS"
exit "$failed"
