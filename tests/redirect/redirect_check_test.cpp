// The check of a redirect folder: each kind of fault found and named, the status it gives, and its JSON read back.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture_install.h"
#include "package/package.h"
#include "package_writer.h"
#include "platform/fs.h"
#include "redirect/redirect_check.h"
#include "redirect/redirect_plan.h"
#include "support.h"
#include "uz/uz.h"

namespace {

using redirecttest::FixtureInstall;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string UzOf(const std::string& bytes, const std::string& storedName) {
    const std::vector<uint8_t> uz =
        uz::Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), storedName);
    return std::string(uz.begin(), uz.end());
}

std::string GuidOf(const std::string& bytes) {
    return package::ReadPackage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())).info.guid.Text();
}

std::string Lines(const CheckReport& report) {
    std::string text;
    for (const CheckFinding& f : report.findings) text += f.Line() + "\n";
    return text;
}

class RedirectCheckTest : public ::testing::Test {
public:  // the fault cases below reach in
    testsupport::TempDir dir{"vx-check"};
    FixtureInstall fixture = redirecttest::WriteServer(dir / "ut");
    std::string redirect = dir / "redirect";

    void SetUp() override {
        // Mino is there in these tests, so that a redirect can be whole.
        fixture.Package("Textures/Mino.utx", {"Core"});
        ASSERT_TRUE(platform::CreateFolder(redirect));
    }

    ServerInstall Install() const { return *ReadServerInstall(fixture.root).install; }

    // A .uz of every package the server needs, each proven by the game's rules.
    void WriteWholeRedirect() const {
        for (const PlannedPackage& p : PlanRedirect(Install(), {}).packages)
            WriteFile(platform::JoinPath(redirect, p.fileName + ".uz"), UzOf(ReadFile(p.sourcePath), p.fileName));
    }
    std::string Uz(const std::string& name) const { return platform::JoinPath(redirect, name); }
    CheckReport Check(bool withGame, unsigned threads = 4) const {
        const ServerInstall install = Install();
        return CheckRedirect(redirect, withGame ? &install : nullptr, threads);
    }
};

TEST_F(RedirectCheckTest, AWholeCurrentRedirectIsWell) {
    WriteWholeRedirect();
    const CheckReport report = Check(true);
    EXPECT_TRUE(report.findings.empty()) << Lines(report);
    EXPECT_TRUE(report.Ok());
    EXPECT_EQ(report.uzFiles, 8u);
    EXPECT_EQ(report.needed, 8u);
    EXPECT_EQ(CheckSummary(report).rfind("Checked 8 .uz files (", 0), 0u) << CheckSummary(report);
    EXPECT_NE(CheckSummary(report).find("against the 8 packages the server at "), std::string::npos);
    EXPECT_NE(CheckSummary(report).find(": all is well"), std::string::npos) << CheckSummary(report);
}

struct FaultCase {
    const char* label;
    std::function<void(RedirectCheckTest&)> fault;
    FindingKind kind;
    const char* file;  // the file or package the finding is about
    const char* text;  // a part of its line
    bool withoutGame;  // found without the install too
};

class RedirectCheckFaults : public RedirectCheckTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(RedirectCheckFaults, FindsTheFaultAndNamesItOnOneLine) {
    const FaultCase& c = GetParam();
    WriteWholeRedirect();
    c.fault(*this);
    for (const bool withGame : {true, false}) {
        SCOPED_TRACE(withGame ? "with the game" : "without the game");
        const CheckReport report = Check(withGame);
        const bool expected = withGame || c.withoutGame;
        ASSERT_EQ(report.findings.size(), expected ? 1u : 0u) << Lines(report);
        EXPECT_EQ(report.Ok(), !expected);
        if (!expected) continue;
        const CheckFinding& f = report.findings[0];
        EXPECT_EQ(FindingKindName(f.kind), std::string(FindingKindName(c.kind)));
        EXPECT_EQ(f.Line().rfind(std::string(c.file) + ": ", 0), 0u) << f.Line();
        EXPECT_NE(f.Line().find(c.text), std::string::npos) << f.Line();
        EXPECT_EQ(f.Line().find('\n'), std::string::npos);
    }
}

