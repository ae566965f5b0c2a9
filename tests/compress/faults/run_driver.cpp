// A headless run of the program for the fault tests: one compress or decompress
// run through the real window logic, its console on standard output.
// SPDX-License-Identifier: MIT
//
//   vx_fault_driver compress|decompress FOLDER UCC_PATH [zip] [delete] [exit]
//
// The settings file is the program's own (Velmorantix.ini under
// $XDG_CONFIG_HOME); the window loads it at setup and saves it when it goes.
// Prompts never wait for anyone, and the endings neither sleep nor wait for a key.
//
// With VX_DRIVER_DIE_AT_WRITE=N in the environment the driver kills itself with
// SIGKILL right after its N-th console output (a colour change, a line, a chunk
// of the tool's output), which reaches every gap between two steps of a run.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/compress_dlg.h"
#include "decompress/decompress_dlg.h"
#include "shell/shell.h"

namespace {

long g_writes = 0;
long g_dieAtWrite = 0;

void WriteOut(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Console output, counted.
void ConsoleOut(std::string_view text) {
    WriteOut(text);
    if (++g_writes == g_dieAtWrite) ::raise(SIGKILL);
}

// Colour changes show as "{13}", the way the tests' transcripts read.
class StdoutConsole : public IConsole {
public:
    void Open(const std::string& title) override { ConsoleOut("[console " + title + "]\n"); }
    void Close() override { ConsoleOut("[console closed]\n"); }
    void SetColor(ConsoleColor color) override { ConsoleOut("{" + std::to_string(color) + "}"); }
    void Write(std::string_view text) override { ConsoleOut(text); }
    void Sleep(std::chrono::milliseconds) override {}
    void WaitForKey() override {}
};

class SilentPrompts : public IPrompts {
public:
    void ShowWarning(const std::string& text) override { WriteOut("[warning " + text + "]\n"); }
    std::vector<std::string> ChooseFiles(const FileDialogRequest&) override { return {}; }
    std::string ChooseFolder(const std::string&, const std::string&) override { return {}; }
};

int Usage() {
    std::fprintf(stderr, "usage: vx_fault_driver compress|decompress FOLDER UCC_PATH [zip] [delete] [exit]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return Usage();
    const std::string verb = argv[1];
    const std::string folder = argv[2];
    const std::string uccPath = argv[3];
    bool zip = false, remove = false, exitProgram = false;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "zip") == 0) zip = true;
        else if (std::strcmp(argv[i], "delete") == 0) remove = true;
        else if (std::strcmp(argv[i], "exit") == 0) exitProgram = true;
        else return Usage();
    }
    if (const char* at = std::getenv("VX_DRIVER_DIE_AT_WRITE")) g_dieAtWrite = std::atol(at);
    SetFolderOpener([](const std::string& path) { WriteOut("[open " + path + "]\n"); });
    StdoutConsole console;
    SilentPrompts prompts;

    if (verb == "compress") {
        CCompressDlg dlg(CCompressDlg::Services{prompts, console, SettingsFileName(),
                                                [] { WriteOut("[close]\n"); }});
        dlg.OnInitDialog();
        dlg.UccPath = uccPath;
        dlg.WorkingFolder = folder;
        dlg.UccPathInvalid = dlg.WorkingFolderInvalid = 0;
        dlg.boxes.zipFiles = zip;
        dlg.boxes.deleteSourceFiles = remove;
        dlg.boxes.exitProgram = exitProgram;
        dlg.boxes.openFolder = false;
        dlg.CopyBoxesToOptions();
        dlg.RefreshPackageList(true);
        dlg.OnCompress();
    } else if (verb == "decompress") {
        CDecompressDlg dlg(CDecompressDlg::Services{prompts, console, SettingsFileName(),
                                                    [uccPath] { return uccPath; },
                                                    [] { WriteOut("[close]\n"); },
                                                    [] { WriteOut("[close main]\n"); }});
        dlg.OnInitDialog();
        dlg.DecompressFolder = folder;
        dlg.DecompressFolderInvalid = 0;
        dlg.boxes.deleteBaseFiles = remove;
        dlg.boxes.openFolder = false;
        dlg.boxes.exitProgram = exitProgram;
        dlg.CopyBoxesToOptions();
        dlg.ExitWindow = exitProgram ? 1 : 0;
        dlg.RefreshUzList(true);
        dlg.OnDecompress();
    } else {
        return Usage();
    }
    WriteOut("[driver done after " + std::to_string(g_writes) + " console outputs]\n");
    return 0;
}
