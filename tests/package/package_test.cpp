// The package reader on packages of every layout, and on cut-short and hostile bytes.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "package/package.h"
#include "package_writer.h"

namespace {

using testsupport::AppendCompactIndex;
using testsupport::MakePackage;
using testsupport::PackageSpec;

package::ReadResult Read(const std::string& bytes) {
    return package::ReadPackage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The header's fields, by their offsets in the file.
constexpr size_t kVersion = 4, kNameCount = 12, kNameOffset = 16, kExportCount = 20, kExportOffset = 24,
                 kImportCount = 28, kImportOffset = 32, kHeritageCount = 36, kHeritageOffset = 40,
                 kGenerationCount = 52;

int32_t GetI32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

std::string WithI32(std::string bytes, size_t at, int64_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xff);
    return bytes;
}

// The package with its export table replaced by one entry of these bytes,
// appended at its end.
std::string WithExport(std::string bytes, const std::string& entry) {
    bytes = WithI32(WithI32(bytes, kExportCount, 1), kExportOffset, static_cast<int64_t>(bytes.size()));
    return bytes + entry;
}

// An export entry: class, super, package, name, flags, serial size and offset.
std::string ExportEntry(int32_t classRef, int32_t serialSize, int32_t serialOffset) {
    std::string e;
    AppendCompactIndex(e, classRef);
    AppendCompactIndex(e, 0);
    e.append(4, '\0');
    AppendCompactIndex(e, 0);
    e.append(4, '\0');
    AppendCompactIndex(e, serialSize);
    if (serialSize > 0) AppendCompactIndex(e, serialOffset);
    return e;
}

std::vector<std::string> Names(const package::PackageInfo& info) {
    std::vector<std::string> names;
    for (const auto& n : info.names) names.push_back(n.name);
    return names;
}

class LayoutTest : public ::testing::TestWithParam<uint16_t> {};

TEST_P(LayoutTest, WrittenPackageReadsBack) {
    PackageSpec spec;
    spec.version = GetParam();
    spec.licensee = 3;
    spec.flags = 0x11;
    spec.imports = {"Core", "Engine", "MyTextures", "ENGINE"};
    spec.payload = "the bytes of one object";
    const package::ReadResult r = Read(MakePackage(spec));
    ASSERT_TRUE(r.ok) << r.error;
    const package::PackageInfo& info = r.info;
    EXPECT_EQ(info.fileVersion, spec.version);
    EXPECT_EQ(info.licenseeVersion, 3);
    EXPECT_EQ(info.flags, 0x11u);
    EXPECT_EQ(Names(info), (std::vector<std::string>{"None", "Core", "Package", "Engine", "MyTextures", "ENGINE",
                                                     "Base", "Class", "TextBuffer", "Payload"}));
    EXPECT_EQ(info.names[1].flags, 0x00070010u);
    // The four packages, the group inside the last and the class inside the first.
    ASSERT_EQ(info.imports.size(), 6u);
    EXPECT_EQ(info.Name(info.imports[4].objectName), "Base");
    EXPECT_EQ(info.imports[4].package, -4);
    EXPECT_EQ(info.Name(info.imports[5].className), "Class");
    EXPECT_EQ(info.ImportedPackages(), (std::vector<std::string>{"Core", "Engine", "MyTextures"}));

    ASSERT_EQ(info.exports.size(), 1u);
    const package::ExportEntry& e = info.exports[0];
    EXPECT_EQ(e.classRef, -6);
    EXPECT_EQ(info.Name(e.objectName), "Payload");
    ASSERT_EQ(e.serialSize, static_cast<int32_t>(spec.payload.size()));
    EXPECT_EQ(MakePackage(spec).substr(static_cast<size_t>(e.serialOffset), spec.payload.size()), spec.payload);

    // The GUID comes from the header from 68 on, from the heritage table before.
    EXPECT_TRUE(info.hasGuid);
    spec.payload = "other bytes";
    const package::ReadResult other = Read(MakePackage(spec));
    ASSERT_TRUE(other.ok) << other.error;
    EXPECT_NE(other.info.guid, info.guid);
    spec.guid = {0x78, 0x56, 0x34, 0x12, 0xf0, 0xde, 0xbc, 0x9a, 1, 0, 0, 0, 0xff, 0xee, 0xdd, 0xcc};
    const package::ReadResult given = Read(MakePackage(spec));
    ASSERT_TRUE(given.ok) << given.error;
    EXPECT_EQ(given.info.guid.bytes, spec.guid);
    EXPECT_EQ(given.info.guid.Text(), "123456789ABCDEF000000001CCDDEEFF");

    if (spec.version >= 68) {
        ASSERT_EQ(info.generations.size(), 1u);
        EXPECT_EQ(info.generations[0].exportCount, 1);
        EXPECT_EQ(info.generations[0].nameCount, 10);
    } else {
        EXPECT_TRUE(info.generations.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, LayoutTest, ::testing::Values(61, 66, 68, 69),
                         [](const ::testing::TestParamInfo<uint16_t>& p) { return "v" + std::to_string(p.param); });

TEST(PackageReader, PackageWithoutImportsOrDataOrHeritage) {
    PackageSpec spec;
    const package::ReadResult r = Read(MakePackage(spec));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.info.imports.empty());
    EXPECT_TRUE(r.info.ImportedPackages().empty());
    ASSERT_EQ(r.info.exports.size(), 1u);
    EXPECT_EQ(r.info.exports[0].serialSize, 0);
    EXPECT_EQ(r.info.exports[0].serialOffset, 0);

    spec.version = 66;
    const std::string old = MakePackage(spec);
    const package::ReadResult noHeritage = Read(WithI32(old, kHeritageCount, 0));
    ASSERT_TRUE(noHeritage.ok) << noHeritage.error;
    EXPECT_FALSE(noHeritage.info.hasGuid);
}

TEST(PackageReader, NameOutsideTheTableThrows) {
    const package::ReadResult r = Read(MakePackage("x"));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.info.Name(0), "None");
    EXPECT_THROW(r.info.Name(-1), std::out_of_range);
    EXPECT_THROW(r.info.Name(static_cast<int32_t>(r.info.names.size())), std::out_of_range);
}

// A package read through a source that hands out its bytes in the pieces the reader asks for.
class CountingSource : public package::Source {
public:
    explicit CountingSource(std::string bytes) : bytes_(std::move(bytes)) {}
    uint64_t Size() const override { return bytes_.size(); }
    void ReadAt(uint64_t offset, uint8_t* out, size_t n) override {
        if (failAt >= 0 && offset + n > static_cast<uint64_t>(failAt)) throw std::runtime_error("the disk failed");
        std::memcpy(out, bytes_.data() + offset, n);
        bytesRead += n;
    }
    uint64_t bytesRead = 0;
    int64_t failAt = -1;

private:
    std::string bytes_;
};

TEST(PackageReader, SourceReadsOnlyTheTablesOfALargePackage) {
    PackageSpec spec;
    spec.imports = {"Core", "Engine"};
    spec.payload = std::string(8 << 20, 'm');
    CountingSource source(MakePackage(spec));
    const package::ReadResult r = package::ReadPackage(source);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.info.ImportedPackages(), (std::vector<std::string>{"Core", "Engine"}));
    EXPECT_LT(source.bytesRead, 512u << 10);
}

