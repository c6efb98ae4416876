#!/usr/bin/env bash
# kvppd, the PPD checker, as an administrator runs it from the tool
# directory: the tree it prints, the summary, the warnings and the exit
# status for a good, a compressed, a defective, a broken and a missing file,
# files that are no PPD, and usage errors.
set -euo pipefail
TOOLDIR=$(cd "$1" && pwd)
KVPPD=$TOOLDIR/kvppd
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export LANG=C
fail() { echo "FAIL: $*" >&2; exit 1; }

# Expects exit status $1 from the command that follows.
expect_status() {
  local want=$1; shift
  local got=0
  "$@" >"$W/out" 2>"$W/err" || got=$?
  [ "$got" = "$want" ] || { cat "$W/err" >&2; fail "'$*' exited $got, not $want"; }
}

# Items outside and inside nested groups, a Boolean whose True comes first
# (stored False first), labels that need escaping, a constraint on an option
# and a set-default.
cat >"$W/good.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*% A comment line
*ModelName: "Fixture Model"
*OpenUI *Resolution/Print Quality: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 600dpi
*Resolution 600dpi/Fine: "<</HWResolution[600 600]>>setpagedevice"
*Resolution 1200dpi/Finest: "<</HWResolution[1200 1200]>>setpagedevice"
*CloseUI: *Resolution
*OpenGroup: FixtureGroup/Fixture Features
*OpenUI *Finish/Finish Mode: PickOne
*OrderDependency: 30.5 AnySetup *Finish
*DefaultFinish: Matte
*Finish Matte/Matte Look: "<</Finish 0>>setpagedevice"
*Finish Gloss/Gloss (high, shiny): "<</Finish 1>>setpagedevice"
*CloseUI: *Finish
*OpenSubGroup: SubTrays
*OpenUI *Stapler/Stapler Unit: Boolean
*DefaultStapler: False
*Stapler True/On: ""
*Stapler False/Off: ""
*CloseUI: *Stapler
*CloseSubGroup: SubTrays
*CloseGroup: FixtureGroup
*UIConstraints: *Finish Gloss *Stapler True
*UISetDefault: *Stapler True *Finish Matte
EOF

expect_status 0 "$KVPPD" --tree "$W/good.ppd"
printf '%s\n' \
  $'item\tResolution\tPickOne\t600dpi\t2\t10\tPrint Quality' \
  $'option\tResolution\t600dpi\tFine' \
  $'option\tResolution\t1200dpi\tFinest' \
  $'group\tFixtureGroup\tFixture Group' \
  $'item\tFinish\tPickOne\tMatte\t2\t30.5\tFinish Mode' \
  $'option\tFinish\tMatte\tMatte Look' \
  $'option\tFinish\tGloss\tGloss \\(high\\, shiny\\)' \
  $'constraint\tFinish\tGloss\tStapler\tTrue' \
  $'group\tSubTrays\tSub Trays' \
  $'item\tStapler\tBoolean\tFalse\t2\t0\tStapler Unit' \
  $'option\tStapler\tFalse\tOff' \
  $'option\tStapler\tTrue\tOn' \
  $'setdefault\tStapler\tTrue\tFinish\tMatte' >"$W/want"
diff "$W/want" "$W/out" || fail "tree of good.ppd"
[ ! -s "$W/err" ] || { cat "$W/err" >&2; fail "warnings for good.ppd"; }

# Options may come after the file too.
cp "$W/out" "$W/tree-before"
expect_status 0 "$KVPPD" "$W/good.ppd" --tree
diff "$W/tree-before" "$W/out" || fail "tree with --tree after the file"

expect_status 0 "$KVPPD" "$W/good.ppd"
echo "$W/good.ppd: 2 groups, 3 UI items, 6 options, 1 constraint" | diff - "$W/out" || fail "summary of good.ppd"

# Compressed as the driver packages ship PPDs, it reads the same.
gzip -c "$W/good.ppd" >"$W/good.ppd.gz"
expect_status 0 "$KVPPD" "$W/good.ppd.gz" --tree
diff "$W/tree-before" "$W/out" || fail "tree of good.ppd.gz"
head -c 60 "$W/good.ppd.gz" >"$W/cut.ppd.gz"
expect_status 1 "$KVPPD" "$W/cut.ppd.gz"
grep -qxF "ERROR: $W/cut.ppd.gz: damaged compressed file" "$W/err" || fail "damaged gzip: $(cat "$W/err")"

# Found through PATH from elsewhere, it still reads the catalogues of its
# tool directory (a missing catalogue would be reported on stderr).
(cd "$W" && PATH="$TOOLDIR:$PATH" kvppd good.ppd) >"$W/out" 2>"$W/err" || fail "kvppd through PATH"
[ ! -s "$W/err" ] || { cat "$W/err" >&2; fail "kvppd through PATH: messages"; }
echo "good.ppd: 2 groups, 3 UI items, 6 options, 1 constraint" | diff - "$W/out" || fail "summary through PATH"

