// The command line through the real program as a child process: no display,
// status codes, what it prints with and without a terminal, and Ctrl+C.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_lock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "settings/settings.h"
#include "package_writer.h"
#include "support.h"
#include "tool/run_folder.h"
#include "tests/app/command_line_cases.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DecodedUz;
using testsupport::FakeTool;
using testsupport::FileExists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Fixture(const std::string& name) { return std::string(VX_FIXTURE_DIR) + "/" + name; }

using clicases::Outcome;

// The bytes of the package named name that Packages writes: a real package,
// since a decompress run takes nothing else for one.
std::string Data(const std::string& name) { return testsupport::MakePackage("data of " + name); }

class CommandLine : public ::testing::Test {
protected:
    // Declared before work and config, because their initialisers build paths from it and members
    // are initialised in declaration order.
    testsupport::TempDir dir{"vx-cli"};
    std::string work = dir / "work";
    std::string config = dir / "config";

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs the program
        // against a folder that is not there.
        ASSERT_TRUE(platform::CreateFolder(work));
        ASSERT_TRUE(platform::CreateFolder(config));
    }

    // Runs the program with no display and this test's own settings folder, in
    // the working folder cwd (this program's when empty).
    Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& cwd = {}) const {
        std::vector<std::string> argv = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "NO_COLOR",
                                         "XDG_CONFIG_HOME=" + config};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(VX_PROGRAM);
        argv.insert(argv.end(), args.begin(), args.end());
        Outcome outcome;
        platform::ChildProcess child;
        if (!child.Start(argv, {}, {"", cwd})) {
            outcome.output = "not started: " + child.StartError();
            return outcome;
        }
        const platform::ProcessResult result = child.Wait([&](std::string_view chunk) { outcome.output.append(chunk); });
        outcome.exited = result.exited;
        outcome.status = result.exitStatus;
        return outcome;
    }

    void Packages(const std::vector<std::string>& names) const {
        for (const std::string& name : names) WriteFile(work + "/" + name, Data(name));
    }
};

// Joins the fixture above with the table of usage cases; each row of the table becomes a test with
// fresh folders.
class CommandLineUsage : public CommandLine, public ::testing::WithParamInterface<clicases::UsageCase> {};

TEST_P(CommandLineUsage, AnswersWithoutADisplay) {
    const clicases::UsageCase& c = GetParam();
    WriteFile(work + "/" + clicases::kNotesFile, "not a program");
    clicases::ExpectAnswer(c, Run(clicases::CaseArguments(c, work)));
    EXPECT_TRUE(ListNames(config).empty()) << "the command line never writes the settings";
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineUsage, ::testing::ValuesIn(clicases::UsageCases()), clicases::CaseName);

TEST_F(CommandLine, CompressesAndDecompressesWithoutADisplayAndTakesNoOptionFromTheSettings) {
    // A box ticked long ago in the window must not delete sources on a server.
    CompressSettings stored;
    stored.uccPath = VX_UCC_STANDIN;
    stored.workingFolder = work;
    stored.deleteFiles = 1;
    stored.openFolder = 1;
    ASSERT_TRUE(SaveCompressSettings(config + "/Velmorantix.ini", stored));
    const std::string settings = ReadFile(config + "/Velmorantix.ini");
    Packages({"DM-One.unr", "DM-Two.unr"});

    const Outcome compressed = Run({"compress"});
    ASSERT_TRUE(compressed.exited);
    EXPECT_EQ(compressed.status, 0) << compressed.output;
    EXPECT_NE(compressed.output.find("COMPRESS SUCCESSFUL>"), std::string::npos) << compressed.output;
    EXPECT_NE(compressed.output.find("RUN COMPLETE > 2 succeeded, 0 failed, 0 skipped, in "), std::string::npos);
    EXPECT_EQ(compressed.output.find('\x1b'), std::string::npos) << "no colours into a pipe";
    for (const char* name : {"DM-One.unr", "DM-Two.unr"}) {
        EXPECT_EQ(ReadFile(work + "/Compress/Backup/" + name), Data(name)) << "kept, not deleted";
        EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/" + name + ".uz")), Data(name));
    }
    EXPECT_EQ(ReadFile(config + "/Velmorantix.ini"), settings) << "the settings are never written";

    const std::string uzFolder = work + "/Compress";
    const std::string system = dir / "System";
    fs::create_directories(system);
    fs::copy_file(VX_UCC_STANDIN, system + "/UCC.exe");
    const Outcome restored = Run({"decompress", "--ucc", system + "/UCC.exe", uzFolder});
    EXPECT_EQ(restored.status, 0) << restored.output;
    EXPECT_EQ(ReadFile(uzFolder + "/Decompress/DM-One.unr"), Data("DM-One.unr"));
    EXPECT_EQ(ListNames(system), std::vector<std::string>{"UCC.exe"});
}

