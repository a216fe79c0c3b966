#!/usr/bin/env python3
"""Draws the 16 contact pictures avatar0.png ... avatar15.png (256 x 256) beside this script.

Python standard library only. Each picture is a diagonal two-tone gradient in its own hue with one
of four white motifs (face, rings, petals, peaks), so neighbours in the list differ in both colour
and shape. Edges are antialiased from signed distances. Run: python3 make_avatars.py
"""
import colorsys
import math
import os
import struct
import zlib

SIZE = 256
HERE = os.path.dirname(os.path.abspath(__file__))


def png_bytes(width, height, rows):
    """rows: list of bytearrays of RGB triples."""
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def coverage(d):
    """Signed distance in pixels (negative inside) -> covered fraction of the pixel."""
    return max(0.0, min(1.0, 0.5 - d))


def circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def ring(x, y, cx, cy, r, w):
    return abs(math.hypot(x - cx, y - cy) - r) - w / 2


def convex(x, y, pts):
    """Distance-like value for a convex polygon given counter-clockwise (screen) points."""
    d = -1e9
    n = len(pts)
    for i in range(n):
        x1, y1 = pts[i]
        x2, y2 = pts[(i + 1) % n]
        ex, ey = x2 - x1, y2 - y1
        length = math.hypot(ex, ey)
        # outward normal for points listed clockwise on screen (y down)
        nx, ny = ey / length, -ex / length
        d = max(d, (x - x1) * nx + (y - y1) * ny)
    return d


def arc(x, y, cx, cy, r, w, a0, a1):
    """A stroke of width w along the circle (cx, cy, r) between angles a0..a1 (radians, y down)."""
    a = math.atan2(y - cy, x - cx)
    if a0 <= a <= a1:
        return abs(math.hypot(x - cx, y - cy) - r) - w / 2
    ends = [(cx + r * math.cos(t), cy + r * math.sin(t)) for t in (a0, a1)]
    return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - w / 2


def motif_face(x, y, s):
    """Layers of (distance, colour key); later layers paint over earlier ones."""
    c = s / 2
    return [
        (circle(x, y, c, c + s * 0.06, s * 0.33), "fg"),
        (circle(x, y, c - s * 0.11, c - s * 0.02, s * 0.045), "ink"),
        (circle(x, y, c + s * 0.11, c - s * 0.02, s * 0.045), "ink"),
        (arc(x, y, c, c + s * 0.06, s * 0.16, s * 0.035, math.radians(25), math.radians(155)), "ink"),
    ]


def motif_rings(x, y, s):
    c = s / 2
    return [
        (ring(x, y, c, c, s * 0.34, s * 0.07), "fg"),
        (ring(x, y, c, c, s * 0.21, s * 0.07), "fg"),
        (circle(x, y, c, c, s * 0.08), "fg"),
    ]


def motif_petals(x, y, s):
    c = s / 2
    layers = []
    for k in range(4):
        t = k * math.pi / 2 + math.pi / 4
        layers.append((circle(x, y, c + math.cos(t) * s * 0.15, c + math.sin(t) * s * 0.15, s * 0.15), "soft"))
    layers.append((circle(x, y, c, c, s * 0.1), "fg"))
    return layers


def motif_peaks(x, y, s):
    base = s * 0.8
    return [
        (circle(x, y, s * 0.68, s * 0.3, s * 0.1), "fg"),
        (convex(x, y, [(s * 0.12, base), (s * 0.42, s * 0.34), (s * 0.72, base)]), "soft"),
        (convex(x, y, [(s * 0.38, base), (s * 0.64, s * 0.46), (s * 0.9, base)]), "fg"),
    ]


MOTIFS = [motif_face, motif_rings, motif_petals, motif_peaks]


def hsv(h, s, v):
    r, g, b = colorsys.hsv_to_rgb(h % 1.0, s, v)
    return (r * 255, g * 255, b * 255)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def draw(index):
    # Hues stepped by 7/16 of the wheel: consecutive pictures are far apart in colour.
    hue = (index * 7 % 16) / 16.0 + 0.02
    top = hsv(hue, 0.55, 0.98)
    bottom = hsv(hue + 0.06, 0.85, 0.72)
    palette = {
        "fg": (255, 255, 255),
        "soft": mix((255, 255, 255), top, 0.35),
        "ink": hsv(hue + 0.06, 0.9, 0.35),
    }
    motif = MOTIFS[index % 4]
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            x, y = px + 0.5, py + 0.5
            colour = mix(top, bottom, (x + y) / (2 * SIZE))
            for d, key in motif(x, y, SIZE):
                a = coverage(d)
                if a > 0:
                    colour = mix(colour, palette[key], a)
            row.extend(int(round(max(0, min(255, v)))) for v in colour)
        rows.append(row)
    return png_bytes(SIZE, SIZE, rows)


def main():
    for i in range(16):
        with open(os.path.join(HERE, "avatar%d.png" % i), "wb") as f:
            f.write(draw(i))


if __name__ == "__main__":
    main()
