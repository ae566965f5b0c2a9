// A game install read as the game reads it: its .ini's values, its search paths and the folders it loads from.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "support.h"
#include "tool/game_install.h"

using testsupport::WriteFile;

namespace {

const std::string kIni =
    "; the game's own comment\r\n"
    "[URL]\r\nMap=Index.unr\r\nPaths=not these\r\n"
    "[core.system]\r\n"
    "PurgeCacheDays=30\r\n"
    "Paths=..\\System\\*.u\r\n"
    "Paths=../Maps/*.unr\r\n"
    " paths = ../Textures/*.UTX \r\n"
    "Paths=../Music/*.umx\r\n"
    "[Engine.GameEngine]\r\n"
    "ServerPackages=SoldierSkins\r\n"
    "ServerPackages=Botpack\r\n";

TEST(GameIni, RepeatedKeysInOrderWithoutRegardToCase) {
    EXPECT_EQ(IniValues(kIni, "Core.System", "Paths"),
              (std::vector<std::string>{"..\\System\\*.u", "../Maps/*.unr", "../Textures/*.UTX", "../Music/*.umx"}));
    EXPECT_EQ(IniValues(kIni, "Engine.GameEngine", "ServerPackages"),
              (std::vector<std::string>{"SoldierSkins", "Botpack"}));
    EXPECT_TRUE(IniValues(kIni, "Engine.GameEngine", "Paths").empty());
    EXPECT_TRUE(IniValues("", "Core.System", "Paths").empty());
    EXPECT_EQ(IniValues("[Core.System]\nPaths=a\n[Core.System]\nPaths=b", "Core.System", "Paths"),
              (std::vector<std::string>{"a", "b"}));
}

TEST(GameIni, PathsResolvedByTheirNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"/ut/System/../Maps", "/ut/Maps"},  {"/ut/System/./../../Maps/", "/Maps"}, {"/../a", "/a"},
        {"a/b/../../c", "c"},               {"../x/./y", "../x/y"},                {"//ut//Maps", "/ut/Maps"},
        {"a/..", "."},
    };
    for (const auto& [path, normal] : cases) EXPECT_EQ(LexicallyNormal(path), normal) << path;
}

class GameInstallTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{"vx-install"};
    std::string root = dir / "Unreal Tournament";

    void SetUp() override {
        for (const char* folder : {"", "/System", "/Maps", "/Textures", "/Music"})
            ASSERT_TRUE(platform::CreateFolder(root + folder));
        WriteFile(root + "/System/Core.u", "core");
        WriteFile(root + "/System/UnrealTournament.ini", kIni);
    }
};

TEST_F(GameInstallTest, ReadsTheSearchPathsAgainstTheSystemFolder) {
    const auto install = ReadGameInstall(root);
    ASSERT_TRUE(install);
    EXPECT_EQ(install->iniFile, root + "/System/UnrealTournament.ini");
    ASSERT_EQ(install->paths.size(), 4u);
    EXPECT_EQ(install->paths[0].folder, LexicallyNormal(root + "/System"));
    EXPECT_EQ(install->paths[1].folder, LexicallyNormal(root + "/Maps"));
    EXPECT_EQ(install->paths[2].pattern, "*.UTX");
    EXPECT_EQ(install->PackageExtensions(), (std::vector<std::string>{".u", ".unr", ".utx", ".umx"}));
    EXPECT_EQ(install->serverPackages, (std::vector<std::string>{"SoldierSkins", "Botpack"}));

    for (const char* folder : {"/System", "/Maps", "/Textures", "/Music/", "/Maps/../Maps"})
        EXPECT_TRUE(install->LoadsPackagesFrom(root + folder)) << folder;
    ASSERT_TRUE(platform::CreateFolder(root + "/Velmorantix"));
    for (const char* folder : {"", "/Velmorantix", "/Sounds"}) EXPECT_FALSE(install->LoadsPackagesFrom(root + folder)) << folder;

    // Found from one of its folders, or from its tool.
    EXPECT_TRUE(InstallAround(root + "/Maps"));
    EXPECT_TRUE(InstallAround(root + "/System"));
    EXPECT_TRUE(InstallOfTool(root + "/System/UCC.exe"));
    EXPECT_FALSE(InstallAround(dir.Path()));
}

TEST_F(GameInstallTest, AnInstallNeedsItsCorePackageAndItsIni) {
    platform::DeleteFile(root + "/System/UnrealTournament.ini");
    EXPECT_FALSE(ReadGameInstall(root)) << "no .ini that names search paths";
    WriteFile(root + "/System/User.ini", "[Core.System]\n");
    EXPECT_FALSE(ReadGameInstall(root));
    WriteFile(root + "/System/Other.ini", "[Core.System]\nPaths=../Maps/*.map\n");
    const auto other = ReadGameInstall(root);
    ASSERT_TRUE(other) << "another game's .ini that says where packages are";
    EXPECT_EQ(other->PackageExtensions(), std::vector<std::string>{".map"});
    // The one given, by name in System.
    WriteFile(root + "/System/Server.ini", "[Core.System]\nPaths=../Music/*.umx\n");
    const auto given = ReadGameInstall(root, "Server.ini");
    ASSERT_TRUE(given);
    EXPECT_EQ(given->iniFile, root + "/System/Server.ini");
    EXPECT_FALSE(ReadGameInstall(root, "Missing.ini"));

    platform::DeleteFile(root + "/System/Core.u");
    EXPECT_FALSE(ReadGameInstall(root)) << "no Core.u";
}

#ifndef _WIN32
TEST_F(GameInstallTest, AFolderReachedThroughALinkIsTheSameFolder) {
    const std::string link = dir / "maps-link";
    std::filesystem::create_directory_symlink(root + "/Maps", link);
    const auto install = ReadGameInstall(root);
    ASSERT_TRUE(install);
    EXPECT_TRUE(install->LoadsPackagesFrom(link));
}
#endif

}  // namespace