std::string Old(RedirectCheckTest& t, const std::string& relative) {
    // The same package of another version: another payload, another GUID.
    return t.fixture.Package(relative, {"Core", "LostDeep"}, "an older version");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectCheckFaults,
    ::testing::Values(
        FaultCase{"StaleGuid",
                  [](RedirectCheckTest& t) {
                      const std::string server = ReadFile(t.fixture.Path("Textures/LostTex.utx"));
                      WriteFile(t.Uz("LostTex.utx.uz"), UzOf(Old(t, "Textures/LostTex.utx"), "LostTex.utx"));
                      WriteFile(t.fixture.Path("Textures/LostTex.utx"), server);
                  },
                  FindingKind::Stale, "LostTex.utx.uz", "stale: the server's LostTex.utx has GUID ", false},
        FaultCase{"SameGuidOtherBytes",
                  [](RedirectCheckTest& t) {
                      testsupport::PackageSpec spec;
                      spec.imports = {"Core"};
                      spec.guid[0] = 7;
                      spec.payload = "one";
                      WriteFile(t.fixture.Path("Textures/SkinTex.utx"), testsupport::MakePackage(spec));
                      spec.payload = "two";
                      WriteFile(t.Uz("SkinTex.utx.uz"), UzOf(testsupport::MakePackage(spec), "SkinTex.utx"));
                  },
                  FindingKind::Differs, "SkinTex.utx.uz", "has the same GUID", false},
        FaultCase{"WrongStoredName",
                  [](RedirectCheckTest& t) {
                      WriteFile(t.Uz("DM-Lost.unr.uz"), UzOf(ReadFile(t.fixture.Path("Maps/DM-Lost.unr")), "DM-Other.unr"));
                  },
                  FindingKind::WrongStoredName, "DM-Lost.unr.uz", "stores the name DM-Other.unr, not DM-Lost.unr", true},
        FaultCase{"CutShort",
                  [](RedirectCheckTest& t) {
                      const std::string whole = ReadFile(t.Uz("SkinPack.u.uz"));
                      WriteFile(t.Uz("SkinPack.u.uz"), whole.substr(0, whole.size() / 2));
                  },
                  FindingKind::CutShort, "SkinPack.u.uz", "cut short", true},
        FaultCase{"NotAUz", [](RedirectCheckTest& t) { WriteFile(t.Uz("Bogus.utx.uz"), "hello, world"); },
                  FindingKind::NotAUz, "Bogus.utx.uz", "not a .uz", true},
        FaultCase{"Empty", [](RedirectCheckTest& t) { WriteFile(t.Uz("Empty.utx.uz"), ""); }, FindingKind::NotAUz,
                  "Empty.utx.uz", "it is empty", true},
        FaultCase{"NotAPackage",
                  [](RedirectCheckTest& t) { WriteFile(t.Uz("Notes.utx.uz"), UzOf("plain text", "Notes.utx")); },
                  FindingKind::NotAPackage, "Notes.utx.uz", "it decodes whole, but not to a sound package", true},
        FaultCase{"Missing", [](RedirectCheckTest& t) { ASSERT_TRUE(platform::DeleteFile(t.Uz("LostDeep.uax.uz"))); },
                  FindingKind::Missing, "LostDeep.uax.uz",
                  "missing: the server needs LostDeep.uax (import); needed by LostTex.utx", false},
        FaultCase{"NameCase",
                  [](RedirectCheckTest& t) {
                      // Written anew: Windows takes a rename that changes only the case for no change at all.
                      const std::string uz = ReadFile(t.Uz("OtherTex.utx.uz"));
                      ASSERT_TRUE(platform::DeleteFile(t.Uz("OtherTex.utx.uz")));
                      WriteFile(t.Uz("othertex.utx.uz"), uz);
                  },
                  FindingKind::NameCase, "othertex.utx.uz", "differs in case from the server's OtherTex.utx", false},
        FaultCase{"NotOnServer",
                  [](RedirectCheckTest& t) {
                      ASSERT_TRUE(platform::DeleteFile(t.fixture.Path("Textures/Mino.utx")));
                      ASSERT_TRUE(platform::DeleteFile(t.Uz("Mino.utx.uz")));
                  },
                  FindingKind::NotOnServer, "Mino", "not found on the server; needed by DM-Lost.unr", false}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.label); });

