#!/usr/bin/env python3
"""Writes the dialog's sample icons and the printer picture's layers as XPM
files into the directory given as the only argument.

Each image is drawn on a character grid with a few shapes, on the dialog's
grey rather than the colour "None", which a label shows black. The icons are
32x32; an item's icons follow the order of its choices in the PPD.
"""
import os
import sys

COLOURS = {
    "B": "#C4C4C4",  # the dialog's own grey
    "k": "#000000",
    "d": "#505050",
    "g": "#A0A0A0",
    "l": "#D8D8D8",
    "w": "#FFFFFF",
    "b": "#2050C0",
    "c": "#A0E0F0",
    "r": "#C02020",
    "y": "#F0D020",
    "G": "#20A040",
    "o": "#E08020",
}


class Image:
    def __init__(self, w, h, ground="B"):
        self.w, self.h = w, h
        self.px = [[ground] * w for _ in range(h)]

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        """Fills the rectangle from (x0, y0) to (x1, y1), both included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, c)
            self.dot(x, y1, c)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, c)
            self.dot(x1, y, c)

    def page(self, x0, y0, x1, y1, paper="w", lines=True):
        self.fill(x0, y0, x1, y1, paper)
        self.frame(x0, y0, x1, y1, "k")
        if lines:
            for y in range(y0 + 3, y1 - 1, 3):
                self.fill(x0 + 2, y, x1 - 2, y, "g")

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.dot(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def circle(self, cx, cy, r, c, filled=False):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if d <= r * r and (filled or d >= (r - 1) * (r - 1)):
                    self.dot(x, y, c)

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row})
        out = ["/* XPM */", "static char *%s[] = {" % name.replace("-", "_"),
               '"%d %d %d 1",' % (self.w, self.h, len(used))]
        out += ['"%s c %s",' % (c, COLOURS[c]) for c in used]
        out += ['"%s"%s' % ("".join(row), "," if i < self.h - 1 else "")
                for i, row in enumerate(self.px)]
        out.append("};")
        return "\n".join(out) + "\n"


# Images drawn from a list of shapes: (method of Image, arguments...).
SHAPES = {
    # Two-sided printing: off, long edge, short edge.
    "duplex_off": [("page", 8, 3, 23, 28)],
    "duplex_long": [("page", 2, 4, 15, 27), ("page", 16, 4, 29, 27, "l"), ("fill", 15, 2, 16, 29, "b")],
    "duplex_short": [("page", 6, 1, 25, 14), ("page", 6, 17, 25, 30, "l"), ("fill", 4, 15, 27, 16, "b")],
    # Job types: normal, secure, proof, delayed, fax.
    "job_normal": [("page", 7, 2, 24, 29)],
    "job_secure": [("circle", 16, 12, 7, "d"), ("fill", 8, 14, 24, 29, "y"), ("frame", 8, 14, 24, 29, "k"),
                   ("fill", 15, 19, 17, 25, "k")],
    "job_proof": [("page", 3, 2, 20, 29), ("circle", 21, 18, 6, "b"), ("line", 25, 22, 30, 28, "k"),
                  ("line", 26, 22, 31, 28, "k")],
    "job_delay": [("circle", 16, 16, 13, "w", True), ("circle", 16, 16, 13, "k"), ("line", 16, 16, 16, 7, "k"),
                  ("line", 16, 16, 22, 19, "r")],
    # Media types: plain, thick, recycled, transparency (labels below).
    "media_plain": [("page", 6, 2, 25, 29, "w", False)],
    "media_thick": [("fill", 9, 5, 28, 30, "d"), ("page", 5, 1, 24, 26, "w", False), ("frame", 6, 2, 23, 25, "k")],
    "media_recycled": [("page", 6, 2, 25, 29, "w", False), ("circle", 16, 16, 7, "G"), ("circle", 16, 16, 6, "G"),
                       ("fill", 20, 8, 24, 10, "w"), ("line", 20, 9, 24, 9, "G")],
    "media_transparency": [("fill", 6, 2, 25, 29, "c"), ("frame", 6, 2, 25, 29, "b"), ("line", 9, 26, 22, 5, "w")],
    # The printer picture: the body with its paper trays, the duplex unit
    # below and the finisher at the side, one layer each (size first).
    "printer_body": [("size", 130, 110), ("frame", 0, 0, 129, 109, "k"), ("fill", 1, 1, 128, 108, "l"),
                     ("fill", 8, 6, 80, 12, "d"), ("page", 20, 0, 64, 7, "w", False),
                     ("fill", 92, 8, 120, 24, "d"), ("fill", 96, 12, 108, 18, "c"), ("fill", 112, 12, 116, 15, "G"),
                     ("frame", 6, 50, 123, 72, "d"), ("fill", 54, 59, 76, 62, "d"),
                     ("frame", 6, 76, 123, 98, "d"), ("fill", 54, 85, 76, 88, "d"), ("fill", 4, 34, 125, 36, "b")],
    "printer_duplex": [("size", 130, 20), ("fill", 0, 0, 129, 19, "g"), ("frame", 0, 0, 129, 19, "k"),
                       ("fill", 50, 7, 80, 10, "d")],
    "printer_finisher": [("size", 44, 120), ("fill", 0, 0, 43, 119, "g"), ("frame", 0, 0, 43, 119, "k"),
                         ("fill", 4, 14, 39, 17, "w"), ("frame", 4, 14, 39, 17, "d"),
                         ("fill", 4, 40, 39, 43, "w"), ("frame", 4, 40, 39, 43, "d"), ("fill", 14, 70, 30, 74, "r")],
}


def shapes(ops):
    """The image of a list of shapes; 32x32 unless the first is a size."""
    if ops[0][0] == "size":
        i, ops = Image(ops[0][1], ops[0][2]), ops[1:]
    else:
        i = Image(32, 32)
    for op in ops:
        getattr(i, op[0])(*op[1:])
    return i


# Images with repeated parts.
def job_fax():
    i = shapes([("page", 9, 2, 22, 14), ("fill", 3, 13, 28, 28, "g"), ("frame", 3, 13, 28, 28, "k"),
                ("fill", 5, 16, 12, 26, "d")])
    for y in (18, 22, 26):
        for x in (16, 20, 24):
            i.fill(x, y - 1, x + 1, y, "k")
    return i


def media_labels():
    i = shapes([("page", 5, 1, 26, 30, "w", False)])
    for y in (4, 11, 18, 25):
        for x in (8, 17):
            i.fill(x, y, x + 6, y + 3, "y")
            i.frame(x, y, x + 6, y + 3, "o")
    return i


def res(step):
    """Resolution: 600 and 1200 dots per inch as coarse and fine dots."""
    i = shapes([("fill", 2, 2, 29, 29, "w")])
    for y in range(2, 30, 2 * step):
        for x in range(2, 30, 2 * step):
            i.fill(x, y, x + step - 1, y + step - 1, "k")
            i.fill(x + step, y + step, x + 2 * step - 1, y + 2 * step - 1, "k")
    i.frame(1, 1, 30, 30, "d")
    return i


def jog(shifts):
    """Offset stacking: three sheets, each shifted right by its number."""
    i = Image(32, 32)
    for n, s in enumerate(shifts):
        y = 27 - 8 * n
        i.fill(6 + s, y - 6, 21 + s, y, "w")
        i.frame(6 + s, y - 6, 21 + s, y, "k")
    return i


IMAGES = {name: (lambda ops=ops: shapes(ops)) for name, ops in SHAPES.items()}
IMAGES.update({
    "job_fax": job_fax, "media_labels": media_labels,
    "res_600": lambda: res(3), "res_1200": lambda: res(1),
    # off, between jobs, between copies
    "jog_off": lambda: jog([0, 0, 0]), "jog_job": lambda: jog([0, 4]), "jog_set": lambda: jog([0, 4, 0]),
})


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icons.py DIRECTORY")
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, draw in IMAGES.items():
        with open(os.path.join(sys.argv[1], name + ".xpm"), "w") as f:
            f.write(draw().xpm(name))


if __name__ == "__main__":
    main()
