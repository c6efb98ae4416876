#!/usr/bin/env bash
# The windows are a module (lib/kvgui.so) that the program loads only when
# it opens one. No installed program but the toolkit's demo links an X
# library; a job without a display loads none; with a display the dialog
# comes from the module; with the module missing or broken the text dialog
# runs the job instead.
set -u
TOOLDIR=$(cd "${1:?usage: gui_module.sh TOOLDIR}" && pwd)
LIB=$(cd "$(dirname "$0")/lib" && pwd)
. "$LIB/gui.sh"
XLIBS='lib(X11|Xt|Xm|Xft|Xext|Xrender|Xmu|Xpm)\.so'

# Every program of the tool directory and its bin/, by the libraries the
# loader would map for it. xmtdemo, the toolkit's demo, links X itself.
Checked=0
for f in "$TOOLDIR"/* "$TOOLDIR"/bin/*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  [ "$(head -c4 "$f" | tr -d '\000' | tail -c3)" = ELF ] || continue
  [ "$(basename "$f")" = xmtdemo ] && continue
  Libs=$(ldd "$f" 2>&1) || { fail "ldd $f: $Libs"; continue; }
  if grep -qE "$XLIBS" <<<"$Libs"; then fail "$(basename "$f") links X: $(grep -E "$XLIBS" <<<"$Libs" | tr '\n' ' ')"; fi
  Checked=$((Checked + 1))
done
for p in kprkvxxtty kvppd kvdb kvqadmin bsf bin/duv; do [ -x "$TOOLDIR/$p" ] || fail "$p is not installed"; done
[ "$Checked" -ge 6 ] || fail "only $Checked programs checked"
ldd "$TOOLDIR/lib/kvgui.so" | grep -q 'libXm\.so' || fail "the module does not link Motif"

gui_setup "$TOOLDIR"
echo hello >doc.txt

# jobs_printed N: the stand-in printer holds N jobs.
jobs_printed() { [ "$(ls "$W/prt" | grep -c '^raw\.')" = "$1" ]; }

# run_job NAME [ENV...]: a dialog job with nobody to answer; its output in
# $W/NAME.out and .err, the loader's list of the files it mapped in
# $W/NAME.ld.<pid>. Fails unless it ends with status 0 and without any
# X library mapped by the program or what it starts.
run_job() {
  local name=$1 st=0
  shift
  env "$@" LD_DEBUG=files LD_DEBUG_OUTPUT="$W/$name.ld" "$PROG" -dostrel -oUi doc.txt \
    >"$W/$name.out" 2>"$W/$name.err" </dev/null || st=$?
  [ $st = 0 ] || fail "$name: status $st: $(cat "$W/$name.err")"
  if cat "$W/$name".ld.* 2>/dev/null | grep -qE "file=$XLIBS"; then
    fail "$name: X libraries were loaded: $(cat "$W/$name".ld.* | grep -oE "file=$XLIBS" | sort -u | tr '\n' ' ')"
  fi
}

# Without a display: the warning, the text dialog, the job printed.
run_job nodisplay DISPLAY=
grep -q "WARNING: can't open display" "$W/nodisplay.err" || fail "no display: no warning: $(cat "$W/nodisplay.err")"
wait_until 5 jobs_printed 1 || fail "no display: the job did not reach the printer"

# With a display the dialog opens from the module.
gui_start -dostrel -oUi doc.txt
grep -q "^object MainPrint " "$W/objects" || fail "with the module: no dialog"
kill "$APP_PID" 2>/dev/null
wait "$APP_PID" 2>/dev/null
APP_PID=

# A display but no module: the text dialog prints the job, silently.
mv "$W/tool/lib" "$W/lib.away"
run_job nomodule
[ ! -s "$W/nomodule.err" ] || fail "no module: messages: $(cat "$W/nomodule.err")"
wait_until 5 jobs_printed 2 || fail "no module: the job did not reach the printer"

# A module that does not load is named with the reason; the job goes on.
mkdir "$W/tool/lib"
echo "not a module" >"$W/tool/lib/kvgui.so"
run_job badmodule
grep -q "WARNING: can't load the window module .*/lib/kvgui.so" "$W/badmodule.err" ||
  fail "broken module: no warning: $(cat "$W/badmodule.err")"
wait_until 5 jobs_printed 3 || fail "broken module: the job did not reach the printer"

[ $FAILS = 0 ] && echo "gui_module: all checks passed"
exit $FAILS
