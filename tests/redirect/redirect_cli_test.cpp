// The redirect and check verbs through the program itself: the dry run's plan and statuses, no tool started,
// the install only read, the check's lines and JSON, and wrong usage; on Windows through Velmorantix.com.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture_install.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "support.h"
#include "tests/app/command_line_cases.h"
#include "uz/uz.h"

namespace {

using redirecttest::FixtureInstall;
using redirecttest::Snapshot;
using testsupport::ReadFile;
using testsupport::WriteFile;

using clicases::Outcome;

// Paths as a user of the system types them: with backslashes on Windows ("C:\...").
std::string Native(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

std::string UzOf(const std::string& bytes, const std::string& storedName) {
    const std::vector<uint8_t> uz =
        uz::Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), storedName);
    return std::string(uz.begin(), uz.end());
}

bool Has(const Outcome& outcome, const std::string& text) { return outcome.output.find(text) != std::string::npos; }

class RedirectVerbs : public ::testing::Test {
protected:
    testsupport::TempDir dir{"vx-redirect-cli"};
    FixtureInstall fixture = redirecttest::WriteServer(dir / "ut");
    std::string game = Native(fixture.root);
    std::string redirect = Native(dir / "redirect");
    std::string settings = dir / "settings";
    std::string calls = dir / "calls.log";

    void SetUp() override {
        ASSERT_TRUE(platform::CreateFolder(redirect));
        ASSERT_TRUE(platform::CreateFolder(settings));
    }

    Outcome Run(const std::vector<std::string>& args, const std::vector<platform::EnvironmentVariable>& more = {}) const {
        std::vector<std::string> argv = {VX_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        // Settings of their own, no colours, and a note of any tool call.
        std::vector<platform::EnvironmentVariable> environment = {
            {"XDG_CONFIG_HOME", settings}, {"APPDATA", settings}, {"NO_COLOR", "1"}, {"VX_CALLS_LOG", calls}};
        environment.insert(environment.end(), more.begin(), more.end());
        Outcome outcome;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Wine under load now and then refuses a start; a program that never started did nothing.
            platform::ChildProcess child;
            if (!child.Start(argv, environment)) {
                outcome.output = "not started: " + child.StartError();
                continue;
            }
            const platform::ProcessResult result = child.Wait([&](std::string_view chunk) { outcome.output.append(chunk); });
            outcome.exited = result.exited;
            outcome.status = result.exitStatus;
            break;
        }
        return outcome;
    }

    void WriteUz(const std::string& relative, const std::string& uzName) const {
        WriteFile(platform::JoinPath(redirect, uzName), UzOf(ReadFile(fixture.Path(relative)), uzName.substr(0, uzName.size() - 3)));
    }
};

TEST_F(RedirectVerbs, TheDryRunPrintsThePlanStartsNoToolAndOnlyReads) {
    WriteUz("Maps/DM-Lost.unr", "DM-Lost.unr.uz");
    WriteFile(platform::JoinPath(redirect, "Gone.unr.uz"), UzOf("gone", "Gone.unr"));
    const auto installBefore = Snapshot(fixture.root);
    const auto redirectBefore = Snapshot(redirect);

    const Outcome outcome = Run({"redirect", "--dry-run", "--ucc", testsupport::FakeTool("compress_counting_uz"),
                                 "--jobs", "3", game, redirect});
    ASSERT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.status, 1) << "a needed package is missing:\n" << outcome.output;
    for (const char* line : {
             "\n  new         CTF-Other.unr  ",
             "\n  up to date  DM-Lost.unr    ",
             "  map\n",
             "\n  new         LostDeep.uax   ",
             "  import; needed by LostTex.utx\n",
             "  server package\n",
             "\n  stale       Gone.unr.uz    ",
             "\nMino: not found; needed by DM-Lost.unr\n",
             "\nwarning: Sounds",
             "\nwarning: 1 stock package the plan refers to is not in the install (Botpack)",
             "\nPlan: 7 packages (",
             "): 6 new, 0 changed, 1 up to date; 1 stale; 1 missing\n",
             "\nA build would make 7 .uz files and keep the stale one (--prune moves it into Removed).\n",
             "; a dry run starts no tool\n",
         })
        EXPECT_TRUE(Has(outcome, line)) << "[" << line << "] in:\n" << outcome.output;
    EXPECT_TRUE(Has(outcome, "Game: " + game + " (search paths of ")) << outcome.output;
    EXPECT_TRUE(Has(outcome, "Redirect: " + redirect + "\n")) << outcome.output;
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 17) << outcome.output;
    EXPECT_FALSE(platform::Exists(calls)) << "no tool was started: " << ReadFile(calls);
    EXPECT_TRUE(Snapshot(fixture.root) == installBefore) << "the install is only read";
    EXPECT_TRUE(Snapshot(redirect) == redirectBefore) << "a dry run changes nothing in the redirect";

    // With the missing package there and --update, the plan is whole and its status 0.
    fixture.Package("Textures/Mino.utx", {"Core"});
    const Outcome whole = Run({"redirect", "--dry-run", "--update", "--prune", game, redirect});
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_TRUE(Has(whole, "\nA build would make 7 .uz files and move the stale one into Removed.\n")) << whole.output;
    EXPECT_TRUE(Has(whole, "Tool: none found (see --ucc); a dry run starts no tool\n")) << whole.output;

    const Outcome part = Run({"redirect", "--dry-run", "--maps", "CTF-Other", "DM-Lost", game, redirect});
    EXPECT_EQ(part.status, 0) << part.output;
    EXPECT_TRUE(Has(part, "Plan: 6 packages (")) << part.output;
    EXPECT_TRUE(Has(part, "nothing counts as stale")) << part.output;
    EXPECT_FALSE(Has(part, "SkinPack")) << part.output;
}

