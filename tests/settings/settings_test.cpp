// Tests of the settings file: how stored text reads back, and what a save keeps.
// SPDX-License-Identifier: MIT
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "support.h"

using testsupport::ListNames;
using testsupport::ScopedEnv;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Bytes of a literal, NULs included.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // The explicit length keeps NULs inside the literal. N counts the closing NUL too, so "ab\0cd"
    // has N = 6 and gives 5 bytes, where a string built from the bare pointer would stop after
    // "ab".
    return std::string(text, N - 1);
}

const std::string kLongPath = "/srv/" + std::string(295, 'p');  // 300 characters

// How the profile layer reads a file that people or other programs wrote.
struct ReadCase {
    // Becomes the last part of the test's name through the generator lambda, so it may hold only
    // letters, digits and underscores and must be unique within its table.
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::string expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

// A missing key or section reads as "<ERROR>", while a key stored with nothing after the equals
// sign reads as an empty string, so callers can tell the two apart.
TEST_P(ProfileRead, GivesTheStoredValue) {
    const ReadCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "p.ini", c.file);
    EXPECT_EQ(ProfileFile(dir / "p.ini").GetString(c.section, c.key), c.expected);
}

// Outer blanks go first, then one pair of matching quotes, and what the quotes enclosed stays
// untouched: `k= " v " ` gives " v " with its blanks. Section and key names match in any case. A
// lookup stays in the first section of that name, so with k in a second [A] the answer is
// "<ERROR>". A NUL ends the value: "ab\0cd" reads as "ab".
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

// Flattens the settings into one string so that a failed comparison prints all the values side by
// side. A field added to CompressSettings has to be added here as well, or the tests that compare
// through this text will not notice when it is wrong.
std::string Settings(const CompressSettings& s) {
    return s.uccPath + " | " + s.workingFolder + " | " + std::to_string(s.deleteFiles) + " " +
           std::to_string(s.openFolder) + " " + std::to_string(s.exitApp) + " | " +
           std::to_string(s.timeoutSeconds);
}

// What the main window's section gives for stored text.
struct LoadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    // Fields left out of the braces take the defaults declared in CompressSettings, so {} means
    // that the load changed nothing.
    CompressSettings expected;
};

class CompressLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(CompressLoad, GivesTheStoredOrDefaultValues) {
    const LoadCase& c = GetParam();
    TempDir dir;
    // Without this write the path names nothing in the fresh folder, which is how the missing file
    // is set up.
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
        LoadCase{"ErrorMarkerComparedExactly", "[Compress]\nUCC_Path=/ut/<error>\n", {.uccPath = "/ut/<error>"}},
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

// The first section sets Delete_Files and Open_Folder to 1 and the second leaves them out, so a
// lookup that strayed into the wrong section would give 1 where 0 is expected. Exit_App is stored
// in both with different values.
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
    // Each of the three options is stored as 1 under [Compress], so the sum is 3 when none of them
    // is taken from the other section.
    EXPECT_EQ(compress.deleteFiles + compress.openFolder + compress.exitApp, 3);
}

TEST(RedirectSettings, ReadsItsOwnSectionAndWritesOnlyItsTwoPaths) {
    TempDir dir;
    const std::string file = dir / "Velmorantix.ini";
    RedirectSettings values;
    ASSERT_TRUE(LoadRedirectSettings(file, values)) << "a missing file is no failure";
    EXPECT_EQ(values, RedirectSettings{});
    EXPECT_EQ(values.gamePath, DefaultGameFolder());
    EXPECT_EQ(values.redirectPath, "");

    // Keys of the same names elsewhere are not the section's; an empty path stays empty.
    WriteFile(file, "[Compress]\nGame_Path=/wrong\n[Redirect]\nRedirect_Path=\nGame_Path=/srv/ut\n");
    values.redirectPath = "/before";
    ASSERT_TRUE(LoadRedirectSettings(file, values));
    EXPECT_EQ(values.gamePath, "/srv/ut");
    EXPECT_EQ(values.redirectPath, "");

    values.redirectPath = "/srv/www/uz";
    ASSERT_TRUE(SaveRedirectSettings(file, values));
    EXPECT_EQ(ReadFile(file),
              "[Compress]\nGame_Path=/wrong\n[Redirect]\nRedirect_Path=/srv/www/uz\nGame_Path=/srv/ut\n");
    RedirectSettings again;
    ASSERT_TRUE(LoadRedirectSettings(file, again));
    EXPECT_EQ(again, values);
    EXPECT_FALSE(SaveRedirectSettings("", values)) << "no file to write";
}

