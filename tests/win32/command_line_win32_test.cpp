// The command line of the Windows program (Velmorantix.com) as a child process: the usage cases of every
// system, whole runs with the Windows stand-in, a failing file, plain output into a pipe, and its hand-off.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/process.h"
#include "package_writer.h"
#include "support.h"
#include "tests/app/command_line_cases.h"

namespace {

using clicases::Outcome;
using testsupport::DecodedUz;
using testsupport::ListNames;

// platform's own file calls take UTF-8 names, which the test's folder names need.
std::string Read(const std::string& path) {
    std::string data;
    return platform::ReadFile(path, data) ? data : "<missing " + path + ">";
}

// Equal bytes, or a short account of how they differ rather than both in full.
testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got == want) return testing::AssertionSuccess();
    const size_t n = std::min(got.size(), want.size());
    size_t first = 0;
    while (first < n && got[first] == want[first]) ++first;
    return testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were expected, first "
                                       << "difference at " << first << ": " << got.substr(0, 80);
}

void Write(const std::string& path, const std::string& data) { ASSERT_TRUE(platform::WriteFileAtomic(path, data)) << path; }

class WindowsCommandLine : public ::testing::Test {
protected:
    testsupport::TempDir dir{"vx-wincli"};
    // A name outside every ANSI code page: the folder reaches the program only through the wide command line.
    std::string work = dir / "Maps \xCE\xA9 \xC3\xBC";
    std::string appData = dir / "appdata";
    std::string system = dir / "System";
    std::string ucc = system + "\\UCC.exe";

    void SetUp() override {
        for (const std::string& folder : {work, appData, system}) ASSERT_TRUE(platform::CreateFolder(folder)) << folder;
        // The stand-in restores into the folder it lies in, so each test has a copy of its own.
        ASSERT_TRUE(platform::CopyFile(VX_UCC_STANDIN, ucc));
    }

    // Runs a program with this test's own settings folder, its output into a
    // pipe, in the working folder cwd (this program's when empty).
    static Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::string& appData, const std::string& cwd = {},
                              const std::vector<platform::EnvironmentVariable>& more = {}) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<platform::EnvironmentVariable> environment = {{"APPDATA", appData}, {"NO_COLOR", ""}};
        environment.insert(environment.end(), more.begin(), more.end());
        const platform::ChildStart how{"", cwd};
        auto child = std::make_unique<platform::ChildProcess>();
        Outcome outcome;
        // On a loaded machine Wine now and then refuses a start ("Internal
        // error"); a program that never started has done nothing, so it is
        // started once more before the case counts as failed.
        if (!child->Start(argv, environment, how)) {
            child = std::make_unique<platform::ChildProcess>();
            if (!child->Start(argv, environment, how)) {
                outcome.output = "not started: " + child->StartError();
                return outcome;
            }
        }
        const platform::ProcessResult result = child->Wait([&](std::string_view chunk) { outcome.output.append(chunk); });
        outcome.exited = result.exited;
        outcome.status = result.exitStatus;
        return outcome;
    }

    Outcome Run(const std::vector<std::string>& args) const { return RunProgram(VX_PROGRAM, args, appData); }
};

class WindowsCommandLineUsage : public WindowsCommandLine,
                                public ::testing::WithParamInterface<clicases::UsageCase> {};

TEST_P(WindowsCommandLineUsage, AnswersInTheTerminal) {
    const clicases::UsageCase& c = GetParam();
    Write(work + "\\" + clicases::kNotesFile, "not a program");
    clicases::ExpectAnswer(c, Run(clicases::CaseArguments(c, work)));
    EXPECT_TRUE(ListNames(appData).empty()) << "the command line never writes the settings";
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsCommandLineUsage, ::testing::ValuesIn(clicases::UsageCases()),
                         clicases::CaseName);

// A real package (a decompress run restores nothing else) holding bytes a text-mode write or read would
// change (line ends, the old end-of-file mark, NULs), of sizes up to a few blocks of the codec.
std::string PackageBytes(size_t size, uint32_t seed) {
    std::string data;
    data.reserve(size);
    const char awkward[] = {'\r', '\n', '\x1a', '\0', '\xff'};
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        data.push_back(i % 7 == 0 ? awkward[(seed >> 16) % sizeof awkward] : static_cast<char>(seed >> 24));
    }
    return testsupport::MakePackage(data);
}

