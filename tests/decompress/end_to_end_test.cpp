// Packages compressed by the main window's run come back byte for byte through
// the Decompress window's run, both with the stand-in tool.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "app/compress_dlg.h"
#include "decompress_rig.h"

using namespace decompresstest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

TEST(DecompressEndToEnd, CompressedPackagesComeBackByteForByte) {
    Rig rig;
    rig.InstallStandIn();
    const std::vector<std::pair<std::string, std::string>> packages = {
        {"DM-Made.unr", MadeUpPackage("DM-Made.unr", 300000)},  // more than one block
        {"Music.umx", MadeUpPackage("Music.umx", 5000)},
        {"Sounds.uax", Pkg(std::string(100000, '\0'))},
        {"Tiny.u", Pkg("U")},
        {"Empty.utx", Pkg("")},
    };
    for (const auto& [name, data] : packages) WriteFile(rig.work + "/" + name, data);

    {
        RecordingConsole console;
        CCompressDlg compress(CCompressDlg::Services{rig.prompts, console, rig.root / "compress.ini"});
        compress.OnInitDialog();
        compress.UccPath = rig.uccPath;
        compress.WorkingFolder = rig.work;
        compress.UccPathInvalid = compress.WorkingFolderInvalid = 0;
        compress.RefreshPackageList(true);
        ASSERT_EQ(compress.packages.list.Count(), static_cast<int>(packages.size()));
        compress.OnCompress();
        ASSERT_EQ(console.Text().find("FAILED"), std::string::npos) << console.Text();
    }

    DecompressSettings stored;
    stored.decompressFolder = rig.work + "/Compress";
    CDecompressDlg& dlg = rig.Open(stored);
    ASSERT_EQ(dlg.files.list.Count(), static_cast<int>(packages.size()));
    dlg.OnDecompress();
    ASSERT_EQ(rig.console.Text().find("FAILED"), std::string::npos) << rig.console.Text();

    for (const auto& [name, data] : packages) {
        SCOPED_TRACE(name);
        const std::string restored = rig.work + "/Compress/Decompress/" + name;
        ASSERT_TRUE(testsupport::FileExists(restored));
        EXPECT_TRUE(ReadFile(restored) == data);
    }
    EXPECT_EQ(testsupport::ListNames(rig.system), std::vector<std::string>{"UCC.exe"});
}

}  // namespace
