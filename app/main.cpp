// The program's entry point: a command-line run, or the windows.
// SPDX-License-Identifier: MIT
#include "app/command_line.h"
#include "app/wx_app.h"

wxIMPLEMENT_APP_NO_MAIN(CCompressApp);

int main(int argc, char** argv) {
    // A command-line run needs no display, so the toolkit is not started for it.
    if (const std::optional<int> status = RunCommandLine(argc, argv)) return *status;
    return wxEntry(argc, argv);
}
