#!/usr/bin/env bash
# The sample installation as `cmake --install` lays it out: the printer
# descriptions pass cupstestppd, load in our loader without a warning and in
# libcups without a conflict among their defaults, both loaders agree on
# their items, choices, defaults and constraints, and every piece of their
# PostScript runs in ghostscript; both models have driver records; the
# queue database, the printers file beside the tool directory and the tool
# configuration give the queues that kvqadmin and the program list.
# $1 is the installed tool directory; the program runs from a copy of it.
set -u
TOOLDIR=${1:?usage: sample.sh TOOLDIR}
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/lib/common.sh"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
Models="ostrel7300 ostrel7302"
FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }

# ---------------------------------------------------------------- layout
for f in ppd/ostrel7300.ppd ppd/ostrel7302.ppd db/que.xdb db/en_US/PrtString.xdb \
  trl/common.trl trl/ostrel7300.trl .kv_cfg sample/73xrirovuers; do
  [ -s "$TOOLDIR/$f" ] || fail "not installed: $f"
done
[ "$(cat "$TOOLDIR/.kv_cfg")" = CUPS ] || fail ".kv_cfg: '$(cat "$TOOLDIR/.kv_cfg")'"

# ------------------------------------------------------- driver records
# Each model has its record under the PPD's base name, and the record names
# the universal exit language and the PJL features.
for m in $Models; do
  Rec=$("$TOOLDIR/kvdb" get "$TOOLDIR/db/en_US/PrtString.xdb" "$m" 2>&1) || { fail "no driver record $m: $Rec"; continue; }
  for Item in UEL NumCopies PJLFeatureList EndOfLPDJobCode ControlFileOrder; do
    grep -qx "\.sppditem $Item" <<<"$Rec" || fail "record $m has no $Item"
  done
  # Every item is closed.
  Open=$(grep -c '^\.sppditem ' <<<"$Rec")
  Closed=$(grep -o '\.eppditem' <<<"$Rec" | wc -l)
  [ "$Open" = "$Closed" ] || fail "record $m: $Open items, $Closed end markers"
done

# The model's code values (and the PPD's job patch) in the places of a job
# header around a one-page document, behind the model's UEL and PJL job
# start, make one page in ghostscript.
item() { perl -0777 -ne 'print $1 if /\.sppditem \Q'"$2"'\E\n(.*?)\.eppditem/s' "$1"; }
if command -v gs >/dev/null 2>&1 && command -v perl >/dev/null 2>&1; then
  for m in $Models; do
    "$TOOLDIR/kvdb" get "$TOOLDIR/db/en_US/PrtString.xdb" "$m" >"$W/$m.rec" 2>/dev/null || continue
    {
      item "$W/$m.rec" UEL
      printf '@PJL JOB\r\n@PJL ENTER LANGUAGE=POSTSCRIPT\n%%!PS-Adobe-3.0\n%%%%BRNbegin\n'
      item "$W/$m.rec" PrePJLUICode
      printf '%%%%BRNend\n%%%%EndProlog\n\n%%%%BeginSetup\n'
      item "$W/$m.rec" PreHdrUICode
      sed -n 's/^\*JobPatchFile [^:]*: "\(.*\)"$/\1/p' "$TOOLDIR/ppd/$m.ppd"
      Format=$(item "$W/$m.rec" CustomPaperFormat)
      [ -z "$Format" ] || printf "$Format\n" 216 360
      printf '%%%%EndSetup\n'
      item "$W/$m.rec" PreBodyUICode
      printf '/Courier findfont 12 scalefont setfont 72 300 moveto (sample) show showpage\n'
      item "$W/$m.rec" PostJobCode
      item "$W/$m.rec" EndOfLPDJobCode
    } >"$W/$m.job"
    Pages=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$W/$m.job" -c 'currentpagedevice /PageCount get ==' 2>&1)
    [ "$Pages" = 1 ] || fail "$m: job with the model's code values: '$Pages'"
  done
else
  skip_part "ghostscript or perl missing: the model's code values not run"
fi

# ------------------------------------------------------- PPD files, libcups
if command -v cupstestppd >/dev/null 2>&1; then
  for m in $Models; do
    Out=$(cupstestppd "$TOOLDIR/ppd/$m.ppd" 2>&1) || fail "cupstestppd $m: $Out"
  done
else
  skip_part "cupstestppd not installed: PPD conformance not checked"
fi

# Our loader reads both files without a warning.
for m in $Models; do
  "$TOOLDIR/kvppd" "$TOOLDIR/ppd/$m.ppd" >"$W/out" 2>"$W/err" || fail "kvppd $m: exit $?"
  [ ! -s "$W/err" ] || fail "kvppd $m warns: $(head -n 3 "$W/err")"
done