TEST_F(CommandLine, AFailedFileGivesStatusOneAndAFolderListGoesFolderByFolder) {
    const std::string second = dir / "second";
    ASSERT_TRUE(platform::CreateFolder(second));
    Packages({"good.unr", "bad.unr"});
    WriteFile(second + "/other.u", "other");
    const Outcome outcome = Run({"compress", "--jobs", "2", "--ucc", FakeTool("compress_copy_uz"), work, second});
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("COMPRESSION FAILED!!!!!>"), std::string::npos);
    EXPECT_EQ(ReadFile(work + "/Compress/Failed/bad.unr"), Data("bad.unr"));
    EXPECT_EQ(DecodedUz(ReadFile(second + "/Compress/other.u.uz")), "other");
}

TEST_F(CommandLine, ColoursOnATerminalUnlessNoColorIsSet) {
    Packages({"Map.unr"});
    const auto onTerminal = [&](const std::string& extra) {
        std::string out;
        const std::string command = "env -u DISPLAY " + extra + " XDG_CONFIG_HOME='" + config + "' '" +
                                    std::string(VX_PROGRAM) + "' compress --update --ucc '" + VX_UCC_STANDIN +
                                    "' '" + work + "'";
        platform::RunAndCollect({"script", "-qec", command, "/dev/null"}, &out);
        return out;
    };
    const std::string coloured = onTerminal("");
    EXPECT_NE(coloured.find("\x1b[95mCOMPRESS SUCCESSFUL>\x1b[97m[0] Map.unr"), std::string::npos) << coloured;
    WriteFile(work + "/Map.unr", Data("Map.unr"));
    const std::string plain = onTerminal("NO_COLOR=1");
    EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
    EXPECT_NE(plain.find("ALREADY UP TO DATE >[0] Map.unr"), std::string::npos) << plain;
}

TEST_F(CommandLine, ASecondUpdateRunOverAnUnchangedFolderRunsNoTool) {
    Packages({"A.unr", "B.utx"});
    // The counting tool writes a line here for each call, as the check after the first run shows.
    const std::string log = dir / "calls.log";
    const std::vector<std::string> env = {"VX_CALLS_LOG=" + log};
    ASSERT_EQ(Run({"compress", "--zip", "--ucc", FakeTool("compress_counting_uz"), work}, env).status, 0);
    const std::string first = ReadFile(log);
    // The order of the two calls is not fixed, so both are accepted.
    EXPECT_TRUE(first == "A.unr\nB.utx\n" || first == "B.utx\nA.unr\n") << "the first run does both: " << first;
    // With the old log gone, the mere existence of the file after the second run would prove a
    // tool call.
    fs::remove(log);
    // The first run moved the sources to Backup; copying them back gives the second run the same
    // packages to judge.
    for (const char* name : {"A.unr", "B.utx"}) fs::copy_file(work + "/Compress/Backup/" + name, work + "/" + name);
    const Outcome again = Run({"compress", "--zip", "--update", "--ucc", FakeTool("compress_counting_uz"), work}, env);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_FALSE(FileExists(log)) << "no tool call at all";
    EXPECT_NE(again.output.find("0 succeeded, 0 failed, 2 skipped"), std::string::npos) << again.output;
}

