#!/usr/bin/env bash
# The text formatter of the tool directory (bin/bin/a2ps with
# bin/etc/a2ps.cfg) on its own: 2-up and 4-up with the BRENN user option,
# and manual-page mode (text_layouts.sh prints through it). Ghostscript
# reads every result; the sheets and the text on them are checked.
set -euo pipefail
TOOLDIR=$(cd "$1" && pwd)
A2PS=$TOOLDIR/bin/bin/a2ps
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export LANG=C
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$A2PS" ] || fail "no $A2PS"
[ -r "$TOOLDIR/bin/etc/a2ps.cfg" ] || fail "no bin/etc/a2ps.cfg"

pages() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$1" \
    -c "currentdevice getdeviceprops .dicttomark /PageCount get == quit" ||
    fail "ghostscript rejects $1"
}
# The text on the pages (into a file first: grep -q must not cut gs short).
text() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile="$W/text" "$1" ||
    fail "ghostscript rejects $1"
  cat "$W/text"
}

# 400 numbered lines with Latin-1: 7 pages of text.
for i in $(seq 1 400); do printf 'line %d caf\xe9 (paren) back\\slash\n' "$i"; done >"$W/doc.txt"

# 2-up: 2 columns, 1 row, landscape: 4 sheets. 4-up: 2 x 2, portrait: 2.
# A2PS_CONFIG is the absolute path, as the job pipeline sets it.
export A2PS_CONFIG=$TOOLDIR/bin/etc/a2ps.cfg
for c in "2 1 --landscape 4" "2 2 --portrait 2"; do
  set -- $c
  "$A2PS" --rows=$2 --columns=$1 --user-option=BRENN $3 -o "$W/po" "$W/doc.txt" \
    2>"$W/err" || { cat "$W/err"; fail "$1 x $2 failed"; }
  [ "$(pages "$W/po")" = "$4" ] || fail "$1 x $2: $(pages "$W/po") sheets, not $4"
  text "$W/po" >"$W/po.txt"
  grep -q 'line 400 caf' "$W/po.txt" || fail "$1 x $2: last line missing"
done

# Manual-page mode, and without A2PS_CONFIG the wrapper finds its own
# configuration (the BRENN option is there).
unset A2PS_CONFIG
(cd "$W" && "$A2PS" -m -o "$W/man.ps" "$W/doc.txt") 2>"$W/err" || { cat "$W/err"; fail "-m"; }
[ "$(pages "$W/man.ps")" -ge 1 ] || fail "-m: no page"
"$A2PS" --user-option=BRENN -o "$W/plain.ps" "$W/doc.txt" 2>"$W/err" ||
  { cat "$W/err"; fail "BRENN not defined without A2PS_CONFIG"; }
text "$W/plain.ps" >"$W/plain.txt"
grep -q 'line 1 caf' "$W/plain.txt" || fail "plain: first line missing"

# An undefined user option is an error of a2ps, not silently ignored.
if "$A2PS" --user-option=NOSUCH -o "$W/x.ps" "$W/doc.txt" 2>/dev/null; then
  fail "unknown user option accepted"
fi
echo "a2ps: ok"