// The C function leaves a number beyond the range of int undefined; here the result has to stop at
// the nearest limit instead.
TEST(Atoi, FollowsCWithoutOverflow) {
    // Leading blanks and one sign are accepted, and reading ends at the first character that is no
    // digit: "  \t-17x" gives -17, but "- 5" gives 0 because a blank follows the sign. The
    // smallest value is written as -2147483647 - 1 since 2147483648 does not fit an int before the
    // minus is applied.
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

// The one zero between options set to 1, and the negative timeout, make a dropped sign or an
// option written under the wrong key visible in the saved text.
CompressSettings Sample() {
    return {.uccPath = "/ut/System/UCC.exe", .workingFolder = "/ut/Maps", .deleteFiles = 1,
            .openFolder = 0, .exitApp = 1, .timeoutSeconds = -90};
}

// Neither "config" nor "deeper" exists beforehand, so the save has to create both levels before it
// can write.
TEST(SettingsSave, NewFileHasTheKeysInOrderAndItsFoldersAreMade) {
    TempDir dir;
    const std::string file = dir / "config/deeper/Velmorantix.ini";
    ASSERT_TRUE(SaveCompressSettings(file, Sample()));
    EXPECT_EQ(ReadFile(file),
              "[Compress]\nUCC_Path=/ut/System/UCC.exe\nCompress_Path=/ut/Maps\nDelete_Files=1\n"
              "Open_Folder=0\nExit_App=1\n\n[CompressTimer]\nSeconds=-90\n");
    // Comparing the whole listing also proves that the save left no helper file next to the
    // settings.
    EXPECT_EQ(ListNames(dir / "config/deeper"), std::vector<std::string>{"Velmorantix.ini"});
}

// Existing keys are found in any case and keep their own spelling and the spacing around the
// equals sign; just the value changes. Keys the section lacks go straight after its last key,
// ahead of the comment and blank line that lead to the next section. A section that is absent is
// added at the end.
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
    // "Exit_App" was the last key of [COMPRESS], so the three missing keys follow it. "x=1" had no
    // line end in the input and gains one here, since otherwise the new section would run on in
    // the same line.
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

// The save has to add keys and a whole section to this file, so both kept and new lines are put to
// the test.
TEST(SettingsSave, KeepsCrLfLineEnds) {
    TempDir dir;
    const std::string file = dir / "Velmorantix.ini";
    WriteFile(file, "[Decompress]\r\nExit_Window=1\r\n[Compress]\r\nDelete_Files=0\r\n");
    ASSERT_TRUE(SaveCompressSettings(file, Sample()));
    const std::string text = ReadFile(file);
    // A search from the back limited to position 0 can match only at the start, so this is a
    // "starts with" check. It also shows Delete_Files changed from 0 to 1 in its place.
    EXPECT_EQ(text.rfind("[Decompress]\r\nExit_Window=1\r\n[Compress]\r\nDelete_Files=1\r\n", 0), 0u) << text;
    // Walks over all line feeds and requires a carriage return before each one. The i > 0 test
    // comes first so that a line feed at the very start is reported without reading before the
    // string.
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
    saved.workingFolder = "/ut/with blanks/ ";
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
    const std::string blanks = " /ut/with blanks/ ";
    profile.SetString("Decompress", "Decompress_Path", blanks);
    ASSERT_TRUE(profile.Save());
    EXPECT_EQ(ProfileFile(file).GetString("Decompress", "Decompress_Path"), blanks);
}

// A relative path the user wrote by hand counts from the folder the program
// runs in; the file keeps the text as long as the path stays the same.
TEST(SettingsPaths, RelativePathsLoadAbsoluteAndKeepTheirTextUntilChanged) {
    TempDir dir;
    std::vector<char> before(4096);
    ASSERT_TRUE(::getcwd(before.data(), before.size()));
    ASSERT_TRUE(std::filesystem::create_directory(dir / "run"));
    ASSERT_EQ(::chdir((dir / "run").c_str()), 0);
    const std::string here = std::filesystem::current_path().string();
    const std::string up = std::filesystem::current_path().parent_path().string();
    const std::string file = dir / "Velmorantix.ini";
    const std::string text = "[Compress]\nUCC_Path=ut/System/UCC.exe\nCompress_Path=../w2\n"
                             "[Decompress]\nDecompress_Path=./rel\n";
    WriteFile(file, text);

    CompressSettings compress;
    ASSERT_TRUE(LoadCompressSettings(file, compress));
    EXPECT_EQ(compress.uccPath, here + "/ut/System/UCC.exe");
    EXPECT_EQ(compress.workingFolder, up + "/w2");
    DecompressSettings decompress;
    ASSERT_TRUE(LoadDecompressSettings(file, decompress));
    EXPECT_EQ(decompress.decompressFolder, here + "/rel");

    // Saved as loaded, the texts stay what the user wrote.
    ASSERT_TRUE(SaveCompressSettings(file, compress));
    ASSERT_TRUE(SaveDecompressSettings(file, decompress));
    const ProfileFile kept(file);
    EXPECT_EQ(kept.GetString("Compress", "UCC_Path"), "ut/System/UCC.exe");
    EXPECT_EQ(kept.GetString("Compress", "Compress_Path"), "../w2");
    EXPECT_EQ(kept.GetString("Decompress", "Decompress_Path"), "./rel");

    // A path picked anew is written as it was picked.
    compress.workingFolder = "/ut/Maps";
    ASSERT_TRUE(SaveCompressSettings(file, compress));
    const ProfileFile changed(file);
    EXPECT_EQ(changed.GetString("Compress", "UCC_Path"), "ut/System/UCC.exe");
    EXPECT_EQ(changed.GetString("Compress", "Compress_Path"), "/ut/Maps");
    ASSERT_EQ(::chdir(before.data()), 0);
}

// The three blocks share one folder and use different names in it, so the listing at the end can
// account for all their leftovers at once. Its expected order is by byte value, which puts the
// capital V before the small letters.
TEST(SettingsSave, FailsWithoutTouchingWhatIsThere) {
    TempDir dir;
    {
        SCOPED_TRACE("the settings path is a folder");
        ASSERT_TRUE(std::filesystem::create_directory(dir / "Velmorantix.ini"));
        // A file inside makes the folder non-empty and gives something to compare afterwards, so a
        // save that cleared the folder away would be caught.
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
        // The object is built while nothing exists at the path, so the obstacle can be met only
        // when Save writes.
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

// An absolute XDG_CONFIG_HOME wins. A relative one is ignored as if it were unset, and the name
// then falls back to .config under HOME.
TEST(SettingsFileName, LivesInTheConfigFolder) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the same variable.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;

    setenv("XDG_CONFIG_HOME", "/srv/conf", 1);
    EXPECT_EQ(SettingsFileName(), "/srv/conf/Velmorantix.ini");
    setenv("XDG_CONFIG_HOME", "relative/conf", 1);
    EXPECT_EQ(SettingsFileName(), std::string(home) + "/.config/Velmorantix.ini");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFileName(), std::string(home) + "/.config/Velmorantix.ini");

    // If the variable was not set at the start, the unsetenv above has already brought that state
    // back.
    if (previous) setenv("XDG_CONFIG_HOME", previous->c_str(), 1);
}

// Runs body in a child process that an alarm ends after a while, so a call
// that blocks fails the test instead of holding it. Gives what body returned,
// or nothing when the child did not finish by itself.
std::optional<std::string> InChildWithAlarm(const std::function<std::string()>& body) {
    // The child writes its result to fds[1] and the parent reads it from fds[0]; each side closes
    // the end it does not use.
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(10);
        // The body works on the child's copy of the process. Changes it makes to variables, the
        // environment, the working folder or the user do not reach the parent; just the returned
        // string crosses the pipe.
        const std::string result = body();
        size_t done = 0;
        // A write to a pipe may take only part of the data, so the loop goes on from where the
        // last one stopped. A failed write ends the child with status 2, which the parent turns
        // into nullopt. Leaving through _exit keeps the child from running the test program's exit
        // handlers.
        while (done < result.size()) {
            const ssize_t n = ::write(fds[1], result.data() + done, result.size() - done);
            if (n <= 0) ::_exit(2);
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent's write end has to be closed by now. While it stayed open, the read loop would
    // never see the end of the pipe, even after the child was gone.
    std::string result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    // Waiting comes after the pipe has been read to its end. The other way round, a child with a
    // result larger than the pipe can hold would block in write while the parent waited for it.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The alarm ends the child by a signal, so WIFEXITED is false for a body that hung. Partial
    // output from such a child is thrown away.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return result;
}

// Looks at the entry itself and does not follow links, so a link is reported as a link even if its
// target is missing or loops. Gives 0 when nothing can be found at the path.
mode_t KindAt(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

const std::string kGoodFile = "[Compress]\nUCC_Path=/ut/System/UCC.exe\n[Decompress]\nDecompress_Path=/ut/uz\n";

// A good file padded with a comment to exactly size bytes.
std::string GoodFileOfSize(size_t size) {
    // The semicolon makes the padding one long comment, so the stored values stay the same at any
    // size. For 1048576 bytes the text grows to 1048575 and the line feed completes it. The size
    // must leave room for the good file, the semicolon and the line feed, or resize would cut into
    // the settings.
    std::string text = kGoodFile + ";";
    text.resize(size - 1, 'x');
    return text + "\n";
}

// What stands at the settings path, and what a load makes of it.
struct UnusualFileCase {
    const char* name;
    // Runs in the parent before the fork, so the child meets a path that is already prepared.
    std::function<std::string(const TempDir&)> make;  // gives the settings path
    bool loads;  // read (or nothing there); false: defaults and a failed load
};

class UnusualSettingsFile : public ::testing::TestWithParam<UnusualFileCase> {};

TEST_P(UnusualSettingsFile, NeverHangsAndGivesTheValuesOrTheDefaultsWithAWarning) {
    const UnusualFileCase& c = GetParam();
    TempDir dir;
    const std::string file = c.make(dir);
    // Taken before the child runs, because a successful save creates the file in the "Missing"
    // case and would hide that nothing was there.
    const mode_t kindBefore = KindAt(file);
    // Loading and saving all happen in the child, as any of them could block on a FIFO or read a
    // device without end. The result ends in three digits: first load, second load, save.
    const std::optional<std::string> result = InChildWithAlarm([&] {
        CompressSettings compress;
        DecompressSettings decompress;
        const bool compressLoaded = LoadCompressSettings(file, compress);
        const bool decompressLoaded = LoadDecompressSettings(file, decompress);
        // A save must not replace what it could not read.
        const bool saved = SaveCompressSettings(file, compress);
        return Settings(compress) + " | " + decompress.decompressFolder + " | " +
               std::to_string(compressLoaded) + std::to_string(decompressLoaded) + std::to_string(saved);
    });
    ASSERT_TRUE(result.has_value()) << "the load did not finish";
    CompressSettings expected;
    DecompressSettings expectedDecompress;
    // A missing file counts as a successful load, yet it has no values to give. The expected
    // values therefore change only if the load succeeds and something stood at the path; "Missing"
    // expects the defaults together with "111".
    if (c.loads && kindBefore != 0) {
        expected.uccPath = "/ut/System/UCC.exe";
        expectedDecompress.decompressFolder = "/ut/uz";
    }
    const std::string flags = c.loads ? "111" : "000";
    EXPECT_EQ(*result, Settings(expected) + " | " + expectedDecompress.decompressFolder + " | " + flags);
    // A refused save must leave the same kind of entry behind: a FIFO is still a FIFO, and a link
    // has not been replaced by a regular file.
    if (!c.loads) {
        EXPECT_EQ(KindAt(file), kindBefore);
    }
}

// The limit is inclusive: 1 << 20 bytes are read and one byte more is refused. A plain open for
// reading waits on a FIFO that has no writer, and /dev/zero never reports an end, so neither can
// be handled by simply reading until the file is over.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnusualSettingsFile,
    ::testing::Values(
        UnusualFileCase{"GoodFile", [](const TempDir& d) { WriteFile(d / "v.ini", kGoodFile); return d / "v.ini"; }, true},
        UnusualFileCase{"Missing", [](const TempDir& d) { return d / "v.ini"; }, true},
        UnusualFileCase{"LinkToAGoodFile",
                        [](const TempDir& d) {
                            WriteFile(d / "real.ini", kGoodFile);
                            // A relative target is resolved from the folder that holds the link,
                            // so "real.ini" means the file written beside it.
                            std::filesystem::create_symlink("real.ini", d / "v.ini");
                            return d / "v.ini";
                        },
                        true},
        UnusualFileCase{"ExactlyOneMegabyte",
                        [](const TempDir& d) { WriteFile(d / "v.ini", GoodFileOfSize(1 << 20)); return d / "v.ini"; },
                        true},
        UnusualFileCase{"OneByteOverAMegabyte",
                        [](const TempDir& d) { WriteFile(d / "v.ini", GoodFileOfSize((1 << 20) + 1)); return d / "v.ini"; },
                        false},
        UnusualFileCase{"FifoWithoutWriter",
                        [](const TempDir& d) { ::mkfifo((d / "v.ini").c_str(), 0600); return d / "v.ini"; }, false},
        UnusualFileCase{"EndlessDevice", [](const TempDir&) { return std::string("/dev/zero"); }, false},
        UnusualFileCase{"LinkToAnEndlessDevice",
                        [](const TempDir& d) {
                            std::filesystem::create_symlink("/dev/zero", d / "v.ini");
                            return d / "v.ini";
                        },
                        false},
        UnusualFileCase{"Folder",
                        [](const TempDir& d) { std::filesystem::create_directory(d / "v.ini"); return d / "v.ini"; },
                        false},
        UnusualFileCase{"LoopOfLinks",
                        [](const TempDir& d) {
                            // A link may be created before its target exists. The second link then
                            // points back to the first, so following either one never reaches a
                            // file.
                            std::filesystem::create_symlink("w.ini", d / "v.ini");
                            std::filesystem::create_symlink("v.ini", d / "w.ini");
                            return d / "v.ini";
                        },
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFailureTexts, NameTheFile) {
    EXPECT_EQ(SettingsLoadFailedText("/cfg/Velmorantix.ini"),
              "The settings file\n/cfg/Velmorantix.ini\nwas not read: only a regular file of at most 1 MB "
              "is read.\nThe default settings are used, and the file is left as it is.");
    EXPECT_EQ(SettingsSaveFailedText("/cfg/Velmorantix.ini"),
              "The settings could not be saved to\n/cfg/Velmorantix.ini\nThe file is left as it was.");
    // An empty text means that the value can be stored; any other text is the message to show.
    EXPECT_EQ(UnstorableValueText("/ut/Maps"), "");
    // A line break would split the entry into two lines of the file, so a carriage return alone, a
    // line feed alone and the pair are all refused.
    for (const std::string value : {"/ut/a\nb", "/ut/a\rb", "/ut/\r\n"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(UnstorableValueText(value), "The chosen path has a line break in its name:\n" + value +
                                                  "\nThe settings file cannot keep it, so it was not taken.");
    }
}

// Replacing the entry at the given path would turn the link into a plain file and leave the real
// settings unchanged, so the save has to follow the chain to its end and write there.
TEST(SettingsSave, ALinkIsWrittenThroughToItsTargetAndStaysALink) {
    TempDir dir;
    ASSERT_TRUE(platform::CreateFolder(dir / "conf"));
    WriteFile(dir / "conf/real.ini", "; mine\n");
    // A relative link, reached through a second, absolute one.
    std::filesystem::create_symlink("conf/real.ini", dir / "Velmorantix.ini");
    std::filesystem::create_symlink(dir / "Velmorantix.ini", dir / "alias.ini");
    ASSERT_TRUE(SaveCompressSettings(dir / "alias.ini", Sample()));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "alias.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Velmorantix.ini"));
    // The old comment is still the first line, which shows that the target's content was read
    // through both links before it was written.
    EXPECT_EQ(ReadFile(dir / "conf/real.ini").rfind("; mine\n\n[Compress]\nUCC_Path=/ut/System/UCC.exe\n", 0), 0u);
    EXPECT_EQ(ListNames(dir / "conf"), std::vector<std::string>{"real.ini"});

    // A link whose target is not there yet makes the target.
    std::filesystem::create_symlink("conf/new.ini", dir / "dangling.ini");
    // The link's target is relative, so the new file has to appear in "conf" beside real.ini.
    // Loading through the same link then proves that reading and writing agree on the place.
    ASSERT_TRUE(SaveCompressSettings(dir / "dangling.ini", Sample()));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.ini"));
    CompressSettings loaded;
    EXPECT_TRUE(LoadCompressSettings(dir / "dangling.ini", loaded));
    EXPECT_EQ(Settings(loaded), Settings(Sample()));
}

TEST(SettingsFileName, WithoutAnAbsoluteHomeComesFromThePasswordEntry) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string expected = std::string(entry->pw_dir) + "/.config/Velmorantix.ini";
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    // An unset, an empty and a relative HOME are treated alike. The cast gives the list one
    // element type; with a bare nullptr it could not be deduced.
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(home ? home : "unset");
        ScopedEnv env("HOME", home);
        EXPECT_EQ(SettingsFileName(), expected);
    }
}

TEST(SettingsFileName, WithNoHomeAnywhereThereIsNoFileAndNothingIsWritten) {
    TempDir dir;
    const std::optional<std::string> result = InChildWithAlarm([&]() -> std::string {
        // A user the password database does not know, in a folder the save must not use.
        constexpr uid_t kUnknownUser = 1999999999;
        // The order matters: the folder is entered before the switch of user, because the new user
        // may have no right to enter it. Switching needs privileges, so an ordinary run returns
        // "skip" and the test is reported as skipped, not failed.
        if (::getpwuid(kUnknownUser) || ::chdir(dir.Path().c_str()) != 0 || ::setuid(kUnknownUser) != 0)
            return "skip";
        ::unsetenv("HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        CompressSettings values;
        const std::string file = SettingsFileName();
        // With no home the file name is empty, and both the load and the save have to refuse it.
        // That gives "[] 00" at the start of the expected text.
        return "[" + file + "] " + std::to_string(LoadCompressSettings(file, values)) +
               std::to_string(SaveCompressSettings(file, values)) + " " + SettingsLoadFailedText(file);
    });
    ASSERT_TRUE(result.has_value());
    if (*result == "skip") GTEST_SKIP() << "cannot become a user without a password entry";
    EXPECT_EQ(*result,
              "[] 00 There is no place for the settings file: neither HOME nor the password database gives "
              "a home folder for this user.\nThe default settings are used, and nothing will be saved.");
    // The child worked inside this folder, so a save that fell back to a relative name would have
    // left a file here.
    EXPECT_TRUE(ListNames(dir.Path()).empty());
}

}  // namespace
