#!/usr/bin/env bash
# The usage text of the installed program comes from the catalogues in the
# language LANG selects through trans.conf: German for de_DE.UTF-8 and de_AT,
# English for C, for an unlisted value and without LANG; the fixed English
# lines are there byte for byte. A catalogue text whose conversions do not
# fit is replaced by the built-in English text, and a missing trans.conf
# falls back to the table in the English catalogue.
set -u
TOOLDIR=${1:?usage: nls_usage.sh TOOLDIR}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cp -r "$TOOLDIR" "$W/tool"
T=$W/tool
export OstrelSpoolRoot=$W/spool
mkdir -p "$OstrelSpoolRoot"
unset OstrelOption_list OstrelCFG
cd "$W"
echo V5 >"$T/.kv_cfg"
Fails=0
fail() { echo "FAIL: $*"; Fails=$((Fails + 1)); }

# usage LANG: the usage text for that LANG ("-" for unset) in $W/err.
usage() {
  if [ "$1" = - ]; then
    (unset LANG LC_ALL; "$T/kprkvxxtty" -x >"$W/out" 2>"$W/err")
  else
    LANG=$1 LC_ALL= "$T/kprkvxxtty" -x >"$W/out" 2>"$W/err"
  fi
  RC=$?
  [ "$RC" = 1 ] || fail "LANG=$1: exit $RC"
}
has() { grep -qF -- "$1" "$W/err" || fail "LANG=$LangNow: no line '$1' in: $(head -3 "$W/err")"; }
hasnot() { ! grep -qF -- "$1" "$W/err" || fail "LANG=$LangNow: unexpected '$1'"; }

for LangNow in de_DE.UTF-8 de_AT de; do
  usage "$LangNow"
  has "Aufruf:"
  has "    kprkvxxtty [Optionen] Datei ..."
  has "      -PDruckername   ==> Name der Druckerwarteschlange"
  hasnot "Usage:"
done

for LangNow in C en_GB.UTF-8 xx_XX -; do
  usage "$LangNow"
  has "Usage:"
  has "    kprkvxxtty [options] file ..."
  has "      -oOptions       ==> print a list of all options available for a printer."
  has "      -oOption_name   ==> set the option_name printer feature."
  has "      -Pprinter_name  ==> printer queue name"
  has "      -XPppd:pname:sd ==> ppd is the basename of the printer definition file"
  has "                          pname is either the IP or Hostname of the printer"
  has "                          sd specifies an existing print spool directory"
  hasnot "Aufruf:"
done

# German letters reach the terminal in the locale's character set: UTF-8
# for de_DE.UTF-8, one byte per letter for an ISO-8859-1 locale; never the
# "ue" spelling. The queue list's last line ends with its line feed.
LangNow=de_DE.UTF-8
usage de_DE.UTF-8
grep -q "$(printf 'Verf\303\274gbare')" "$W/err" || fail "UTF-8: $(grep -a Verf "$W/err")"
grep -q 'Verfuegbare' "$W/err" && fail "UTF-8: ue spelling"
[ "$(tail -c 1 "$W/err" | od -An -c | tr -d ' ')" = '\n' ] || fail "UTF-8: last line without line feed"
LangNow=de_DE.ISO-8859-1
usage de_DE.ISO-8859-1
grep -q "$(printf 'Verf\374gbare')" "$W/err" || fail "ISO-8859-1: $(grep -a Verf "$W/err" | od -c | head -2)"
LangNow=C
usage C
[ "$(tail -c 1 "$W/err" | od -An -c | tr -d ' ')" = '\n' ] || fail "C: last line without line feed"

# A German text 101 that takes a number instead of the program name: the
# built-in English line is printed instead of a crash or garbage.
"$T/kvdb" put "$T/db/de_DE/CoreString.xdb" 20_101 <<<'    %d [Optionen]' || fail "kvdb put"
LangNow=de_DE
usage de_DE
has "    kprkvxxtty [options] file ..."
has "Aufruf:"

# Without trans.conf the table comes from the English catalogue (999_1).
rm -f "$T/trans.conf"
LangNow=de_CH
usage de_CH
has "Aufruf:"

[ "$Fails" -eq 0 ] || exit 1
echo "OK"
