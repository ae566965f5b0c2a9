// The program's entry point.
#include "app/wx_app.h"

wxIMPLEMENT_APP(CCompressApp);
