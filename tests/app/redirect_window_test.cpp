// The Build Redirect window as a real window: opened from the main window's
// Tools menu, its browse buttons filling its boxes, Build running in the main
// window's console, and every way of closing it saving its section.
// SPDX-License-Identifier: MIT
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/menu.h>

#include "app/wx_compress_dlg.h"
#include "app/wx_redirect_dlg.h"
#include "fixture_install.h"
#include "platform/fs.h"
#include "resources/ids.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "support.h"
#include "tests/support/recording_console.h"
#include "window_rig.h"

using namespace windowrig;
using testsupport::ReadFile;

namespace {

// The name the install's own tool goes by where the tests run.
#ifdef _WIN32
constexpr const char* kOwnToolName = "System/UCC.exe";
#else
constexpr const char* kOwnToolName = "System/ucc-bin";
#endif

class RedirectWindowTest : public testing::Test {
protected:
    testsupport::TempDir dir{"vx-redirect-window"};
    redirecttest::FixtureInstall fixture = redirecttest::WriteServer(dir / "ut");
    std::string redirect = dir / "redirect";
    std::string ini = dir / "Velmorantix.ini";
    testsupport::ScriptedPrompts prompts;
    RecordingConsole console;
    std::unique_ptr<MainWindow> window;

    void SetUp() override {
        ASSERT_TRUE(platform::CopyFile(testsupport::FakeTool("compress_copy_uz"), fixture.Path(kOwnToolName)));
        CompressSettings main;
        main.uccPath = testsupport::FakeTool("compress_copy_uz");
        main.workingFolder = dir.Path();
        ASSERT_TRUE(SaveCompressSettings(ini, main));
        SetBrowseStartFolder("");
    }
    void TearDown() override { window.reset(); }

    WxCompressDlg& OpenMain() {
        window = std::make_unique<MainWindow>(prompts, console, ini);
        WxCompressDlg& view = window->View();
        view.Show();
        PumpUntil([&] { return view.IsShownOnScreen(); });
        return view;
    }

    // Chooses the menu command and runs script once the window is open; returns when it has closed.
    void WithRedirectWindow(const std::function<void(WxRedirectDlg*)>& script) {
        WxCompressDlg& main = OpenMain();
        bool shown = false;
        WhenModalOpen<WxRedirectDlg>([&](WxRedirectDlg* dialog) {
            shown = true;
            EXPECT_EQ(dialog->GetParent(), &main);
            script(dialog);
        });
        ChooseMenu(&main, res::kRedirectCommand);
        EXPECT_TRUE(shown);
        EXPECT_EQ(OpenModal<WxRedirectDlg>(), nullptr);
    }

