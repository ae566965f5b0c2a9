// File and folder names through a whole compress run and a whole decompress run
// with the stand-in tool: each package comes back byte for byte, or fails with
// a clear console line and is kept.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "app/compress_dlg.h"
#include "compress/timeout.h"
#include "decompress/decompress_dlg.h"
#include "fault_rig.h"
#include "shell/shell.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Sends packages with awkward names through the real compress and decompress dialogs and compares
// the results with the original bytes. CompressAll writes the packages, runs the compress dialog
// and hands back the .uz files by package name; DecompressAll puts those into another folder, runs
// the decompress dialog and checks what came out. Both judge a run by its files and by its console
// transcript. The tests run once with loose results and once with the archive, and they rebuild
// the expected packages from the same seeds.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct NameCase {
    const char* label;
    std::string name;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

// {name}.uz of the longest name is 258 bytes, past every file system's limit of 255.
const std::vector<NameCase> kNames = {
    {"Spaces", "With  Some Spaces .unr"},
    {"SingleQuote", "Bob's Map.unr"},
    {"DoubleQuotes", "The \"Best\" Map.utx"},
    {"Dollar", "$HOME$(id).u"},
    {"Semicolon", "a;rm -rf x.uax"},
    {"Star", "*.umx"},
    {"LeadingDash", "-rf.unr"},
    {"Backslash", "C:\\Maps\\DM-Deck16.unr"},
    {"Utf8", "DM-Öl und Straße-ÿ.unr"},
    {"Latin1", "CTF-Caf\xe9-\xc0.unr"},
    {"NewlineAndTab", "Two\nLines\tMap.unr"},
    {"Longest", std::string(248, 'L') + ".unr"},  // 252 bytes; its .uz has 255
    {"TooLong", std::string(251, 'T') + ".unr"},  // 255 bytes; its .uz cannot exist
};

// The limit counts bytes, not characters, so the Ö in a UTF-8 name takes two.
bool Fits(const std::string& name) { return name.size() + 3 <= 255; }

// The game's tool writes under the name a .uz stores and takes "\\" for a
// separator, so a stored name holding one, or a control character, is refused
// before the tool runs; and a package of such a name is not compressed, since
// its .uz could not be restored.
bool RefusedAsStoredName(const std::string& name) {
    // The cast matters where char is signed: the byte 0xE9 in the Latin1 name would be negative
    // there and pass for a control character. Of the names above, only Backslash and NewlineAndTab
    // are refused.
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
}