TEST_F(WindowsCommandLine, CompressesAndRestoresEveryPackageByteForByteInPlainText) {
    const std::vector<std::pair<std::string, size_t>> packages = {
        {"DM-Deep.unr", 300000}, {"Music.umx", 5000}, {"Sounds.uax", 0}, {"Tiny.u", 1},
        {"Tex's, with [brackets].utx", 70000}};
    uint32_t seed = 1;
    for (const auto& [name, size] : packages) Write(work + "\\" + name, PackageBytes(size, seed++));

    const Outcome compressed = Run({"compress", "--ucc", ucc, work});
    ASSERT_TRUE(compressed.exited) << compressed.output;
    EXPECT_EQ(compressed.status, 0) << compressed.output;
    EXPECT_NE(compressed.output.find("RUN COMPLETE > 5 succeeded, 0 failed, 0 skipped, in "), std::string::npos)
        << compressed.output;
    EXPECT_EQ(compressed.output.find('\x1b'), std::string::npos) << "no colours into a pipe";
    const std::string results = work + "\\Compress";
    seed = 1;
    for (const auto& [name, size] : packages) {
        SCOPED_TRACE(name);
        const std::string original = PackageBytes(size, seed++);
        EXPECT_TRUE(SameBytes(Read(results + "\\Backup\\" + name), original)) << "the source is kept, not deleted";
        EXPECT_TRUE(SameBytes(DecodedUz(Read(results + "\\" + name + ".uz")), original));
    }

    const Outcome restored = Run({"decompress", "--ucc", ucc, results});
    ASSERT_TRUE(restored.exited) << restored.output;
    EXPECT_EQ(restored.status, 0) << restored.output;
    EXPECT_NE(restored.output.find("RUN COMPLETE > 5 succeeded, 0 failed, 0 skipped, in "), std::string::npos)
        << restored.output;
    seed = 1;
    for (const auto& [name, size] : packages) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(SameBytes(Read(results + "\\Decompress\\" + name), PackageBytes(size, seed++)))
            << "restored byte for byte";
    }
    EXPECT_EQ(ListNames(system), std::vector<std::string>{"UCC.exe"}) << "nothing is left in the tool's folder";
    EXPECT_TRUE(ListNames(appData).empty()) << "the command line never writes the settings";
}

TEST_F(WindowsCommandLine, AFileThatFailsGivesStatusOneAndTheOthersAreStillDone) {
    const std::string good = PackageBytes(20000, 7);
    Write(work + "\\Good.unr", good);
    ASSERT_EQ(Run({"compress", "--ucc", ucc, work}).status, 0);
    const std::string results = work + "\\Compress";
    Write(results + "\\Broken.unr.uz", "not a .uz at all");

    const Outcome outcome = Run({"decompress", "--ucc", ucc, results});
    ASSERT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_NE(outcome.output.find("DE-COMPRESSION FAILED!!!!!>"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("1 succeeded, 1 failed"), std::string::npos) << outcome.output;
    EXPECT_TRUE(SameBytes(Read(results + "\\Decompress\\Good.unr"), good));
    EXPECT_EQ(Read(results + "\\Decompress\\Failed\\Broken.unr.uz"), "not a .uz at all") << "kept, and set apart";
}

// The game's tool in the folder store and disc installs use, reached by relative paths from the folder the
// command is given in, with packages in a folder whose name is outside ASCII; the tool stands in for the
// game's in reading its command line naively, taking paths from its own folder and cutting them at letters
// outside ASCII. The run leaves no folder of its own behind, nor a log in the tool's folder.
TEST_F(WindowsCommandLine, TheGameToolInUnrealTournamentTakesRelativePathsAndFoldersOutsideAscii) {
    const std::string game = dir / "Unreal Tournament", temporary = dir / "tmp";
    for (const std::string& folder : {game, game + "\\System", temporary})
        ASSERT_TRUE(platform::CreateFolder(folder)) << folder;
    ASSERT_TRUE(platform::CopyFile(testsupport::FakeTool("naive_ucc"), game + "\\System\\UCC.exe"));
    const std::vector<std::pair<std::string, size_t>> packages = {{"DM-Deep.unr", 300000}, {"Cannon.umx", 5000}};
    uint32_t seed = 1;
    for (const auto& [name, size] : packages) Write(work + "\\" + name, PackageBytes(size, seed++));
    const std::vector<platform::EnvironmentVariable> tmp = {{"TMP", temporary}, {"TEMP", temporary}};
    const std::string relativeWork = platform::BaseName(work);

    const Outcome compressed =
        RunProgram(VX_PROGRAM, {"compress", "--ucc", "Unreal Tournament\\System\\UCC.exe", relativeWork}, appData,
                   dir.Path(), tmp);
    ASSERT_TRUE(compressed.exited) << compressed.output;
    EXPECT_EQ(compressed.status, 0) << compressed.output;
    const std::string results = work + "\\Compress";
    const Outcome back = RunProgram(
        VX_PROGRAM, {"decompress", "--ucc", "..\\Unreal Tournament\\System\\UCC.exe", "..\\" + relativeWork + "\\Compress"},
        appData, temporary, tmp);
    ASSERT_TRUE(back.exited) << back.output;
    EXPECT_EQ(back.status, 0) << back.output;
    seed = 1;
    for (const auto& [name, size] : packages) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(SameBytes(Read(results + "\\Decompress\\" + name), PackageBytes(size, seed++)));
    }
    EXPECT_EQ(ListNames(game + "\\System"), std::vector<std::string>{"UCC.exe"}) << "its log went elsewhere";
    EXPECT_TRUE(ListNames(temporary).empty()) << "the run's own folder went with the run";
}