// A build with the install's own tool: every package the server needs on the
// redirect as NAME.uz, proven, the missing one named; the install only read;
// a second run with --update starts no tool; an edited package is made anew;
// a .uz no longer needed is listed, and moved into Removed with --prune.
TEST_F(RedirectVerbs, ABuildPutsEveryNeededPackageOnTheRedirectAndAnUpdateOnlyWhatChanged) {
    // The install's own tool, under the name a Windows install gives it (a program here either way).
    const std::string tool = fixture.Path("System/UCC.exe");
    ASSERT_TRUE(platform::CopyFile(testsupport::FakeTool("compress_counting_uz"), tool));
    WriteFile(platform::JoinPath(redirect, "Gone.unr.uz"), UzOf("gone", "Gone.unr"));
    const auto installBefore = Snapshot(fixture.root);
    const Outcome built = Run({"redirect", game, redirect});
    ASSERT_TRUE(built.exited) << built.output;
    EXPECT_EQ(built.status, 1) << "a needed package is missing:\n" << built.output;
    EXPECT_TRUE(Has(built, "<ERROR> MISSING > Mino: not found; needed by DM-Lost.unr\n")) << built.output;
    EXPECT_TRUE(Has(built, "<WARNING> NO LONGER NEEDED > Gone.unr.uz\n")) << built.output;
    EXPECT_TRUE(Has(built, "RUN COMPLETE > 7 new (")) << built.output;
    const std::vector<std::pair<std::string, std::string>> needed = {
        {"Maps/CTF-Other.unr", "CTF-Other.unr.uz"}, {"Maps/DM-Lost.unr", "DM-Lost.unr.uz"},
        {"System/SkinPack.u", "SkinPack.u.uz"},     {"Textures/OtherTex.utx", "OtherTex.utx.uz"},
        {"Textures/LostTex.utx", "LostTex.utx.uz"}, {"Textures/SkinTex.utx", "SkinTex.utx.uz"},
        {"Sounds/LostDeep.uax", "LostDeep.uax.uz"}};
    for (const auto& [relative, uzName] : needed)
        EXPECT_EQ(testsupport::DecodedUz(ReadFile(platform::JoinPath(redirect, uzName))), ReadFile(fixture.Path(relative)))
            << uzName;
    std::vector<std::string> names = testsupport::ListNames(redirect);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CTF-Other.unr.uz", "DM-Lost.unr.uz", "Gone.unr.uz", "LostDeep.uax.uz",
                                               "LostTex.utx.uz", "OtherTex.utx.uz", "SkinPack.u.uz", "SkinTex.utx.uz"}))
        << "only .uz files: no staged copy and no journal is left";
    EXPECT_TRUE(Snapshot(fixture.root) == installBefore) << "the install is only read";
    const std::string first = ReadFile(calls);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 7) << first;

    ASSERT_TRUE(platform::DeleteFile(calls));
    const Outcome again = Run({"redirect", "--update", game, redirect});
    EXPECT_EQ(again.status, 1) << again.output;
    EXPECT_TRUE(Has(again, "0 new (0 bytes), 0 updated (0 bytes), 7 up to date (")) << again.output;
    EXPECT_FALSE(platform::Exists(calls)) << "nothing changed: no tool was started";

    fixture.Package("Textures/LostTex.utx", {"Core", "LostDeep"}, "second");
    fixture.Package("Textures/Mino.utx", {"Core"});
    const Outcome changed = Run({"redirect", "--update", "--prune", game, redirect});
    EXPECT_EQ(changed.status, 0) << changed.output;
    EXPECT_TRUE(Has(changed, "UPDATED ON THE REDIRECT >[")) << changed.output;
    EXPECT_TRUE(Has(changed, "] LostTex.utx.uz (")) << changed.output;
    EXPECT_TRUE(Has(changed, "MOVED INTO Removed > Gone.unr.uz\n")) << changed.output;
    const std::string called = ReadFile(calls);  // the two calls run at once, in either order
    EXPECT_TRUE(called == "LostTex.utx\nMino.utx\n" || called == "Mino.utx\nLostTex.utx\n")
        << "only the changed and the new one: " << called;
    EXPECT_EQ(testsupport::DecodedUz(ReadFile(platform::JoinPath(redirect, "LostTex.utx.uz"))),
              ReadFile(fixture.Path("Textures/LostTex.utx")));
    EXPECT_EQ(ReadFile(platform::JoinPath(redirect, "Removed/Gone.unr.uz")), UzOf("gone", "Gone.unr"));
}

