#!/usr/bin/env python3
"""Colours of a rendered page (a binary PPM, P6): the colour at a quarter,
half and three quarters of the width on the middle row, then the colour at
the middle of the row a fifth from the top. Each is red, green, blue, white
or other. Used to check an image of three stripes red | green | blue,
centred on a page that stays white above it."""
import sys

d = open(sys.argv[1], 'rb').read()
# Header: P6, width, height, maximum; comments may come between.
fields, pos = [], 2
while len(fields) < 3:
    while d[pos:pos + 1].isspace():
        pos += 1
    if d[pos:pos + 1] == b'#':
        pos = d.index(b'\n', pos)
        continue
    end = pos
    while not d[end:end + 1].isspace():
        end += 1
    fields.append(int(d[pos:end]))
    pos = end
w, h = fields[0], fields[1]
px = d[pos + 1:]


def at(x, y):
    i = (y * w + x) * 3
    r, g, b = px[i], px[i + 1], px[i + 2]
    return 'red' if r > 200 and g < 60 and b < 60 else 'green' if g > 100 and r < 60 and b < 60 \
        else 'blue' if b > 200 and r < 60 and g < 60 else 'white' if min(r, g, b) > 200 else 'other'


y = h // 2
print(' '.join(at(int(w * f), y) for f in (1 / 4, 1 / 2, 3 / 4)), at(w // 2, h // 5))
