#!/usr/bin/env bash
# The installed message catalogues: every catalogue of every language dumps,
# loads back and dumps again to the same text; the English catalogues hold
# the language table and the default help text; every German text is there
# in the German catalogue and the English texts it does not translate are
# there as well; trans.conf is installed.
set -u
TOOLDIR=$1
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
KVDB=$TOOLDIR/kvdb
Fails=0
fail() { echo "FAIL: $*"; Fails=$((Fails + 1)); }

[ -x "$KVDB" ] || { echo "FAIL: no kvdb in $TOOLDIR"; exit 1; }
[ -f "$TOOLDIR/trans.conf" ] || fail "trans.conf is not installed"
for want in en_US/CoreString en_US/PrtHelp en_US/PrtString de_DE/CoreString de_DE/PrtHelp de_DE/PrtString; do
  [ -s "$TOOLDIR/db/$want.xdb" ] || fail "catalogue $want.xdb is not installed"
done

n=0
for xdb in "$TOOLDIR"/db/*/*.xdb; do
  [ -e "$xdb" ] || continue
  name=${xdb#"$TOOLDIR/db/"}
  name=${name%.xdb}
  n=$((n + 1))
  "$KVDB" dump "$xdb" >"$W/a.txt" 2>"$W/err" || { fail "dump $name: $(cat "$W/err")"; continue; }
  [ -s "$W/a.txt" ] || fail "dump $name is empty"
  rm -f "$W/copy.xdb"
  "$KVDB" load "$W/copy.xdb" "$W/a.txt" 2>"$W/err" || { fail "load $name: $(cat "$W/err")"; continue; }
  "$KVDB" dump "$W/copy.xdb" >"$W/b.txt" 2>"$W/err" || { fail "dump copy of $name: $(cat "$W/err")"; continue; }
  cmp -s "$W/a.txt" "$W/b.txt" || fail "$name: dump, load, dump differs: $(diff "$W/a.txt" "$W/b.txt" | head -5)"
  [ -s "$W/err" ] && fail "$name: kvdb warned: $(cat "$W/err")"
done
[ "$n" -ge 6 ] || fail "only $n catalogues installed"

# Texts the program cannot do without.
get() { "$KVDB" get "$TOOLDIR/db/$1.xdb" "$2" 2>/dev/null; }
case "$(get en_US/CoreString 999_1)" in
  *"Default en_US"*) ;;
  *) fail "en_US/CoreString 999_1 is not the language table" ;;
esac
[ -n "$(get en_US/PrtHelp 999_999)" ] || fail "en_US/PrtHelp has no 999_999"
[ "$(get en_US/CoreString 20_104)" = "      -Pprinter_name  ==> printer queue name" ] \
  || fail "en_US/CoreString 20_104: '$(get en_US/CoreString 20_104)'"

# The German catalogue: its own texts, and English where it has none.
[ "$(get de_DE/CoreString 20_100)" = "
Aufruf:" ] || fail "de_DE/CoreString 20_100: '$(get de_DE/CoreString 20_100)'"
[ "$(get de_DE/CoreString 999_1)" = "$(get en_US/CoreString 999_1)" ] \
  || fail "de_DE/CoreString lacks the English texts it does not translate"
"$KVDB" list "$TOOLDIR/db/en_US/CoreString.xdb" >"$W/en.keys"
"$KVDB" list "$TOOLDIR/db/de_DE/CoreString.xdb" >"$W/de.keys"
missing=$(sort "$W/en.keys" | comm -23 - <(sort "$W/de.keys"))
[ -z "$missing" ] || fail "de_DE/CoreString lacks keys: $missing"

[ "$Fails" -eq 0 ] || exit 1
echo "OK: $n catalogues"
