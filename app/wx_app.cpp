// The application object: runs the main window modally and ends the program when it closes.
#include "app/wx_app.h"

#include "app/wx_compress_dlg.h"
#include "settings/settings.h"

CCompressApp::CCompressApp(std::string settingsFile) : settingsFile_(std::move(settingsFile)) {}

bool CCompressApp::OnInit() {
    SetAppDisplayName(kAppTitle);
    return true;
}

int CCompressApp::OnRun() {
    RunMainWindow(settingsFile_.empty() ? SettingsFileName() : settingsFile_);
    return 0;
}
