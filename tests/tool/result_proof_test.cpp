// Tests of the proofs of a .uz against its package, over files made with the codec and cut or altered by hand.
// SPDX-License-Identifier: MIT
#include "tool/result_proof.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <span>

#include "support.h"
#include "uz/uz.h"

using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Text-like bytes without long runs, so that they fill two blocks (the
// second short) and the .uz is about a third of their size.
std::string TextSource(std::size_t size) {
    static const char* const kWords[] = {"Actor ", "Pawn ", "mesh ", "Level ", "Texture ", "Sound ",
                                         "Brush\n", "Zone ", "Light ", "Mover\t", "Trigger ", "1234 "};
    std::string s;
    // The fixed seed gives the same text on every run, which the offsets and sizes expected below
    // depend on.
    std::uint32_t x = 12345;
    while (s.size() < size) {
        // Unsigned 32-bit arithmetic wraps by definition, so the sequence is the same on every
        // platform. The word is picked from bit 16 upwards because the low bits of such a
        // generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        s += kWords[(x >> 16) % 12];
    }
    // The last word may run up to seven bytes past the wanted size, so the text is cut to exactly
    // that length.
    s.resize(size);
    return s;
}

// The stored name goes in as given, which lets a case store a name that does not belong to the
// package.
std::string Encode(const std::string& data, const std::string& storedName) {
    const auto bytes = uz::Encode(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                                  storedName, 1);
    return std::string(bytes.begin(), bytes.end());
}

// The text is built on first use and then shared, so a case that needs other bytes changes a copy.
// Being a function-local static, it is ready whenever it is first asked for, whatever the order in
// which the globals are initialized.
const std::string& Source() {
    static const std::string s = TextSource(300000);
    return s;
}

// The stored name has to match the one the tests pass to ProveCompressed, or the Proven case would
// fail on the name.
const std::string& GoodUz() {
    static const std::string s = Encode(Source(), "Map.unr");
    return s;
}

// The string is taken by value, so the shared GoodUz() stays intact. The byte must lie inside the
// string and the bit must be 0 to 7; flipping bit 5 turns 0x41 into 0x61.
std::string FlipBit(std::string s, std::size_t byte, unsigned bit) {
    s[byte] = static_cast<char>(s[byte] ^ (1u << bit));
    return s;
}

// The files of one case, in a fresh folder: Map.unr and Map.unr.uz.
struct Files {
    // The folder is declared first because members are initialized in declaration order and both
    // paths are built from it. It is removed when the object goes, so no case sees another's
    // files.
    TempDir dir;
    std::string uz = dir / "Map.unr.uz";
    std::string package = dir / "Map.unr";
};

using Make = std::function<void(Files&)>;

// Nothing is written yet: the returned function does that once the test has its folder, and calls
// bytes() only then. The package is the full source, so the .uz alone decides the verdict.
Make UzBytes(std::function<std::string()> bytes) {
    return [bytes](Files& f) {
        WriteFile(f.package, Source());
        WriteFile(f.uz, bytes());
    };
}

// The counterpart of UzBytes: the .uz is the good one and the package varies.
Make Package(std::function<std::string()> bytes) {
    return [bytes](Files& f) {
        WriteFile(f.package, bytes());
        WriteFile(f.uz, GoodUz());
    };
}

// The length is a function so that sizes such as GoodUz().size() - 1 are worked out when the test
// runs, not while the case table is initialized.
Make CutTo(std::function<std::size_t()> length) {
    return UzBytes([length] { return GoodUz().substr(0, length()); });
}

struct ProofCase {
    // The name becomes the last part of the test's name, so it must be unique within its table and
    // hold only letters, digits or underscores.
    const char* name;
    Make make;
    std::set<ProofVerdict> verdicts;  // any of these
    // A null reason skips the text check and leaves the verdict check alone.
    const char* reason;               // exact, when the case fixes it
};

// Each .uz case as a compress leaves it (the .uz is the result).
const ProofCase kCompressCases[] = {
    {"Proven", UzBytes(GoodUz), {ProofVerdict::Proven}, "the .uz decodes to exactly the bytes of Map.unr"},
    {"Missing", [](Files& f) { WriteFile(f.package, Source()); }, {ProofVerdict::Missing},
     "Map.unr.uz does not exist"},
    {"ZeroBytes", UzBytes([] { return std::string(); }), {ProofVerdict::Empty}, "the .uz is empty"},
    {"ThreeBytes", CutTo([] { return std::size_t{3}; }), {ProofVerdict::UnknownFormat},
     "Map.unr.uz is not in the .uz format (it is too short to hold a .uz signature)"},
    {"OtherSignature", UzBytes([] { return "PK\x03\x04" + GoodUz().substr(4); }), {ProofVerdict::UnknownFormat},
     "Map.unr.uz is not in the .uz format (its first bytes are not a .uz signature)"},
    {"CutAfterSignature", CutTo([] { return std::size_t{4}; }), {ProofVerdict::CutShort}, "the .uz is cut short"},
    {"CutInStoredName", CutTo([] { return std::size_t{8}; }), {ProofVerdict::CutShort}, "the .uz is cut short"},
    {"CutInFirstBlock", CutTo([] { return GoodUz().size() / 3; }), {ProofVerdict::CutShort}, "the .uz is cut short"},
    {"CutInLastBlock", CutTo([] { return GoodUz().size() - 50; }), {ProofVerdict::CutShort}, "the .uz is cut short"},
    {"CutLastByte", CutTo([] { return GoodUz().size() - 1; }), {ProofVerdict::CutShort}, "the .uz is cut short"},
    {"FlippedBitInFirstBlock", UzBytes([] { return FlipBit(GoodUz(), GoodUz().size() / 4, 5); }),
     {ProofVerdict::Damaged, ProofVerdict::DifferentContent}, nullptr},
    {"ExtraByteAtEnd", UzBytes([] { return GoodUz() + '\0'; }), {ProofVerdict::Damaged},
     "the .uz is damaged (corrupt data: extra bytes after the coded data)"},
    {"LastBlockDiffers",
     UzBytes([] {
         // The changed byte sits at 300000 - 1000 = 299000, the offset in the expected reason. XOR
         // with a nonzero value changes the byte whatever it held.
         std::string other = Source();
         other[other.size() - 1000] ^= 0x20;
         return Encode(other, "Map.unr");
     }),
     {ProofVerdict::DifferentContent}, "the .uz decodes to different bytes than Map.unr (they first differ at offset 299000)"},
    {"OtherStoredName", UzBytes([] { return Encode(Source(), "Other.unr"); }), {ProofVerdict::WrongStoredName},
     "the .uz stores the name Other.unr, not Map.unr"},
    {"StoredNameInOtherCase", UzBytes([] { return Encode(Source(), "map.unr"); }), {ProofVerdict::WrongStoredName},
     "the .uz stores the name map.unr, not Map.unr"},
    {"StoredPath", UzBytes([] { return Encode(Source(), "../Map.unr"); }), {ProofVerdict::WrongStoredName},
     "the .uz stores the name \"../Map.unr\", which is not a bare file name (it holds a path separator)"},
    {"OtherContent", UzBytes([] { return Encode("something else", "Map.unr"); }), {ProofVerdict::DifferentContent},
     "the .uz decodes to different bytes than Map.unr (they first differ at offset 0)"},
    {"SymlinkAtUzPath",
     [](Files& f) {
         // The link leads to a good .uz beside the right package, so only the link itself can
         // cause the refusal.
         WriteFile(f.package, Source());
         WriteFile(f.dir / "real.uz", GoodUz());
         // A failed assertion here leaves the lambda only; the test body still goes on to the
         // proof.
         ASSERT_EQ(::symlink((f.dir / "real.uz").c_str(), f.uz.c_str()), 0);
     },
     {ProofVerdict::NotRegularFile}, "Map.unr.uz is not a regular file"},
    {"FifoAtUzPath",
     [](Files& f) {
         // Opening a FIFO for reading normally blocks until a writer comes, and there is none. The
         // proof therefore has to notice the file type without waiting for data.
         WriteFile(f.package, Source());
         ASSERT_EQ(::mkfifo(f.uz.c_str(), 0600), 0);
     },
     {ProofVerdict::NotRegularFile}, "Map.unr.uz is not a regular file"},
    {"FolderAtUzPath",
     [](Files& f) {
         WriteFile(f.package, Source());
         ASSERT_EQ(::mkdir(f.uz.c_str(), 0700), 0);
     },
     {ProofVerdict::NotRegularFile}, "Map.unr.uz is not a regular file"},
    {"SourceShorter", Package([] { return Source().substr(0, Source().size() - 1); }),
     {ProofVerdict::DifferentContent},
     "the .uz decodes to different bytes than Map.unr (it decodes to more than the package's 299999 bytes)"},
    {"SourceLonger", Package([] { return Source() + "x"; }), {ProofVerdict::DifferentContent},
     "the .uz decodes to different bytes than Map.unr (it decodes to 300000 bytes, the package has more)"},
    {"SourceMissing", [](Files& f) { WriteFile(f.uz, GoodUz()); }, {ProofVerdict::SourceUnreadable},
     "Map.unr cannot be read (it does not exist)"},
};

// Cases print as their names in the test listing.
void PrintTo(const ProofCase& c, std::ostream* os) { *os << c.name; }

// The instantiation below names this suite Cases/CompressProof, so the plain TEST(CompressProof,
// ...) tests form a suite of their own and do not use this fixture.
class CompressProof : public testing::TestWithParam<ProofCase> {};

TEST_P(CompressProof, GivesItsVerdictAndReason) {
    const ProofCase& c = GetParam();
    Files f;
    // The files must exist before the proof runs, and they stay until f goes at the end of the
    // test.
    c.make(f);
    const ProofResult r = ProveCompressed(f.uz, f.package, "Map.unr");
    // More than one verdict can be right: a flipped bit may break the coding, or may still decode
    // but to other bytes.
    EXPECT_TRUE(c.verdicts.count(r.verdict)) << "verdict " << static_cast<int>(r.verdict) << ": " << ProofReason(r);
    if (c.reason) {
        EXPECT_EQ(ProofReason(r), c.reason);
    }
    // The shorthand has to agree with the verdict in the failing cases as well as in the proven
    // one.
    EXPECT_EQ(r.Proven(), r.verdict == ProofVerdict::Proven);
}

// The generator puts the case's name in place of an index, as in
// Cases/CompressProof.GivesItsVerdictAndReason/CutLastByte, so a single case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Cases, CompressProof, testing::ValuesIn(kCompressCases),
                         [](const testing::TestParamInfo<ProofCase>& info) { return info.param.name; });