    RedirectSettings Saved() const {
        RedirectSettings values;
        values.gamePath = values.redirectPath = "<none>";
        LoadRedirectSettings(ini, values);
        return values;
    }
};

TEST_F(RedirectWindowTest, OpensFromToolsBrowsesBuildsAndSavesItsPathsOnClose) {
    ASSERT_TRUE(platform::CreateFolder(redirect));
    WxCompressDlg& main = OpenMain();
    wxMenu* tools = main.GetMenuBar()->GetMenu(0);
    ASSERT_EQ(tools->GetMenuItemCount(), 6u);
    EXPECT_EQ(tools->FindItemByPosition(5)->GetId(), MenuItemId(res::kRedirectCommand)) << "after the other items";
    EXPECT_EQ(tools->FindItemByPosition(5)->GetItemLabelText(), "Build Redirect...");
    window.reset();

    WithRedirectWindow([&](WxRedirectDlg* dialog) {
        EXPECT_EQ(dialog->GetTitle(), "Build Redirect");
        const std::pair<int, const char*> texts[] = {{res::kGameFolderLabel, "Game Directory"},
                                                     {res::kRedirectFolderLabel, "Redirect Directory"},
                                                     {res::kUpdateOnlyBox, "Update Only"},
                                                     {res::kBuildButton, "Build"},
                                                     {res::kOk, "Close"}};
        for (auto [id, text] : texts) EXPECT_EQ(Find(dialog, id)->GetLabel(), text);
        EXPECT_EQ(TextOf(dialog, res::kGameFolderList), DefaultGameFolder());
        EXPECT_EQ(TextOf(dialog, res::kRedirectFolderList), "");

        prompts.folderAnswers.push_back(fixture.root);
        ClickButton(dialog, res::kBrowseGameFolderButton);
        prompts.folderAnswers.push_back(redirect);
        ClickButton(dialog, res::kBrowseRedirectFolderButton);
        EXPECT_EQ(TextOf(dialog, res::kGameFolderList), fixture.root);
        EXPECT_EQ(TextOf(dialog, res::kRedirectFolderList), redirect);
        ASSERT_EQ(prompts.folderRequests.size(), 2u);
        EXPECT_EQ(prompts.folderRequests[1].second, fixture.root) << "the redirect's picker starts in the game";

        SetCheckBox(dialog, res::kUpdateOnlyBox, true);
        EXPECT_TRUE(dialog->Logic().UpdateOnly);
        ClickButton(dialog, res::kBuildButton);
        EXPECT_TRUE(prompts.warnings.empty()) << prompts.warnings.front();
        EXPECT_EQ(console.Titles(), std::vector<std::string>{kRedirectConsoleTitle});
        EXPECT_EQ(console.KeyWaitCount(), 1);
        EXPECT_FALSE(console.IsOpen());
        EXPECT_TRUE(dialog->IsModal()) << "the window stays open after a build";
        EXPECT_TRUE(static_cast<wxCheckBox*>(Find(dialog, res::kUpdateOnlyBox))->GetValue());

        ClickButton(dialog, res::kOk);
    });
    const RedirectSettings saved = Saved();
    EXPECT_EQ(saved.gamePath, fixture.root);
    EXPECT_EQ(saved.redirectPath, redirect);
    EXPECT_EQ(ReadFile(ini).find("Update"), std::string::npos) << "Update Only is not stored";
}

TEST_F(RedirectWindowTest, ShowsTheStoredPathsAndWarnsInsteadOfBuildingInAGameFolder) {
    RedirectSettings stored;
    stored.gamePath = fixture.root;
    stored.redirectPath = fixture.Path("Maps");
    ASSERT_TRUE(SaveRedirectSettings(ini, stored));
    WithRedirectWindow([&](WxRedirectDlg* dialog) {
        EXPECT_EQ(TextOf(dialog, res::kGameFolderList), fixture.root);
        EXPECT_EQ(TextOf(dialog, res::kRedirectFolderList), fixture.Path("Maps"));
        ClickButton(dialog, res::kBuildButton);
        ASSERT_EQ(prompts.warnings.size(), 1u);
        EXPECT_NE(prompts.warnings[0].find("is a folder the game loads packages from"), std::string::npos)
            << prompts.warnings[0];
        EXPECT_TRUE(console.Titles().empty());
        ClickButton(dialog, res::kOk);
    });
}

// The picture of the README: the window as a server's admin sees it.
TEST_F(RedirectWindowTest, Screenshot) {
    RedirectSettings stored;
#ifdef _WIN32
    stored.gamePath = "C:\\UTServer";
    stored.redirectPath = "C:\\inetpub\\wwwroot\\ut-redirect";
#else
    stored.gamePath = "/srv/ut-server";
    stored.redirectPath = "/var/www/ut-redirect";
#endif
    ASSERT_TRUE(SaveRedirectSettings(ini, stored));
    WithRedirectWindow([&](WxRedirectDlg* dialog) {
        SetCheckBox(dialog, res::kUpdateOnlyBox, true);
        Pump(std::chrono::milliseconds(500));  // the theme draws the check mark in over a moment
        SaveScreenshot(Render(dialog), "redirect-dialog");
        ClickButton(dialog, res::kOk);
    });
}

enum class CloseWay { Escape, CloseBox };

class RedirectWindowCloseTest : public RedirectWindowTest, public testing::WithParamInterface<CloseWay> {};

TEST_P(RedirectWindowCloseTest, EveryWayOfClosingSavesTheSection) {
    WithRedirectWindow([&](WxRedirectDlg* dialog) {
        prompts.folderAnswers.push_back(fixture.root);
        ClickButton(dialog, res::kBrowseGameFolderButton);
        if (GetParam() == CloseWay::Escape)
            PressKey(dialog, WXK_ESCAPE);
        else
            dialog->Close();
    });
    const RedirectSettings saved = Saved();
    EXPECT_EQ(saved.gamePath, fixture.root);
    EXPECT_EQ(saved.redirectPath, "");
}

INSTANTIATE_TEST_SUITE_P(Ways, RedirectWindowCloseTest, testing::Values(CloseWay::Escape, CloseWay::CloseBox),
                         [](const testing::TestParamInfo<CloseWay>& info) {
                             return info.param == CloseWay::Escape ? "EscapeKey" : "CloseBox";
                         });

}  // namespace
