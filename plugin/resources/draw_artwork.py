#!/usr/bin/env python3
"""Draws the plug-in's PNG artwork into the folder given as the first argument.

Every picture is built from signed distance functions (negative inside a shape,
in pixels), so each pixel's coverage is clamp(0.5 - distance) and edges come out
anti-aliased from one sample per pixel. Only the standard library is used, and
the PNG files are written directly: colour type 6 (RGBA), 8 or 16 bits.
"""

import math
import struct
import sys
import zlib
from pathlib import Path


# Shapes: each is a function (x, y) -> signed distance in pixels, with a box
# (x0, y0, x1, y1) outside which it is known to be far away.

class Shape:
    def __init__(self, distance, box):
        self.distance = distance
        self.box = box


def _box_around(points, margin):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs) - margin, min(ys) - margin, max(xs) + margin, max(ys) + margin)


def disc(cx, cy, r):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - r,
                 (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1))


def ring(cx, cy, r, width):
    h = width / 2
    return Shape(lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - h,
                 (cx - r - h - 1, cy - r - h - 1, cx + r + h + 1, cy + r + h + 1))


def ellipse(cx, cy, rx, ry, angle_degrees=0.0):
    c = math.cos(math.radians(angle_degrees))
    s = math.sin(math.radians(angle_degrees))

    def distance(x, y):
        u = (x - cx) * c + (y - cy) * s
        v = -(x - cx) * s + (y - cy) * c
        k = math.hypot(u / rx, v / ry)
        if k == 0.0:
            return -min(rx, ry)
        # First-order distance: the implicit function over its gradient's length.
        gradient = math.hypot(u / (rx * rx), v / (ry * ry)) / k
        return (k - 1.0) / gradient if gradient > 0.0 else (k - 1.0) * min(rx, ry)

    r = max(rx, ry)
    return Shape(distance, (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1))


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0.0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def stroke(points, width):
    """A polyline with round caps and joints."""
    h = width / 2
    segments = list(zip(points, points[1:]))

    def distance(x, y):
        return min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in segments) - h

    return Shape(distance, _box_around(points, h + 1))


def arc(cx, cy, r, start_degrees, end_degrees, width):
    """An arc stroke with round ends, angles clockwise from east (y grows downward)."""
    h = width / 2
    a0 = math.radians(start_degrees)
    sweep = math.radians(end_degrees - start_degrees)
    ends = [(cx + r * math.cos(a0), cy + r * math.sin(a0)),
            (cx + r * math.cos(a0 + sweep), cy + r * math.sin(a0 + sweep))]

    def distance(x, y):
        t = (math.atan2(y - cy, x - cx) - a0) % (2 * math.pi)
        if t <= sweep:
            return abs(math.hypot(x - cx, y - cy) - r) - h
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - h

    return Shape(distance, (cx - r - h - 1, cy - r - h - 1, cx + r + h + 1, cy + r + h + 1))


