# Renders the program icon (a bold "V" over a closed box) as a C++ XPM array: make_icon.py NAME SIZE.
import sys

def inside_box(x, y):
    # Front of the box, then its lid.
    if 0.14 <= x <= 0.86 and 0.50 <= y <= 0.94:
        edge = min(x - 0.14, 0.86 - x, y - 0.50, 0.94 - y)
        if edge < 0.035:
            return (110, 66, 18)
        if 0.66 <= y <= 0.74:
            return (150, 94, 30)      # strap
        return (206, 142, 52)
    if 0.08 <= x <= 0.92 and 0.40 <= y <= 0.52:
        edge = min(x - 0.08, 0.92 - x, y - 0.40, 0.52 - y)
        if edge < 0.035:
            return (110, 66, 18)
        return (232, 176, 84)
    return None

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5

def v_stroke(x, y):
    d = min(seg_dist(x, y, 0.20, 0.08, 0.50, 0.74), seg_dist(x, y, 0.80, 0.08, 0.50, 0.74))
    return d

def sample(x, y):
    d = v_stroke(x, y)
    if d < 0.085:
        return (30, 80, 205)
    if d < 0.125:
        return (255, 255, 255)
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

print(xpm(sys.argv[1], render(int(sys.argv[2]))))
