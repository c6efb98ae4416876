#!/usr/bin/env bash
# duv against images whose header claims a huge size (a few hundred bytes
# that would decode to gigabytes): each of the four kinds is refused before
# any converter runs, with a message naming the document and the size, in
# a memory limit that the whole decoded image would break. A conversion
# that runs out of memory ends with a message, not an abort. $1 is the
# installed tool directory.
set -u
TOOLDIR=$(cd "${1:?usage: duv_limits.sh TOOLDIR}" && pwd)
DUV=$TOOLDIR/bin/duv
. "$(dirname "$0")/lib/common.sh"
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
cd "$W" || exit 1
FAIL=0
fail() { echo "FAIL: $*"; FAIL=1; }
command -v pnmtojpeg >/dev/null || skip "needs netpbm (scripts/deps installs it)"
# AddressSanitizer reserves terabytes of shadow memory and cannot start
# under a limit of address space: a sanitizer build runs the refusals
# without the limit and leaves the out-of-memory case to the normal build.
LIMIT=ulimit
grep -q '^KV_SANITIZE:BOOL=ON' "${KV_BINARY_DIR:-/nonexistent}/CMakeCache.txt" 2>/dev/null && LIMIT=:

# Headers claiming 20000 x 20000 pixels.
ppmmake red 8 8 | pnmtojpeg >small.jpg
python3 - <<'PY'
import struct
d = bytearray(open('small.jpg', 'rb').read())
i = 2
while not 0xc0 <= d[i + 1] <= 0xc3:
    i += 2 + int.from_bytes(d[i + 2:i + 4], 'big')
d[i + 5:i + 9] = struct.pack('>HH', 20000, 20000)
open('huge.jpg', 'wb').write(d)
open('huge.gif', 'wb').write(b'GIF89a' + struct.pack('<HH', 20000, 20000) + b'\x00\x00\x00;')
open('huge.ras', 'wb').write(struct.pack('>8I', 0x59a66a95, 20000, 20000, 24, 0, 1, 0, 0) + b'\0' * 64)
ifd = struct.pack('<H', 3) + struct.pack('<HHII', 256, 4, 1, 20000) + struct.pack('<HHII', 257, 4, 1, 20000) \
    + struct.pack('<HHIHH', 277, 3, 1, 3, 0) + struct.pack('<I', 0)
open('huge.tif', 'wb').write(b'II*\0' + struct.pack('<I', 8) + ifd)
PY
for c in "rjpg huge.jpg" "rgif huge.gif" "rras huge.ras" "rtif huge.tif"; do
  set -- $c
  ($LIMIT -v 1500000; exec "$DUV" "$1" "$2") >out 2>err
  RC=$?
  [ "$RC" = 1 ] || fail "duv $1 $2: exit $RC: $(cat err)"
  [ "$(cat err)" = "duv: cannot convert $2: the image claims 20000 x 20000 pixels, more than a conversion may take" ] ||
    fail "duv $1 $2: $(cat err)"
  [ -s out ] && fail "duv $1 $2 wrote output"
done

# An intermediate file of 48 MB in a limit of 100 MB.
[ "$LIMIT" = ulimit ] || exit $FAIL
ppmmake blue 4000 4000 >big.ppm
(ulimit -v 100000; exec "$DUV" w -infile big.ppm) >out 2>err
RC=$?
[ "$RC" = 1 ] || fail "duv w in little memory: exit $RC: $(cat err)"
[ "$(cat err)" = "duv: cannot convert big.ppm: not enough memory" ] || fail "duv w in little memory: $(cat err)"
exit $FAIL
