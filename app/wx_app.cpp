// The application object: runs the main window modally and ends the program when it closes.
// SPDX-License-Identifier: MIT
#include "app/wx_app.h"

#include "app/wx_compress_dlg.h"
#include "resources/icon.h"
#include "settings/settings.h"

CCompressApp::CCompressApp(std::string settingsFile) : settingsFile_(std::move(settingsFile)) {
    // Set before the toolkit starts, so the windows carry the desktop entry's name.
    SetAppName(kAppId);
    SetClassName(kAppId);
}

bool CCompressApp::OnInit() {
    SetAppDisplayName(kAppTitle);
    return true;
}

int CCompressApp::OnRun() {
    RunMainWindow(settingsFile_.empty() ? SettingsFileName() : settingsFile_);
    return 0;
}
