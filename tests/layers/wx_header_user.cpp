// Compiles only where the toolkit's headers are visible: the build tests use it to prove logic rooms cannot see them.
// SPDX-License-Identifier: MIT
#include <wx/string.h>

wxString LayersProbe() { return wxString("probe"); }
