# Writes the program icon as a Windows .ico (16, 24, 32, 48 and 64 pixels) from the same drawing as the XPM icons: make_ico.py OUT.
# SPDX-License-Identifier: MIT
import os
import struct
import sys

sys.argv, out_path = sys.argv[:1] + ["unused", "16"], sys.argv[1]
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import importlib.util
spec = importlib.util.spec_from_file_location("make_icon", os.path.join(sys.path[0], "make_icon.py"))
icon = importlib.util.module_from_spec(spec)
# Importing runs its printing entry point; the drawing functions are what we want.
stdout, sys.stdout = sys.stdout, open(os.devnull, "w")
spec.loader.exec_module(icon)
sys.stdout = stdout

def image(size):
    rows = icon.render(size)
    # Bottom-up BGRA pixels, then the (unused, all clear) AND mask, padded to 32 bits a row.
    pixels = b"".join(bytes((c[2], c[1], c[0], 255)) if c else b"\0\0\0\0" for r in reversed(rows) for c in r)
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels), 0, 0, 0, 0)
    return header + pixels + bytes(mask_row * size)

sizes = [16, 24, 32, 48, 64]
images = [image(s) for s in sizes]
data = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for s, img in zip(sizes, images):
    data += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
    offset += len(img)
with open(out_path, "wb") as f:
    f.write(data + b"".join(images))
