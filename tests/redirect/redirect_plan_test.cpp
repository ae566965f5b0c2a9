// What a redirect's plan takes from a server's install, and why: custom maps, their imports to the end, server packages, stock left out.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture_install.h"
#include "platform/fs.h"
#include "redirect/redirect_plan.h"
#include "support.h"
#include "uz/uz.h"

namespace {

using redirecttest::FixtureInstall;
using testsupport::WriteFile;

std::vector<std::string> FileNames(const RedirectPlan& plan) {
    std::vector<std::string> names;
    for (const PlannedPackage& p : plan.packages) names.push_back(p.fileName);
    return names;
}

const PlannedPackage* Planned(const RedirectPlan& plan, const std::string& fileName) {
    for (const PlannedPackage& p : plan.packages)
        if (p.fileName == fileName) return &p;
    return nullptr;
}

std::vector<WarningKind> Kinds(const RedirectPlan& plan) {
    std::vector<WarningKind> kinds;
    for (const PlanWarning& w : plan.warnings) kinds.push_back(w.kind);
    return kinds;
}

// A path below the install's root as the warnings show it, with the system's own separators.
std::string Shown(std::string path) {
    std::replace(path.begin(), path.end(), '/', platform::kPathSeparator);
    return path;
}

std::string WarningsText(const RedirectPlan& plan) {
    std::string text;
    for (const PlanWarning& w : plan.warnings) text += w.text + "\n";
    return text;
}

class RedirectPlanTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{"vx-plan"};
    FixtureInstall fixture = redirecttest::WriteServer(dir / "ut");

    ServerInstall Install(const std::string& ini = {}) const {
        ServerInstallRead read = ReadServerInstall(fixture.root, ini);
        EXPECT_TRUE(read.install) << read.error;
        return read.install ? *read.install : ServerInstall{};
    }
    RedirectPlan Plan(const PlanOptions& options = {}) const { return PlanRedirect(Install(), options); }
};

TEST_F(RedirectPlanTest, TakesCustomMapsTheirImportsToTheEndAndServerPackagesButNoStock) {
    const RedirectPlan plan = Plan();
    // The maps in the game's order, the server packages, then the imports as they were followed.
    EXPECT_EQ(FileNames(plan), (std::vector<std::string>{"CTF-Other.unr", "DM-Lost.unr", "SkinPack.u", "OtherTex.utx",
                                                         "LostTex.utx", "SkinTex.utx", "LostDeep.uax"}));
    const PlannedPackage* lost = Planned(plan, "DM-Lost.unr");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->reasons, std::vector<NeedReason>{NeedReason::Map});
    EXPECT_TRUE(lost->neededBy.empty());
    EXPECT_EQ(lost->size, platform::FileSize(fixture.Path("Maps/DM-Lost.unr")));
    EXPECT_EQ(lost->sourcePath, LexicallyNormal(fixture.Path("Maps/DM-Lost.unr")));
    EXPECT_EQ(lost->uzName, "DM-Lost.unr.uz");
    const PlannedPackage* deep = Planned(plan, "LostDeep.uax");
    ASSERT_TRUE(deep) << "an import of an import";
    EXPECT_EQ(deep->reasons, std::vector<NeedReason>{NeedReason::Import});
    EXPECT_EQ(deep->neededBy, std::vector<std::string>{"LostTex.utx"});
    EXPECT_EQ(Planned(plan, "LostTex.utx")->neededBy, std::vector<std::string>{"DM-Lost.unr"});
    EXPECT_EQ(Planned(plan, "SkinPack.u")->reasons, std::vector<NeedReason>{NeedReason::ServerPackage});
    EXPECT_EQ(Planned(plan, "SkinTex.utx")->neededBy, std::vector<std::string>{"SkinPack.u"});
    EXPECT_EQ(Planned(plan, "OtherTex.utx")->sourcePath, LexicallyNormal(fixture.Path("Textures/OtherTex.utx")))
        << "the first search path that holds the name wins";
    for (const PlannedPackage& p : plan.packages) {
        EXPECT_EQ(p.state, UzState::New) << p.fileName << ": no redirect was looked at yet";
        EXPECT_FALSE(p.changedStock) << p.fileName;
    }

    ASSERT_EQ(plan.missing.size(), 1u);
    EXPECT_EQ(plan.missing[0].name, "Mino");
    EXPECT_EQ(plan.missing[0].neededBy, std::vector<std::string>{"DM-Lost.unr"});
    EXPECT_TRUE(plan.Failed());
    EXPECT_EQ(plan.stockNotInstalled, std::vector<std::string>{"Botpack"}) << "once, though two ask for it";
    EXPECT_EQ(Kinds(plan), (std::vector<WarningKind>{WarningKind::ChangedStock, WarningKind::NameClash,
                                                     WarningKind::StockNotInstalled}))
        << WarningsText(plan);
    const std::string warnings = WarningsText(plan);
    EXPECT_NE(warnings.find(Shown("Sounds/AmbAncient.uax") + " bears the name of a stock package but is"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("the game loads " + Shown("Textures/OtherTex.utx") + ", never " + Shown("Music/othertex.umx")), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("1 stock package the plan refers to is not in the install (Botpack)"), std::string::npos)
        << warnings;
}

