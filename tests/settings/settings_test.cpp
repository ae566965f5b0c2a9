// Tests of the settings file: how stored text reads back, and what a save keeps.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "settings/profile.h"
#include "settings/settings.h"
#include "support.h"

using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

const std::string kLongPath = "/srv/" + std::string(295, 'p');  // 300 characters

// How the profile layer reads a file that people or other programs wrote.
struct ReadCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::string expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, GivesTheStoredValue) {
    const ReadCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "p.ini", c.file);
    EXPECT_EQ(ProfileFile(dir / "p.ini").GetString(c.section, c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ProfileRead,
    ::testing::Values(
        ReadCase{"Lf", "[A]\nk=v\n", "A", "k", "v"},
        ReadCase{"CrLf", "[A]\r\nk=v\r\nz=w\r\n", "A", "k", "v"},
        ReadCase{"CaseOfSectionAndKey", "[compress]\nucc_PATH=v\n", "Compress", "UCC_Path", "v"},
        ReadCase{"BlanksAroundKeyAndValue", "  [A]  \n\t k \t=   v w  \n", "A", "k", "v w"},
        ReadCase{"BlanksInsideBrackets", "[ A ]\nk=v\n", "A", "k", "v"},
        ReadCase{"DoubleQuotesStrippedOnce", "[A]\nk= \" v \" \n", "A", "k", " v "},
        ReadCase{"SingleQuotesStrippedOnce", "[A]\nk='\"v\"'\n", "A", "k", "\"v\""},
        ReadCase{"UnmatchedQuoteKept", "[A]\nk=\"v\n", "A", "k", "\"v"},
        ReadCase{"EqualsInValue", "[A]\nk=a=b\n", "A", "k", "a=b"},
        ReadCase{"EmptyValue", "[A]\nk=\n", "A", "k", ""},
        ReadCase{"MissingKey", "[A]\nother=v\n", "A", "k", "<ERROR>"},
        ReadCase{"MissingSection", "[B]\nk=v\n", "A", "k", "<ERROR>"},
        ReadCase{"KeyOfAnotherSection", "[A]\n[B]\nk=v\n", "A", "k", "<ERROR>"},
        ReadCase{"KeyBeforeAnySection", "k=v\n[A]\n", "A", "k", "<ERROR>"},
        ReadCase{"CommentIsNoKey", "[A]\n;k=v\n", "A", "k", "<ERROR>"},
        ReadCase{"FirstDuplicateKeyWins", "[A]\nk=1\nk=2\n", "A", "k", "1"},
        ReadCase{"FirstDuplicateSectionWins", "[A]\nj=1\n[A]\nk=2\n", "A", "k", "<ERROR>"},
        ReadCase{"NoTrailingLineEnd", "[A]\nk=v", "A", "k", "v"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[A]\nk=v\n", "A", "k", "v"},
        ReadCase{"LongValueWhole", "[A]\nk=" + std::string(100000, 'x') + "\n", "A", "k", std::string(100000, 'x')},
        ReadCase{"NulEndsTheValue", Bytes("[A]\nk=ab\0cd\n"), "A", "k", "ab"},
        ReadCase{"BinaryJunkAround",
                 Bytes("\x01\xff\0garbage[\n\x80\x81=\x82\n[A]\n\xfe\xfe\nk=v\n\0\0\0"), "A", "k", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string Settings(const CompressSettings& s) {
    return s.uccPath + " | " + s.workingFolder + " | " + std::to_string(s.deleteFiles) + " " +
           std::to_string(s.openFolder) + " " + std::to_string(s.exitApp) + " | " +
           std::to_string(s.timeoutSeconds);
}

// What the main window's section gives for stored text.
struct LoadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    CompressSettings expected;
};

class CompressLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(CompressLoad, GivesTheStoredOrDefaultValues) {
    const LoadCase& c = GetParam();
    TempDir dir;
    if (c.file) WriteFile(dir / "Velmorantix.ini", *c.file);
    CompressSettings loaded;
    LoadCompressSettings(dir / "Velmorantix.ini", loaded);
    EXPECT_EQ(Settings(loaded), Settings(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    StoredText, CompressLoad,
    ::testing::Values(
        LoadCase{"MissingFile", std::nullopt, {}},
        LoadCase{"EmptyFile", "", {}},
        LoadCase{"AllKeys",
                 "[Compress]\nUCC_Path=/ut/System/UCC.exe\nCompress_Path=/ut/Maps\nDelete_Files=1\n"
                 "Open_Folder=1\nExit_App=1\n[CompressTimer]\nSeconds=95\n",
                 {.uccPath = "/ut/System/UCC.exe", .workingFolder = "/ut/Maps", .deleteFiles = 1,
                  .openFolder = 1, .exitApp = 1, .timeoutSeconds = 95}},
        LoadCase{"MissingKeysKeepDefaults", "[Compress]\nCompress_Path=/ut/Maps\n", {.workingFolder = "/ut/Maps"}},
        LoadCase{"ErrorMarkerIsAbsent", "[Compress]\nUCC_Path=<ERROR>\n[CompressTimer]\nSeconds=<ERROR>\n", {}},
        LoadCase{"ErrorMarkerComparedExactly", "[Compress]\nUCC_Path=<error>\n", {.uccPath = "<error>"}},
        LoadCase{"EmptyPathIsStored", "[Compress]\nUCC_Path=\n", {.uccPath = ""}},
        LoadCase{"PathReadWhole", "[Compress]\nCompress_Path=" + kLongPath + "\n", {.workingFolder = kLongPath}},
        LoadCase{"OptionTwoKeptAsTwo", "[Compress]\nDelete_Files=2\n", {.deleteFiles = 2}},
        LoadCase{"OptionNotANumber", "[Compress]\nDelete_Files=abc\nOpen_Folder=\nExit_App=<ERROR>\n", {}},
        LoadCase{"OptionLeadingDigits", "[Compress]\nOpen_Folder=1yes\n", {.openFolder = 1}},
        LoadCase{"TimeoutNotANumberIsZero", "[CompressTimer]\nSeconds=abc\n", {.timeoutSeconds = 0}},
        LoadCase{"TimeoutNegativeKept", "[CompressTimer]\nSeconds=-90\n", {.timeoutSeconds = -90}},
        LoadCase{"TimeoutBeyondRangeSaturates", "[CompressTimer]\nSeconds=99999999999\n",
                 {.timeoutSeconds = 2147483647}},
        LoadCase{"OtherSectionsIgnored", "[Decompress]\nDelete_Files=1\nDecompress_Path=/d\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecompressLoad, SharedKeyNamesAreToldApartBySection) {
    TempDir dir;
    WriteFile(dir / "Velmorantix.ini",
              "[Compress]\nDelete_Files=1\nOpen_Folder=1\nExit_App=1\n"
              "[Decompress]\nDecompress_Path=/ut/uz\nExit_App=0\nExit_Window=2\n");
    DecompressSettings loaded;
    LoadDecompressSettings(dir / "Velmorantix.ini", loaded);
    EXPECT_EQ(loaded.decompressFolder, "/ut/uz");
    EXPECT_EQ(loaded.deleteFiles, 0);
    EXPECT_EQ(loaded.openFolder, 0);
    EXPECT_EQ(loaded.exitApp, 0);
    EXPECT_EQ(loaded.exitWindow, 2);

    CompressSettings compress;
    LoadCompressSettings(dir / "Velmorantix.ini", compress);
    EXPECT_EQ(compress.deleteFiles + compress.openFolder + compress.exitApp, 3);
}

TEST(Atoi, FollowsCWithoutOverflow) {
    const std::pair<std::string, int32_t> cases[] = {
        {"42", 42},          {"  \t-17x", -17},   {"+8", 8},
        {"", 0},             {"abc", 0},          {"- 5", 0},
        {"2147483647", 2147483647},               {"2147483648", 2147483647},
        {"-2147483648", -2147483647 - 1},         {"-99999999999999999999", -2147483647 - 1},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Atoi(text), expected);
    }
}

CompressSettings Sample() {
    return {.uccPath = "/ut/System/UCC.exe", .workingFolder = "/ut/Maps", .deleteFiles = 1,
            .openFolder = 0, .exitApp = 1, .timeoutSeconds = -90};
}

TEST(SettingsSave, NewFileHasTheKeysInOrderAndItsFoldersAreMade) {
    TempDir dir;
    const std::string file = dir / "config/deeper/Velmorantix.ini";
    ASSERT_TRUE(SaveCompressSettings(file, Sample()));
    EXPECT_EQ(ReadFile(file),
              "[Compress]\nUCC_Path=/ut/System/UCC.exe\nCompress_Path=/ut/Maps\nDelete_Files=1\n"
              "Open_Folder=0\nExit_App=1\n\n[CompressTimer]\nSeconds=-90\n");
    EXPECT_EQ(ListNames(dir / "config/deeper"), std::vector<std::string>{"Velmorantix.ini"});
}

TEST(SettingsSave, KeepsEveryOtherLineAndChangesKeysInPlace) {
    TempDir dir;
    const std::string file = dir / "Velmorantix.ini";
    WriteFile(file,
              "; written by hand\n"
              "[decompress]\n"
              "Decompress_Path=/ut/uz\n"
              "\n"
              "[COMPRESS]\n"
              "Custom_Key=kept\n"
              "ucc_path = /old/UCC.exe\n"
              "Exit_App=0\n"
              "; about the timer\n"
              "\n"
              "[Other]\n"
              "x=1");
    ASSERT_TRUE(SaveCompressSettings(file, Sample()));
    EXPECT_EQ(ReadFile(file),
              "; written by hand\n"
              "[decompress]\n"
              "Decompress_Path=/ut/uz\n"
              "\n"
              "[COMPRESS]\n"
              "Custom_Key=kept\n"
              "ucc_path = /ut/System/UCC.exe\n"
              "Exit_App=1\n"
              "Compress_Path=/ut/Maps\n"
              "Delete_Files=1\n"
              "Open_Folder=0\n"
              "; about the timer\n"
              "\n"
              "[Other]\n"
              "x=1\n"
              "\n"
              "[CompressTimer]\n"
              "Seconds=-90\n");
}

TEST(SettingsSave, KeepsCrLfLineEnds) {
    TempDir dir;
    const std::string file = dir / "Velmorantix.ini";
    WriteFile(file, "[Decompress]\r\nExit_Window=1\r\n[Compress]\r\nDelete_Files=0\r\n");
    ASSERT_TRUE(SaveCompressSettings(file, Sample()));
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.rfind("[Decompress]\r\nExit_Window=1\r\n[Compress]\r\nDelete_Files=1\r\n", 0), 0u) << text;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i << " in " << text;
    }
}

TEST(SettingsSave, ValuesComeBackExactly) {
    TempDir dir;
    const std::string file = dir / "Velmorantix.ini";
    CompressSettings saved = Sample();
    saved.uccPath = kLongPath;
    saved.workingFolder = " /ut/with blanks/ ";
    saved.timeoutSeconds = -2147483647 - 1;
    ASSERT_TRUE(SaveCompressSettings(file, saved));
    CompressSettings loaded;
    LoadCompressSettings(file, loaded);
    EXPECT_EQ(Settings(loaded), Settings(saved));

    const std::string quoted = "\"quoted\"";
    ProfileFile profile(file);
    profile.SetString("Decompress", "Decompress_Path", quoted);
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(ProfileFile(file).GetString("Decompress", "Decompress_Path"), quoted);
}

TEST(SettingsSave, FailsWithoutTouchingWhatIsThere) {
    TempDir dir;
    {
        SCOPED_TRACE("the settings path is a folder");
        ASSERT_TRUE(std::filesystem::create_directory(dir / "Velmorantix.ini"));
        WriteFile(dir / "Velmorantix.ini/inside", "keep");
        EXPECT_FALSE(SaveCompressSettings(dir / "Velmorantix.ini", Sample()));
        EXPECT_EQ(ReadFile(dir / "Velmorantix.ini/inside"), "keep");
    }
    {
        SCOPED_TRACE("its folder cannot be made: a file stands in the way");
        WriteFile(dir / "notafolder", "keep");
        EXPECT_FALSE(SaveCompressSettings(dir / "notafolder/sub/Velmorantix.ini", Sample()));
        EXPECT_EQ(ReadFile(dir / "notafolder"), "keep");
    }
    {
        SCOPED_TRACE("a folder appears at the path after the file was read");
        ProfileFile profile(dir / "late.ini");
        profile.SetString("Compress", "UCC_Path", "/x");
        ASSERT_TRUE(std::filesystem::create_directory(dir / "late.ini"));
        WriteFile(dir / "late.ini/inside", "keep");
        EXPECT_FALSE(profile.Save());
        EXPECT_EQ(ReadFile(dir / "late.ini/inside"), "keep");
    }
    // No temporary file is left beside the targets.
    EXPECT_EQ(ListNames(dir.Path()), (std::vector<std::string>{"Velmorantix.ini", "late.ini", "notafolder"}));
}

TEST(SettingsFileName, LivesInTheConfigFolder) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;

    setenv("XDG_CONFIG_HOME", "/srv/conf", 1);
    EXPECT_EQ(SettingsFileName(), "/srv/conf/Velmorantix.ini");
    setenv("XDG_CONFIG_HOME", "relative/conf", 1);
    EXPECT_EQ(SettingsFileName(), std::string(home) + "/.config/Velmorantix.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFileName(), std::string(home) + "/.config/Velmorantix.ini");

    if (previous) setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
}

}  // namespace
