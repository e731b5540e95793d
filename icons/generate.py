#!/usr/bin/python3
"""Draws the tray, badge and packaging icons of Ormel Desktop.

Standard library only (zlib + struct PNG writer), so it runs anywhere:

    /usr/bin/python3 icons/generate.py [output-folder]
    /usr/bin/python3 icons/generate.py --check [folder]   # exit 1 if a file is out of date

The output is deterministic; the generated files are committed next to this script and
embedded by icons/CMakeLists.txt. Re-run it after changing the drawing and commit both.

The design lives on a 32 x 32 grid; larger icons are the same picture scaled, sampled
adaptively (pixels whose corners and centre agree are flat, edge pixels get a
supersampled average), so every size is anti-aliased against the background.
"""

import math
import os
import struct
import sys
import zlib

BACKGROUND = (19, 17, 13)
ORANGE = (255, 158, 76)
ORANGE_HIGHLIGHT = (255, 196, 140)
WHITE_CHEVRON = (255, 255, 247)
GREY_CHEVRON = (156, 150, 139)
DOT_FILL = (226, 84, 28)
DOT_RING = (255, 255, 255)

# Shapes on the 32-unit grid, inside columns 7..24 and rows 8..24 (x in [7, 25),
# y in [8, 25)), centred on x = 16.
CENTRE_X = 16.0
HALF_WIDTH = 9.0
RHOMBUS_CENTRE_Y = 12.0
RHOMBUS_HALF_HEIGHT = 4.0
HIGHLIGHT_WIDTH = 0.9  # along the two upper edges of the rhombus
CHEVRON_RISE = 4.5     # how far the middle of a chevron sits below its ends
CHEVRON_THICKNESS = 2.0
WHITE_CHEVRON_TOP = 14.5  # y of the chevron's upper edge at its ends
GREY_CHEVRON_TOP = 18.5

_EDGE_NORM = math.hypot(1.0 / HALF_WIDTH, 1.0 / RHOMBUS_HALF_HEIGHT)


def design_colour(x, y):
    """Colour of the tray design at point (x, y) of the 32-unit grid."""
    dx = abs(x - CENTRE_X)
    if dx > HALF_WIDTH:
        return BACKGROUND
    # Rhombus: |dx| / a + |dy| / b <= 1.
    f = dx / HALF_WIDTH + abs(y - RHOMBUS_CENTRE_Y) / RHOMBUS_HALF_HEIGHT
    if f <= 1.0:
        if y < RHOMBUS_CENTRE_Y and (1.0 - f) / _EDGE_NORM < HIGHLIGHT_WIDTH:
            return ORANGE_HIGHLIGHT
        return ORANGE
    # Chevrons: a band of constant vertical thickness under a V whose tip points down.
    drop = CHEVRON_RISE * (1.0 - dx / HALF_WIDTH)
    for top, colour in ((WHITE_CHEVRON_TOP, WHITE_CHEVRON), (GREY_CHEVRON_TOP, GREY_CHEVRON)):
        upper = top + drop
        if upper <= y <= upper + CHEVRON_THICKNESS:
            return colour
    return BACKGROUND