TEST(CompressProof, ReportsBothSizes) {
    Files f;
    WriteFile(f.package, Source());
    WriteFile(f.uz, GoodUz());
    const ProofResult r = ProveCompressed(f.uz, f.package, "Map.unr");
    ASSERT_TRUE(r.Proven()) << ProofReason(r);
    EXPECT_EQ(r.uzSize, static_cast<int64_t>(GoodUz().size()));
    EXPECT_EQ(r.packageSize, static_cast<int64_t>(Source().size()));
    EXPECT_FALSE(r.UzLargerThanPackage());
    EXPECT_EQ(r.storedName, "Map.unr");

    // A tiny package grows when compressed; the proof still holds and says so.
    WriteFile(f.package, "ab");
    // The signature, one more byte and the name with its NUL take 4 + 1 + 8 = 13 bytes, so the .uz
    // of a two-byte package has to be the larger file.
    WriteFile(f.uz, Encode("ab", "Map.unr"));
    const ProofResult tiny = ProveCompressed(f.uz, f.package, "Map.unr");
    EXPECT_TRUE(tiny.Proven()) << ProofReason(tiny);
    EXPECT_TRUE(tiny.UzLargerThanPackage());
}

// Every single flipped bit of a small .uz: the streaming proof agrees with a
// decode of the whole file in memory, and only a file that still decodes to
// the package under its name is proven.
TEST(CompressProof, AgreesWithAWholeDecodeForEveryFlippedBit) {
    // The loops below write and prove a file eight times for each byte of the .uz, so this size
    // largely sets the test's running time.
    const std::string source = TextSource(700);
    const std::string good = Encode(source, "Map.unr");
    Files f;
    WriteFile(f.package, source);
    for (std::size_t byte = 0; byte < good.size(); ++byte) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            SCOPED_TRACE("byte " + std::to_string(byte) + " bit " + std::to_string(bit));
            // Each round starts again from the good bytes, so flips do not add up and exactly one
            // bit differs.
            const std::string bad = FlipBit(good, byte, bit);
            WriteFile(f.uz, bad);
            const ProofResult r = ProveCompressed(f.uz, f.package, "Map.unr");
            std::set<ProofVerdict> allowed;
            try {
                const uz::Decoded d = uz::Decode(std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
                // The name is compared before the content, so a file wrong in both is expected to
                // report its name. Proven is left only when both match.
                if (d.storedName != "Map.unr") allowed = {ProofVerdict::WrongStoredName};
                else if (std::string(d.data.begin(), d.data.end()) != source) allowed = {ProofVerdict::DifferentContent};
                else allowed = {ProofVerdict::Proven};
            } catch (const uz::SignatureError&) {
                // A bad signature allows this one verdict, while a later format error allows four,
                // because the two ways of reading may meet different trouble first.
                allowed = {ProofVerdict::UnknownFormat};
            } catch (const uz::FormatError&) {
                // The streaming proof may stop at a difference before the fault.
                allowed = {ProofVerdict::CutShort, ProofVerdict::Damaged, ProofVerdict::DifferentContent,
                           ProofVerdict::WrongStoredName};
            }
            EXPECT_TRUE(allowed.count(r.verdict)) << ProofReason(r);
        }
    }
}

