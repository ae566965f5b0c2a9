// The program's icon (resource 129) as XPM images of several sizes.
// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

// The name the desktop knows the program by: its .desktop file, its AppStream
// metainfo, its icon in the icon theme and its window class all carry it.
inline constexpr const char* kAppId = "io.github.velmorantix.Velmorantix";

struct IconImage {
    int size;                 // width and height in pixels
    const char* const* xpm;   // XPM lines, ending with nullptr
};

// The images of an icon resource, smallest first; empty for an unknown id.
const std::vector<IconImage>& IconImages(int id);