// On a console the colours are the console's own: escape sequences where it takes them, else its text
// attributes (Wine's console takes none), and never an escape sequence shown as text.
TEST_F(WindowsCommandLine, OnAConsoleTheColoursAreTheConsolesOwnAndNoEscapeShowsAsText) {
    Write(work + "\\DM-Colour.unr", PackageBytes(5000, 3));
    const std::string report = dir / "console.txt";
    const Outcome outcome =
        RunProgram(VX_WIN32_FIXTURE, {"console", report, VX_PROGRAM, "compress", "--ucc", ucc, work}, appData);
    ASSERT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    const std::string shown = Read(report);
    EXPECT_NE(shown.find("RUN COMPLETE > 1 succeeded, 0 failed, 0 skipped, in "), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("[0m"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("[94m"), std::string::npos) << shown;
    // The run's bright blue (9) between blocks and its bright magenta (13) status words, as console colours.
    const size_t last = shown.rfind("colours:");
    ASSERT_NE(last, std::string::npos) << shown;
    const std::string colours = shown.substr(last) + " ";
    EXPECT_NE(colours.find(" 9 "), std::string::npos) << colours;
    EXPECT_NE(colours.find(" 13 "), std::string::npos) << colours;
}

// Without a verb it is the window program's start; alone, it says what is missing.
TEST_F(WindowsCommandLine, WithoutAVerbItNeedsTheWindowProgramBesideIt) {
    const std::string alone = dir / "alone";
    ASSERT_TRUE(platform::CreateFolder(alone));
    ASSERT_TRUE(platform::CopyFile(VX_PROGRAM, alone + "\\Velmorantix.com"));
    const Outcome outcome = RunProgram(alone + "\\Velmorantix.com", {}, appData);
    ASSERT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    // The folder as the system names the program's own, then the window program's name.
    EXPECT_EQ(outcome.output.rfind("velmorantix: the window program ", 0), 0u) << outcome.output;
    EXPECT_NE(outcome.output.find("alone\\Velmorantix.exe is missing\n"), std::string::npos) << outcome.output;
}

// Started from a terminal without a verb, it starts the window program with the same arguments and is done.
TEST_F(WindowsCommandLine, WithoutAVerbItStartsTheWindowProgramBesideItWithTheSameArguments) {
    const std::string beside = dir / "beside";
    ASSERT_TRUE(platform::CreateFolder(beside));
    ASSERT_TRUE(platform::CopyFile(VX_PROGRAM, beside + "\\Velmorantix.com"));
    // A stand-in for the window program that notes its arguments beside itself.
    // The first is an option: a first word that is no verb is a mistyped one.
    ASSERT_TRUE(platform::CopyFile(VX_WIN32_FIXTURE, beside + "\\Velmorantix.exe"));
    platform::ChildProcess terminal;
    ASSERT_TRUE(terminal.Start({beside + "\\Velmorantix.com", "--note", work, "two words", ""}, {{"APPDATA", appData}}));
    std::string output;
    const platform::ProcessResult result = terminal.Wait([&](std::string_view chunk) { output.append(chunk); });
    ASSERT_TRUE(result.exited) << output;
    EXPECT_EQ(result.exitStatus, 0) << output;
    EXPECT_EQ(output, "") << "nothing to say once the window program started";
    // It runs on by itself after the terminal's program ended, so its note is
    // waited for (the cap is only against a hang). The child object stays
    // meanwhile: its job would end what is left of it.
    const std::string note = beside + "\\noted.txt";
    for (int i = 0; i < 600 && !platform::Exists(note); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Read(note), "[" + work + "]\n[two words]\n[]\n");
}

// cmd and PowerShell wait for a console program and show its output; for a window program they do neither.
uint16_t Subsystem(const std::string& program) {
    const std::string image = Read(program);
    const auto at = [&](size_t offset, size_t size) {
        uint32_t value = 0;
        for (size_t i = 0; i < size && offset + i < image.size(); ++i)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(image[offset + i])) << (8 * i);
        return value;
    };
    const uint32_t header = at(0x3c, 4);
    if (image.compare(0, 2, "MZ") != 0 || image.compare(header, 4, std::string("PE\0\0", 4)) != 0) return 0;
    // The optional header follows the four-byte signature and the 20-byte file header.
    return static_cast<uint16_t>(at(header + 4 + 20 + 68, 2));
}

TEST(WindowsPrograms, TheTerminalsProgramIsAConsoleProgramAndTheOtherAWindowOne) {
    constexpr uint16_t kWindows = 2, kConsole = 3;
    EXPECT_EQ(Subsystem(VX_PROGRAM), kConsole) << VX_PROGRAM;
    EXPECT_EQ(Subsystem(VX_WINDOW_PROGRAM), kWindows) << VX_WINDOW_PROGRAM;
}

}  // namespace