// The game's tool takes a relative path from its own folder; the program
// hands it every path made absolute from the folder the command was given in,
// whether it came as an argument or from the settings file.
TEST_F(CommandLine, RelativeFoldersAndToolReachTheGameToolAsThePlacesTheyName) {
    const std::string system = dir / "ut/System", shell = dir / "shell";
    fs::create_directories(system);
    fs::create_directories(shell);
    fs::copy_file(FakeTool("naive_ucc"), system + "/UCC.exe");
    Packages({"DM-One.unr", "Two.umx"});
    const Outcome compressed = Run({"compress", "--ucc", "../ut/System/UCC.exe", "../work"}, {}, shell);
    EXPECT_EQ(compressed.status, 0) << compressed.output;
    for (const char* name : {"DM-One.unr", "Two.umx"})
        EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/" + name + ".uz")), Data(name));

    // The same from the settings file, written by hand with paths relative to where the program runs.
    WriteFile(config + "/Velmorantix.ini",
              "[Compress]\nUCC_Path=ut/System/UCC.exe\nCompress_Path=work\n[Decompress]\nDecompress_Path=work/Compress\n");
    const Outcome restored = Run({"decompress"}, {}, dir.Path());
    EXPECT_EQ(restored.status, 0) << restored.output;
    for (const char* name : {"DM-One.unr", "Two.umx"})
        EXPECT_EQ(ReadFile(work + "/Compress/Decompress/" + name), Data(name));
    EXPECT_EQ(ListNames(system), std::vector<std::string>{"UCC.exe"}) << "its log went to the run's own folder";
}