// A tool that lies leaves an older .uz as it was: only a proven one replaces it.
TEST_F(RedirectVerbs, OnlyAProvenUzReplacesAnOlderOne) {
    WriteUz("Maps/DM-Lost.unr", "DM-Lost.unr.uz");
    const std::string older = ReadFile(platform::JoinPath(redirect, "DM-Lost.unr.uz"));
    const std::string tool = fixture.Path("System/UCC.exe");
    ASSERT_TRUE(platform::CopyFile(testsupport::FakeTool("compress_fake_uz"), tool));
    fixture.Package("Maps/DM-Lost.unr", {"Core", "Engine", "LostTex"}, "second");
    // It writes a whole .uz of other bytes under the package's name.
    const Outcome outcome = Run({"redirect", "--maps", "DM-Lost", game, redirect}, {{"VX_FAKE_UZ", "othercontent"}});
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_TRUE(Has(outcome, "COMPRESSION FAILED!!!!!>[0] DM-Lost.unr\n    (the .uz decodes to different bytes than DM-Lost.unr"))
        << outcome.output;
    EXPECT_EQ(ReadFile(platform::JoinPath(redirect, "DM-Lost.unr.uz")), older);
}

TEST_F(RedirectVerbs, TheCheckNamesEachFindingAndGivesItsStatus) {
    fixture.Package("Textures/Mino.utx", {"Core"});
    for (const auto& [relative, uzName] : std::vector<std::pair<std::string, std::string>>{
             {"Maps/CTF-Other.unr", "CTF-Other.unr.uz"}, {"Maps/DM-Lost.unr", "DM-Lost.unr.uz"},
             {"System/SkinPack.u", "SkinPack.u.uz"}, {"Textures/OtherTex.utx", "OtherTex.utx.uz"},
             {"Textures/LostTex.utx", "LostTex.utx.uz"}, {"Textures/Mino.utx", "Mino.utx.uz"},
             {"Textures/SkinTex.utx", "SkinTex.utx.uz"}, {"Sounds/LostDeep.uax", "LostDeep.uax.uz"}})
        WriteUz(relative, uzName);
    const auto installBefore = Snapshot(fixture.root);
    Outcome outcome = Run({"check", "--game", game, redirect});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_TRUE(Has(outcome, "Checked 8 .uz files (")) << outcome.output;
    EXPECT_TRUE(Has(outcome, ": all is well\n")) << outcome.output;

    WriteFile(platform::JoinPath(redirect, "LostTex.utx.uz"), UzOf(fixture.Package("Textures/Other.utx", {"Core"}), "LostTex.utx"));
    WriteFile(platform::JoinPath(redirect, "Unused.utx.uz"), UzOf(ReadFile(fixture.Path("Textures/Unused.utx")), "Unused.utx"));
    ASSERT_TRUE(platform::DeleteFile(fixture.Path("Textures/Other.utx")));
    const auto changedInstall = Snapshot(fixture.root);
    outcome = Run({"check", "--game", game, redirect});
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_TRUE(Has(outcome, "LostTex.utx.uz: stale: the server's LostTex.utx has GUID ")) << outcome.output;
    EXPECT_TRUE(Has(outcome, "note: Unused.utx.uz: not needed")) << outcome.output;
    EXPECT_TRUE(Has(outcome, ": 1 problem, 1 note\n")) << outcome.output;
    EXPECT_EQ(Run({"check", redirect}).status, 0) << "every .uz is sound by itself";

    const Outcome json = Run({"check", "--json", "--game", game, redirect});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json document = nlohmann::json::parse(json.output);  // the document alone
    EXPECT_EQ(document["problems"], 1);
    EXPECT_EQ(document["findings"][0]["kind"], "stale");
    EXPECT_EQ(document["findings"][0]["file"], "LostTex.utx.uz");
    EXPECT_TRUE(Snapshot(fixture.root) == changedInstall) << "the install is only read";
    EXPECT_FALSE(platform::Exists(calls));
}