def rounded_box(x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def distance(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - radius

    return Shape(distance, (x0 - 1, y0 - 1, x1 + 1, y1 + 1))


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def distance(x, y):
        d = min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -d if inside else d

    return Shape(distance, _box_around(points, 1))


def union(*shapes):
    boxes = [s.box for s in shapes]
    return Shape(lambda x, y: min(s.distance(x, y) for s in shapes),
                 (min(b[0] for b in boxes), min(b[1] for b in boxes),
                  max(b[2] for b in boxes), max(b[3] for b in boxes)))


def cut(shape, hole):
    return Shape(lambda x, y: max(shape.distance(x, y), -hole.distance(x, y)), shape.box)


# Painting: layers of (shape, colour) composited source-over onto a transparent
# canvas; colours are (r, g, b, a) floats from 0 to 1.

def hex_colour(argb):
    return (((argb >> 16) & 255) / 255, ((argb >> 8) & 255) / 255, (argb & 255) / 255,
            ((argb >> 24) & 255) / 255)


def paint(width, height, layers):
    pixels = [[(0.0, 0.0, 0.0, 0.0)] * width for _ in range(height)]
    for shape, colour in layers:
        x0, y0, x1, y1 = shape.box
        for py in range(max(0, int(y0)), min(height, int(math.ceil(y1)) + 1)):
            row = pixels[py]
            for px in range(max(0, int(x0)), min(width, int(math.ceil(x1)) + 1)):
                coverage = 0.5 - shape.distance(px + 0.5, py + 0.5)
                if coverage <= 0.0:
                    continue
                a = colour[3] * min(1.0, coverage)
                r0, g0, b0, a0 = row[px]
                out = a + a0 * (1 - a)
                if out > 0.0:
                    row[px] = tuple((colour[i] * a + (r0, g0, b0)[i] * a0 * (1 - a)) / out
                                    for i in range(3)) + (out,)
    return pixels


def write_png(path, pixels, bit_depth):
    height, width = len(pixels), len(pixels[0])
    top = (1 << bit_depth) - 1
    code = ">4H" if bit_depth == 16 else "4B"
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type: none
        for r, g, b, a in row:
            raw += struct.pack(code, *(int(round(max(0.0, min(1.0, c)) * top)) for c in (r, g, b, a)))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, bit_depth, 6, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                           + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# The artwork.

WHITE = hex_colour(0xffffffff)
DARK = hex_colour(0xff141c21)
GREEN = hex_colour(0xff2fa85a)
CRIMSON = hex_colour(0xffc2183f)
RED_ORANGE = hex_colour(0xffe9552c)
ORANGE = hex_colour(0xfff9a555)


def note_symbol():
    """An eighth note filling most of a 64 x 64 square."""
    return union(ellipse(25, 46, 10, 7.5, -22), stroke([(33.5, 44), (33.5, 12)], 4.5),
                 stroke([(33.5, 12), (41, 19), (46, 27), (44, 35)], 4.5))


def menu_bar_icon_colour():
    return paint(64, 64, [(rounded_box(2, 2, 62, 62, 13), RED_ORANGE), (note_symbol(), WHITE)])


def menu_bar_icon_template():
    return paint(64, 64, [(note_symbol(), (0.0, 0.0, 0.0, 1.0))])


def helmeted_head():
    """A line drawing of a head in a horned helmet, centred in a 202 x 202 square."""
    line = 7
    dome = arc(101, 96, 40, 180, 360, line)
    brim = stroke([(55, 97), (147, 97)], line)
    nose_guard = stroke([(101, 97), (101, 126)], line)
    face = arc(101, 100, 36, 10, 170, line)
    eyes = union(disc(86, 112, 4.5), disc(116, 112, 4.5))
    left_horn = stroke([(63, 84), (50, 76), (42, 62), (41, 46)], line)
    right_horn = stroke([(139, 84), (152, 76), (160, 62), (161, 46)], line)
    chin = stroke([(88, 141), (101, 150), (114, 141)], line)
    return union(dome, brim, nose_guard, face, eyes, left_horn, right_horn, chin)


def listen_button(disc_colour, drawing_colour, ring_colour=None):
    layers = [(disc(101, 101, 99), disc_colour)]
    if ring_colour is not None:
        layers.append((ring(101, 101, 94, 6), ring_colour))
    layers.append((helmeted_head(), drawing_colour))
    return paint(202, 202, layers)


def background_figure():
    """A standing figure playing a guitar, 75 x 162."""
    body = hex_colour(0xd9ffffff)
    figure = union(disc(37, 15, 10.5),
                   stroke([(37, 30), (37, 86)], 17),
                   stroke([(33, 90), (27, 150)], 9), stroke([(41, 90), (48, 150)], 9),
                   stroke([(27, 152), (18, 155)], 6), stroke([(48, 152), (57, 155)], 6),
                   stroke([(30, 34), (22, 58), (30, 78)], 7),
                   stroke([(44, 34), (56, 46), (63, 38)], 7))
    guitar_body = cut(union(ellipse(30, 84, 15, 13, -35), ellipse(41, 70, 11, 9.5, -35)),
                      disc(35, 77, 4))
    guitar_neck = union(stroke([(44, 67), (68, 30)], 5), stroke([(68, 30), (72, 22)], 7))
    return paint(75, 162, [(figure, body), (guitar_body, ORANGE), (guitar_neck, ORANGE)])


ARTWORK = {
    "menu_icon_colour.png": (menu_bar_icon_colour, 16),
    "menu_icon_template.png": (menu_bar_icon_template, 16),
    "listen_off.png": (lambda: listen_button(GREEN, WHITE), 8),
    "listen_off_over.png": (lambda: listen_button(DARK, GREEN, GREEN), 8),
    "listen_on.png": (lambda: listen_button(CRIMSON, WHITE), 8),
    "listen_on_over.png": (lambda: listen_button(DARK, CRIMSON, CRIMSON), 8),
    "background_figure.png": (background_figure, 8),
}


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, (draw, bit_depth) in ARTWORK.items():
        write_png(folder / name, draw(), bit_depth)


if __name__ == "__main__":
    main()