// A run leaves no folder of its own behind; one killed leaves it, and the
// journal's RemoveRunFolder removes it without following the link in it into
// the game's folder.
TEST_F(CommandLine, TheRunFolderGoesWithTheRunAndAKilledRunsFolderCanBeRemoved) {
    const std::string temporary = dir / "tmp", game = dir / "Unreal Tournament", bin = dir / "bin";
    for (const std::string& folder : {temporary, game + "/System", bin}) fs::create_directories(folder);
    WriteFile(game + "/System/UCC.exe", "MZ a Windows program");
    WriteFile(game + "/Readme.txt", "the game's own");
    fs::create_symlink(Fixture("naive_wine.sh"), bin + "/wine");
    Packages({"Map.unr"});
    const std::vector<std::string> env = {"TMPDIR=" + temporary, "PATH=" + bin + ":/usr/bin:/bin"};

    const Outcome done = Run({"compress", "--ucc", game + "/System/UCC.exe", work},
                             {env[0], env[1], "VX_WINE_RUNS=" + FakeTool("compress_copy_uz")});
    EXPECT_EQ(done.status, 0) << done.output;
    EXPECT_TRUE(ListNames(temporary).empty());

    fs::copy_file(work + "/Compress/Backup/Map.unr", work + "/Map.unr");
    platform::ChildProcess program;
    ASSERT_TRUE(program.Start({"env", "-u", "DISPLAY", "XDG_CONFIG_HOME=" + config, env[0], env[1],
                               "VX_WINE_RUNS=" + FakeTool("compress_talk_slow"), VX_PROGRAM, "compress", "--ucc",
                               game + "/System/UCC.exe", work}));
    std::string output;
    std::thread reader([&] { program.Wait([&](std::string_view chunk) { output.append(chunk); }); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output.find("compressing Map.unr") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(program.Pid(), SIGKILL);
    reader.join();
    const std::vector<std::string> left = ListNames(temporary);
    ASSERT_EQ(left.size(), 1u) << output;
    const std::string folder = temporary + "/" + left[0];
    EXPECT_TRUE(fs::is_symlink(folder + "/game")) << "the tool was reached through a link";

    testsupport::ScopedEnv tmpdir("TMPDIR", temporary.c_str());
    EXPECT_TRUE(RemoveRunFolder(folder));
    EXPECT_TRUE(ListNames(temporary).empty());
    EXPECT_EQ(ListNames(game + "/System"), std::vector<std::string>{"UCC.exe"});
    EXPECT_EQ(ReadFile(game + "/Readme.txt"), "the game's own");
}

// Ctrl+C at any moment of a run: the program ends its tools, says how far it
// got and exits with 130, and every package is whole in the working folder,
// or in Backup with its proven .uz.
TEST_F(CommandLine, CtrlCAtAnyMomentLosesNothing) {
    std::mt19937 random(20261222);
    const std::vector<std::string> names = {"A.unr", "B.unr", "C.unr", "D.unr"};
    for (int trial = 0; trial < 10; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        fs::remove_all(work);
        ASSERT_TRUE(platform::CreateFolder(work));
        Packages(names);
        platform::ChildProcess program;
        // Two at a time, two seconds each: the run lasts four seconds.
        ASSERT_TRUE(program.Start({"env", "-u", "DISPLAY", "XDG_CONFIG_HOME=" + config, VX_PROGRAM, "compress",
                                   "--jobs", "2", "--ucc", FakeTool("compress_talk_slow"), work}));
        std::mutex mutex;
        std::string output;
        platform::ProcessResult result;
        std::thread reader([&] {
            result = program.Wait([&](std::string_view chunk) {
                const std::lock_guard<std::mutex> lock(mutex);
                output.append(chunk);
            });
        });
        // The run has begun once its banner is out.
        const auto begun = [&] {
            const std::lock_guard<std::mutex> lock(mutex);
            return output.find("Velmorantix.exe") != std::string::npos;
        };
        for (int i = 0; i < 500 && !begun(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(begun());
        const int delayMs = std::uniform_int_distribution<int>(0, 2500)(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(program.Pid(), SIGINT);
        reader.join();

        ASSERT_TRUE(result.exited) << output;
        EXPECT_EQ(result.exitStatus, 130) << "stopped " << delayMs << " ms in:\n" << output;
        EXPECT_NE(output.find("RUN STOPPED >"), std::string::npos) << "stopped " << delayMs << " ms in:\n" << output;
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string data = Data(name);
            const bool inPlace = ReadFile(work + "/" + name) == data;
            const bool done = ReadFile(work + "/Compress/Backup/" + name) == data &&
                              DecodedUz(ReadFile(work + "/Compress/" + name + ".uz")) == data;
            EXPECT_TRUE(inPlace != done) << "after " << delayMs << " ms:\n" << output;
            EXPECT_FALSE(FileExists(work + "/" + name + ".uz")) << "no half-made result is left";
        }
    }
}

// A run another run's lock refuses did nothing asked of it: status 1.
TEST_F(CommandLine, ARunRefusedByAnotherRunsLockGivesStatusOne) {
    Packages({"A.unr"});
    const platform::FolderLock held = platform::TryLock(work);
    ASSERT_EQ(held.Status(), platform::LockStatus::Locked);
    const Outcome outcome = Run({"compress", "--ucc", FakeTool("compress_copy_uz"), work});
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("Another run is working in this folder:"), std::string::npos) << outcome.output;
    EXPECT_EQ(ReadFile(work + "/A.unr"), Data("A.unr"));
}

// Files not done as asked give status 1 even when nothing failed: results
// that could not be moved into place, and files a full disk left untouched.
TEST_F(CommandLine, ResultsLeftOutOfPlaceGiveStatusOne) {
    Packages({"A.unr", "B.unr"});
    WriteFile(work + "/Compress", "a file where the folder should be");
    const Outcome outcome = Run({"compress", "--ucc", FakeTool("compress_copy_uz"), work});
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("0 succeeded, 0 failed, 0 skipped, 2 proven but not put in place"),
              std::string::npos)
        << outcome.output;
}

// Names reach the terminal with their control characters as escapes, so a
// name can neither clear the screen nor print a status line of its own.
TEST_F(CommandLine, NamesNeverReachTheTerminalRaw) {
    WriteFile(work + "/\x1b[2J.unr", "data");
    WriteFile(work + "/a\nCOMPRESS SUCCESSFUL>[9] b.unr", "data");
    const Outcome outcome = Run({"compress", "--ucc", FakeTool("compress_copy_uz"), work});
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_EQ(outcome.output.find('\x1b'), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("\nCOMPRESS SUCCESSFUL>"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("\\x1b[2J.unr"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("a\\nCOMPRESS SUCCESSFUL>[9] b.unr"), std::string::npos) << outcome.output;
}

// Every verb's help says what its options default to and in which units,
// where a run puts sources and results, and nothing of the parser's own types.
TEST_F(CommandLine, TheHelpSaysDefaultsAndWhereFilesGoInWords) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"compress", "--help"}, {"decompress", "--help"}, {"redirect", "--help"}, {"check", "--help"}}) {
        const Outcome help = Run(args);
        SCOPED_TRACE(args.front());
        EXPECT_EQ(help.status, 0) << help.output;
        for (const char* parserWords : {"TEXT", "UINT", "INT:", "NONNEGATIVE", "Excludes", "Needs:", "REQUIRED"})
            EXPECT_EQ(help.output.find(parserWords), std::string::npos) << parserWords << " in:\n" << help.output;
    }
    const Outcome compress = Run({"compress", "--help"});
    for (const char* words : {"--timeout SECONDS", "(180 when it has none)", "--jobs N", "Default: one per core (",
                              "FOLDER/Compress/Backup", "FOLDER/Compress/Failed", "--quiet", "--ucc PATH"})
        EXPECT_NE(compress.output.find(words), std::string::npos) << words << " in:\n" << compress.output;
    const Outcome decompress = Run({"decompress", "--help"});
    EXPECT_NE(decompress.output.find("FOLDER/Decompress/Backup"), std::string::npos) << decompress.output;
    EXPECT_NE(Run({"--help"}).output.find("130 when Ctrl+C stopped the run"), std::string::npos);
}

