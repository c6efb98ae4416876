#!/usr/bin/env bash
# kvdb in an installed tool directory: put/get/list/delete, dump and load
# round trips, text records and raw bytes, the command-line convention and
# exit statuses, and databases that must not be read or replaced. The
# databases go below the db directory of a copy of the tool directory $1, so
# tests running beside this one never see them.
set -u
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp -r "${1:?usage: kvdb.sh TOOLDIR}" "$WORK/tool"
TOOLDIR=$WORK/tool
KVDB=$TOOLDIR/kvdb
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
grep -q "^kvdb: no record 'nothing'" "$WORK/err" || fail "missing-key message: $(cat "$WORK/err")"
expect_status 1 "missing database" "$KVDB" list kvdb_e2e_none

# A refused command line: status 2, the bad word named in one line, then
# the usage text, which ends with a newline.
while IFS='|' read -r args want; do
  # shellcheck disable=SC2086
  expect_status 2 "usage: kvdb $args" "$KVDB" $args
  [ "$(head -n1 "$WORK/err")" = "$want" ] || fail "kvdb $args: first line '$(head -n1 "$WORK/err")', want '$want'"
  [ "$(sed -n 2p "$WORK/err" | cut -c1-12)" = "Usage: kvdb " ] || fail "kvdb $args: no usage text after the reason"
  [ "$(tail -c1 "$WORK/err" | od -An -c | tr -d ' ')" = '\n' ] || fail "kvdb $args: usage text without final newline"
done <<EOF_CASES
get $DB|kvdb: get needs DB and KEY
frob $DB|kvdb: unknown command 'frob'
-x list $DB|kvdb: unknown option '-x'
list $DB extra|kvdb: unexpected argument 'extra'
-b|kvdb: no command given
EOF_CASES
expect_status 0 "-h" "$KVDB" -h
grep -q "^Usage: kvdb" "$WORK/out" || fail "-h: no usage text on standard output"

# Flags before or after the command; "--" ends them.
printf 'a\0b' | "$KVDB" put -b $DB flagged || fail "put -b DB KEY"
[ "$("$KVDB" get $DB flagged -b | od -An -tx1 | tr -d ' ')" = "610062" ] || fail "get DB KEY -b"
printf 'dash' | "$KVDB" put -- $DB -dashed || fail "put -- DB -KEY"
[ "$("$KVDB" get $DB -- -dashed)" = "dash" ] || fail "get DB -- -KEY"
"$KVDB" delete $DB flagged && "$KVDB" delete $DB -- -dashed || fail "delete of the flag records"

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
grep -q "^kvdb: warning: record 'raw'" "$WORK/err" || fail "no warning for a record without NUL"

# Bad sources: the line is named and the database keeps its records.
printf 'good\tv\nno tab on this line\n' >"$WORK/bad.txt"
expect_status 1 "line without TAB" "$KVDB" load $DB "$WORK/bad.txt"
grep -qxF "kvdb: $WORK/bad.txt[2]: no TAB between key and data" "$WORK/err" || fail "bad line message: $(cat "$WORK/err")"
[ "$("$KVDB" get $DB utf8)" = "Größe €" ] || fail "failed load changed the database"
expect_status 1 "missing source" "$KVDB" load $DB "$WORK/nonexistent"

# A damaged database is reported and never rewritten.
printf 'TXDBAA1\0\0\0\0\0\0\0\0\0\0\011\0\002k' >"$WORK/bad.xdb"
cp "$WORK/bad.xdb" "$WORK/bad.orig"
expect_status 1 "dump of a damaged database" "$KVDB" dump "$WORK/bad.xdb"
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

# A file of 5 to 15 bytes that begins with "TXDBA" (a cut catalogue) loads
# into a whole database.
for n in 5 12 15; do
  head -c $n "$TOOLDIR/db/en_US/CoreString.xdb" >"$WORK/short$n.xdb"
  printf 'k\tv\n' | "$KVDB" load "$WORK/short$n.xdb" - || fail "load into a $n-byte typed file"
  [ "$("$KVDB" list "$WORK/short$n.xdb")" = "k" ] || fail "$n-byte typed file after load"
done

# A database its user may not read fails at once with path and reason and
# keeps its records (as root: a file of "nobody", mode 000, written by him).
printf 'v' | "$KVDB" put "$WORK/perm/locked.xdb" old || fail "put locked"
cp "$WORK/perm/locked.xdb" "$WORK/locked.orig"
chmod 000 "$WORK/perm/locked.xdb"
AS_OWNER=()
if [ "$(id -u)" = 0 ]; then
  chmod 755 "$WORK"
  chown -R 65534:65534 "$WORK/perm"
  AS_OWNER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
printf 'n' | expect_status 1 "put into an unreadable database" "${AS_OWNER[@]}" "$KVDB" put "$WORK/perm/locked.xdb" new
grep -qxF "ERROR: Can't read $WORK/perm/locked.xdb: Permission denied" "$WORK/err" || fail "unreadable: $(cat "$WORK/err")"
expect_status 1 "get from an unreadable database" "${AS_OWNER[@]}" "$KVDB" get "$WORK/perm/locked.xdb" old
chmod 644 "$WORK/perm/locked.xdb"
cmp -s "$WORK/perm/locked.xdb" "$WORK/locked.orig" || fail "the unreadable database was replaced"

# A FIFO in place of a database is refused without waiting on it; a database
# that is a symbolic link stays one and its target gets the record.
mkfifo "$WORK/fifo.xdb"
expect_status 1 "get from a FIFO" timeout 10 "$KVDB" get "$WORK/fifo.xdb" k
grep -qxF "ERROR: Can't read $WORK/fifo.xdb: not a regular file" "$WORK/err" || fail "FIFO: $(cat "$WORK/err")"
printf 'v' | expect_status 1 "put into a FIFO" timeout 10 "$KVDB" put "$WORK/fifo.xdb" k
[ -p "$WORK/fifo.xdb" ] || fail "the FIFO was replaced"
printf 'k\tv\n' | "$KVDB" load "$WORK/real.xdb" -
ln -s real.xdb "$WORK/link.xdb"
printf 'w' | "$KVDB" put "$WORK/link.xdb" k2 || fail "put through a link"
[ -L "$WORK/link.xdb" ] || fail "the link was replaced by a file"
[ "$("$KVDB" list "$WORK/real.xdb" | tr '\n' ' ')" = "k k2 " ] || fail "the link's target lacks the record"

[ "$FAILS" = 0 ] && echo "kvdb: all checks passed"
exit $((FAILS > 0))
