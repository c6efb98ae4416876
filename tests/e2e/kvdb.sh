#!/usr/bin/env bash
# kvdb in an installed tool directory: put/get/list/delete, dump and load
# round trips, text records and raw bytes, exit statuses.
set -u
TOOLDIR=$1
KVDB=$TOOLDIR/kvdb
WORK=$(mktemp -d)
trap 'rm -rf "$WORK" "$TOOLDIR/db/kvdb_e2e.xdb" "$TOOLDIR/db/kvdb_e2e.lock" "$TOOLDIR/db/kvdb_e2e_dir"' EXIT
DB=kvdb_e2e
FAILS=0

fail() { echo "FAIL: $*"; FAILS=$((FAILS + 1)); }
expect_status() {  # want, description, command...
  local want=$1 what=$2; shift 2
  "$@" >"$WORK/out" 2>"$WORK/err"
  local got=$?
  [ "$got" = "$want" ] || fail "$what: status $got, want $want ($(cat "$WORK/err"))"
}

# put/get of a text: stored with its NUL, shown without it.
printf 'Hello, world' | "$KVDB" put $DB greeting || fail "put"
[ -f "$TOOLDIR/db/kvdb_e2e.xdb" ] || fail "database not below the tool directory's db"
[ "$("$KVDB" get $DB greeting)" = "Hello, world" ] || fail "get text"
"$KVDB" -b get $DB greeting | od -An -c | grep -q '\\0' || fail "stored text lacks its NUL"
printf 'second' | "$KVDB" put $DB other
printf 'replaced' | "$KVDB" put $DB greeting
[ "$("$KVDB" list $DB | tr '\n' ' ')" = "other greeting " ] || fail "list order after replace: $("$KVDB" list $DB)"
[ "$("$KVDB" get $DB greeting)" = "replaced" ] || fail "replace"

expect_status 1 "get of a missing key" "$KVDB" get $DB nothing
grep -q "^ERROR: no record 'nothing'" "$WORK/err" || fail "missing-key message: $(cat "$WORK/err")"
expect_status 1 "missing database" "$KVDB" list kvdb_e2e_none
expect_status 2 "usage" "$KVDB" get $DB
grep -q "^usage: kvdb" "$WORK/err" || fail "usage text"
expect_status 2 "unknown command" "$KVDB" frob $DB

expect_status 0 "delete" "$KVDB" delete $DB other
expect_status 1 "delete again" "$KVDB" delete $DB other
[ "$("$KVDB" list $DB)" = "greeting" ] || fail "list after delete"

# load: every kind of byte, comments, a replaced key; dump -> load -> same dump.
printf '# a comment\n\n30_1\tLine one\\nLine two\n30_2\tTab\\there, back\\\\slash, bytes \\x01\\xFF\\x00 end\nutf8\tGröße €\n\\x23not-a-comment\tv\n30_1\tlater wins\nempty\t\n' >"$WORK/src.txt"
expect_status 0 "load" "$KVDB" load $DB "$WORK/src.txt"
"$KVDB" dump $DB >"$WORK/dump1" || fail "dump"
printf '30_2\tTab\\there, back\\\\slash, bytes \\x01\\xFF\\x00 end\nutf8\tGröße €\n\\x23not-a-comment\tv\n30_1\tlater wins\nempty\t\n' >"$WORK/want"
cmp -s "$WORK/dump1" "$WORK/want" || { fail "dump text"; diff "$WORK/want" "$WORK/dump1"; }
[ "$("$KVDB" get $DB '#not-a-comment')" = "v" ] || fail "key starting with #"
"$KVDB" load $DB "$WORK/dump1" && "$KVDB" dump $DB >"$WORK/dump2" || fail "reload"
cmp -s "$WORK/dump1" "$WORK/dump2" || fail "dump -> load -> dump differs"
cp "$TOOLDIR/db/kvdb_e2e.xdb" "$WORK/first.xdb"
"$KVDB" load $DB "$WORK/dump2"
cmp -s "$TOOLDIR/db/kvdb_e2e.xdb" "$WORK/first.xdb" || fail "the same records give a different file"

# Raw bytes with -b round-trip too, including data without a final NUL.
printf 'ab\0cd' | "$KVDB" -b put $DB raw
"$KVDB" -b dump $DB >"$WORK/raw1"
grep -q "^raw	ab\\\\x00cd$" "$WORK/raw1" || fail "raw dump: $(grep raw "$WORK/raw1")"
"$KVDB" -b load $DB "$WORK/raw1" && "$KVDB" -b dump $DB | cmp -s - "$WORK/raw1" || fail "raw round trip"
expect_status 0 "text dump of a record without NUL" "$KVDB" dump $DB
grep -q "^WARNING: record 'raw'" "$WORK/err" || fail "no warning for a record without NUL"

# Bad sources: the line is named and the database keeps its records.
printf 'good\tv\nno tab on this line\n' >"$WORK/bad.txt"
expect_status 2 "line without TAB" "$KVDB" load $DB "$WORK/bad.txt"
grep -qF "ERROR: $WORK/bad.txt[2]: no TAB between key and data" "$WORK/err" || fail "bad line message: $(cat "$WORK/err")"
[ "$("$KVDB" get $DB utf8)" = "Größe €" ] || fail "failed load changed the database"
expect_status 2 "missing source" "$KVDB" load $DB "$WORK/nonexistent"

# A damaged database is reported and never rewritten.
printf 'TXDBAA1\0\0\0\0\0\0\0\0\0\0\011\0\002k' >"$WORK/bad.xdb"
cp "$WORK/bad.xdb" "$WORK/bad.orig"
expect_status 2 "dump of a damaged database" "$KVDB" dump "$WORK/bad.xdb"
grep -q "is damaged at byte 16" "$WORK/err" || fail "damage message: $(cat "$WORK/err")"
printf 'x' | "$KVDB" put "$WORK/bad.xdb" k2 2>/dev/null && fail "put into a damaged database succeeded"
cmp -s "$WORK/bad.xdb" "$WORK/bad.orig" || fail "damaged database was rewritten"

# Paths: a DB that begins with '/' or '.' or ends in .xdb is a file, made
# with its directories.
printf 'k\tv\n' | "$KVDB" load "$WORK/sub/dir/cat.xdb" - || fail "load into a path"
[ "$("$KVDB" get "$WORK/sub/dir/cat.xdb" k)" = "v" ] || fail "get from a path"
[ "$(cd "$WORK/sub" && "$KVDB" get ./dir/cat k)" = "v" ] || fail "get from a ./ path"
[ "$(cd "$WORK/sub/dir" && "$KVDB" get cat.xdb k)" = "v" ] || fail "get from a relative .xdb path"

# Names with a '/' lie below the tool directory's db, wherever kvdb runs.
[ "$(cd "$WORK" && "$KVDB" get en_US/CoreString 20_104)" = "      -Pprinter_name  ==> printer queue name" ] \
  || fail "en_US/CoreString is not found below db"
printf 'inner' | (cd "$WORK" && "$KVDB" put kvdb_e2e_dir/inner k) || fail "put into a name with '/'"
[ "$("$KVDB" get "$TOOLDIR/db/kvdb_e2e_dir/inner.xdb" k)" = "inner" ] || fail "kvdb_e2e_dir/inner is not below db"
[ ! -e "$WORK/kvdb_e2e_dir" ] || fail "a name with '/' was taken for a path in the working directory"

[ "$FAILS" = 0 ] && echo "kvdb: all checks passed"
exit $((FAILS > 0))
