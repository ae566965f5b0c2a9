// Where Windows keeps the settings file, and how one left in the Windows folder carries over.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "settings/settings.h"
#include "support.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// A settings file in the Windows folder for one test, removed afterwards.
class EarlierSettings : public testing::Test {
protected:
    void SetUp() override {
        earlier = platform::JoinPath(platform::WindowsFolder(), kSettingsFileName);
        ASSERT_FALSE(platform::Exists(earlier)) << earlier << " is there already";
        // The first test repeats this text literally to show that saving left this file alone, so
        // the two must change together.
        WriteFile(earlier, "[Compress]\r\nUCC_Path=D:\\UT\\System\\UCC.exe\r\n");
    }
    void TearDown() override { platform::DeleteFile(earlier); }

    // Members are initialised in the order they stand: the folder has to exist before APPDATA can
    // name it, and the path in own is built from it.
    testsupport::TempDir appData{"vx-appdata"};
    testsupport::ScopedEnv env{"APPDATA", appData.Path().c_str()};
    std::string earlier;
    std::string own = platform::JoinPath(platform::JoinPath(appData.Path(), "Velmorantix"), kSettingsFileName);
};

TEST_F(EarlierSettings, AreCopiedOnceIntoTheUsersOwnFolderAndReadFromThere) {
    // Asking for the name is what brings the copy about: nothing has been loaded or saved when the
    // next line compares the two files.
    ASSERT_EQ(SettingsFileName(), own);
    EXPECT_EQ(ReadFile(own), ReadFile(earlier));
    CompressSettings values;
    LoadCompressSettings(SettingsFileName(), values);
    EXPECT_EQ(values.uccPath, "D:\\UT\\System\\UCC.exe");

    // Saving changes only the user's copy.
    values.uccPath = "E:\\Games\\UT\\System\\UCC.exe";
    ASSERT_TRUE(SaveCompressSettings(SettingsFileName(), values));
    EXPECT_NE(ReadFile(own).find("E:\\Games"), std::string::npos);
    EXPECT_EQ(ReadFile(earlier), "[Compress]\r\nUCC_Path=D:\\UT\\System\\UCC.exe\r\n");
}

TEST_F(EarlierSettings, NeverReplaceAFileTheUserAlreadyHas) {
    // The user's file must be in place before the first call of SettingsFileName, which is where a
    // copy would be made. The two files name different drives, D: and F:, so an overwrite would
    // show in the text.
    ASSERT_TRUE(platform::CreateFolder(platform::JoinPath(appData.Path(), "Velmorantix")));
    WriteFile(own, "[Compress]\r\nUCC_Path=F:\\Mine\\UCC.exe\r\n");
    EXPECT_EQ(SettingsFileName(), own);
    EXPECT_EQ(ReadFile(own), "[Compress]\r\nUCC_Path=F:\\Mine\\UCC.exe\r\n");
}

// APPDATA names an empty folder here, so the values loaded are the defaults. That holds only while
// the Windows folder has no settings file either, since one there would be carried over.
TEST(WindowsDefaults, AreTheGamesUsualFolders) {
    testsupport::TempDir appData{"vx-appdata"};
    testsupport::ScopedEnv env{"APPDATA", appData.Path().c_str()};
    CompressSettings values;
    LoadCompressSettings(SettingsFileName(), values);
    EXPECT_EQ(values.uccPath, "C:\\UnrealTournament\\System\\UCC.exe");
    EXPECT_EQ(values.workingFolder, "C:\\UnrealTournament\\Velmorantix");
    // Nothing is made until something is saved.
    EXPECT_FALSE(platform::Exists(platform::JoinPath(appData.Path(), "Velmorantix")));
}

}  // namespace