TEST_F(RedirectPlanTest, APackageNeededTwiceIsPlannedOnceWithEveryReason) {
    // SkinTex is a server package too now, and CTF-Other imports SkinPack: one entry each, every reason and importer.
    fixture.WriteIni({"SkinPack", "SkinTex"});
    fixture.Package("Maps/CTF-Other.unr", {"Core", "OtherTex", "skinpack"});
    fixture.Package("Textures/OtherTex.utx", {"Core", "SkinTex"});
    const RedirectPlan plan = Plan();
    const PlannedPackage* tex = Planned(plan, "SkinTex.utx");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->reasons, (std::vector<NeedReason>{NeedReason::ServerPackage, NeedReason::Import}));
    EXPECT_EQ(tex->neededBy, (std::vector<std::string>{"SkinPack.u", "OtherTex.utx"}));
    EXPECT_EQ(Planned(plan, "SkinPack.u")->reasons, (std::vector<NeedReason>{NeedReason::ServerPackage, NeedReason::Import}));
    const std::vector<std::string> names = FileNames(plan);
    EXPECT_EQ(std::count(names.begin(), names.end(), "SkinTex.utx"), 1);
}

TEST_F(RedirectPlanTest, MapsTakesOnlyTheNamedMapsAndWhatTheyNeed) {
    PlanOptions options;
    options.maps = {"dm-lost"};
    RedirectPlan plan = Plan(options);
    EXPECT_EQ(FileNames(plan), (std::vector<std::string>{"DM-Lost.unr", "LostTex.utx", "LostDeep.uax"}));
    EXPECT_FALSE(plan.whole);
    ASSERT_EQ(plan.missing.size(), 1u) << "the missing import is still named with its map";
    EXPECT_EQ(plan.missing[0].neededBy, std::vector<std::string>{"DM-Lost.unr"});

    options.maps = {"CTF-Other.UNR", "DM-Stock"};
    plan = Plan(options);
    EXPECT_EQ(FileNames(plan), (std::vector<std::string>{"CTF-Other.unr", "OtherTex.utx"}));
    EXPECT_FALSE(plan.Failed());
    EXPECT_NE(WarningsText(plan).find("DM-Stock.unr is a stock map: clients have it"), std::string::npos)
        << WarningsText(plan);

    const ServerInstall install = Install();
    const std::pair<std::vector<std::string>, std::string> problems[] = {
        {{"DM-Lost", "DM-Nowhere"}, "no map DM-Nowhere on the game's search paths"},
        {{"LostTex"}, "LostTex.utx is not a map"},
        {{"DM-Lost.unr", "ctf-other"}, ""},
    };
    for (const auto& [maps, problem] : problems) EXPECT_EQ(MapNamesProblem(install, maps), problem) << maps[0];
}

TEST_F(RedirectPlanTest, AllCustomTakesEveryCustomPackageOnThePaths) {
    PlanOptions options;
    options.allCustom = true;
    const RedirectPlan plan = Plan(options);
    const PlannedPackage* unused = Planned(plan, "Unused.utx");
    ASSERT_TRUE(unused);
    EXPECT_EQ(unused->reasons, std::vector<NeedReason>{NeedReason::Custom});
    EXPECT_EQ(Planned(plan, "LostTex.utx")->reasons, (std::vector<NeedReason>{NeedReason::Custom, NeedReason::Import}));
    for (const char* stock : {"Core.u", "Engine.u", "Ancient.utx", "DM-Stock.unr", "AmbAncient.uax", "othertex.umx"})
        EXPECT_FALSE(Planned(plan, stock)) << stock;
    EXPECT_EQ(plan.packages.size(), 8u);
}