# PageSize and InputSlot get their banner copies, printed last and marked as
# such; the summary counts what the tree shows and names the copies apart.
cat >"$W/banner.ppd" <<'EOF2'
*PPD-Adobe: "4.3"
*OpenUI *PageSize/Media Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *InputSlot/Paper Source: PickOne
*DefaultInputSlot: Tray1
*InputSlot Tray1/Tray 1: "<</MediaPosition 1>>setpagedevice"
*CloseUI: *InputSlot
EOF2
expect_status 0 "$KVPPD" --tree "$W/banner.ppd"
# From the first banner record on, every line belongs to a copy.
sed -n $'/\tBP/,$p' "$W/out" >"$W/copies"
head -n 1 "$W/copies" | grep -q $'^banner\tBPPageSize\tPickOne\tA4\t3\t' || fail "BPPageSize: $(cat "$W/out")"
grep -v $'^[a-z]*\tBP' "$W/copies" && fail "tree records after the banner copies"
grep -q $'^banner\tBPInputSlot\tPickOne\tTray1\t2\t' "$W/copies" || fail "BPInputSlot: $(cat "$W/out")"
grep -q $'^option\tBPPageSize\tBPLetter\tLetter$' "$W/copies" || fail "BPPageSize options"
[ "$(grep -c $'^item\t' "$W/out")" = 2 ] || fail "items: $(cat "$W/out")"
[ "$(grep -c $'^option\t[^B]' "$W/out")" = 3 ] || fail "options: $(cat "$W/out")"
expect_status 0 "$KVPPD" "$W/banner.ppd"
echo "$W/banner.ppd: 0 groups, 2 UI items, 3 options, 0 constraints; banner copies: BPPageSize (3 options), BPInputSlot (2 options)" |
  diff - "$W/out" || fail "summary of banner.ppd"

# Defects are warnings with file and line; the file still loads.
cat >"$W/defects.ppd" <<'EOF'
*PPD-Adobe: "4.3"
*OpenUI *Duplex/Duplex: PickOne
*Duplex None/Off: ""
*CloseUI: *Duplex
*UIConstraints: *Duplex
*UIConstraints: *Duplex Sideways *Duplex None
EOF
expect_status 0 "$KVPPD" "$W/defects.ppd"
printf 'WARNING: %s\n' "$W/defects.ppd[5]: missing keyword" "$W/defects.ppd[6]: undefined option Sideways" |
  diff - "$W/err" || fail "warnings of defects.ppd"
echo "$W/defects.ppd: 0 groups, 1 UI item, 1 option, 0 constraints" | diff - "$W/out" || fail "summary of defects.ppd"

# An OpenUI without its keyword is a broken file: status 3.
printf '*PPD-Adobe: "4.3"\n*OpenUI: PickOne\n*CloseUI: *Duplex\n' >"$W/broken.ppd"
expect_status 3 "$KVPPD" "$W/broken.ppd"
grep -qxF "kvppd: Error(s) in PPD file \"$W/broken.ppd\"" "$W/err" || fail "message for broken.ppd: $(cat "$W/err")"
[ ! -s "$W/out" ] || fail "summary printed for a broken file"

# A file that cannot be read: status 1 and the loader's message.
expect_status 1 "$KVPPD" "$W/missing.ppd"
grep -qxF "ERROR: couldn't open $W/missing.ppd" "$W/err" || fail "message for a missing file: $(cat "$W/err")"

# Files that are no PPD: status 1 and a message that says so.
: >"$W/empty.ppd"
for f in /etc/passwd "$W/empty.ppd"; do
  expect_status 1 "$KVPPD" "$f"
  grep -qxF "ERROR: $f is not a PPD file: it does not begin with *PPD-Adobe:" "$W/err" || fail "no PPD $f: $(cat "$W/err")"
  [ ! -s "$W/out" ] || fail "summary printed for $f"
done
# A FIFO in place of the file is refused at once, not waited on.
mkfifo "$W/fifo.ppd"
expect_status 1 timeout 10 "$KVPPD" "$W/fifo.ppd"
grep -qxF "ERROR: $W/fifo.ppd is not a regular file" "$W/err" || fail "FIFO: $(cat "$W/err")"

# Usage errors: status 2, the bad argument named, then the usage text.
while IFS='|' read -r args msg; do
  # shellcheck disable=SC2086
  expect_status 2 "$KVPPD" $args
  { echo "$msg"; printf '%s\n' 'Usage: kvppd [--tree] FILE' \
    '  FILE     a PPD file, plain or gzip-compressed' \
    '  --tree   print the option table, one node per line, instead of the summary'; } |
    diff - "$W/err" || fail "usage for '$args'"
done <<EOF2
|kvppd: no PPD file given
--tree|kvppd: no PPD file given
--bogus $W/good.ppd|kvppd: unknown option '--bogus'
$W/good.ppd -x|kvppd: unknown option '-x'
$W/good.ppd $W/good.ppd|kvppd: one PPD file only, '$W/good.ppd' is a second one
EOF2
expect_status 0 "$KVPPD" --help
grep -qx 'Usage: kvppd \[--tree\] FILE' "$W/out" || fail "--help"
echo "kvppd: ok"