# A small libcups program: fails when the file does not load or its default
# choices conflict; prints the UI items ("item KEY DEFAULT CHOICE...") and
# the constraints ("constraint KEY1 CHOICE1 KEY2 CHOICE2", "-" for none) as
# libcups reads them; writes one PostScript test file per choice whose code
# is PostScript into the directory argv[2], and fails on JCL choices whose
# code is not PJL. libcups keeps the choice name Custom for itself and
# calls a PPD's own Custom choice _Custom: it is printed as Custom.
cat >"$W/ppdcodes.c" <<'EOF'
#include <cups/ppd.h>
#include <stdio.h>
#include <string.h>
static const char* name(const char* c) { return !c || !*c ? "-" : strcmp(c, "_Custom") ? c : "Custom"; }
int main(int argc, char** argv) {
  int line = 0;
  ppd_file_t* ppd = ppdOpenFile(argv[1]);
  if (!ppd) {
    fprintf(stderr, "%s: %s at line %d\n", argv[1], ppdErrorString(ppdLastError(&line)), line);
    return 1;
  }
  ppdMarkDefaults(ppd);
  int bad = ppdConflicts(ppd) != 0;
  if (bad) fprintf(stderr, "%s: the default choices conflict\n", argv[1]);
  for (ppd_option_t* o = ppdFirstOption(ppd); o; o = ppdNextOption(ppd)) {
    printf("item %s %s", o->keyword, name(o->defchoice));
    for (int i = 0; i < o->num_choices; i++) {
      const char* c = o->choices[i].code;
      printf(" %s", name(o->choices[i].choice));
      if (o->section == PPD_ORDER_JCL) {
        if (c && *c && strncmp(c, "@PJL", 4)) {
          fprintf(stderr, "%s: JCL choice %s %s is not PJL\n", argv[1], o->keyword, o->choices[i].choice);
          bad = 1;
        }
        continue;
      }
      if (!c || !*c || !strncmp(c, "%%", 2)) continue;
      char path[1024];
      snprintf(path, sizeof path, "%s/%s.%s.ps", argv[2], o->keyword, o->choices[i].choice);
      FILE* f = fopen(path, "w");
      if (!f) return 2;
      fprintf(f, "%%!PS\n%s\n/Courier findfont 10 scalefont setfont 72 72 moveto (x) show showpage\n", c);
      fclose(f);
    }
    printf("\n");
  }
  for (int i = 0; i < ppd->num_consts; i++)
    printf("constraint %s %s %s %s\n", ppd->consts[i].option1, name(ppd->consts[i].choice1),
           ppd->consts[i].option2, name(ppd->consts[i].choice2));
  return bad;
}
EOF

# Our option table in the same form, from kvppd's tree; the banner copies
# and their constraints are ours alone.
OurTable() {
  "$TOOLDIR/kvppd" --tree "$1" 2>/dev/null | awk -F'\t' '
    $1 == "item" { if ($2 ~ /^BP/) { cur = ""; next } cur = $2; order[++n] = $2; def[$2] = $4; ch[$2] = ""; next }
    $1 == "option" && $2 == cur { ch[cur] = ch[cur] " " $3; next }
    $1 == "constraint" && $2 !~ /^BP/ && $4 !~ /^BP/ { print "constraint " $2 " " $3 " " $4 " " $5 }
    END { for (i = 1; i <= n; i++) print "item " order[i] " " def[order[i]] ch[order[i]] }' | sort
}

CC=$(command -v cc || command -v gcc || true)
if [ -n "$CC" ] && [ -f /usr/include/cups/ppd.h ] &&
  "$CC" -w -o "$W/ppdcodes" "$W/ppdcodes.c" -lcups 2>"$W/cc.err"; then
  for m in $Models; do
    mkdir -p "$W/codes/$m"
    "$W/ppdcodes" "$TOOLDIR/ppd/$m.ppd" "$W/codes/$m" >"$W/cups.txt" 2>"$W/err" ||
      fail "libcups: $(cat "$W/err")"
    # Items, defaults, choices in order and constraints agree with libcups.
    sort -o "$W/cups.txt" "$W/cups.txt"
    OurTable "$TOOLDIR/ppd/$m.ppd" >"$W/ours.txt"
    [ -s "$W/ours.txt" ] || fail "kvppd --tree $m gave nothing"
    diff "$W/cups.txt" "$W/ours.txt" >"$W/diff" ||
      fail "$m: libcups (<) and our loader (>) differ: $(head -n 10 "$W/diff")"
    if command -v gs >/dev/null 2>&1; then
      n=0
      for f in "$W/codes/$m"/*.ps; do
        [ -e "$f" ] || continue
        n=$((n + 1))
        gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage "$f" >"$W/gs.out" 2>&1 ||
          fail "PostScript of $m ${f##*/}: $(head -n 3 "$W/gs.out")"
      done
      [ "$n" -gt 10 ] || fail "$m: only $n choices with PostScript code"
    else
      skip_part "ghostscript not installed: PostScript code not run"
    fi
  done
else
  skip_part "no C compiler with libcups headers: libcups check not run $(head -n 1 "$W/cc.err" 2>/dev/null)"
fi

# ------------------------------------------------------- queues
# The program runs from a copy of the tool directory with the printers file
# beside it, its PPD paths pointing into the copy.
cp -r "$TOOLDIR" "$W/tool"
sed "s|@TOOLDIR@|$W/tool|g" "$TOOLDIR/sample/73xrirovuers" >"$W/73xrirovuers"
export OstrelSpoolRoot=$W/spool
mkdir -p "$OstrelSpoolRoot"
unset OstrelOption_list OstrelCFG

Queues=$("$W/tool/kvqadmin" -LQ 2>&1 | awk '{print $1}' | tr '\n' ' ')
for q in ostrel mono lab; do
  case " $Queues" in *" $q "*) ;; *) fail "kvqadmin -LQ does not list $q: '$Queues'" ;; esac
done

"$W/tool/kprkvxxtty" >"$W/out" 2>"$W/err"
RC=$?
[ "$RC" = 1 ] || fail "usage: exit $RC"
for q in ostrel mono lab; do
  grep -q "queues:.* $q\b" "$W/err" || fail "usage does not list $q: $(tail -n 2 "$W/err")"
done
grep -q "queue: ostrel$" "$W/err" || fail "default queue is not ostrel: $(tail -n 1 "$W/err")"

end_test $FAIL
