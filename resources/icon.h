// The program's icon (resource 129) as XPM images of several sizes.
#pragma once

#include <vector>

struct IconImage {
    int size;                 // width and height in pixels
    const char* const* xpm;   // XPM lines, ending with nullptr
};

// The images of an icon resource, smallest first; empty for an unknown id.
const std::vector<IconImage>& IconImages(int id);