// Unlike ProofCase, each row fixes a single verdict and a reason. The test compares the reason
// without a null check, so every row must give one.
struct RestoreCase {
    const char* name;
    Make make;
    ProofVerdict verdict;
    const char* reason;
};

// Each package as a decompress leaves it (the package is the result).
const RestoreCase kRestoreCases[] = {
    {"Proven", Package(Source), ProofVerdict::Proven, "the .uz decodes to exactly the bytes of Map.unr"},
    {"PackageMissing", [](Files& f) { WriteFile(f.uz, GoodUz()); }, ProofVerdict::Missing, "Map.unr does not exist"},
    {"PackageMissingAndUzCutShort", [](Files& f) { WriteFile(f.uz, GoodUz().substr(0, 500)); },
     ProofVerdict::CutShort, "the .uz is cut short"},
    {"PackageDiffers", Package([] { return Source().substr(0, 1000) + "x" + Source().substr(1001); }),
     ProofVerdict::DifferentContent, "the .uz decodes to different bytes than Map.unr (they first differ at offset 1000)"},
    {"PackageIsSymlink",
     [](Files& f) {
         // The link's target holds the right bytes, so the refusal must come from the link and not
         // from the content.
         WriteFile(f.uz, GoodUz());
         WriteFile(f.dir / "real", Source());
         ASSERT_EQ(::symlink((f.dir / "real").c_str(), f.package.c_str()), 0);
     },
     ProofVerdict::NotRegularFile, "Map.unr is not a regular file"},
    {"UzMissing", [](Files& f) { WriteFile(f.package, Source()); }, ProofVerdict::SourceUnreadable,
     "Map.unr.uz cannot be read (it does not exist)"},
    {"UzDamaged", UzBytes([] { return GoodUz() + "junk"; }), ProofVerdict::Damaged,
     "the .uz is damaged (corrupt data: extra bytes after the coded data)"},
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreProof : public testing::TestWithParam<RestoreCase> {};

// The roles are turned round from the compress cases: an absent package is a missing result, and
// an absent .uz is an unreadable source. No expected name is passed to the proof, and with both
// files at fault the cut .uz is reported before the missing package.
TEST_P(RestoreProof, GivesItsVerdictAndReason) {
    const RestoreCase& c = GetParam();
    Files f;
    c.make(f);
    const ProofResult r = ProveRestored(f.uz, f.package);
    EXPECT_EQ(r.verdict, c.verdict) << ProofReason(r);
    EXPECT_EQ(ProofReason(r), c.reason);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreProof, testing::ValuesIn(kRestoreCases),
                         [](const testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

TEST(ReadStoredName, ReadsTheHeaderAlone) {
    Files f;
    // A header whose payload is garbage: only the header is read.
    WriteFile(f.uz, GoodUz().substr(0, 4 + 1 + 8 + 4) + "not a payload");
    ProofResult r = ReadStoredName(f.uz);
    EXPECT_TRUE(r.Proven()) << ProofReason(r);
    EXPECT_EQ(r.storedName, "Map.unr");

    // The offsets follow the same layout. A cut to 9 bytes leaves only "Map." of the name, and
    // byte 4 + 1 + 7 = 12 is the NUL that the last row overwrites with x.
    const struct {
        const char* name;
        std::string bytes;
        ProofVerdict verdict;
    } faults[] = {
        {"cut in the name", GoodUz().substr(0, 9), ProofVerdict::CutShort},
        {"empty", "", ProofVerdict::Empty},
        {"other signature", "MZ" + GoodUz().substr(2), ProofVerdict::UnknownFormat},
        {"name without its NUL", GoodUz().substr(0, 12) + "x" + GoodUz().substr(13), ProofVerdict::Damaged},
    };
    for (const auto& c : faults) {
        SCOPED_TRACE(c.name);
        WriteFile(f.uz, c.bytes);
        EXPECT_EQ(ReadStoredName(f.uz).verdict, c.verdict);
    }

    // The regular file has to go first, since mkfifo fails on a name that is taken. The gap
    // between the two calls serves for the Missing check.
    ASSERT_EQ(::unlink(f.uz.c_str()), 0);
    EXPECT_EQ(ReadStoredName(f.uz).verdict, ProofVerdict::Missing);
    ASSERT_EQ(::mkfifo(f.uz.c_str(), 0600), 0);
    // Nothing writes to the FIFO, so this call returns only if the header reader does not wait for
    // data.
    EXPECT_EQ(ReadStoredName(f.uz).verdict, ProofVerdict::NotRegularFile);
}

TEST(CheckStoredName, TakesOnlyTheUzNameLessItsExtension) {
    const struct {
        std::string stored;
        // A name that differs only in case is accepted here and flagged through caseOnly, whereas
        // ProveCompressed rejects map.unr as a wrong stored name.
        bool accepted;
        bool caseOnly;
        const char* reason;
    } cases[] = {
        {"Map.unr", true, false, nullptr},
        {"map.unr", true, true, "the .uz stores the name map.unr, which differs from Map.unr only in case"},
        {"MAP.UNR", true, true, nullptr},
        {"UWindow.u", false, false, "the .uz stores the name UWindow.u, not Map.unr"},
        {"Map.unr.uz", false, false, nullptr},
        {"../../evil.u", false, false,
         "the .uz stores the name \"../../evil.u\", which is not a bare file name (it holds a path separator)"},
        {"a/b.u", false, false, nullptr},
        {"a\\b.u", false, false, nullptr},
        {"C:x.u", false, false,
         "the .uz stores the name \"C:x.u\", which is not a bare file name (it holds a drive colon)"},
        {"..", false, false, "the .uz stores the name \"..\", which is not a bare file name (it names a folder)"},
        {"Map\n.unr", false, false,
         "the .uz stores the name \"Map\\n.unr\", which is not a bare file name (it holds a control character)"},
        {"", false, false, "the .uz stores the name \"\", which is not a bare file name (it is empty)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The test makes no file at this path, so the answer has to come from the two strings: the
        // last part, Map.unr.uz, less .uz gives Map.unr.
        const ProofResult r = CheckStoredName(c.stored, "/srv/redirect/Map.unr.uz");
        EXPECT_EQ(r.Proven(), c.accepted);
        // The rejected names share one verdict; only the reason tells a path separator from a
        // drive colon or an empty name.
        EXPECT_EQ(r.verdict, c.accepted ? ProofVerdict::Proven : ProofVerdict::WrongStoredName);
        EXPECT_EQ(r.nameDiffersInCase, c.caseOnly);
        if (c.reason) {
        EXPECT_EQ(ProofReason(r), c.reason);
    }
    }
    // The extension is matched in any case, and only at the end.
    EXPECT_TRUE(CheckStoredName("Map.unr", "Map.unr.UZ").Proven());
    // This path ends in .unr, so the .uz in its middle must not be taken for the extension and Map
    // is refused.
    EXPECT_FALSE(CheckStoredName("Map", "Map.uz.unr").Proven());
}

// The files the game's own tool made prove against their inputs both ways.
TEST(GameVectors, ProveAgainstTheirSources) {
    const std::string dir = std::string(VX_TEST_DATA_DIR) + "/uz/";
    const char* const names[] = {"allbytes.bin",    "block-exact.bin", "block-plus1.bin", "empty.bin",  "one.bin",
                                 "random-300k.bin", "runs.bin",        "text-600k.bin",   "zeros-1m.bin"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The same name serves as the file on disk and as the expected stored name, so each .uz
        // has to store it in exactly this spelling.
        const std::string uzPath = dir + name + ".uz", source = dir + name;
        const ProofResult compressed = ProveCompressed(uzPath, source, name);
        EXPECT_TRUE(compressed.Proven()) << ProofReason(compressed);
        const ProofResult restored = ProveRestored(uzPath, source);
        EXPECT_TRUE(restored.Proven()) << ProofReason(restored);
        // This joins the two header checks as a pair: the name read from the file must be the one
        // its own path calls for.
        EXPECT_TRUE(CheckStoredName(ReadStoredName(uzPath).storedName, uzPath).Proven());
    }
}

}  // namespace
