// A Decompress window over temporary folders: its own System folder with a
// copy of a tool, a Decompress folder, a settings file, and records of what the
// window asked of the outside (close requests, opened folders, console calls).
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/recording_console.h"
#include "decompress/decompress_dlg.h"
#include "platform/process.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "package_writer.h"
#include "support.h"

namespace decompresstest {

namespace fs = std::filesystem;

// Notes the console's close and key wait in the rig's event log, so their order
// against close requests and opened folders can be checked.
class LoggingConsole : public RecordingConsole {
public:
    explicit LoggingConsole(std::vector<std::string>& events) : events_(events) {}
    void Close() override {
        events_.push_back("console closed");
        RecordingConsole::Close();
    }
    void WaitForKey() override {
        events_.push_back("key wait");
        RecordingConsole::WaitForKey();
    }
    void Sleep(std::chrono::milliseconds duration) override {
        if (duration == std::chrono::milliseconds(2000)) events_.push_back("countdown");
        RecordingConsole::Sleep(duration);
    }

private:
    std::vector<std::string>& events_;
};

// The console's calls as one string: "{13}" for a colour change, then the text
// written, so a status block reads "{13}DE-COMPRESS SUCCESSFUL>{15}[0] A.u.uz\n{9}".
inline std::string Transcript(const RecordingConsole& console) {
    return console.Transcript();
}

inline std::string SuccessBlock(int i, const std::string& name) {
    return "{13}DE-COMPRESS SUCCESSFUL>{15}[" + std::to_string(i) + "] " + name + "\n{9}";
}
inline std::string FailureBlock(int i, const std::string& name) {
    return "{14}DE-COMPRESSION FAILED!!!!!>{15}[" + std::to_string(i) + "] " + name + "\n{9}";
}
inline std::string NoteBlock(const std::string& package) {
    return "{13}NOTE: {15}" + package + " already exists in System Folder!\n{13}NOTE: {15}" + package +
           " will be Copied to Decompress Directory!\n{9}";
}

inline void CopyExecutable(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
}

// Bytes that look like a package and compress a little.
// A real package holding text.
inline std::string Pkg(const std::string& text) { return testsupport::MakePackage(text); }

inline std::string MadeUpPackage(const std::string& name, size_t size) {
    // A real package around the made-up bytes, about size bytes in all: a
    // decompress run takes only what is a package for one.
    const size_t frame = testsupport::MakePackage(std::string()).size();
    size = size > frame ? size - frame : 0;
    std::string data;
    data.reserve(size);
    uint32_t x = 2166136261u;
    for (char c : name) x = (x ^ static_cast<unsigned char>(c)) * 16777619u;
    while (data.size() < size) {
        x = x * 1103515245u + 12345u;
        const char byte = static_cast<char>((x >> 16) & 0x3f);
        data.append(1 + (x >> 28) % 4, byte);  // short runs, as real packages have
    }
    data.resize(size);
    return testsupport::MakePackage(data);
}

class Rig {
public:
    testsupport::TempDir root{"vx-decompress"};
    std::string system = root / "System";
    std::string work = root / "Work";
    std::string sources = root / "Sources";
    std::string settings = root / "Velmorantix.ini";
    std::string uccPath = system + "/UCC.exe";

    testsupport::ScriptedPrompts prompts;
    std::vector<std::string> events;  // close requests, opened folders, console close
    LoggingConsole console{events};
    std::unique_ptr<CDecompressDlg> dlg;

    Rig() {
        fs::create_directories(system);
        fs::create_directories(work);
        fs::create_directories(sources);
        SetFolderOpener([this](const std::string& path) { events.push_back("open " + path); });
    }
    ~Rig() {
        dlg.reset();
        SetFolderOpener({});
    }

    // The stand-in tool, copied into this rig's System folder under name.
    void InstallStandIn(const std::string& name = "UCC.exe") {
        uccPath = system + "/" + name;
        CopyExecutable(VX_UCC_STANDIN, uccPath);
    }
    // A fake tool of tests/fixtures (fake_tool.cpp), copied there the same way.
    void InstallFixture(const std::string& fixture, const std::string& name = "UCC.exe") {
        uccPath = system + "/" + name;
        CopyExecutable(testsupport::FakeTool(fixture), uccPath);
    }

    // Compresses data as package `package` with the stand-in tool and leaves
    // the .uz in folder (the Decompress folder unless told).
    std::string MakeUz(const std::string& package, const std::string& data, std::string folder = {}) {
        if (folder.empty()) folder = work;
        const std::string source = sources + "/" + package;
        testsupport::WriteFile(source, data);
        std::string output;
        const platform::ProcessResult result =
            platform::RunAndCollect({VX_UCC_STANDIN, "compress", source}, &output);
        EXPECT_TRUE(result.exited && result.exitStatus == 0) << output;
        const std::string uz = folder + "/" + package + ".uz";
        fs::copy_file(source + ".uz", uz, fs::copy_options::overwrite_existing);
        fs::remove(source + ".uz");
        return uz;
    }

    void StoreSettings(const DecompressSettings& values) { SaveDecompressSettings(settings, values); }
    DecompressSettings StoredSettings() const {
        DecompressSettings values;
        values.decompressFolder = "<none>";
        LoadDecompressSettings(settings, values);
        return values;
    }

    // Opens the window on `folder` (the rig's Decompress folder unless told),
    // with the other options as stored.
    CDecompressDlg& Open(DecompressSettings values = {}) {
        if (values.decompressFolder == DefaultWorkingFolder()) values.decompressFolder = work;
        StoreSettings(values);
        return OpenAsStored();
    }
    CDecompressDlg& OpenAsStored() {
        dlg = std::make_unique<CDecompressDlg>(CDecompressDlg::Services{
            prompts, console, settings, [this] { return uccPath; },
            [this] { events.push_back("close"); }, [this] { events.push_back("close main"); },
            [] { return static_cast<unsigned>(testsupport::JobsUnderTest()); }});
        dlg->OnInitDialog();
        return *dlg;
    }
    void Close() { dlg.reset(); }

    // Puts the rows in the given order, as a listing could have delivered them.
    void SetRows(const std::vector<std::string>& names) {
        dlg->files.list.Clear();
        for (const std::string& name : names) dlg->files.list.Append(name);
    }

    std::string Transcript() const { return decompresstest::Transcript(console); }
};

}  // namespace decompresstest
