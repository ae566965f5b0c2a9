// The Build Redirect window's logic without a display: its section of the
// settings file, the browse buttons, the checks before a build and their
// boxes, and a build over a small install that reaches the run.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compress/output_folders.h"
#include "fixture_install.h"
#include "platform/fs.h"
#include "redirect/redirect_dlg.h"
#include "settings/profile.h"
#include "shell/shell.h"
#include "support.h"
#include "tests/support/recording_console.h"

namespace {

using redirecttest::FixtureInstall;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The name the install's own tool goes by where the tests run: the game's
// Linux tool here, its Windows one there.
#ifdef _WIN32
constexpr const char* kOwnToolName = "UCC.exe";
#else
constexpr const char* kOwnToolName = "ucc-bin";
#endif

// Public, since the cases of the refused builds arrange it from outside.
class RedirectDlgTest : public ::testing::Test {
public:
    testsupport::TempDir dir{"vx-redirect-dlg"};
    FixtureInstall fixture = redirecttest::WriteServer(dir / "ut");
    std::string redirect = dir / "redirect";
    std::string settings = dir / "Velmorantix.ini";
    // The main window's tool, for an install that has none of its own.
    std::string mainTool = testsupport::FakeTool("compress_copy_uz");
    testsupport::ScriptedPrompts prompts;
    RecordingConsole console;
    int closeRequests = 0;
    std::unique_ptr<CRedirectDlg> dlg;

    void SetUp() override { SetBrowseStartFolder(""); }
    void TearDown() override { dlg.reset(); }

    std::string OwnTool() const { return fixture.Path(std::string("System/") + kOwnToolName); }
    void GiveInstallItsTool() { ASSERT_TRUE(platform::CopyFile(testsupport::FakeTool("compress_copy_uz"), OwnTool())); }

    void Store(const std::string& game, const std::string& folder) {
        RedirectSettings values;
        values.gamePath = game;
        values.redirectPath = folder;
        ASSERT_TRUE(SaveRedirectSettings(settings, values));
    }

    CRedirectDlg& Open() {
        dlg = std::make_unique<CRedirectDlg>(CRedirectDlg::Services{
            prompts, console, settings, [this] { return mainTool; }, [] { return 3u; },
            [this] { ++closeRequests; }});
        dlg->OnInitDialog();
        return *dlg;
    }
    CRedirectDlg& OpenOn(const std::string& game, const std::string& folder) {
        Store(game, folder);
        return Open();
    }
};

TEST_F(RedirectDlgTest, OpensWithItsSectionAndClosingWritesOnlyThePaths) {
    // Nothing stored: the game folder's default and no redirect folder yet.
    {
        CRedirectDlg& fresh = Open();
        EXPECT_EQ(fresh.GamePath, DefaultGameFolder());
        EXPECT_EQ(fresh.RedirectPath, "");
        EXPECT_EQ(fresh.gamePathShown, DefaultGameFolder());
        EXPECT_FALSE(fresh.UpdateOnly);
        dlg.reset();
    }

    WriteFile(settings, "[Compress]\nUCC_Path=/ut/System/UCC.exe\n\n[Redirect]\nGame_Path=" + fixture.root +
                            "\nRedirect_Path=" + redirect + "\nOwn_Key=kept\n");
    CRedirectDlg& opened = Open();
    EXPECT_EQ(opened.GamePath, fixture.root);
    EXPECT_EQ(opened.RedirectPath, redirect);
    EXPECT_EQ(opened.gamePathShown, fixture.root);
    EXPECT_EQ(opened.redirectPathShown, redirect);

    const std::string other = dir / "other";
    ASSERT_TRUE(platform::CreateFolder(other));
    prompts.folderAnswers.push_back(other);
    opened.BrowseRedirectPath();
    opened.UpdateOnly = true;
    opened.OnClose();
    EXPECT_EQ(closeRequests, 1);
    ASSERT_TRUE(opened.SaveSettings());  // as the view does when the window closes
    dlg.reset();
    EXPECT_TRUE(prompts.warnings.empty());

    const ProfileFile file(settings);
    EXPECT_EQ(file.GetString("Redirect", "Game_Path"), fixture.root);
    EXPECT_EQ(file.GetString("Redirect", "Redirect_Path"), other);
    EXPECT_EQ(file.GetString("Redirect", "Own_Key"), "kept");
    EXPECT_EQ(file.GetString("Compress", "UCC_Path"), "/ut/System/UCC.exe");
    EXPECT_EQ(ReadFile(settings).find("Update"), std::string::npos) << ReadFile(settings);
    EXPECT_FALSE(Open().UpdateOnly) << "Update Only starts off each time";
}

TEST_F(RedirectDlgTest, AFailedSaveSaysSoOnceAndNamesTheFile) {
    // A folder stands where the settings file would be written.
    ASSERT_TRUE(platform::CreateFolder(settings));
    CRedirectDlg& opened = Open();
    EXPECT_FALSE(opened.SaveSettings());
    dlg.reset();  // the same values: no second box
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{SettingsSaveFailedText(settings)});
}

