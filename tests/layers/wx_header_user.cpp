// Compiles only where the toolkit's headers are visible: the build tests use it to prove logic rooms cannot see them.
#include <wx/string.h>

wxString LayersProbe() { return wxString("probe"); }
