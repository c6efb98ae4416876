#!/usr/bin/env bash
# duv, the image converter, run from the tool directory the way the job
# pipeline runs it (duv r<type> FILE > ri; duv w -infile ri > po): images of
# every kind rendered by ghostscript with their colours at known
# pixels, the shape kept, gray images in gray, and bad images refused with a
# message and a failure status.
set -euo pipefail
TOOLDIR=$(cd "$1" && pwd)
DUV=$TOOLDIR/bin/duv
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
export LANG=C
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$DUV" ] || fail "no $DUV"

# Expects exit status $1 from the command that follows; output in $W/out,
# messages in $W/err.
expect_status() {
  local want=$1; shift
  local got=0
  "$@" >"$W/out" 2>"$W/err" || got=$?
  [ "$got" = "$want" ] || { cat "$W/err" >&2; fail "'$*' exited $got, not $want"; }
}

# The colour "r g b" of pixel x y (from the top) of a page rendered at 72 dpi
# on Letter paper.
pixel() {
  pamcut -left "$2" -top "$3" -width 1 -height 1 "$1" | pnmtoplainpnm | tail -1 | xargs
}

# Near: each of the three values within 12 of the wanted one (JPEG is lossy).
near() {
  local got=($1) want=($2) i
  for i in 0 1 2; do
    local d=$(( ${got[$i]} - ${want[$i]} ))
    [ ${d#-} -le 12 ] || return 1
  done
}

render() {  # PostScript file -> page image; exactly one page
  local pages
  pages=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage -sPAPERSIZE=letter "$1" \
    -c "currentdevice getdeviceprops .dicttomark /PageCount get == quit")
  [ "$pages" = 1 ] || fail "$1: $pages pages"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -sPAPERSIZE=letter \
    -sOutputFile="$2" "$1" || fail "ghostscript rejects $1"
}

# A 40 x 20 image, red on the left, blue on the right; a 20 x 40 one, green
# over yellow; a gray one.
ppmmake red 20 20 >"$W/r.ppm"
ppmmake blue 20 20 >"$W/b.ppm"
pamcat -lr "$W/r.ppm" "$W/b.ppm" >"$W/wide.ppm"
ppmmake green 20 20 >"$W/g.ppm"
ppmmake yellow 20 20 >"$W/y.ppm"
pamcat -tb "$W/g.ppm" "$W/y.ppm" >"$W/tall.ppm"
pgmmake 0.5 30 30 >"$W/gray.pgm"

convert_to() {  # kind, source, target
  case $1 in
    gif) ppmtogif "$2" >"$3" 2>/dev/null ;;
    jpg) pnmtojpeg -quality=95 "$2" >"$3" ;;
    ras) pnmtorast "$2" >"$3" 2>/dev/null ;;
    tif) pnmtotiff "$2" >"$3" 2>/dev/null ;;
    png) pnmtopng "$2" >"$3" 2>/dev/null ;;
    bmp) ppmtobmp "$2" >"$3" 2>/dev/null ;;
    pnm) cp "$2" "$3" ;;
  esac
}

for kind in gif jpg ras tif png bmp pnm; do
  for img in wide tall gray; do
    src=$W/$img.ppm; [ "$img" = gray ] && src=$W/gray.pgm
    convert_to $kind "$src" "$W/$img.$kind"
    expect_status 0 "$DUV" r$kind "$W/$img.$kind"
    cp "$W/out" "$W/ri"
    [ -s "$W/ri" ] || fail "duv r$kind $img: nothing written"
    expect_status 0 "$DUV" w -infile "$W/ri"
    cp "$W/out" "$W/$img.$kind.ps"
    render "$W/$img.$kind.ps" "$W/$img.$kind.ppm"
  done
  # Wide: 576 x 288 points from x 18, rows 252 to 540 from the top.
  p=$W/wide.$kind.ppm
  near "$(pixel "$p" 162 396)" "255 0 0" || fail "$kind wide: left $(pixel "$p" 162 396)"
  near "$(pixel "$p" 450 396)" "0 0 255" || fail "$kind wide: right $(pixel "$p" 450 396)"
  near "$(pixel "$p" 300 200)" "255 255 255" || fail "$kind wide: above $(pixel "$p" 300 200)"
  near "$(pixel "$p" 10 396)" "255 255 255" || fail "$kind wide: in the margin"
  # Tall: 378 x 756 points centred, x 117 to 495: the sides stay white.
  p=$W/tall.$kind.ppm
  near "$(pixel "$p" 306 200)" "0 255 0" || fail "$kind tall: top $(pixel "$p" 306 200)"
  near "$(pixel "$p" 306 600)" "255 255 0" || fail "$kind tall: bottom $(pixel "$p" 306 600)"
  near "$(pixel "$p" 60 396)" "255 255 255" || fail "$kind tall: stretched $(pixel "$p" 60 396)"
  near "$(pixel "$p" 130 200)" "0 255 0" || fail "$kind tall: too narrow $(pixel "$p" 130 200)"
  # Gray stays gray.
  grep -q '/DeviceGray setcolorspace' "$W/gray.$kind.ps" || fail "$kind gray: not gray"
  near "$(pixel "$W/gray.$kind.ppm" 306 396)" "128 128 128" || fail "$kind gray: level"