// The game's tool cuts a name at its first letter outside ASCII: such a
// package is refused before the tool runs, and so is a .uz storing one.
bool RefusedForTheTool(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

const char* kToolCannotRead = "its name holds letters outside ASCII, which the game's tool cannot read; the tool was not run";

// One folder with every name in it, compressed in one run and decompressed in
// another, with and without the archive.
class NamesThroughBothRuns : public ::testing::TestWithParam<bool> {
protected:
    // Has to be declared before ucc, whose initialiser installs the tool below this folder.
    testsupport::TempDir root{"vx-names"};
    std::string ucc = faults::InstallStandIn(root / "System");
    testsupport::ScriptedPrompts prompts;
    RecordingConsole console;

    void SetUp() override {
        SetTimeoutSeconds(60);
        SetTimerDisabled(false);
        // The opener is shared by the whole process, so an empty action stands in for it during a
        // test, and TearDown clears it again.
        SetFolderOpener([](const std::string&) {});
    }
    void TearDown() override { SetFolderOpener({}); }

    // Compresses every name in folder and checks what became of each; returns
    // the .uz files made, by package name.
    std::map<std::string, std::string> CompressAll(const std::string& folder, const std::vector<NameCase>& cases) {
        fs::create_directories(folder);
        std::map<std::string, std::string> data;
        uint64_t seed = 1;
        for (const NameCase& c : cases) {
            data[c.name] = faults::MadeUpPackage(seed++, 30 * 1024);
            WriteFile(folder + "/" + c.name, data[c.name]);
        }
        const bool zip = GetParam();
        RecordingConsole runConsole;
        // With the archive a second run adds the same names again: each entry is replaced, not doubled.
        for (int run = 0; run < (zip ? 2 : 1); ++run) {
            if (run > 0)
                for (const NameCase& c : cases) WriteFile(folder + "/" + c.name, data[c.name]);
            CCompressDlg dlg(CCompressDlg::Services{prompts, runConsole, root / "Velmorantix.ini"});
            dlg.UccPath = ucc;
            dlg.WorkingFolder = folder;
            dlg.ZipFiles = zip ? 1 : 0;
            dlg.RefreshPackageList(true);
            EXPECT_EQ(dlg.packages.list.Count(), static_cast<int>(cases.size()));
            dlg.OnCompress();
        }
        const std::string text = faults::Transcript(runConsole);
        std::map<std::string, std::string> archived;
        if (zip) {
            std::string why;
            EXPECT_TRUE(faults::ReadArchive(folder + "/Compress/Velmorantix.zip", archived, why)) << why;
            EXPECT_TRUE(Contains(text, "COMPRESSED ZIP FOLDER CREATED >>")) << text;
            EXPECT_FALSE(Contains(text, "ZIP FOLDER NOT CREATED")) << text;
        }
        std::map<std::string, std::string> made;
        for (const NameCase& c : cases) {
            SCOPED_TRACE(c.label);
            const std::string& name = c.name;
            if (RefusedAsStoredName(name) || RefusedForTheTool(name)) {
                EXPECT_EQ(faults::StatusOf(text, name), "FAILED") << text;
                EXPECT_TRUE(Contains(text, RefusedAsStoredName(name)
                                               ? "cannot be stored in a .uz and restored under its own name ("
                                               : kToolCannotRead))
                    << text;
                EXPECT_EQ(faults::FileProblem(folder + "/Compress/Failed/" + name, data[name]), "") << "the source is kept";
                // The .uz the game's tool would have made, to see the decompress run refuse it.
                made[name] = faults::EncodeUz(data[name], name);
                continue;
            }
            if (!Fits(name)) {
                EXPECT_EQ(faults::StatusOf(text, name), "FAILED") << text;
                EXPECT_TRUE(Contains(text, name + "\n    (the tool ended with status")) << text;
                EXPECT_EQ(faults::FileProblem(folder + "/Compress/Failed/" + name, data[name]), "") << "the source is kept";
                continue;
            }
            EXPECT_EQ(faults::StatusOf(text, name), "SUCCESSFUL") << text;
            EXPECT_EQ(faults::FileProblem(folder + "/Compress/Backup/" + name, data[name]), "");
            std::string uzPath = folder + "/Compress/" + name + ".uz";
            if (zip) {
                EXPECT_FALSE(FileExists(folder + "/" + name + ".uz"));
                EXPECT_EQ(archived.count(name + ".uz"), 1u) << "archive entry under exactly the name";
                uzPath = root / "entry.uz";
                WriteFile(uzPath, archived[name + ".uz"]);
            }
            EXPECT_EQ(faults::UzProblem(uzPath, data[name]), "");
            made[name] = ReadFile(uzPath);
        }
        return made;
    }

    void DecompressAll(const std::string& folder, const std::map<std::string, std::string>& made,
                       const std::map<std::string, std::string>& packages) {
        fs::create_directories(folder);
        for (const auto& [name, uz] : made) WriteFile(folder + "/" + name + ".uz", uz);
        RecordingConsole runConsole;
        {
            CDecompressDlg dlg(CDecompressDlg::Services{prompts, runConsole, root / "Velmorantix.ini",
                                                        [this] { return ucc; }});
            dlg.DecompressFolder = folder;
            dlg.RefreshUzList(true);
            EXPECT_EQ(dlg.files.list.Count(), static_cast<int>(made.size()));
            dlg.OnDecompress();
        }
        const std::string text = faults::Transcript(runConsole);
        int refused = 0;
        for (const auto& [name, uz] : made) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(FileExists(fs::path(ucc).parent_path() / name)) << "a restored package left in System";
            if (RefusedAsStoredName(name) || RefusedForTheTool(name)) {
                ++refused;
                EXPECT_TRUE(Contains(text, RefusedAsStoredName(name) ? "\", which is not a bare file name (" : kToolCannotRead))
                    << text;
                EXPECT_EQ(faults::FileProblem(folder + "/Decompress/Failed/" + name + ".uz", uz), "") << "the .uz is kept";
                continue;
            }
            EXPECT_EQ(faults::FileProblem(folder + "/Decompress/" + name, packages.at(name)), "") << text;
            EXPECT_EQ(faults::FileProblem(folder + "/Decompress/Backup/" + name + ".uz", uz), "");
        }
        EXPECT_EQ(Contains(text, "FAILED"), refused > 0) << text;
    }
};

TEST_P(NamesThroughBothRuns, EveryNameComesBackOrFailsClearlyAndIsKept) {
    // The folder name carries quotes, a dollar sign, a semicolon and a dash too, so paths are
    // tried as well as file names.
    const std::string folder = root / "Maps with 'odd' \"names\" $x; -f";
    const auto made = CompressAll(folder, kNames);
    std::map<std::string, std::string> packages;
    uint64_t seed = 1;
    for (const NameCase& c : kNames) packages[c.name] = faults::MadeUpPackage(seed++, 30 * 1024);
    DecompressAll(root / "Restored", made, packages);
}

TEST_P(NamesThroughBothRuns, WorkingFolderOfAThousandCharacters) {
    std::string folder = root.Path();
    int level = 0;
    while (folder.size() < 1000) folder += "/level " + std::to_string(level++) + std::string(90, 'd');
    // The loop overshoots and this cuts the path to length. From a root of 30 bytes, ten levels of
    // 98 bytes give 1010, cut to 1000; no single folder name comes near 255 bytes.
    folder.resize(1000);
    ASSERT_EQ(folder.size(), 1000u);
    const std::vector<NameCase> cases = {{"Plain", "DM-Deep.unr"}, {"Utf8", "Tief-Ö.utx"}};
    const auto made = CompressAll(folder, cases);
    std::map<std::string, std::string> packages;
    uint64_t seed = 1;
    for (const NameCase& c : cases) packages[c.name] = faults::MadeUpPackage(seed++, 30 * 1024);
    // Decompressing in a folder below the deep one makes these paths longer still.
    DecompressAll(folder + "/back", made, packages);
}

INSTANTIATE_TEST_SUITE_P(Archive, NamesThroughBothRuns, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "ZipFiles" : "ResultsInCompress");
                         });

}  // namespace