TEST_F(RedirectPlanTest, AChangedStockPackageGoesOnOnlyWhenAskedAndIsWarnedAboutEitherWay) {
    PlanOptions options;
    options.includeChangedStock = true;
    const RedirectPlan plan = Plan(options);
    const PlannedPackage* changed = Planned(plan, "AmbAncient.uax");
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->changedStock);
    EXPECT_EQ(changed->neededBy, std::vector<std::string>{"DM-Lost.unr"});
    EXPECT_NE(WarningsText(plan).find("as --include-changed-stock asks"), std::string::npos) << WarningsText(plan);
    EXPECT_FALSE(Planned(Plan(), "AmbAncient.uax"));
}

TEST_F(RedirectPlanTest, WithoutAManifestTheReleasesTableServes) {
    ASSERT_TRUE(platform::DeleteFile(fixture.Path("System/Manifest.ini")));
    const ServerInstall install = Install();
    EXPECT_TRUE(install.manifestPath.empty());
    EXPECT_TRUE(install.stock.IsStockFile("BOTPACK.U", 39016791));
    const RedirectPlan plan = PlanRedirect(install, {});
    // The fixture's own "stock" packages are of other sizes than the release's,
    // and DM-Stock is no map of the release: a custom map now.
    EXPECT_TRUE(Planned(plan, "DM-Stock.unr"));
    EXPECT_FALSE(Planned(plan, "Core.u")) << "a changed stock package stays off";
    EXPECT_NE(WarningsText(plan).find(Shown("System/Core.u") + " bears the name of a stock package"), std::string::npos)
        << WarningsText(plan);
}

TEST_F(RedirectPlanTest, APackageWhoseTablesCannotBeReadIsNamedAndFailsThePlan) {
    WriteFile(fixture.Path("Textures/LostTex.utx"), "not a package at all");
    const RedirectPlan plan = Plan();
    EXPECT_FALSE(Planned(plan, "LostTex.utx"));
    EXPECT_FALSE(Planned(plan, "LostDeep.uax")) << "what it imports is not known";
    ASSERT_EQ(plan.unreadable.size(), 1u);
    EXPECT_EQ(plan.unreadable[0].fileName, "LostTex.utx");
    EXPECT_EQ(plan.unreadable[0].neededBy, std::vector<std::string>{"DM-Lost.unr"});
    EXPECT_NE(plan.unreadable[0].error.find("not a package of the engine"), std::string::npos) << plan.unreadable[0].error;
    EXPECT_TRUE(plan.Failed());
}

TEST_F(RedirectPlanTest, TheIniGivenSaysWhereTheGameLooks) {
    // A server .ini that looks in Music before Textures: now othertex.umx is the one the game loads.
    testsupport::WriteFile(fixture.Path("System/Server.ini"),
                           "[Core.System]\nPaths=../System/*.u\nPaths=../Maps/*.unr\nPaths=../Music/*.umx\n"
                           "Paths=../Textures/*.utx\nPaths=../Sounds/*.uax\n");
    const RedirectPlan plan = PlanRedirect(Install("Server.ini"), {});
    EXPECT_TRUE(Planned(plan, "othertex.umx"));
    EXPECT_FALSE(Planned(plan, "OtherTex.utx"));
    EXPECT_FALSE(Planned(plan, "SkinPack.u")) << "this .ini names no server packages";
}

TEST(ServerInstallRead, SaysWhyAFolderIsNoInstall) {
    testsupport::TempDir dir{"vx-noinstall"};
    const std::string root = dir / "ut";
    EXPECT_NE(ReadServerInstall(root).error.find("is not a folder"), std::string::npos);
    ASSERT_TRUE(platform::CreateFolder(root));
    EXPECT_NE(ReadServerInstall(root).error.find("it holds no System folder"), std::string::npos);
    ASSERT_TRUE(platform::CreateFolder(root + "/System"));
    EXPECT_NE(ReadServerInstall(root).error.find("its System folder holds no Core.u"), std::string::npos);
    WriteFile(root + "/System/Core.u", "core");
    EXPECT_NE(ReadServerInstall(root).error.find("says where the game loads its packages"), std::string::npos);
    EXPECT_NE(ReadServerInstall(root, "Server.ini").error.find("Server.ini cannot be read (see --ini)"),
              std::string::npos);
    WriteFile(root + "/System/UnrealTournament.ini", "[Core.System]\nPaths=../Maps/*.unr\nPaths=../Maps/DM-??.unr\n");
    const ServerInstallRead read = ReadServerInstall(root);
    ASSERT_TRUE(read.install) << read.error;
    EXPECT_EQ(read.install->notes.size(), 1u) << "a pattern the game does not fill with a name is left out";
    EXPECT_TRUE(read.install->stock.IsStockName("botpack")) << "no manifest: the release's table";
}

