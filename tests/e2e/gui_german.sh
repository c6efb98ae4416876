#!/usr/bin/env bash
# The graphical dialog under the German catalogue (chosen by LANG alone; the
# locale itself need not be installed): labels with umlauts are drawn in the
# Latin-1 bytes of the toolkit's fonts, and a ruled-out choice is named in
# the message line in German and in full, parentheses and all. A screenshot
# is kept as gui_dialog_de.png in the build directory.
set -u
# Byte-wise matching here: the labels hold Latin-1 bytes. The program gets
# LANG alone (an empty LC_ALL counts as unset).
export LC_ALL=C
TOOLDIR=${1:?usage: gui_german.sh TOOLDIR}
. "$(dirname "$0")/lib/gui.sh"
gui_setup "$TOOLDIR"
echo hallo > doc.txt
LC_ALL= LC_CTYPE= LANG=de_DE.UTF-8 gui_start -dostrel -oUi doc.txt

label() { sed -n "s/^label $1 //p" "$W/objects"; }
LATIN1_QUALITY=$(printf 'Druckqualit\344t')
UTF8_QUALITY=$(printf 'Druckqualit\303\244t')
grep -q "^label [^ ]* $LATIN1_QUALITY\$" "$W/objects" ||
  fail "no label drawn as Latin-1 'Druckqualit\\344t': $(grep -a 'Druckqualit' "$W/objects")"
grep -q "$UTF8_QUALITY" "$W/objects" && fail "a label keeps the UTF-8 bytes of 'Druckqualität'"
[ "$(label MainPrint)" = Drucken ] || fail "print button: '$(label MainPrint)'"
# The window title reaches the window manager as Latin-1 text too.
WIN=$(xdotool search --onlyvisible --name "Ostrel 7300" 2>/dev/null | head -n1)
xdotool getwindowname "$WIN" 2>/dev/null | grep -q "Druckertreiber .* f$(printf '\374')r " ||
  fail "window title: $(xdotool getwindowname "$WIN" 2>/dev/null)"

# Short-edge two-sided printing rules out envelopes: the German text, whole
# ("(Wenden)" once ended the label), drawn in Latin-1.
click ptab_B2
next_entry Duplex
refresh
WANT="Papierformat: Umschlag #10 ist mit Beidseitiger Druck: Kurze Kante (Wenden) nicht verf$(printf '\374')gbar"
has "message ${WANT/$(printf '\374')/$(printf '\303\274')}" ||
  fail "message: $(grep '^message' "$W/objects")"
[ "$(label GuiMsg | sed 's/\\n/ /g')" = "$WANT" ] || fail "message label: '$(label GuiMsg)'"

# The side windows in German too: the profile window's buttons.
click csp
refresh
[ "$(label prok)" = Laden ] && [ "$(label prd)" = "$(printf 'L\366schen')" ] ||
  fail "profile buttons: '$(label prok)' '$(label prd)'"

xwd -root -silent >"$W/shot.xwd" || fail "xwd"
xwdtopnm "$W/shot.xwd" 2>/dev/null | pnmtopng >"$W/shot.png" 2>/dev/null || fail "screenshot conversion"
[ -n "${KV_BINARY_DIR:-}" ] && cp "$W/shot.png" "$KV_BINARY_DIR/gui_dialog_de.png"

kill "$APP_PID" 2>/dev/null
wait "$APP_PID" 2>/dev/null
APP_PID=
[ "$FAILS" -eq 0 ] && echo "gui_german: ok"
exit "$FAILS"