TEST_F(RedirectDlgTest, BrowseButtonsPickFoldersStartingWhereTheyStand) {
    CRedirectDlg& opened = OpenOn(fixture.root, "");
    ASSERT_TRUE(platform::CreateFolder(redirect));

    // The redirect's picker starts in the game folder while there is no redirect folder.
    prompts.folderAnswers.push_back(redirect);
    opened.BrowseRedirectPath();
    prompts.folderAnswers.push_back(fixture.Path("Maps"));
    opened.BrowseGamePath();
    ASSERT_EQ(prompts.folderRequests.size(), 2u);
    EXPECT_EQ(prompts.folderRequests[0].second, fixture.root);
    EXPECT_EQ(prompts.folderRequests[1].second, fixture.root);
    EXPECT_EQ(opened.RedirectPath, redirect);
    EXPECT_EQ(opened.redirectPathShown, redirect);
    EXPECT_EQ(opened.GamePath, fixture.Path("Maps"));
    EXPECT_EQ(opened.gamePathShown, fixture.Path("Maps"));

    // Cancelled, or a name that is no folder: nothing changes.
    prompts.folderAnswers.push_back("");
    opened.BrowseRedirectPath();
    prompts.folderAnswers.push_back(fixture.Path("System/Core.u"));
    opened.BrowseGamePath();
    EXPECT_EQ(prompts.folderRequests.back().second, fixture.Path("Maps"));
    EXPECT_EQ(opened.RedirectPath, redirect);
    EXPECT_EQ(opened.GamePath, fixture.Path("Maps"));
    EXPECT_TRUE(prompts.warnings.empty());
}

TEST_F(RedirectDlgTest, APickedFolderWithALineBreakIsRefused) {
    CRedirectDlg& opened = OpenOn(fixture.root, redirect);
    const std::string broken = dir / "two\nlines";
    ASSERT_TRUE(platform::CreateFolder(broken));
    prompts.folderAnswers.push_back(broken);
    opened.BrowseRedirectPath();
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{UnstorableValueText(broken)});
    EXPECT_EQ(opened.RedirectPath, redirect);
    EXPECT_EQ(opened.redirectPathShown, redirect);
}

// A build refused before it starts: one box, no console, nothing written.
struct RefusedCase {
    const char* name;
    // Changes the install, the paths or the main window's tool from what builds.
    std::function<void(RedirectDlgTest&, std::string& game, std::string& folder)> arrange;
    // The box's text, with {game}, {redirect} and {tool} for the paths and / for the system's separator.
    std::string expected;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

class RefusedBuildTest : public RedirectDlgTest, public ::testing::WithParamInterface<RefusedCase> {};

std::string Filled(const std::string& text, const std::string& game, const std::string& folder,
                   const std::string& tool) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/') {
            out += platform::kPathSeparator;
            continue;
        }
        bool replaced = false;
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{game}", game},
                                         {"{redirect}", folder},
                                         {"{tool}", tool}})
            if (text.compare(i, key.size(), key) == 0) {
                out += value;
                i += key.size() - 1;
                replaced = true;
                break;
            }
        if (!replaced) out += text[i];
    }
    return out;
}

