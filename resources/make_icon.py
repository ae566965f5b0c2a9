# Renders the program icon (a bold "V" over a closed box).
# SPDX-License-Identifier: MIT
#   make_icon.py NAME SIZE       a C++ XPM array for resources/icon.cpp
#   make_icon.py --desktop DIR   the desktop's icons below DIR: hicolor PNGs of the usual sizes and an SVG
import os
import struct
import sys
import zlib

APP_ID = "io.github.velmorantix.Velmorantix"
DESKTOP_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)

# The design in the unit square, shared by the pixel renderer and the SVG.
EDGE = 0.035
FRONT = (0.14, 0.50, 0.86, 0.94)   # x0, y0, x1, y1
LID = (0.08, 0.40, 0.92, 0.52)
STRAP = (0.66, 0.74)               # y0, y1 across the front
V_POINTS = ((0.20, 0.08), (0.50, 0.74), (0.80, 0.08))
V_CORE, V_HALO = 0.085, 0.125      # distances from the stroke's centre line
EDGE_COLOUR, FRONT_COLOUR, STRAP_COLOUR, LID_COLOUR = (110, 66, 18), (206, 142, 52), (150, 94, 30), (232, 176, 84)
V_COLOUR, HALO_COLOUR = (30, 80, 205), (255, 255, 255)

def inside_box(x, y):
    # Front of the box, then its lid.
    x0, y0, x1, y1 = FRONT
    if x0 <= x <= x1 and y0 <= y <= y1:
        if min(x - x0, x1 - x, y - y0, y1 - y) < EDGE:
            return EDGE_COLOUR
        if STRAP[0] <= y <= STRAP[1]:
            return STRAP_COLOUR
        return FRONT_COLOUR
    x0, y0, x1, y1 = LID
    if x0 <= x <= x1 and y0 <= y <= y1:
        if min(x - x0, x1 - x, y - y0, y1 - y) < EDGE:
            return EDGE_COLOUR
        return LID_COLOUR
    return None

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5

def v_stroke(x, y):
    (ax, ay), (bx, by), (cx, cy) = V_POINTS
    return min(seg_dist(x, y, ax, ay, bx, by), seg_dist(x, y, cx, cy, bx, by))

def sample(x, y):
    d = v_stroke(x, y)
    if d < V_CORE:
        return V_COLOUR
    if d < V_HALO:
        return HALO_COLOUR
    return inside_box(x, y)

def render(size, ss=4):
    rows = []
    for j in range(size):
        row = []
        for i in range(size):
            acc = [0, 0, 0]
            n = 0
            for sj in range(ss):
                for si in range(ss):
                    c = sample((i + (si + 0.5) / ss) / size, (j + (sj + 0.5) / ss) / size)
                    if c:
                        n += 1
                        for k in range(3):
                            acc[k] += c[k]
            if n * 2 < ss * ss:
                row.append(None)
            else:
                row.append(tuple(min(255, (a // n + 8) // 16 * 16) for a in acc))
        rows.append(row)
    return rows

def xpm(name, rows):
    colours = sorted({c for r in rows for c in r if c})
    chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    keys = {}
    for n, c in enumerate(colours):
        keys[c] = chars[n // len(chars)] + chars[n % len(chars)]
    size = len(rows)
    out = [f'const char* const {name}[] = {{', f'    "{size} {size} {len(colours) + 1} 2",', '    ".. c None",']
    for c in colours:
        out.append(f'    "{keys[c]} c #{c[0]:02X}{c[1]:02X}{c[2]:02X}",')
    for r in rows:
        out.append('    "' + "".join(keys[c] if c else ".." for c in r) + '",')
    out.append('    nullptr};')
    return "\n".join(out)

def render_rgba(size, ss=8):
    # Full colour with the edges' coverage as alpha, for the desktop's PNGs.
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            acc = [0, 0, 0]
            n = 0
            for sj in range(ss):
                for si in range(ss):
                    c = sample((i + (si + 0.5) / ss) / size, (j + (sj + 0.5) / ss) / size)
                    if c:
                        n += 1
                        for k in range(3):
                            acc[k] += c[k]
            if n == 0:
                row += bytes(4)
            else:
                row += bytes([(a + n // 2) // n for a in acc] + [(255 * n + ss * ss // 2) // (ss * ss)])
        rows.append(bytes(row))
    return rows

def png(rows):
    size = len(rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\x00" + r for r in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")

def svg():
    def rgb(c):
        return f"#{c[0]:02X}{c[1]:02X}{c[2]:02X}"
    def box(r, fill, inset=0.0):
        x0, y0, x1, y1 = r
        return (f'  <rect x="{x0 + inset:.3f}" y="{y0 + inset:.3f}" width="{x1 - x0 - 2 * inset:.3f}" '
                f'height="{y1 - y0 - 2 * inset:.3f}" fill="{rgb(fill)}"/>')
    points = " ".join(f"{x:.2f},{y:.2f}" for x, y in V_POINTS)
    def v(width, colour):
        return (f'  <polyline points="{points}" fill="none" stroke="{rgb(colour)}" stroke-width="{width:.3f}" '
                'stroke-linecap="round" stroke-linejoin="round"/>')
    x0, _, x1, _ = FRONT
    return "\n".join([
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 1 1">',
        box(LID, EDGE_COLOUR), box(LID, LID_COLOUR, EDGE),
        box(FRONT, EDGE_COLOUR), box(FRONT, FRONT_COLOUR, EDGE),
        box((x0 + EDGE, STRAP[0], x1 - EDGE, STRAP[1]), STRAP_COLOUR),
        v(2 * V_HALO, HALO_COLOUR), v(2 * V_CORE, V_COLOUR),
        '</svg>', ''])

def write_desktop_icons(folder):
    for size in DESKTOP_SIZES:
        path = os.path.join(folder, "hicolor", f"{size}x{size}", "apps", APP_ID + ".png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png(render_rgba(size)))
    path = os.path.join(folder, "hicolor", "scalable", "apps", APP_ID + ".svg")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(svg())

if sys.argv[1] == "--desktop":
    write_desktop_icons(sys.argv[2])
else:
    print(xpm(sys.argv[1], render(int(sys.argv[2]))))