done
grep -q '/DeviceRGB setcolorspace' "$W/wide.gif.ps" || fail "colour image not in colour"

# A black-and-white image arrives as a bitmap: black on the left.
pbmmake -black 20 20 >"$W/k.pbm"
pbmmake -white 20 20 >"$W/w.pbm"
pamcat -lr "$W/k.pbm" "$W/w.pbm" >"$W/kw.pbm"
ppmtogif "$W/kw.pbm" >"$W/kw.gif" 2>/dev/null
"$DUV" rgif "$W/kw.gif" >"$W/ri" || fail "bitmap GIF"
"$DUV" w -infile "$W/ri" >"$W/kw.ps" || fail "bitmap"
render "$W/kw.ps" "$W/kw.ppm"
near "$(pixel "$W/kw.ppm" 162 396)" "0 0 0" || fail "bitmap: left not black"
near "$(pixel "$W/kw.ppm" 450 396)" "255 255 255" || fail "bitmap: right not white"

# A4 in force: the image follows the page size of the job.
{ echo '%!'; echo '<< /PageSize [595 842] >> setpagedevice'; cat "$W/wide.gif.ps"; } >"$W/a4.ps"
gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r72 -sOutputFile="$W/a4.ppm" "$W/a4.ps"
# 559 x 279.5 points from x 18, rows 281 to 561.
near "$(pixel "$W/a4.ppm" 560 420)" "0 0 255" || fail "A4: right $(pixel "$W/a4.ppm" 560 420)"
near "$(pixel "$W/a4.ppm" 30 420)" "255 0 0" || fail "A4: left"

# Bad images: truncated, not an image, missing, a directory; nothing on
# standard output and a message naming the file.
head -c 40 "$W/wide.gif" >"$W/cut.gif"
head -c $(( $(stat -c %s "$W/wide.jpg") / 2 )) "$W/wide.jpg" >"$W/cut.jpg"
head -c 60 "$W/wide.tif" >"$W/cut.tif"
head -c 60 "$W/wide.ras" >"$W/cut.ras"
printf 'GIF is not here\n' >"$W/text.gif"
for c in "rgif cut.gif giftopnm" "rjpg cut.jpg jpegtopnm" "rtif cut.tif tifftopnm" \
         "rras cut.ras rasttopnm" "rgif text.gif giftopnm" "rjpg wide.gif jpegtopnm"; do
  set -- $c
  expect_status 1 "$DUV" "$1" "$W/$2"
  [ ! -s "$W/out" ] || fail "duv $1 $2 wrote output"
  grep -q "^duv: cannot convert $W/$2: $3 " "$W/err" || { cat "$W/err"; fail "duv $1 $2: message"; }
done
expect_status 1 "$DUV" rgif "$W/missing.gif"
grep -q "^duv: cannot open $W/missing.gif: No such file or directory" "$W/err" || fail "missing"
expect_status 1 "$DUV" rgif "$W"
grep -q "^duv: cannot open $W: not a regular file" "$W/err" || fail "directory"
# A file name that looks like an option is still a file.
cp "$W/wide.gif" "$W/-h"
"$DUV" rgif "$W/wide.gif" >"$W/expect"
(cd "$W" && "$DUV" rgif -h >"$W/out" 2>"$W/err") || fail "file named -h"
cmp -s "$W/out" "$W/expect" || fail "file named -h: not the image"

# The second step refuses what is not an intermediate image.
: >"$W/empty"
head -c 100 "$W/ri" >"$W/short"
printf 'P6\n40 20\n255\n' >"$W/header-only"
for f in empty short header-only wide.gif; do
  expect_status 1 "$DUV" w -infile "$W/$f"
  [ ! -s "$W/out" ] || fail "duv w $f wrote output"
  grep -q "^duv: $W/$f is not a readable image: " "$W/err" || { cat "$W/err"; fail "duv w $f"; }
done
expect_status 1 "$DUV" w -infile "$W/missing"
expect_status 2 "$DUV" rxyz "$W/wide.gif"
expect_status 2 "$DUV"
grep -q '^usage: duv rgif|rjpg|rras|rtif|rpng|rbmp|rpnm FILE' "$W/err" || fail "usage"
echo "duv: ok"