TEST_F(RedirectCheckTest, NotesLeaveTheStatusAsItIs) {
    WriteWholeRedirect();
    WriteFile(Uz("Unused.utx.uz"), UzOf(ReadFile(fixture.Path("Textures/Unused.utx")), "Unused.utx"));
    WriteFile(Uz("Core.u.uz"), UzOf(ReadFile(fixture.Path("System/Core.u")), "Core.u"));
    WriteFile(Uz("Gone.u.uz"), UzOf(testsupport::MakePackage("gone"), "Gone.u"));
    WriteFile(Uz("readme.txt"), "hello");
    ASSERT_TRUE(platform::CreateFolder(Uz(".velmorantix")));
    WriteFile(Uz(".velmorantix/journal"), "a run's own");
    const CheckReport report = Check(true);
    EXPECT_TRUE(report.Ok()) << Lines(report);
    EXPECT_EQ(Lines(report),
              "Core.u.uz: not needed: Core.u is a stock package, which clients have\n"
              "Gone.u.uz: not needed: the server has no package Gone.u\n"
              "Unused.utx.uz: not needed: no map or server package of the server needs it\n"
              "readme.txt: not a .uz\n");
    EXPECT_NE(CheckSummary(report).find("all is well, 4 notes"), std::string::npos) << CheckSummary(report);
}

TEST_F(RedirectCheckTest, TheSameFindingsOnOneThreadAsOnMany) {
    WriteFile(Uz("Bogus.utx.uz"), "hello");
    WriteFile(Uz("DM-Lost.unr.uz"), UzOf(ReadFile(fixture.Path("Maps/DM-Lost.unr")), "DM-Other.unr"));
    EXPECT_EQ(Lines(Check(true, 1)), Lines(Check(true, 8)));
}

TEST_F(RedirectCheckTest, TheJsonDocumentReadsBackAsTheFindings) {
    WriteWholeRedirect();
    const std::string server = ReadFile(fixture.Path("Textures/LostTex.utx"));
    const std::string old = fixture.Package("Textures/LostTex.utx", {"Core", "LostDeep"}, "an older version");
    WriteFile(fixture.Path("Textures/LostTex.utx"), server);
    WriteFile(Uz("LostTex.utx.uz"), UzOf(old, "LostTex.utx"));
    ASSERT_TRUE(platform::WriteFileAtomic(Uz("Bogus \xC3\xBC.utx.uz"), "hello"));  // a UTF-8 name on Windows too
    ASSERT_TRUE(platform::DeleteFile(Uz("SkinPack.u.uz")));
    WriteFile(Uz("readme.txt"), "hello");
    const CheckReport report = Check(true);

    const nlohmann::json json = nlohmann::json::parse(CheckReportJson(report));
    EXPECT_EQ(json["redirect"], redirect);
    EXPECT_EQ(json["game"], fixture.root);
    EXPECT_EQ(json["uzFiles"], 8);
    EXPECT_EQ(json["needed"], 8);
    EXPECT_EQ(json["problems"], 3);
    EXPECT_EQ(json["ok"], false);
    ASSERT_EQ(json["findings"].size(), report.findings.size());
    for (size_t i = 0; i < report.findings.size(); ++i) {
        const CheckFinding& f = report.findings[i];
        const nlohmann::json& j = json["findings"][i];
        SCOPED_TRACE(f.Line());
        EXPECT_EQ(j["kind"], FindingKindName(f.kind));
        EXPECT_EQ(j["problem"], f.problem);
        EXPECT_EQ(j["message"], f.text);
        EXPECT_EQ(j.value("file", ""), f.file);
    }
    const nlohmann::json& stale = json["findings"][1];
    EXPECT_EQ(stale["kind"], "stale");
    EXPECT_EQ(stale["package"], "LostTex.utx");
    EXPECT_EQ(stale["serverGuid"], GuidOf(server));
    EXPECT_EQ(stale["redirectGuid"], GuidOf(old));
    EXPECT_NE(stale["serverGuid"], stale["redirectGuid"]);
    EXPECT_EQ(json["findings"][0]["file"], "Bogus \xC3\xBC.utx.uz");
    EXPECT_EQ(json["findings"][2]["kind"], "missing");
    EXPECT_EQ(json["findings"][3]["kind"], "stray-file");

    const nlohmann::json alone = nlohmann::json::parse(CheckReportJson(Check(false)));
    EXPECT_TRUE(alone["game"].is_null());
    EXPECT_TRUE(alone["needed"].is_null());
    EXPECT_EQ(alone["problems"], 1);
}

}  // namespace