struct UsageCase {
    const char* label;
    std::vector<std::string> args;  // {game}, {redirect} and {file} stand for the test's folders and a file
    const char* output;             // a part of the one line it prints
};

class RedirectUsage : public RedirectVerbs, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RedirectUsage, AWrongUsageGivesStatusTwoAndOneLine) {
    const std::string file = Native(dir / "file.txt");
    WriteFile(file, "a file");
    std::vector<std::string> args = GetParam().args;
    for (std::string& arg : args) {
        if (arg == "{game}") arg = game;
        if (arg == "{redirect}") arg = redirect;
        if (arg == "{file}") arg = file;
        if (arg == "{maps}") arg = Native(fixture.Path("Maps"));
    }
    const Outcome outcome = Run(args);
    ASSERT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.status, 2) << outcome.output;
    EXPECT_TRUE(Has(outcome, GetParam().output)) << outcome.output;
    EXPECT_EQ(outcome.output.rfind("velmorantix: ", 0), 0u) << outcome.output;
    EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
    EXPECT_FALSE(platform::Exists(calls));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectUsage,
    ::testing::Values(
        UsageCase{"NoFolders", {"redirect", "--dry-run"}, "GAME_FOLDER is required"},
        UsageCase{"NoInstall", {"redirect", "--dry-run", "{redirect}", "{redirect}"}, "it holds no System folder"},
        UsageCase{"RedirectIsAFile", {"redirect", "--dry-run", "{game}", "{file}"}, "is not a folder"},
        UsageCase{"RedirectInTheInstall", {"redirect", "--dry-run", "{game}", "{maps}"},
                  "is a folder the game loads packages from"},
        UsageCase{"MapsAndAllCustom", {"redirect", "--dry-run", "--all-custom", "--maps", "DM-Lost", "{game}", "{redirect}"},
                  "excludes"},
        UsageCase{"PruneWithMaps", {"redirect", "--dry-run", "--prune", "--maps", "DM-Lost", "{game}", "{redirect}"},
                  "excludes"},
        UsageCase{"UnknownMap", {"redirect", "--dry-run", "--maps", "DM-Nowhere", "{game}", "{redirect}"},
                  "no map DM-Nowhere on the game's search paths (see --maps)"},
        UsageCase{"NoJobs", {"redirect", "--dry-run", "--jobs", "0", "{game}", "{redirect}"}, "--jobs"},
        UsageCase{"NoTool", {"redirect", "--dry-run", "--ucc", "{redirect}/UCC.exe", "{game}", "{redirect}"},
                  "UCC.exe does not exist (see --ucc)"},
        UsageCase{"NoIni", {"redirect", "--dry-run", "--ini", "Server.ini", "{game}", "{redirect}"},
                  "Server.ini cannot be read (see --ini)"},
        UsageCase{"NoToolToBuildWith", {"redirect", "{game}", "{redirect}"}, "holds neither UCC.exe nor ucc-bin"},
        UsageCase{"CheckAFile", {"check", "{file}"}, "is not a folder"},
        UsageCase{"CheckIniWithoutGame", {"check", "--ini", "Server.ini", "{redirect}"}, "--ini requires --game"},
        UsageCase{"CheckNoInstall", {"check", "--game", "{redirect}", "{redirect}"}, "it holds no System folder"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.label); });

}  // namespace
