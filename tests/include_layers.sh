#!/usr/bin/env bash
# The modules of common/ include each other without a circle:
# every module may use only the modules below it. Prints the modules of a
# circle and fails when there is one.
set -u -o pipefail
SRC=${1:-${KV_SOURCE_DIR:-.}}
Pairs=$(
  for f in "$SRC"/common/*.cc "$SRC"/common/*.h; do
    case $f in *_test.cc) continue ;; esac
    from=$(basename "${f%.*}")
    sed -n -E 's@^#include "common/([A-Za-z0-9_]+)\.h".*@\1@p' "$f" |
      while read -r to; do [ "$to" != "$from" ] && echo "$from $to"; done
  done
)
if ! Out=$(printf '%s\n' "$Pairs" | tsort 2>&1 >/dev/null); then
  echo "FAIL: modules include each other in a circle:"
  echo "$Out"
  exit 1
fi
[ -z "$Out" ] || { echo "FAIL: $Out"; exit 1; }
echo "include_layers: no circle"
