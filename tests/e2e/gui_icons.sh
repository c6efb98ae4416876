#!/usr/bin/env bash
# The icons and the printer picture of the graphical print dialog on a
# private Xvfb: the sample model's items with icons show the icon of their
# current choice (also when the queue's settings chose it), a choice made
# with the pointer switches the icon, items without icons have none, and the
# picture's layers are drawn as the files hold them. A missing and a damaged
# icon file are reported and the dialog still takes choices. A toggle's icon
# follows its state (in the toolkit's demo: the sample model has no Boolean
# item with icons). A screenshot is kept as build/gui_icons.png.
set -u
TOOLDIR=${1:?usage: gui_icons.sh TOOLDIR}
. "$(dirname "$0")/lib/gui.sh"
gui_setup "$TOOLDIR" 1100x800
echo hello > doc.txt

# Whether the image file $2 (from the tool's icons) is drawn, pixel for
# pixel, inside the object $1: at $3/$4 when given, else anywhere.
drawn() {
  local x y w h iw ih dx dy max
  read -r x y w h < <(place "$1")
  [ -n "${x:-}" ] || { fail "no place for $1"; return 1; }
  xpmtoppm "$W/tool/icons/$2" >"$W/want.ppm" 2>/dev/null || { fail "xpmtoppm $2"; return 1; }
  read -r iw ih < <(pamfile "$W/want.ppm" | sed -n 's/.* \([0-9]*\) by \([0-9]*\) .*/\1 \2/p')
  xwd -root -silent | xwdtopnm 2>/dev/null | pamcut "$x" "$y" "$w" "$h" >"$W/obj.ppm" 2>/dev/null
  for dy in $(seq "${4:-0}" "${4:-$((h - ih))}"); do
    for dx in $(seq "${3:-0}" "${3:-$((w - iw))}"); do
      max=$(pamcut "$dx" "$dy" "$iw" "$ih" "$W/obj.ppm" 2>/dev/null |
        pamarith -difference - "$W/want.ppm" 2>/dev/null | pamsumm -max -brief 2>/dev/null)
      [ "${max%.*}" = 0 ] && return 0
    done
  done
  return 1
}

gui_start -dostrel -oUi doc.txt
refresh

# Icons beside the items the model has icons for, none beside the others.
for n in Duplex_i MediaType_i Resolution_i JobType_i Jog_i ppicture; do
  is_managed $n 1 || fail "$n not shown"
done
for n in InputSlot_i PageSize_i ColorModel_i BRStaple_i BRMirror_i; do
  grep -q "^object $n " "$W/objects" && fail "$n made for an item without icons"
done

# The queue's settings start two-sided on the long edge: its icon is shown,
# not the first one of the list.
has "feature Duplex DuplexNoTumble" || fail "start: $(grep '^feature Duplex ' "$W/objects")"
drawn Duplex_i duplex_long.xpm || fail "Duplex_i does not show the long-edge icon"
drawn MediaType_i media_plain.xpm || fail "MediaType_i does not show the plain paper icon"
click ptab_B4
refresh
drawn JobType_i job_normal.xpm || fail "JobType_i does not show the normal job icon"
click ptab_B2
refresh

# The picture: the printer body, its duplex unit and its finisher at the
# places the model's picture gives them.
drawn ppicture printer_body.xpm 4 10 || fail "the printer body is not drawn in the picture"
drawn ppicture printer_duplex.xpm 4 121 || fail "the duplex unit is not drawn in the picture"
drawn ppicture printer_finisher.xpm 136 6 || fail "the finisher is not drawn in the picture"

# Short edge chosen with the pointer: its icon replaces the long-edge one.
next_entry Duplex
refresh
has "feature Duplex DuplexTumble" || fail "short edge: $(grep '^feature Duplex ' "$W/objects")"
drawn Duplex_i duplex_short.xpm || fail "Duplex_i does not follow the choice of short edge"
drawn Duplex_i duplex_long.xpm && fail "Duplex_i still shows the long-edge icon"
# Thick paper: the media type's icon follows as well.
pick MediaType 2
refresh
has "feature MediaType Thick" || fail "media: $(grep '^feature MediaType ' "$W/objects")"
drawn MediaType_i media_thick.xpm || fail "MediaType_i does not follow the choice of thick paper"
shot MainWin 500 400
[ -n "${KV_BINARY_DIR:-}" ] && pnmtopng "$W/MainWin.ppm" >"$KV_BINARY_DIR/gui_icons.png" 2>/dev/null
grep -q "WARNING" "$W/err" && fail "warnings with every icon in place: $(grep WARNING "$W/err")"
click MainCancel
gui_end_wait "cancel"

# A missing and a damaged icon: each is named on standard error, the other
# icons stay, and choices are still taken.
rm "$W/tool/icons/duplex_short.xpm"
echo "not an image" >"$W/tool/icons/media_plain.xpm"
gui_start -dostrel -oUi doc.txt
refresh
grep -qx "WARNING: image media_plain.xpm is not a GIF, XPM or XBM image that can be shown" "$W/err" ||
  fail "damaged icon: $(grep -v '^event' "$W/err")"
drawn Duplex_i duplex_long.xpm || fail "Duplex_i lost its icon beside a damaged one"
next_entry Duplex
refresh
has "feature Duplex DuplexTumble" || fail "short edge without its icon: $(grep '^feature Duplex ' "$W/objects")"
# Named once, not again with every later refresh of the controls.
pick MediaType 3
refresh
n=$(grep -cx "WARNING: can't read image duplex_short.xpm" "$W/err")
[ "$n" = 1 ] || fail "missing icon named $n times: $(grep -v '^event' "$W/err")"
click MainCancel
gui_end_wait "cancel with missing icons"

# A toggle with icons (the sample model has none): its icon follows the
# state set with the pointer, both ways. The toolkit's demo reads the icons
# from its working directory.
cat >"$W/toggle.desc" <<'DESC'
WR Main t(Toggle icons) { bt Draft l(Draft) i(duplex_off.xpm,duplex_long.xpm); }
DESC
(cd "$W/tool/icons" && exec "$W/tool/xmtdemo" "$W/toggle.desc" -list) >"$W/demo" 2>"$W/demo.err" </dev/null &
APP_PID=$!
i=0
until grep -qs '^shown$' "$W/demo"; do
  i=$((i + 1)); [ $i -lt 200 ] || { fail "no toggle window: $(cat "$W/demo.err")"; break; }; sleep 0.05; done
# The demo's object list in the form the helpers read.
sed -n 's/^\(object [^ ]* id=[0-9-]*\) type=[A-Za-z]*\(.*\)$/\1\2 1 1/p' "$W/demo" >"$W/objects"
drawn Draft_i duplex_off.xpm || fail "the toggle does not start with its first icon"
click Draft
wait_until 5 grep -q "^event Draft .*index=1" "$W/demo" || fail "toggle: $(cat "$W/demo")"
wait_until 3 drawn Draft_i duplex_long.xpm || fail "the toggle set does not show its second icon"
# The pointer is still on the toggle (a move there would wait for motion).
xdotool click 1
wait_until 5 grep -q "^event Draft .*index=0" "$W/demo" || fail "toggle cleared: $(cat "$W/demo")"
wait_until 3 drawn Draft_i duplex_off.xpm || fail "the toggle cleared does not show its first icon again"
kill "$APP_PID" 2>/dev/null; wait "$APP_PID" 2>/dev/null; APP_PID=

[ $FAILS = 0 ] && echo "gui_icons: all checks passed"
exit $FAILS
