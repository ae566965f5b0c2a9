#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes resources/stock_packages.cpp: the stock packages (file names and sizes) of a Manifest.ini.

Run by hand on the System/Manifest.ini of the game's last release:
    python3 scripts/make_stock_table.py PATH/TO/System/Manifest.ini > resources/stock_packages.cpp
Only the package files of its File=(Src=...,Size=...) lines are kept, in the
manifest's order; a file listed again with another size keeps both sizes.
"""
import re
import sys

PACKAGE_EXTENSIONS = (".u", ".unr", ".utx", ".uax", ".umx")


def stock_files(text):
    """(file name, size) pairs of the manifest's package files, each pair once."""
    seen = set()
    for line in text.splitlines():
        key, _, value = line.partition("=")
        value = value.strip()
        if key.strip().lower() != "file" or not (value.startswith("(") and value.endswith(")")):
            continue
        fields = {}
        for part in value[1:-1].split(","):
            key, _, value = part.partition("=")
            fields[key.strip().lower()] = value.strip()
        src, size = fields.get("src", ""), fields.get("size", "")
        name = re.split(r"[\\/]", src)[-1]
        if not name.lower().endswith(PACKAGE_EXTENSIONS) or not size.isdigit():
            continue
        if (name.lower(), int(size)) in seen:
            continue
        seen.add((name.lower(), int(size)))
        yield name, int(size)


def version(text):
    match = re.search(r"^\s*Version\s*=\s*(\S+)", text, re.MULTILINE | re.IGNORECASE)
    return match.group(1) if match else "unknown"


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_stock_table.py PATH/TO/Manifest.ini > resources/stock_packages.cpp")
    with open(sys.argv[1], encoding="latin-1") as f:
        text = f.read()
    rows = list(stock_files(text))
    out = sys.stdout
    out.write("// The stock packages of the game's last release (version %s): file names and sizes.\n" % version(text))
    out.write("// Made by scripts/make_stock_table.py from that release's System/Manifest.ini; not edited by hand.\n")
    out.write("// SPDX-License-Identifier: MIT\n")
    out.write('#include "resources/stock_packages.h"\n\nnamespace res {\n\n')
    out.write("namespace {\n\nconstexpr StockFile kFiles[] = {\n")
    for name, size in rows:
        out.write('    {"%s", %d},\n' % (name.replace("\\", "\\\\").replace('"', '\\"'), size))
    out.write("};\n\n}  // namespace\n\n")
    out.write('const char* const kReleaseVersion = "%s";\n\n' % version(text))
    out.write("std::span<const StockFile> ReleaseStockFiles() { return kFiles; }\n\n}  // namespace res\n")


if __name__ == "__main__":
    main()