TEST(PackageReader, FailingSourceGivesItsMessage) {
    CountingSource source(MakePackage("payload"));
    source.failAt = 40;
    const package::ReadResult r = package::ReadPackage(source);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "it cannot be read: the disk failed");
}

struct HostileCase {
    const char* name;
    std::string bytes;
    const char* error;
};

std::vector<HostileCase> HostileCases() {
    const std::string v69 = MakePackage("payload");
    PackageSpec oldSpec;
    oldSpec.version = 66;
    oldSpec.imports = {"Core"};
    const std::string v66 = MakePackage(oldSpec);
    const auto end = static_cast<int64_t>(v69.size());
    const int64_t most = std::numeric_limits<int32_t>::max();
    std::string wrongTag = v69;
    wrongTag[0] = 'X';
    // A name table of one entry whose length (63) runs past the file's last byte.
    std::string longName = WithI32(WithI32(v69, kNameCount, 1), kNameOffset, end - 6);
    longName[v69.size() - 6] = 0x3f;
    // A compact index with its sixth byte: "more" set in all of the first five.
    const std::string sixBytes("\x40\x80\x80\x80\x80\x01", 6);

    return {
        {"Empty", "", "it is empty, so not a package of the engine"},
        {"TagOnly", v69.substr(0, 4), "its header runs past the end of the file"},
        {"ShortOfTheTag", v69.substr(0, 3), "it is not a package of the engine (it is shorter than the package tag)"},
        {"WrongTag", wrongTag, "it is not a package of the engine (its first bytes are not the package tag)"},
        {"NewerVersion", WithI32(v69, kVersion, 70), "its file version is 70, and only versions 60 to 69 are known"},
        {"CutInTheHeader", v69.substr(0, 40), "its header runs past the end of the file"},
        {"CutInTheTables", v69.substr(0, v69.size() - 3), "its export table cannot hold 1 entry in the rest of the file"},
        {"NameTableAtTheEnd", WithI32(v69, kNameOffset, end), "its name table lies beyond the end of the file"},
        {"ImportTableAtTheEnd", WithI32(v69, kImportOffset, end), "its import table lies beyond the end of the file"},
        {"ExportTableAtTheEnd", WithI32(v69, kExportOffset, end), "its export table lies beyond the end of the file"},
        {"HeritageTableAtTheEnd", WithI32(v66, kHeritageOffset, static_cast<int64_t>(v66.size())),
         "its heritage table lies beyond the end of the file"},
        {"ExportTableFarOut", WithI32(v69, kExportOffset, most), "its export table lies beyond the end of the file"},
        {"MostNames", WithI32(v69, kNameCount, most),
         "its name table cannot hold 2147483647 entries in the rest of the file"},
        {"MostImports", WithI32(v69, kImportCount, most),
         "its import table cannot hold 2147483647 entries in the rest of the file"},
        {"MostExports", WithI32(v69, kExportCount, most),
         "its export table cannot hold 2147483647 entries in the rest of the file"},
        {"MostGenerations", WithI32(v69, kGenerationCount, most),
         "its generation table cannot hold 2147483647 entries in the rest of the file"},
        {"MostHeritage", WithI32(v66, kHeritageCount, most),
         "its heritage table cannot hold 2147483647 entries in the rest of the file"},
        {"NegativeCount", WithI32(v69, kImportCount, -1), "its import table has a negative count (-1)"},
        {"NegativeOffset", WithI32(v69, kNameOffset, -5), "its name table has a negative offset (-5)"},
        {"NameRunsPastTheEnd", longName, "its name table runs past the end of the file"},
        {"NameIndexOutOfRange", WithI32(v69, kNameCount, 1), "its import table refers to name 1, past the end of its name table (1 name)"},
        {"ObjectOutOfRange", WithExport(v69, ExportEntry(-100, 0, 0)),
         "its export table refers to object -100, which is in neither table"},
        {"SerialDataPastTheEnd", WithExport(v69, ExportEntry(0, 200, GetI32(v69, kNameOffset))),
         "the data of its export 0 runs past the end of the file"},
        {"NegativeSerialSize", WithExport(v69, ExportEntry(0, -1, 0)),
         "its export table gives export 0 a negative size or offset"},
        {"CompactIndexOfSixBytes", WithExport(v69, sixBytes + std::string(16, '\0')),
         "its export table holds a number longer than five bytes"},
    };
}

TEST(PackageReader, HostileAndCutShortBytesGiveAClearError) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        const package::ReadResult r = Read(c.bytes);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}

// Every prefix of a package is refused, never read past its end.
TEST(PackageReader, EveryCutShortPackageIsRefused) {
    PackageSpec spec;
    spec.version = 63;
    spec.imports = {"Core", "Engine"};
    spec.payload = "abc";
    for (const std::string& whole : {MakePackage(spec), MakePackage("payload")}) {
        for (size_t n = 0; n < whole.size(); ++n) {
            const package::ReadResult r = Read(whole.substr(0, n));
            EXPECT_FALSE(r.ok) << n;
            EXPECT_FALSE(r.error.empty()) << n;
        }
    }
}

}  // namespace