def render_design(size, samples=8):
    """The tray design at size x size pixels, opaque RGB rows."""
    scale = 32.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            corners = {
                design_colour(px * scale, py * scale),
                design_colour((px + 1) * scale, py * scale),
                design_colour(px * scale, (py + 1) * scale),
                design_colour((px + 1) * scale, (py + 1) * scale),
                design_colour((px + 0.5) * scale, (py + 0.5) * scale),
            }
            # At 32 px and below, shapes are thinner than a pixel's neighbourhood, so
            # always supersample there; above, flat pixels are the common case.
            if len(corners) == 1 and size > 32:
                row.append(corners.pop())
                continue
            acc = [0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = design_colour((px + (sx + 0.5) / samples) * scale,
                                      (py + (sy + 0.5) / samples) * scale)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
            n = samples * samples
            row.append(tuple((v + n // 2) // n for v in acc))
        rows.append(row)
    return rows


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb


def svg_bytes():
    """The design as SVG on its 32-unit grid, for the scalable icon: the same shapes that
    design_colour paints, as polygons."""
    def points(pts):
        return " ".join("%s,%s" % (fmt(x), fmt(y)) for x, y in pts)

    def fmt(v):
        return ("%.4f" % v).rstrip("0").rstrip(".")

    left, right = CENTRE_X - HALF_WIDTH, CENTRE_X + HALF_WIDTH
    top, bottom = RHOMBUS_CENTRE_Y - RHOMBUS_HALF_HEIGHT, RHOMBUS_CENTRE_Y + RHOMBUS_HALF_HEIGHT
    rhombus = [(left, RHOMBUS_CENTRE_Y), (CENTRE_X, top), (right, RHOMBUS_CENTRE_Y), (CENTRE_X, bottom)]
    # The highlight is the upper half of the rhombus less a smaller one: points closer than
    # HIGHLIGHT_WIDTH to an upper edge.
    inner = 1.0 - HIGHLIGHT_WIDTH * _EDGE_NORM
    highlight = [(left, RHOMBUS_CENTRE_Y), (CENTRE_X, top), (right, RHOMBUS_CENTRE_Y),
                 (CENTRE_X + HALF_WIDTH * inner, RHOMBUS_CENTRE_Y),
                 (CENTRE_X, RHOMBUS_CENTRE_Y - RHOMBUS_HALF_HEIGHT * inner),
                 (CENTRE_X - HALF_WIDTH * inner, RHOMBUS_CENTRE_Y)]
    shapes = [(rhombus, ORANGE), (highlight, ORANGE_HIGHLIGHT)]
    for t, colour in ((WHITE_CHEVRON_TOP, WHITE_CHEVRON), (GREY_CHEVRON_TOP, GREY_CHEVRON)):
        b = t + CHEVRON_THICKNESS
        shapes.append(([(left, t), (CENTRE_X, t + CHEVRON_RISE), (right, t),
                        (right, b), (CENTRE_X, b + CHEVRON_RISE), (left, b)], colour))
    lines = ['<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">',
             '  <rect width="32" height="32" fill="%s"/>' % hex_colour(BACKGROUND)]
    for pts, colour in shapes:
        lines.append('  <polygon points="%s" fill="%s"/>' % (points(pts), hex_colour(colour)))
    lines.append("</svg>")
    return ("\n".join(lines) + "\n").encode("ascii")


def dot_colour(px, py, cx, cy, scale=1.0):
    """Hard-edged dot of 14 px across (at scale 1) centred at (cx, cy): fill, a ring 1 px
    wide (scaled, never thinner than 1 px), or None."""
    d = math.hypot(px + 0.5 - cx, py + 0.5 - cy)
    if d > 7.0 * scale:
        return None
    if d > 7.0 * scale - max(1.0, scale):
        return DOT_RING
    return DOT_FILL


def rgba(rows, alpha=255):
    return [[(r, g, b, alpha) for (r, g, b) in row] for row in rows]


# The sizes the tray icon is offered in; 32 is the one every platform takes, the others let a
# panel at another scale draw the icon without scaling it.
TRAY_SIZES = (22, 32, 48, 64)


def tray_image(size=32):
    return rgba(render_design(size))


def tray_with_dot_image(size=32):
    rows = tray_image(size)
    # At 32 px: columns 18..31, rows 0..13, centre (25, 7); the same place at every size.
    k = size / 32.0
    for y in range(size):
        for x in range(size):
            c = dot_colour(x, y, 25.0 * k, 7.0 * k, k)
            if c is not None:
                rows[y][x] = c + (255,)
    return rows


def badge_dot_image():
    rows = [[(0, 0, 0, 0)] * 16 for _ in range(16)]
    # Columns 1..14, rows 1..14: centre (8, 8).
    for y in range(16):
        for x in range(16):
            c = dot_colour(x, y, 8.0, 8.0)
            if c is not None:
                rows[y][x] = c + (255,)
    return rows


def png_bytes(rows):
    """8-bit RGBA, not interlaced, filter type 0 on every row."""
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw.extend(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def ico_bytes(pngs):
    """A multi-size ICO whose entries are PNG images (sizes up to 256)."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries = b""
    data = b""
    for size, png in pngs:
        dim = 0 if size >= 256 else size  # 0 means 256 in an ICO directory entry
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        data += png
    return header + entries + data


def write(path, data):
    # Same-folder temporary file and rename, so an interrupted run leaves the old file.
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def png_pixels(data):
    """(IHDR, filtered scanlines) of a PNG: equal pixels whatever zlib compressed them."""
    pos, ihdr, idat = 8, b"", b""
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IHDR":
            ihdr = data[pos + 8:pos + 8 + length]
        elif kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    return ihdr, zlib.decompress(idat)


def same_picture(name, want, have):
    if name.endswith(".svg"):
        return want == have
    if name.endswith(".ico"):
        def entries(ico):
            count = struct.unpack("<HHH", ico[:6])[2]
            out = []
            for i in range(count):
                e = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
                out.append((e[:6], png_pixels(ico[e[7]:e[7] + e[6]])))
            return out
        return entries(want) == entries(have)
    return png_pixels(want) == png_pixels(have)


def outputs():
    files = {
        "tray.png": png_bytes(tray_image()),
        "tray-dot.png": png_bytes(tray_with_dot_image()),
        "badge-dot.png": png_bytes(badge_dot_image()),
    }
    for size in TRAY_SIZES:
        if size != 32:
            files["tray-%d.png" % size] = png_bytes(tray_image(size))
            files["tray-dot-%d.png" % size] = png_bytes(tray_with_dot_image(size))
    cache = {}

    def app_icon(size):
        if size not in cache:
            cache[size] = png_bytes(rgba(render_design(size)))
        return cache[size]

    files["32x32.png"] = app_icon(32)
    files["128x128.png"] = app_icon(128)
    files["128x128@2x.png"] = app_icon(256)
    files["icon.png"] = app_icon(512)
    files["icon.svg"] = svg_bytes()
    ico_sizes = (16, 24, 32, 48, 64, 128, 256)
    files["icon.ico"] = ico_bytes([(s, app_icon(s)) for s in ico_sizes])
    # Further hicolor theme sizes, installed under the application identifier's name
    # (a build setting, hence not in the file name).
    for s in (16, 24, 48, 64, 256):
        files["%dx%d.png" % (s, s)] = app_icon(s)
    return files


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    folder = args[0] if args else os.path.dirname(os.path.abspath(__file__))
    stale = []
    for name, data in outputs().items():
        path = os.path.join(folder, name)
        if not check:
            write(path, data)
            continue
        try:
            with open(path, "rb") as f:
                have = f.read()
        except OSError:
            stale.append(name)
            continue
        if not same_picture(name, data, have):
            stale.append(name)
    if stale:
        print("out of date (run icons/generate.py): " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
