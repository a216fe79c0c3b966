#!/usr/bin/env python3
"""Draws the app icon at every size the program and its installers use.

Pure standard library: each size is rendered directly from signed distance functions with
analytic anti-aliasing, so small sizes stay crisp instead of being shrunk from a large bitmap.
Writes images/app_icon.png (512 px), images/app_icon_<n>.png, images/app_icon.ico and, from the
same shapes, the scalable images/app_icon.svg that desktops use.

    python3 src/ui/assets/make_icons.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "images")
SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
ICO_SIZES = [16, 24, 32, 48, 64, 128, 256]

BLUE = (0x1E, 0x88, 0xE5)
CYAN = (0x00, 0xB0, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF)
GOLD = (0xFF, 0xC1, 0x07)
GOLD_DARK = (0xF5, 0x9E, 0x0B)

# The design in the unit square, shared by the bitmaps and the SVG.
TILE = (0.5, 0.5, 0.47, 0.47, 0.2)            # centre x, y, half width, half height, radius
BODY = (0.47, 0.43, 0.29, 0.21, 0.13)
TAIL = ((0.25, 0.56), (0.40, 0.62), (0.20, 0.78))
DOTS = ((0.34, 0.43), (0.47, 0.43), (0.60, 0.43))
DOT_R = 0.045
COIN = (0.71, 0.71)
COIN_GAP_R, COIN_R, RING_R, RING_HALF_WIDTH = 0.175, 0.14, 0.095, 0.014


def sd_round_box(px, py, cx, cy, hw, hh, r):
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def sd_circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def sd_triangle(px, py, a, b, c):
    # Exact distance to a triangle (negative inside).
    def sub(p, q):
        return (p[0] - q[0], p[1] - q[1])

    def dot(p, q):
        return p[0] * q[0] + p[1] * q[1]

    p = (px, py)
    e0, e1, e2 = sub(b, a), sub(c, b), sub(a, c)
    v0, v1, v2 = sub(p, a), sub(p, b), sub(p, c)

    def seg(v, e):
        t = max(0.0, min(1.0, dot(v, e) / dot(e, e)))
        return (v[0] - e[0] * t, v[1] - e[1] * t)

    pq0, pq1, pq2 = seg(v0, e0), seg(v1, e1), seg(v2, e2)
    s = 1.0 if e0[0] * e2[1] - e0[1] * e2[0] > 0 else -1.0
    d = min(
        (dot(pq0, pq0), s * (v0[0] * e0[1] - v0[1] * e0[0])),
        (dot(pq1, pq1), s * (v1[0] * e1[1] - v1[1] * e1[0])),
        (dot(pq2, pq2), s * (v2[0] * e2[1] - v2[1] * e2[0])),
    )
    return -math.sqrt(d[0]) * (1.0 if d[1] > 0 else -1.0)


def coverage(d, pixel):
    # d in unit coordinates; one pixel wide smooth edge.
    return max(0.0, min(1.0, 0.5 - d / pixel))


def over(dst, color, alpha):
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1.0 - alpha)) / out_a
    return (mix(color[0], r), mix(color[1], g), mix(color[2], b), out_a)


def lerp(c0, c1, t):
    return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(3))


def shade(u, v, pixel):
    """Colour of the unit-square point (u, v); the design lives in [0, 1]²."""
    px = (0.0, 0.0, 0.0, 0.0)
    # Tile: rounded square with a diagonal blue gradient.
    tile = sd_round_box(u, v, *TILE)
    a = coverage(tile, pixel)
    if a > 0.0:
        px = over(px, lerp(BLUE, CYAN, max(0.0, min(1.0, (u + v) * 0.5))), a)
    # Speech bubble: rounded body and a tail at the lower left.
    body = sd_round_box(u, v, *BODY)
    tail = sd_triangle(u, v, *TAIL)
    bubble = min(body, tail)
    a = coverage(bubble, pixel)
    if a > 0.0:
        px = over(px, WHITE, a)
    # Three message dots inside the bubble.
    for cx, cy in DOTS:
        a = coverage(sd_circle(u, v, cx, cy, DOT_R), pixel)
        if a > 0.0:
            px = over(px, BLUE, a)
    # The coin of the wallet, overlapping the bubble's lower right with a tile-coloured gap.
    gap = coverage(sd_circle(u, v, *COIN, COIN_GAP_R), pixel)
    if gap > 0.0:
        px = over(px, lerp(BLUE, CYAN, max(0.0, min(1.0, (u + v) * 0.5))), gap * px[3])
    a = coverage(sd_circle(u, v, *COIN, COIN_R), pixel)
    if a > 0.0:
        px = over(px, GOLD, a)
    ring = abs(sd_circle(u, v, *COIN, RING_R)) - RING_HALF_WIDTH
    a = coverage(ring, pixel)
    if a > 0.0:
        px = over(px, GOLD_DARK, a)
    return px


def render(size):
    pixel = 1.0 / size
    rows = []
    for y in range(size):
        row = bytearray([0])  # PNG filter type: none
        v = (y + 0.5) * pixel
        for x in range(size):
            r, g, b, a = shade((x + 0.5) * pixel, v, pixel)
            row += bytes((int(round(r)), int(round(g)), int(round(b)), int(round(a * 255))))
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    # An icon directory whose entries are PNG streams (Windows Vista and later read these).
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def svg():
    """The same design as vectors, 512 units a side."""
    k = 512.0
    n = lambda x: ("%.2f" % (x * k)).rstrip("0").rstrip(".")
    hexc = lambda c: "#%02X%02X%02X" % c

    def box(cx, cy, hw, hh, r, fill):
        return ('<rect x="%s" y="%s" width="%s" height="%s" rx="%s" fill="%s"/>'
                % (n(cx - hw), n(cy - hh), n(2 * hw), n(2 * hh), n(r), fill))

    def circle(c, r, fill, extra=""):
        return '<circle cx="%s" cy="%s" r="%s" fill="%s"%s/>' % (n(c[0]), n(c[1]), n(r), fill, extra)

    tail = " ".join("%s,%s" % (n(x), n(y)) for x, y in TAIL)
    parts = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">',
        '<defs><linearGradient id="tile" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="512" y2="512">'
        '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient></defs>'
        % (hexc(BLUE), hexc(CYAN)),
        box(*TILE, "url(#tile)"),
        box(*BODY, hexc(WHITE)),
        '<polygon points="%s" fill="%s"/>' % (tail, hexc(WHITE)),
    ]
    parts += [circle(d, DOT_R, hexc(BLUE)) for d in DOTS]
    parts += [
        circle(COIN, COIN_GAP_R, "url(#tile)"),
        circle(COIN, COIN_R, hexc(GOLD)),
        circle(COIN, RING_R, "none", ' stroke="%s" stroke-width="%s"' % (hexc(GOLD_DARK), n(2 * RING_HALF_WIDTH))),
        "</svg>",
    ]
    return "\n".join(parts) + "\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    pngs = {}
    for size in SIZES:
        pngs[size] = png(size, render(size))
        name = "app_icon.png" if size == 512 else "app_icon_%d.png" % size
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(pngs[size])
    with open(os.path.join(OUT, "app_icon.ico"), "wb") as f:
        f.write(ico([(s, pngs[s]) for s in ICO_SIZES]))
    with open(os.path.join(OUT, "app_icon.svg"), "w") as f:
        f.write(svg())


if __name__ == "__main__":
    main()
