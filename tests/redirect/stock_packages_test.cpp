// The stock packages of a Manifest.ini as the release writes it, and the release's own table built into the program.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "compress/file_list.h"
#include "platform/fs.h"
#include "redirect/stock_packages.h"

namespace {

TEST(StockPackages, TakesThePackageFilesOfTheManifestsFileLines) {
    const std::string manifest =
        "[Setup]\r\nVersion=436\r\n[SetupGroup]\r\n"
        "Copy=(Src=System\\Manifest.ini,Master=System\\Manifest.ini,Size=12986)\r\n"
        "[Group]\r\n"
        "File=(Src=System\\BotPack.u,Size=39016791)\r\n"
        "File=(Src=Textures\\Belt_fx.utx,Size=400259)\r\n"
        "  file = (Src=Textures\\\\Mine.utx, Master=Textures\\Mine.utx, Size=46345)  \r\n"
        "File=(Src=Textures\\Belt_fx.utx,Master=Textures\\Belt_fx.utx,Size=50191)\r\n"
        "File=(Src=Textures\\belt_FX.utx,Size=400259)\r\n"
        "File=(Src=Maps/DM-Deck16][.unr,Size=100)\n"
        "File=(Src=System\\Core.dll,Size=786432)\r\n"
        "File=(Src=Help\\ReadMe.htm,Size=10018)\r\n"
        "File=(Src=Music\\Credits.umx,Size=217)\r\n"
        "File=(Src=Textures\\credits.utx,Size=25190)\r\n"
        "File=(Src=Sounds\\Odd.uax,Size=twelve)\r\n"
        "File=(Src=Sounds\\NoSize.uax)\r\n"
        "File=Src=Sounds\\NoParens.uax,Size=5\r\n"
        "[Other]\r\nFile=(Src=Maps\\Mod.map,Size=7)\r\n";
    const StockPackages stock = StockPackages::FromManifest(manifest, kPackageExtensions);
    EXPECT_EQ(stock.Files().size(), 6u);
    EXPECT_EQ(stock.SizesOf("belt_fx.UTX"), (std::vector<int64_t>{400259, 50191})) << "any size it lists counts, each once";
    EXPECT_EQ(stock.Files().at("belt_fx.utx").name, "Belt_fx.utx") << "the first spelling";
    EXPECT_TRUE(stock.IsStockFile("Mine.utx", 46345)) << "doubled backslashes, spaces, Master= between";
    EXPECT_FALSE(stock.IsStockFile("Mine.utx", 46393));
    EXPECT_TRUE(stock.IsStockFile("DM-Deck16][.unr", 100));
    EXPECT_TRUE(stock.IsStockName("BOTPACK"));
    EXPECT_TRUE(stock.IsStockName("Credits")) << "two stock files share the name";
    EXPECT_TRUE(stock.IsStockFile("Credits.utx", 25190));
    EXPECT_FALSE(stock.IsStockFile("Credits.utx", 217)) << "each file has its own sizes";
    for (const char* none : {"Core", "ReadMe", "Odd", "NoSize", "NoParens", "Manifest", "Mod"})
        EXPECT_FALSE(stock.IsStockName(none)) << none;
    // Extensions the install's search paths load count too.
    EXPECT_TRUE(StockPackages::FromManifest(manifest, {".map"}).IsStockFile("mod.MAP", 7));
}

TEST(StockPackages, TheReleasesTableHoldsItsPackagesWithEverySize) {
    const StockPackages release = StockPackages::OfRelease();
    EXPECT_TRUE(release.IsStockFile("Core.u", 59233));
    EXPECT_TRUE(release.IsStockFile("BotPack.u", 39016791));
    EXPECT_TRUE(release.IsStockFile("CTF-Face.unr", 980156));
    EXPECT_EQ(release.SizesOf("Belt_fx.utx"), (std::vector<int64_t>{400259, 50191}));
    EXPECT_FALSE(release.IsStockName("DM-Lost"));
    size_t twoSizes = 0;
    for (const auto& [key, file] : release.Files()) twoSizes += file.sizes.size() > 1;
    EXPECT_EQ(twoSizes, 8u) << "the release lists eight textures with two sizes";
}

// By hand, not in CI: VX_RELEASE_MANIFEST=~/ut-real/System/Manifest.ini holds
// the built-in table against the manifest it was made from.
TEST(StockPackages, TheBuiltInTableIsTheReleasesManifest) {
    const char* path = std::getenv("VX_RELEASE_MANIFEST");
    if (!path || !*path) GTEST_SKIP() << "VX_RELEASE_MANIFEST names no manifest";
    std::string text;
    ASSERT_TRUE(platform::ReadFile(path, text)) << path;
    const StockPackages manifest = StockPackages::FromManifest(text, kPackageExtensions);
    const StockPackages release = StockPackages::OfRelease();
    ASSERT_EQ(manifest.Files().size(), release.Files().size());
    size_t sizes = 0;
    for (const auto& [key, file] : manifest.Files()) {
        ASSERT_TRUE(release.Files().count(key)) << file.name;
        EXPECT_EQ(release.Files().at(key).name, file.name);
        EXPECT_EQ(release.Files().at(key).sizes, file.sizes) << file.name;
        sizes += file.sizes.size();
    }
    std::printf("the manifest's %zu package files (%zu sizes) are the table's\n", manifest.Files().size(), sizes);
}

}  // namespace
