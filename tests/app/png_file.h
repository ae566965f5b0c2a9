// Writes an image as a PNG file without the toolkit's PNG handler, which the Windows toolkit build leaves out.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <wx/image.h>

namespace windowrig {

// Writes the image as an 8-bit RGB PNG at path (UTF-8); false when it cannot.
bool WritePng(const wxImage& image, const std::string& path);

}  // namespace windowrig