const std::string kChooseGame = "Please choose the game folder: the server's install, the folder that holds System.";
const std::string kLoadedFolder =
    "The redirect folder\n{redirect}\nis a folder the game loads packages from.\nA redirect needs a folder of its own.";

TEST_P(RefusedBuildTest, ShowsOneBoxAndRunsNothing) {
    GiveInstallItsTool();
    std::string game = fixture.root, folder = redirect;
    GetParam().arrange(*this, game, folder);
    CRedirectDlg& opened = OpenOn(game, folder);
    // The install, the redirect folder (or what stands in its place) and the settings file.
    const auto before = redirecttest::Snapshot(dir.Path());

    EXPECT_FALSE(opened.OnBuild());
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{Filled(GetParam().expected, game, folder, mainTool)});
    EXPECT_TRUE(console.Calls().empty());
    EXPECT_TRUE(redirecttest::Snapshot(dir.Path()) == before) << "nothing is written, no folder made";
}

INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedBuildTest,
    ::testing::Values(
        RefusedCase{"NoGameFolder", [](RedirectDlgTest&, std::string& game, std::string&) { game.clear(); },
                    kChooseGame},
        RefusedCase{"GameFolderMissing",
                    [](RedirectDlgTest& t, std::string& game, std::string&) { game = t.dir / "Gone"; },
                    "The game folder cannot be used:\n{game} is not a folder\n\n" + kChooseGame},
        RefusedCase{"GameFolderIsSystem",
                    [](RedirectDlgTest& t, std::string& game, std::string&) { game = t.fixture.Path("System"); },
                    "The game folder cannot be used:\n{game} is not a game install: it holds no System folder\n\n" +
                        kChooseGame},
        RefusedCase{"GameWithoutCore",
                    [](RedirectDlgTest& t, std::string&, std::string&) {
                        ASSERT_TRUE(platform::DeleteFile(t.fixture.Path("System/Core.u")));
                    },
                    "The game folder cannot be used:\n{game} is not a game install: its System folder holds no "
                    "Core.u\n\n" + kChooseGame},
        // The reason leaves out the command line's --ini, which this window does not offer.
        RefusedCase{"GameWithoutIni",
                    [](RedirectDlgTest& t, std::string&, std::string&) {
                        ASSERT_TRUE(platform::DeleteFile(t.fixture.Path("System/UnrealTournament.ini")));
                    },
                    "The game folder cannot be used:\nno .ini in {game}/System says where the game loads its "
                    "packages\n\n" + kChooseGame},
        RefusedCase{"NoRedirectFolder", [](RedirectDlgTest&, std::string&, std::string& folder) { folder.clear(); },
                    "Please choose the redirect folder: the folder of .uz files the server's clients download "
                    "from."},
        RefusedCase{"RedirectIsAFile",
                    [](RedirectDlgTest&, std::string&, std::string& folder) { WriteFile(folder, "not a folder"); },
                    "The redirect folder\n{redirect}\nis not a folder.\nPlease choose a folder for the .uz files."},
        RefusedCase{"RedirectIsMaps",
                    [](RedirectDlgTest& t, std::string&, std::string& folder) { folder = t.fixture.Path("Maps"); },
                    kLoadedFolder},
        RefusedCase{"RedirectIsSystem",
                    [](RedirectDlgTest& t, std::string&, std::string& folder) { folder = t.fixture.Path("System"); },
                    kLoadedFolder},
        RefusedCase{"NoToolAnywhere",
                    [](RedirectDlgTest& t, std::string&, std::string&) {
                        ASSERT_TRUE(platform::DeleteFile(t.OwnTool()));
                        t.mainTool = t.dir / "UCC.exe";
                    },
                    "The game folder's System holds neither UCC.exe nor ucc-bin, and the tool of the main window is "
                    "not there either:\n{tool}\nPlease choose a UCC path in the main window."},
        RefusedCase{"MainToolIsAFolder",
                    [](RedirectDlgTest& t, std::string&, std::string&) {
                        ASSERT_TRUE(platform::DeleteFile(t.OwnTool()));
                        t.mainTool = t.dir / "Tools";
                        ASSERT_TRUE(platform::CreateFolder(t.mainTool));
                    },
                    "{tool} is a folder, not a program"},
        RefusedCase{"RedirectCannotBeMade",
                    [](RedirectDlgTest& t, std::string&, std::string& folder) {
                        folder = platform::JoinPath(t.dir / "no-parent", "redirect");
                    },
                    "The redirect folder\n{redirect}\ncould not be made."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RedirectDlgTest, ABuildInAFolderAnotherRunHoldsIsRefused) {
    GiveInstallItsTool();
    ASSERT_TRUE(platform::CreateFolder(redirect));
    const RunLocks other = LockRunFolders({redirect});
    ASSERT_TRUE(other);
    EXPECT_FALSE(OpenOn(fixture.root, redirect).OnBuild());
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{LockRunFolders({redirect}).refusal});
    EXPECT_TRUE(console.Calls().empty());
}