// Each planned package's .uz against the redirect folder: new, changed, up to date, stale and stray.
class RedirectCompareTest : public RedirectPlanTest {
protected:
    std::string redirect = dir / "redirect";

    void Uz(const std::string& uzName, const std::string& storedName, const std::string& bytes) const {
        const std::vector<uint8_t> uz =
            uz::Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), storedName);
        WriteFile(platform::JoinPath(redirect, uzName), std::string(uz.begin(), uz.end()));
    }
    std::string Bytes(const std::string& relative) const { return testsupport::ReadFile(fixture.Path(relative)); }
};

TEST_F(RedirectCompareTest, EachUzIsNewChangedOrUpToDateAndTheRestStale) {
    ASSERT_TRUE(platform::CreateFolder(redirect));
    Uz("DM-Lost.unr.uz", "DM-Lost.unr", Bytes("Maps/DM-Lost.unr"));
    Uz("LostTex.utx.uz", "LostTex.utx", Bytes("Textures/LostTex.utx") + "x");
    Uz("SkinPack.u.uz", "Other.u", Bytes("System/SkinPack.u"));
    Uz("skintex.utx.uz", "SkinTex.utx", Bytes("Textures/SkinTex.utx"));
    Uz("Gone.unr.uz", "Gone.unr", "gone");
    WriteFile(redirect + "/notes.txt", "mine");
    ASSERT_TRUE(platform::CreateFolder(redirect + "/.velmorantix"));
    WriteFile(redirect + "/.velmorantix/journal", "a run's own");
    RedirectPlan plan = Plan();
    CompareWithRedirect(plan, redirect, 4);

    struct Want {
        const char* file;
        UzState state;
        const char* detail;
    };
    const Want wants[] = {
        {"DM-Lost.unr", UzState::UpToDate, ""},
        {"LostTex.utx", UzState::Changed, "the .uz decodes to different bytes than LostTex.utx"},
        {"SkinPack.u", UzState::Changed, "stores the name Other.u, not SkinPack.u"},
        {"SkinTex.utx", UzState::Changed, "differs from SkinTex.utx.uz in case"},
        {"CTF-Other.unr", UzState::New, ""},
    };
    for (const Want& want : wants) {
        SCOPED_TRACE(want.file);
        const PlannedPackage* p = Planned(plan, want.file);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->state, want.state) << StateText(p->state);
        EXPECT_NE(p->stateDetail.find(want.detail), std::string::npos) << p->stateDetail;
    }
    EXPECT_EQ(Planned(plan, "SkinTex.utx")->uzPath, platform::JoinPath(redirect, "skintex.utx.uz")) << "the .uz there is its own, not stale";
    EXPECT_EQ(Planned(plan, "CTF-Other.unr")->uzPath, platform::JoinPath(redirect, "CTF-Other.unr.uz"));
    ASSERT_EQ(plan.stale.size(), 1u);
    EXPECT_EQ(plan.stale[0].fileName, "Gone.unr.uz");
    EXPECT_EQ(plan.stale[0].path, platform::JoinPath(redirect, "Gone.unr.uz"));
    const std::string warnings = WarningsText(plan);
    EXPECT_NE(warnings.find("the redirect folder holds notes.txt, which is not a .uz"), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find(".velmorantix"), std::string::npos) << "dot-names are a run's own";

    // With --maps the plan is part of the server's: nothing counts as stale.
    PlanOptions options;
    options.maps = {"DM-Lost"};
    RedirectPlan part = Plan(options);
    CompareWithRedirect(part, redirect, 1);
    EXPECT_TRUE(part.stale.empty());
}

TEST_F(RedirectCompareTest, ARedirectFolderNotThereYetMakesEverythingNew) {
    RedirectPlan plan = Plan();
    CompareWithRedirect(plan, redirect, 2);
    for (const PlannedPackage& p : plan.packages) EXPECT_EQ(p.state, UzState::New) << p.fileName;
    EXPECT_TRUE(plan.stale.empty());
    EXPECT_FALSE(platform::Exists(redirect)) << "a plan makes no folder";
}

}  // namespace