// --quiet leaves out the game's tool's progress lines and keeps its others;
// into a pipe no carriage return of the tool's (Wine's) arrives.
TEST_F(CommandLine, QuietLeavesOutTheToolsProgressAndNoCarriageReturnReachesAPipe) {
    Packages({"A.unr"});
    const Outcome talkative = Run({"compress", "--ucc", FakeTool("compress_wine_talk"), work});
    EXPECT_EQ(talkative.status, 0) << talkative.output;
    EXPECT_NE(talkative.output.find("\nstage 3: 0.000017 secs\nTotal: 0.000606 secs\n"), std::string::npos)
        << talkative.output;
    EXPECT_EQ(talkative.output.find('\r'), std::string::npos) << talkative.output;

    WriteFile(work + "/A.unr", Data("A.unr"));
    const Outcome quiet = Run({"compress", "--quiet", "--ucc", FakeTool("compress_wine_talk"), work});
    EXPECT_EQ(quiet.status, 0) << quiet.output;
    for (const char* progress : {"Compressing ", "stage 0:", "Total:", "Compressed "})
        EXPECT_EQ(quiet.output.find(progress), std::string::npos) << progress << " in:\n" << quiet.output;
    EXPECT_NE(quiet.output.find("Note: the package has no thumbnail\n"), std::string::npos) << quiet.output;
    EXPECT_NE(quiet.output.find("COMPRESS SUCCESSFUL>[0] A.unr\n"), std::string::npos) << quiet.output;
    EXPECT_EQ(quiet.output.find('\r'), std::string::npos) << quiet.output;
}

// --keep leaves every source where it is, whatever else is asked.
TEST_F(CommandLine, KeepLeavesTheSources) {
    Packages({"A.unr"});
    const Outcome outcome = Run({"compress", "--keep", "--delete", "--ucc", FakeTool("compress_copy_uz"), work});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_EQ(ReadFile(work + "/A.unr"), Data("A.unr"));
    EXPECT_EQ(DecodedUz(ReadFile(work + "/Compress/A.unr.uz")), Data("A.unr"));
}

}  // namespace
