// Packages read from files through positioned reads: a package, a file that is none, and what is no file. Built for Windows too.
// SPDX-License-Identifier: MIT
#include "tool/package_file.h"

#include <gtest/gtest.h>

#include "package_writer.h"
#include "platform/fs.h"
#include "support.h"

using testsupport::TempDir;

namespace {

// Positioned reads leave the place Read goes on from alone, and end at the file's end.
TEST(FileReaderReadAt, ReadsAnywhereWithoutMovingRead) {
    TempDir tmp;
    std::string data(10000, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    testsupport::WriteFile(tmp / "file", data);
    platform::FileReader reader;
    ASSERT_EQ(reader.Open(tmp / "file"), platform::OpenOutcome::Opened);
    char piece[300];
    ASSERT_EQ(reader.Read(piece, 100), 100);
    ASSERT_EQ(reader.ReadAt(5000, piece, 300), 300);
    EXPECT_EQ(std::string(piece, 300), data.substr(5000, 300));
    ASSERT_EQ(reader.Read(piece, 100), 100);
    EXPECT_EQ(std::string(piece, 100), data.substr(100, 100));
    EXPECT_EQ(reader.ReadAt(9990, piece, 300), 10);
    EXPECT_EQ(std::string(piece, 10), data.substr(9990));
    EXPECT_EQ(reader.ReadAt(10000, piece, 300), 0);
    EXPECT_EQ(reader.ReadAt(uint64_t{1} << 40, piece, 300), 0);
    reader.Close();
    EXPECT_EQ(reader.ReadAt(0, piece, 1), -1);
    EXPECT_FALSE(reader.LastError().empty());
}

TEST(PackageFile, ReadsThePackageOfAFile) {
    TempDir tmp;
    testsupport::PackageSpec spec;
    spec.imports = {"Core", "Engine", "Botpack"};
    spec.payload = std::string(300000, 'x');  // beyond one piece of the reader's
    testsupport::WriteFile(tmp / "CTF-Test.unr", testsupport::MakePackage(spec));
    const package::ReadResult r = ReadPackageFile(tmp / "CTF-Test.unr");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.info.ImportedPackages(), spec.imports);
    EXPECT_EQ(r.info.exports.at(0).serialSize, 300000);
}

TEST(PackageFile, WhatIsNoPackageOrNoFileGivesWhy) {
    TempDir tmp;
    testsupport::WriteFile(tmp / "text.unr", "not a package at all");
    ASSERT_TRUE(platform::CreateFolder(tmp / "folder.unr"));
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"text.unr", "it is not a package of the engine (its first bytes are not the package tag)"},
        {"missing.unr", "it does not exist"},
        {"folder.unr", "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const package::ReadResult r = ReadPackageFile(tmp / c.name);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}

}  // namespace
