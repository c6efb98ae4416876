#!/usr/bin/env bash
# The manual pages of the installed tool directory: each program's page is
# installed in its section below share/man, renders with man -l, and groff
# finds nothing to warn about (-ww: every warning) in it.
set -euo pipefail
TOOLDIR=$(cd "$1" && pwd)
. "$(dirname "$0")/lib/common.sh"
command -v groff >/dev/null && command -v man >/dev/null || skip "groff or man is not installed"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export LANG=C MANWIDTH=80

failed=0
for page in kprkvxxtty.1 kvppd.1 kvdb.1 duv.1 xmtdemo.1 kvqadmin.8 bsf.8 kvpapp.8; do
  file=$TOOLDIR/share/man/man${page##*.}/$page
  if [ ! -f "$file" ]; then
    echo "FAIL: $page is not installed as $file"
    failed=1
    continue
  fi
  if ! groff -man -ww -z "$file" 2>"$W/warn" || [ -s "$W/warn" ]; then
    echo "FAIL: groff warns about $page:"
    cat "$W/warn"
    failed=1
  fi
  # man -l as a reader uses it: the page renders, with its name section.
  if ! man -l "$file" >"$W/out" 2>"$W/err" || [ -s "$W/err" ] || ! grep -q "^NAME" "$W/out"; then
    echo "FAIL: man -l $page did not render cleanly:"
    cat "$W/err"
    failed=1
  fi
done
end_test "$failed"
