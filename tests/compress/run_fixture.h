// A main-window logic object over a temporary working folder, with a recording
// console, scripted prompts and a recorded folder opener.
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/compress_dlg.h"
#include "compress/timeout.h"
#include "tests/support/recording_console.h"
#include "platform/fs.h"
#include "shell/shell.h"
#include "support.h"
#include "transcript.h"

using testsupport::FakeTool;
using testsupport::Joined;

class CompressWindowTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{"vx-compress"};
    std::string work = dir / "work";
    testsupport::ScriptedPrompts prompts;
    RecordingConsole console;
    // "open <path>" and "postClose", each with the number of console calls made by then.
    std::vector<std::pair<std::string, size_t>> events;
    std::unique_ptr<CCompressDlg> dlg;

    void SetUp() override {
        ASSERT_TRUE(platform::CreateFolder(work));
        SetTimeoutSeconds(180);
        SetTimerDisabled(false);
        g_uccKilled = false;
        SetFolderOpener([this](const std::string& path) { events.emplace_back("open " + path, console.Calls().size()); });
        dlg = std::make_unique<CCompressDlg>(CCompressDlg::Services{
            prompts, console, dir / "Velmorantix.ini",
            [this] { events.emplace_back("postClose", console.Calls().size()); }});
        dlg->WorkingFolder = work;
        dlg->UccPath = FakeTool("compress_copy_uz");
        dlg->Jobs = testsupport::JobsUnderTest();
    }

    void TearDown() override {
        dlg.reset();
        SetFolderOpener({});
        SetTimeoutSeconds(180);
        SetTimerDisabled(false);
    }

    // Writes each package (its content is its own name) and rescans the list.
    void Packages(const std::vector<std::string>& names) {
        for (const auto& n : names) testsupport::WriteFile(work + "/" + n, "data of " + n);
        dlg->RefreshPackageList(true);
    }

    std::string Success(int index, const std::string& name) const {
        return "{13}COMPRESS SUCCESSFUL>{15}[" + std::to_string(index) + "] " + name + "\n{9}";
    }
    std::string Failure(int index, const std::string& name) const {
        return "{14}COMPRESSION FAILED!!!!!>{15}[" + std::to_string(index) + "] " + name + "\n";
    }
    bool Has(const std::string& text) const { return Transcript(console).find(text) != std::string::npos; }
};
