// The application object: runs the main window modally and ends the program when it closes.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include <wx/app.h>

class CCompressApp : public wxApp {
public:
    // settingsFile: the settings file to use; empty for the user's own.
    explicit CCompressApp(std::string settingsFile = {});

    // Takes no command line of its own, so the base class's parsing is skipped.
    bool OnInit() override;
    // Runs the main window modally; its logic saves the settings when it goes,
    // before the program ends.
    int OnRun() override;

private:
    std::string settingsFile_;
};