TEST_F(RedirectDlgTest, RunsWithTheInstallsOwnToolOrElseTheMainWindowsAndItsJobs) {
    CRedirectDlg& opened = OpenOn(fixture.root, redirect);
    const GameInstall game = *ReadGameInstall(fixture.root);
    RedirectRunOptions options = opened.RunOptions(game);
    EXPECT_EQ(options.uccPath, mainTool) << "the install has no tool of its own yet";
    EXPECT_EQ(options.redirectFolder, redirect);
    EXPECT_EQ(options.jobs, 3u);
    EXPECT_FALSE(options.update);
    EXPECT_FALSE(options.prune) << "the window has no way to ask for it";

    GiveInstallItsTool();
    opened.UpdateOnly = true;
    options = opened.RunOptions(game);
    EXPECT_EQ(options.uccPath, OwnTool());
    EXPECT_TRUE(options.update);
}

TEST_F(RedirectDlgTest, BuildPlansTheInstallAndRunsItInTheConsoleThenWaitsForAKey) {
    GiveInstallItsTool();
    const auto installBefore = redirecttest::Snapshot(fixture.root);
    CRedirectDlg& opened = OpenOn(fixture.root, redirect);
    opened.UpdateOnly = true;

    const std::optional<RedirectRunResult> result = opened.OnBuild();
    ASSERT_TRUE(result);
    EXPECT_TRUE(prompts.warnings.empty()) << prompts.warnings.front();
    // Every planned package is accounted for once; the fixture lacks one the maps need.
    EXPECT_EQ(result->added + result->updated + result->upToDate + result->failed, 7);
    EXPECT_EQ(result->missing, 1);
    EXPECT_TRUE(platform::IsFolder(redirect)) << "the build makes its folder";
    EXPECT_TRUE(redirecttest::Snapshot(fixture.root) == installBefore) << "the install is only read";

    EXPECT_EQ(console.Titles(), std::vector<std::string>{kRedirectConsoleTitle});
    EXPECT_NE(console.Text().find("Velmorantix.exe"), std::string::npos) << "the banner";
    const std::vector<RecordingConsole::Call> calls = console.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, RecordingConsole::CallKind::Open);
    EXPECT_EQ(calls[calls.size() - 2].kind, RecordingConsole::CallKind::WaitForKey);
    EXPECT_EQ(calls.back().kind, RecordingConsole::CallKind::Close);
    EXPECT_EQ(console.KeyWaitCount(), 1);
    EXPECT_FALSE(console.IsOpen());
    EXPECT_EQ(closeRequests, 0) << "the window stays open after a build";

    // The lock went with the build.
    EXPECT_TRUE(LockRunFolders({redirect}));
}

}  // namespace
