// Tests of the .uz codec: the game tool's own files, round trips, the stages, and damaged input.
// SPDX-License-Identifier: MIT
#include <divsufsort.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "uz_test_util.h"

namespace {

using uztest::Bytes;

// ---- Files the game's own tool made

const char* const kVectors[] = {"empty",      "one",      "runs",        "allbytes",   "text-600k",
                                "random-300k", "zeros-1m", "block-exact", "block-plus1"};

// GoogleTest accepts only letters, digits and underscores in parameter names, so "text-600k" is
// registered as "text_600k". The file name on disk keeps its hyphen.
std::string VectorName(const testing::TestParamInfo<const char*>& info) {
    std::string n = info.param;
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
}

// One parameter names a pair on disk: "runs" stands for runs.bin, the plain input, and
// runs.bin.uz, the packed form. Name() ends in .bin without .uz, since that is the name the packed
// file is expected to store.
class GameFile : public testing::TestWithParam<const char*> {
protected:
    std::string Name() const { return std::string(GetParam()) + ".bin"; }
    Bytes Input() const { return uztest::ReadBytes(uztest::DataPath(Name())); }
    Bytes Packed() const { return uztest::ReadBytes(uztest::DataPath(Name() + ".uz")); }
};

TEST_P(GameFile, DecodesToItsInput) {
    const auto d = uz::Decode(Packed());
    EXPECT_EQ(d.storedName, Name());
    EXPECT_TRUE(d.data == Input()) << "restored bytes differ";
}

// The packed bytes themselves are not compared, only their size, so the encoder may differ from
// the tool as long as it does no worse. The equality of the sorted blocks is checked separately in
// the next test.
TEST_P(GameFile, OurFileIsNoLargerAndRestoresTheInput) {
    const Bytes ours = uz::Encode(Input(), Name());
    EXPECT_LE(ours.size(), Packed().size());
    const auto d = uz::Decode(ours);
    EXPECT_EQ(d.storedName, Name());
    EXPECT_TRUE(d.data == Input());
}

// The sort order is the one part the game cannot be asked about at run
// time: our transformed blocks must be the game's, but for the placeholder
// byte of the row holding the whole block.
TEST_P(GameFile, SortedBlocksEqualTheGameTools) {
    const auto theirs = uz::detail::ReadBlocks(Packed());
    const auto ours = uz::detail::ReadBlocks(uz::Encode(Input(), Name()));
    // This has to stop the test on a mismatch, because the loop indexes both lists with the same
    // i.
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(ours[i].header.length, theirs[i].header.length);
        EXPECT_EQ(ours[i].header.first, theirs[i].header.first);
        // Fatal, unlike the two checks before it: the row number is used just below as an index
        // into both byte arrays.
        ASSERT_EQ(ours[i].header.last, theirs[i].header.last);
        Bytes a = ours[i].bytes, b = theirs[i].bytes;
        // The byte in the row of the whole block carries no data and the two encoders may fill it
        // differently, so it is blanked on both sides before comparing.
        a[ours[i].header.last] = b[theirs[i].header.last] = 0;
        EXPECT_TRUE(a == b);
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, GameFile, testing::ValuesIn(kVectors), VectorName);

// ---- Round trips

struct Sample {
    const char* name;
    std::function<Bytes()> make;
};

// Parentheses select the count-and-value constructor. Braces, as in Bytes{0x41} elsewhere, list
// the elements instead.
Bytes Repeat(std::uint8_t value, std::size_t n) { return Bytes(n, value); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) uztest::Append(out, p);
    return out;
}

// Bytes with no two neighbours equal, so the run-length stage passes them through.
Bytes NoRuns(std::size_t n) {
    // The seed is fixed, so the same n gives the same bytes on each run.
    Bytes out = uztest::Random(n, 7);
    // Works from left to right, so out[i - 1] is already final when out[i] is looked at. Adding
    // one to an equal byte makes it differ even at the wrap, where 255 becomes 0, and any clash
    // this causes with the next byte is mended on the next step.
    for (std::size_t i = 1; i < n; ++i)
        if (out[i] == out[i - 1]) out[i] = static_cast<std::uint8_t>(out[i] + 1);
    return out;
}

// Plain bytes up to a chosen point of the first block, then a run of 300,
// which codes as five bytes, a count, five bytes and a count.
Bytes NoRunsThenRun(std::size_t plain) {
    // Needs plain of at least 1, because back() is called on the result.
    Bytes out = NoRuns(plain);
    // Keeps the run at exactly 300, which splits into 255 and 45. A plain part ending in 'z' would
    // make it 301 and move its start one byte forward, off the intended block position. If the
    // byte before is already 'y' the result is a pair, still too short to gain a count.
    if (out.back() == 'z') out.back() = 'y';
    uztest::Append(out, Repeat('z', 300));
    return out;
}

// The two run samples place the block limit inside a coded run. With kBlockSize - 3 plain bytes,
// three of the five lead bytes close the first block and two open the next. With kBlockSize - 5,
// all five lead bytes fit and the count is the first byte of the next block.
const Sample kSamples[] = {
    {"empty", [] { return Bytes(); }},
    {"one_byte", [] { return Bytes{0x41}; }},
    {"run_of_4", [] { return Repeat(7, 4); }},
    {"run_of_5", [] { return Repeat(7, 5); }},
    {"run_of_6", [] { return Repeat(7, 6); }},
    {"run_of_254", [] { return Repeat(0, 254); }},
    {"run_of_255", [] { return Repeat(0, 255); }},
    {"run_of_256", [] { return Repeat(0, 256); }},
    {"run_of_260", [] { return Repeat(0xff, 260); }},
    {"run_of_510_then_other", [] { return Concat({Repeat(1, 510), Bytes{2}}); }},
    {"runs_around_limits",
     [] {
         Bytes out;
         // The value changes with each append, also from 0xff back to 0x00 between two lengths, so
         // the 42 runs never merge. The lengths sit around 5, where a count starts, 255, where a
         // run is split, and 260, where the remainder of a split run earns a count of its own.
         for (std::size_t len : {1, 4, 5, 6, 9, 10, 11, 254, 255, 256, 259, 260, 261, 1000})
             for (std::uint8_t v : {0x00, 0x41, 0xff}) uztest::Append(out, Repeat(v, len));
         return out;
     }},
    {"rle_output_exactly_one_block", [] { return NoRuns(uz::kBlockSize); }},
    {"rle_output_one_block_and_one_byte", [] { return NoRuns(uz::kBlockSize + 1); }},
    {"run_lead_cut_by_block_end", [] { return NoRunsThenRun(uz::kBlockSize - 3); }},
    {"run_count_opens_next_block", [] { return NoRunsThenRun(uz::kBlockSize - 5); }},
    {"random_700k", [] { return uztest::Random(700000, 3); }},
    {"text_900k", [] { return uztest::Text(900000, 5); }},
    {"zeros_3m", [] { return Repeat(0, 3 << 20); }},
    {"all_values", [] {
         Bytes out;
         // Because 7 is odd, i * 7 modulo 256 visits each value once in every 256 steps. The 10240
         // bytes therefore hold each value 40 times, with no two neighbours equal.
         for (int i = 0; i < 256 * 40; ++i) out.push_back(static_cast<std::uint8_t>(i * 7));
         return out;
     }},
};

// GoogleTest finds this overload by argument type and uses it to print the parameter. Without it
// the raw bytes of the struct would be shown.
void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

class RoundTrip : public testing::TestWithParam<Sample> {};

TEST_P(RoundTrip, RestoresInputWithBlocksCutAtTheLimit) {
    const Bytes input = GetParam().make();
    const Bytes file = uz::Encode(input, "sample.u");
    const auto d = uz::Decode(file);
    EXPECT_EQ(d.storedName, "sample.u");
    EXPECT_TRUE(d.data == input);

    // Every block but the last is exactly the limit and they add up to the
    // run-length coded input.
    const auto blocks = uz::detail::ReadBlocks(file);
    // The lengths in the block headers count run-length coded bytes, not input bytes, so their sum
    // is compared with RleSize and not with input.size().
    std::size_t total = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto len = static_cast<std::size_t>(blocks[i].header.length);
        EXPECT_LE(len, uz::kBlockSize);
        // The last block may be shorter than the limit, so it is held only to the upper bound
        // above.
        if (i + 1 < blocks.size()) {
            EXPECT_EQ(len, uz::kBlockSize) << "block " << i;
        }
        total += len;
    }
    EXPECT_EQ(total, uztest::RleSize(input));
}

// The sample names are used as they stand, so a new one must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Samples, RoundTrip, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) { return std::string(info.param.name); });

TEST(Encoder, SameBytesForAnyThreadCount) {
    // Three unlike parts joined, so that neighbouring blocks can take different amounts of work
    // and finish out of order on the workers.
    const Bytes input = Concat({uztest::Text(700000, 11), uztest::Random(500000, 12), Repeat(9, 300000)});
    const Bytes one = uz::Encode(input, "x", 1);
    for (unsigned threads : {2u, 3u, 8u, 0u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_TRUE(uz::Encode(input, "x", threads) == one);
    }
}

// ---- Thread counts: blocks are coded and restored on workers, in any order

std::uint64_t Fnv1a(const Bytes& b) {
    // Order matters in this hash, since each step multiplies the state, modulo 2^64, after mixing
    // in a byte. The hashes in kPinned hold only for these two constants, so changing either one
    // means replacing all of them.
    std::uint64_t h = 1469598103934665603ULL;
    for (const auto c : b) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// Text, noise and a long run, so that blocks differ in the values they hold
// and the move-to-front list each one starts from matters.
Bytes Mixed() {
    return Concat({uztest::Text(700000, 41), uztest::Random(300000, 42), Repeat(0, 600000), uztest::Text(400000, 43)});
}

// Ties an input to one exact output file. A deliberate change to what the encoder writes makes
// both numbers stale, and they must then be updated together.
struct Pinned {
    const char* name;
    std::function<Bytes()> make;
    // Size and FNV-1a hash of the file that one thread made when only the
    // block sort ran on workers: coding on workers must not change a byte.
    std::size_t size;
    std::uint64_t hash;
};

// Returns the plain .bin input, not the packed file beside it.
Bytes Vector(const char* name) { return uztest::ReadBytes(uztest::DataPath(std::string(name) + ".bin")); }

const Pinned kPinned[] = {
    {"mixed_2m", Mixed, 625495, 0x66cf8bd633d796c6ULL},
    {"text_600k", [] { return Vector("text-600k"); }, 118612, 0xbf66edca2f4cd51fULL},
    {"random_300k", [] { return Vector("random-300k"); }, 300359, 0x2dc6c66645a5e80fULL},
    {"zeros_1m", [] { return Vector("zeros-1m"); }, 3113, 0xd48d4221c6144785ULL},
    {"block_plus1", [] { return Vector("block-plus1"); }, 262504, 0x3c288ec868ec8ca8ULL},
};

void PrintTo(const Pinned& p, std::ostream* os) { *os << p.name; }

class ThreadCount : public testing::TestWithParam<Pinned> {};

TEST_P(ThreadCount, SameFileAsBeforeAndSameRestoredBytesAtAnyCount) {
    const Bytes input = GetParam().make();
    // The single-thread file is the reference: it is checked against the pinned numbers first, and
    // the other thread counts are then compared with it byte for byte. A failure here, and not
    // below, means the output changed on one thread already.
    const Bytes one = uz::Encode(input, "x.u", 1);
    EXPECT_EQ(one.size(), GetParam().size);
    EXPECT_EQ(Fnv1a(one), GetParam().hash);
    for (unsigned threads : {2u, 3u, 16u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_TRUE(uz::Encode(input, "x.u", threads) == one);
    }
    for (unsigned threads : {1u, 2u, 3u, 16u}) {
        SCOPED_TRACE("decoded on " + std::to_string(threads) + " threads");
        EXPECT_TRUE(uz::Decode(one, threads).data == input);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ThreadCount, testing::ValuesIn(kPinned),
                         [](const testing::TestParamInfo<Pinned>& info) { return std::string(info.param.name); });

// GoogleTest registers the parameterised tests above as Inputs/ThreadCount, so the plain tests
// with this suite name form a group of their own. A filter on ThreadCount.* selects these and not
// the others.
TEST(ThreadCount, GameFilesRestoreOnManyThreads) {
    for (const char* name : {"text-600k", "zeros-1m", "block-plus1", "runs"}) {
        SCOPED_TRACE(name);
        const Bytes packed = uztest::ReadBytes(uztest::DataPath(std::string(name) + ".bin.uz"));
        for (unsigned threads : {2u, 3u, 16u}) EXPECT_TRUE(uz::Decode(packed, threads).data == Vector(name));
    }
}

// A block in the middle that is no true transform fails on a worker while
// the blocks around it are in flight; so does a sink that cannot write.
TEST(ThreadCount, FailuresOnWorkersReachTheCaller) {
    const Bytes file = uz::Encode(Mixed(), "x.u", 4);
    const auto blocks = uz::detail::ReadBlocks(file);
    // Block 3 is the one damaged below, and at least six blocks leave neighbours on both sides of
    // it.
    ASSERT_GE(blocks.size(), 6u);
    Bytes stream;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto& h = blocks[i].header;
        std::int32_t first = h.first;
        if (i == 3) {
            // Moves the row on by one, wrapping over the length + 1 rows, and skips the row in
            // last. The header thus stays within its ranges and only the transform check can
            // refuse it. With length 3, first 1 and last 2, the step gives 2, which clashes, and
            // then 3.
            first = (first + 1) % (h.length + 1);
            if (first == h.last) first = (first + 1) % (h.length + 1);
        }
        uztest::Append(stream, uztest::BlockHeaderBytes(h.length, first, h.last));
        uztest::Append(stream, blocks[i].bytes);
    }
    // The altered stream is packed again into a complete file, so the stages before the block
    // transform find nothing wrong and the error comes from block 3 itself.
    const Bytes damaged = uztest::FileFromStream("x.u", stream);
    for (unsigned threads : {1u, 4u, 16u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_THROW(uz::Decode(damaged, threads), uz::FormatError);
        // The second half reads the undamaged file, so the failure can come only from the sink.
        // The reader keeps its position here by reference and returns 0 once the file is used up.
        std::size_t at = 0;
        uz::Decoder d([&](std::uint8_t* buf, std::size_t n) {
            const std::size_t k = std::min(n, file.size() - at);
            std::copy_n(file.data() + at, k, buf);
            at += k;
            return k;
        }, file.size(), threads);
        // The first call succeeds and the second throws, so the failure arrives with output
        // already under way. The caller must get the sink's own exception out of Run.
        int calls = 0;
        EXPECT_THROW(d.Run([&](const std::uint8_t*, std::size_t) {
            if (++calls == 2) throw std::runtime_error("disk full");
        }), std::runtime_error);
    }
}

TEST(Encoder, PiecewiseInputGivesTheWholeFile) {
    const Bytes input = Concat({uztest::Text(400000, 21), Repeat(3, 700), uztest::Random(200000, 22)});
    const Bytes whole = uz::Encode(input, "piece.unr", 2);
    for (std::size_t piece : {1, 7, 4096, 100003}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        uz::Encoder e("piece.unr", 2);
        // The last piece is cut to what is left, so subspan never reaches past the input. A piece
        // of 1 sends each byte in a call of its own, while 100003 cuts the data at points
        // unrelated to the block limit.
        for (std::size_t at = 0; at < input.size(); at += piece)
            e.Write(std::span(input).subspan(at, std::min(piece, input.size() - at)));
        Bytes out;
        // Finish closes the input and returns the size of the file. The second call below must
        // return the same size and add nothing, and WriteTo comes only after that.
        out.reserve(e.Finish());
        EXPECT_EQ(e.Finish(), whole.size());
        e.WriteTo([&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
        EXPECT_TRUE(out == whole);
    }
}

TEST(Encoder, RefusesNamesTheFormatCannotHold) {
    // The explicit length of 3 keeps the zero byte inside the view. Built from the literal alone,
    // the view would end after the 'a' and the name would be valid.
    EXPECT_THROW(uz::Encode(Bytes{1}, std::string_view("a\0b", 3)), std::invalid_argument);
    // Together with the check below this pins the limit from both sides: one character over
    // kMaxStoredName throws, while exactly kMaxStoredName is stored and read back.
    EXPECT_THROW(uz::Encode(Bytes{1}, std::string(uz::kMaxStoredName + 1, 'n')), std::length_error);
    EXPECT_EQ(uz::Decode(uz::Encode(Bytes{1}, std::string(uz::kMaxStoredName, 'n'))).storedName.size(),
              uz::kMaxStoredName);
}

TEST(Decoder, SmallReadsGiveTheSameBytes) {
    const Bytes input = Concat({uztest::Text(300000, 31), Repeat(0, 1000)});
    const Bytes file = uz::Encode(input, "small.reads");
    // Reads of 1 and 3 bytes split even the four-byte signature, so the decoder has to gather its
    // fields over several calls. A short read must not be taken for the end of the file, which
    // only a return of 0 marks here.
    for (std::size_t chunk : {1, 3, 8, 13}) {
        SCOPED_TRACE("reads of " + std::to_string(chunk));
        std::size_t at = 0;
        uz::Decoder d([&](std::uint8_t* buf, std::size_t n) {
            const std::size_t k = std::min({n, chunk, file.size() - at});
            std::copy_n(file.data() + at, k, buf);
            at += k;
            return k;
        });
        // The name is asked for before Run, so it must be available before any data has been
        // restored.
        EXPECT_EQ(d.StoredName(), "small.reads");
        Bytes out;
        EXPECT_EQ(d.Run([&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }), input.size());
        EXPECT_TRUE(out == input);
    }
}

TEST(Header, NameLengthUsesCompactIndex) {
    // One byte up to 63 (a 7-character name is 08), two bytes from 64 on.
    EXPECT_EQ(uz::Encode(Bytes{}, "DM-Deck")[4], 0x08);
    // The stored length counts the closing zero byte, so len 63 is the first to need two bytes: n
    // is 64, the low six bits are 0, the 0x40 flag is set and the next byte is 1. For len 1000, n
    // is 1001, giving 41 in the low bits and 15 in the next byte.
    for (std::size_t len : {0, 1, 62, 63, 64, 200, 1000}) {
        SCOPED_TRACE("name of " + std::to_string(len));
        const std::string name(len, 'q');
        const Bytes file = uz::Encode(Bytes{5, 6}, name);
        const std::size_t n = len + 1;
        // Index 4 is the first byte after the four-byte signature. Its low six bits hold the start
        // of the length, and 0x40 says that another byte follows.
        EXPECT_EQ(file[4] & 0x3f, n & 0x3f);
        EXPECT_EQ((file[4] & 0x40) != 0, n >= 64);
        if (n >= 64) {
            // Comparing the whole byte works because n >> 6 is at most 15 here, so no further
            // continuation bit is set.
            EXPECT_EQ(file[5], n >> 6);
        }
        EXPECT_EQ(uz::Decode(file).storedName, name);
    }
}

// ---- Stages

TEST(Rle, KnownCodings) {
    struct Case {
        Bytes in, out;
    };
    const Case cases[] = {
        {Repeat('a', 4), Repeat('a', 4)},
        {Repeat('a', 5), Concat({Repeat('a', 5), Bytes{5}})},
        {Concat({Repeat('a', 5), Bytes{'b'}}), Concat({Repeat('a', 5), Bytes{5, 'b'}})},
        {Repeat('a', 255), Concat({Repeat('a', 5), Bytes{255}})},
        {Repeat('a', 256), Concat({Repeat('a', 5), Bytes{255, 'a'}})},
        {Repeat('a', 260), Concat({Repeat('a', 5), Bytes{255}, Repeat('a', 5), Bytes{5}})},
        {uztest::FromString("abbcccddddeeeee"), Concat({uztest::FromString("abbcccddddeeeee"), Bytes{5}})},
    };
    // The first piece size is one more than the input, which makes a single call for both
    // directions, since none of these codings is more than one byte longer than its input. The
    // second size tests the state kept between calls.
    for (const auto& c : cases) {
        SCOPED_TRACE("input of " + std::to_string(c.in.size()) + " bytes");
        // Whole, and fed one byte at a time.
        for (const std::size_t piece : {c.in.size() + 1, std::size_t{1}}) {
            uz::detail::RleEncoder enc;
            Bytes coded(uz::detail::RleEncodedBound(c.in.size()));
            std::size_t n = 0;
            for (std::size_t at = 0; at < c.in.size(); at += piece)
                n += enc.Feed(std::span(c.in).subspan(at, std::min(piece, c.in.size() - at)), coded.data() + n);
            // A run still open at the end of the input is finished here. After five 'a' bytes the
            // encoder cannot know whether a sixth will follow, so the count 5 can be settled only
            // now. The bytes Flush writes must be added to n as well.
            n += enc.Flush(coded.data() + n);
            coded.resize(n);
            EXPECT_EQ(coded, c.out);

            uz::detail::RleDecoder dec;
            Bytes plain(uz::detail::RleDecodedBound(c.out.size()));
            std::size_t m = 0;
            for (std::size_t at = 0; at < c.out.size(); at += piece)
                m += dec.Feed(std::span(c.out).subspan(at, std::min(piece, c.out.size() - at)), plain.data() + m);
            plain.resize(m);
            EXPECT_EQ(plain, c.in);
            // Says that no count is still due. Five equal coded bytes with nothing after them
            // would leave the decoder waiting for one.
            EXPECT_TRUE(dec.AtRunBoundary());
        }
    }
}

// Runs of every length up to 300 over a few values, coded and decoded in
// pieces of varying size: the state carried between pieces and the fast
// paths for stretches without runs must agree with the byte-by-byte rules.
// Maximal runs of at most 255, plainly.
Bytes RleByTheRules(const Bytes& in) {
    // A slow reference for the encoder that works on the whole input at once and carries no state.
    // 300 equal bytes give k = 255 and then k = 45, coded as five bytes and 255, then five bytes
    // and 45, twelve bytes in all.
    Bytes out;
    for (std::size_t i = 0; i < in.size();) {
        std::size_t j = i;
        while (j < in.size() && in[j] == in[i] && j - i < 255) ++j;
        const std::size_t k = j - i;
        out.insert(out.end(), std::min<std::size_t>(k, 5), in[i]);
        // A run of exactly 5 gets a count too, because a decoder that has seen five equal bytes
        // always takes the next byte as a count. The cap of 255 above makes k fit in one byte.
        if (k >= 5) out.push_back(static_cast<std::uint8_t>(k));
        i = j;
    }
    return out;
}

TEST(Rle, RandomRunsSurviveAnySplit) {
    std::uint64_t seed = 17;
    Bytes input;
    while (input.size() < 200000) {
        // Separate bit ranges of one random number choose the kind, the length and the value. One
        // draw in eight gives text; of the rest, a quarter are runs of 1 to 300 and the others
        // runs of 1 to 6, close to the threshold of 5.
        const std::uint64_t r = uztest::Mix(seed);
        if ((r >> 4) % 8 == 0) {
            // Stretches without runs, for the sixteen-at-a-time paths.
            uztest::Append(input, uztest::Text(1 + (r >> 20) % 200, r));
            continue;
        }
        const std::size_t len = (r >> 8) % 4 == 0 ? 1 + (r >> 16) % 300 : 1 + (r >> 16) % 6;
        // Only 'a', 'b' and 'c' occur, so neighbouring runs often share a value and join. The real
        // runs can therefore be longer than the 300 drawn above.
        uztest::Append(input, Repeat(static_cast<std::uint8_t>(r % 3 + 'a'), len));
    }
    // Checks the two reference counts against each other, since the round-trip tests rely on
    // RleSize alone.
    EXPECT_EQ(uztest::RleSize(input), RleByTheRules(input).size());
    for (const std::size_t maxPiece : {std::size_t{1}, std::size_t{17}, std::size_t{5000}}) {
        SCOPED_TRACE("pieces up to " + std::to_string(maxPiece));
        uz::detail::RleEncoder enc;
        Bytes coded(uz::detail::RleEncodedBound(input.size()));
        std::size_t n = 0;
        for (std::size_t at = 0; at < input.size();) {
            // A new size from 1 to maxPiece is drawn for each call, so the cuts fall at irregular
            // places in the runs. Coding and decoding draw their own sizes and are cut
            // differently.
            const std::size_t k = std::min(1 + uztest::Mix(seed) % maxPiece, input.size() - at);
            n += enc.Feed(std::span(input).subspan(at, k), coded.data() + n);
            at += k;
        }
        n += enc.Flush(coded.data() + n);
        coded.resize(n);
        EXPECT_TRUE(coded == RleByTheRules(input));

        uz::detail::RleDecoder dec;
        Bytes plain(uz::detail::RleDecodedBound(coded.size()));
        std::size_t m = 0;
        for (std::size_t at = 0; at < coded.size();) {
            const std::size_t k = std::min(1 + uztest::Mix(seed) % maxPiece, coded.size() - at);
            m += dec.Feed(std::span(coded).subspan(at, k), plain.data() + m);
            at += k;
        }
        plain.resize(m);
        EXPECT_TRUE(plain == input);
        EXPECT_TRUE(dec.AtRunBoundary());
    }
}

// Move-to-front by the rules: a plain list, searched and shifted one entry at a time.
Bytes MtfByTheRules(std::span<const std::uint8_t> in, uz::detail::MtfList list) {
    // The list is a copy, so the caller's starting list stays as it was. It must hold each byte
    // value, or find would return the end and the rotate below would reach past it.
    Bytes out;
    for (const std::uint8_t c : in) {
        const auto at = static_cast<std::size_t>(std::find(list.begin(), list.end(), c) - list.begin());
        out.push_back(static_cast<std::uint8_t>(at));
        // Brings the found entry to the front and moves those before it back by one. From a, b, c
        // the byte c gives code 2 and leaves c, a, b, so a second c gives code 0.
        std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(at), list.begin() + static_cast<std::ptrdiff_t>(at) + 1);
    }
    return out;
}

// Every width codes each kind of input as the rules do, from the first list
// and from one a block before left, when the input comes in pieces that cut
// its sixteen-byte stretches and its pairs of changes anywhere; and the
// counts it adds up are those of its output.
TEST(Mtf, EveryWidthCodesByTheRulesAcrossPieces) {
    Bytes cycle, echoes, sparse;
    // A full round from 255 down to 0 leaves the list in the order 0 to 255, whatever it was
    // before. From then on the next value is found at place 255 each time, the longest possible
    // search and shift.
    for (int round = 0; round < 40; ++round)
        for (int v = 255; v >= 0; --v) cycle.push_back(static_cast<std::uint8_t>(v));  // always the last place
    std::uint64_t seed = 41;
    while (echoes.size() < 30000) {
        // A byte that comes back right after another one: the third of a
        // run of changes equal to the first.
        const auto a = static_cast<std::uint8_t>(uztest::Mix(seed)), b = static_cast<std::uint8_t>(uztest::Mix(seed));
        // When a and b differ, the third byte finds a right behind b and codes as 1, the fourth
        // repeats it and codes as 0, and the fifth brings b back with another 1.
        for (const std::uint8_t c : {a, b, a, a, b, static_cast<std::uint8_t>(a ^ 1)}) echoes.push_back(c);
    }
    while (sparse.size() < 30000) {
        // Runs of 1 to 40 over five values give mostly zero codes, with changes at irregular
        // distances.
        const Bytes run = Repeat(static_cast<std::uint8_t>(uztest::Mix(seed) % 5), 1 + uztest::Mix(seed) % 40);
        uztest::Append(sparse, run);
    }
    const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"random", uztest::Random(70000, 3)},
        {"sorted text", uztest::StreamOfBlock(uztest::Text(60000, 5))},
        {"last place every time", cycle},
        {"changes that come back", echoes},
        {"long runs", sparse},
        {"one byte", Bytes{200}},
        {"two bytes", Bytes{7, 9}},
        {"seventeen bytes", uztest::Random(17, 8)},
    };
    const std::uint8_t latest[] = {250, 3, 0, 128, 77};
    const uz::detail::MtfList starts[] = {uz::detail::FirstMtfList(),
                                          uz::detail::MtfListAfter(uz::detail::FirstMtfList(), latest, 5)};
    for (const auto& c : cases) {
        for (const auto width : {uz::detail::MtfWidth::kNarrow, uz::detail::MtfWidth::kWide}) {
            // A width reported as unavailable is passed over without a message, so a passing run
            // says nothing about it.
            if (!uz::detail::MtfWidthAvailable(width)) continue;
            for (const auto& start : starts) {
                const Bytes expected = MtfByTheRules(c.input, start);
                for (const std::size_t maxPiece : {std::size_t{1}, std::size_t{33}, c.input.size()}) {
                    SCOPED_TRACE(std::string(c.name) + (width == uz::detail::MtfWidth::kWide ? ", wide" : ", narrow") +
                                 (start == starts[0] ? ", first list" : ", later list") + ", pieces up to " +
                                 std::to_string(maxPiece));
                    // One encoder serves all the pieces, because its list must carry over from
                    // call to call. A new one per piece would start again from the wrong order.
                    uz::detail::MtfEncoder enc(start);
                    Bytes out(c.input.size());
                    std::array<std::uint64_t, 256> counts{};
                    for (std::size_t at = 0; at < c.input.size();) {
                        const std::size_t k = std::min(1 + uztest::Mix(seed) % maxPiece, c.input.size() - at);
                        // The counts add up over the calls, so the array is zeroed once before the
                        // loop and compared only after the last piece.
                        enc.RunWith(width, c.input.data() + at, k, out.data() + at, counts.data());
                        at += k;
                    }
                    EXPECT_TRUE(out == expected);
                    std::array<std::uint64_t, 256> tally{};
                    for (const auto v : expected) ++tally[v];
                    EXPECT_TRUE(counts == tally);
                }
            }
        }
    }
}

// The same mix of single codes, long codes and table runs through a buffer
// that drains every few bytes and through a large one gives the same bits,
// and those match a plain bit-by-bit packing.
TEST(BitWriter, DrainsAnywhereWithoutChangingTheBits) {
    // Codes of up to 32 bits, and of up to 28, where two go in at once.
    for (const unsigned longest : {32u, 28u}) {
        SCOPED_TRACE("codes up to " + std::to_string(longest) + " bits");
        std::uint64_t seed = 23;
        std::uint64_t table[256];
        for (auto& e : table) {
            // An entry keeps the code in its low 32 bits and the code length above them. The mask
            // is built in 64 bits so that a length of 32 is still a valid shift.
            const unsigned len = 1 + uztest::Mix(seed) % longest;
            e = (uztest::Mix(seed) & ((std::uint64_t{1} << len) - 1)) | std::uint64_t{len} << 32;
        }
        // Gives symbol 0 the full length, so the longest code in the table is exactly the one
        // named by the loop and not merely at most that. Its code bits are left alone and still
        // fit, with zeros above them.
        table[0] = (table[0] & 0xffffffffu) | std::uint64_t{longest} << 32;
        const Bytes symbols = uztest::Random(5000, 24);
        // The random state s starts again at 99 inside, so each call writes the same sequence of
        // pieces and long codes and only the capacity differs. The plain copy is made during the
        // first call alone.
        auto write = [&](std::size_t capacity, uztest::BitString* plain) {
            Bytes out;
            uz::detail::BitWriter w([&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); },
                                    capacity);
            std::uint64_t s = 99;
            for (std::size_t at = 0; at < symbols.size();) {
                const std::size_t k = std::min<std::size_t>(1 + uztest::Mix(s) % 300, symbols.size() - at);
                w.PutCodes(symbols.data() + at, k, table);
                if (plain)
                    for (std::size_t i = 0; i < k; ++i) {
                        const std::uint64_t e = table[symbols[at + i]];
                        plain->Put(static_cast<std::uint32_t>(e), static_cast<unsigned>(e >> 32));
                    }
                at += k;
                const unsigned len = static_cast<unsigned>(uztest::Mix(s) % 60);
                // A length of 0 is treated apart because shifting a 64-bit value by 64 is
                // undefined. The other lengths, 1 to 59, keep exactly that many low bits.
                const std::uint64_t v = uztest::Mix(s) & (len == 0 ? 0 : ~std::uint64_t{0} >> (64 - len));
                w.PutLong(v, len);
                if (plain) {
                    // Put takes a 32-bit value, so a longer code goes in as two parts, low bits
                    // first. A length of 40 becomes 32 bits and then 8, and one of 20 becomes 20
                    // bits and then none.
                    plain->Put(static_cast<std::uint32_t>(v), std::min(len, 32u));
                    plain->Put(static_cast<std::uint32_t>(v >> 32), len > 32 ? len - 32 : 0);
                }
            }
            // Bits still held in the buffer reach out only through this call, so it must come
            // before the return.
            w.Flush();
            return out;
        };
        uztest::BitString plain;
        const Bytes big = write(1 << 20, &plain);
        EXPECT_EQ(big, plain.Finish());
        // With small buffers the drains fall in the middle of PutCodes and PutLong calls, and 100,
        // unlike 64, is no multiple of eight. The result has to equal the file from the large
        // buffer.
        EXPECT_EQ(write(64, nullptr), big);
        EXPECT_EQ(write(100, nullptr), big);
    }
}

// The order of suffixes with the end marker after every byte, by plain comparison.
uz::detail::BwtHeader NaiveBwt(const Bytes& b, Bytes& out) {
    const std::size_t n = b.size();
    // There are n + 1 rows, since the empty suffix at position n is sorted too. It is a prefix of
    // all the others and so ends up in the last row.
    std::vector<std::size_t> sa(n + 1);
    for (std::size_t i = 0; i <= n; ++i) sa[i] = i;
    std::sort(sa.begin(), sa.end(), [&](std::size_t x, std::size_t y) {
        // A suffix that is a prefix of the other sorts later.
        const auto r = std::mismatch(b.begin() + x, b.end(), b.begin() + y, b.end());
        // Also covers a suffix compared with itself, which std::sort requires to be false. For
        // "aa" the order is "aa", "a" and the empty suffix, the longer one first.
        if (r.first == b.end()) return false;
        if (r.second == b.end()) return true;
        return *r.first < *r.second;
    });
    uz::detail::BwtHeader h;
    h.length = static_cast<std::int32_t>(n);
    out.assign(n + 1, 0);
    for (std::size_t k = 0; k <= n; ++k) {
        // For "abc" the suffixes are already in order. Row 0 holds the whole block, so last is 0
        // and its byte stays 0; row 1 holds "bc", so first is 1; rows 1 to 3 receive a, b and c,
        // the bytes that stand before their suffixes.
        if (sa[k] == 0) h.last = static_cast<std::int32_t>(k);
        else out[k] = b[sa[k] - 1];
        // Needs a block of at least one byte. With n = 1 the suffix at position 1 is the empty
        // one, and first is 1.
        if (sa[k] == 1) h.first = static_cast<std::int32_t>(k);
    }
    return h;
}

TEST(Bwt, MatchesSuffixOrderWithEndMarkerLast) {
    std::uint64_t seed = 99;
    // Short blocks and blocks either side of where the suffix sorter library
    // takes over (one symbol only below it: the plain sort here takes too long).
    std::vector<std::size_t> lengths;
    for (std::size_t len = 1; len <= 80; ++len) lengths.push_back(len);
    for (std::size_t len : {1023, 1024, 1025, 1600}) lengths.push_back(len);
    constexpr std::size_t kSwitch = uz::detail::kInducedSortMost;
    for (std::size_t len : {kSwitch - 1, kSwitch, kSwitch + 1}) lengths.push_back(len);
    for (unsigned alphabet : {1u, 2u, 3u, 256u})
        for (const std::size_t len : lengths) {
            if (alphabet == 1 && len > 2000) continue;
            SCOPED_TRACE("alphabet " + std::to_string(alphabet) + ", length " + std::to_string(len));
            Bytes input(len);
            for (auto& c : input) c = static_cast<std::uint8_t>(uztest::Mix(seed) % alphabet + (alphabet == 2 ? 254 : 0));
            Bytes expected, got(len + 1);
            const auto want = NaiveBwt(input, expected);
            Bytes block = input;
            std::vector<std::int32_t> work(len);
            const auto h = uz::detail::BwtForward(block, got.data(), work.data());
            ASSERT_EQ(h.length, want.length);
            ASSERT_EQ(h.first, want.first);
            ASSERT_EQ(h.last, want.last);
            ASSERT_EQ(got, expected);
            Bytes back(len);
            uz::detail::BwtScratch scratch;
            uz::detail::BwtInverse(h, got.data(), back.data(), scratch);
            ASSERT_EQ(back, input);
        }
}

// The first n letters of the Fibonacci word ("abaababaabaab..."), whose
// suffixes induced sorting has to reduce again at every level.
Bytes FibonacciWord(std::size_t n) {
    Bytes a = {'a'}, b = {'a', 'b'};
    while (b.size() < n) {
        Bytes next = b;
        next.insert(next.end(), a.begin(), a.end());
        a = std::move(b);
        b = std::move(next);
    }
    b.resize(n);
    return b;
}

// "abcababcab...": a text with a period of five.
Bytes PeriodOfFive(std::size_t n) {
    Bytes text(n);
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<std::uint8_t>("abcab"[i % 5]);
    return text;
}

// Texts that take induced sorting down its less common paths: a single
// symbol, short periods, the Fibonacci word, long runs, falling values, and
// plain random bytes for the common one.
TEST(SuffixSort, OrdersEverySuffixWithTheShorterOfAPrefixFirst) {
    std::uint64_t seed = 7;
    struct Case {
        std::string name;
        Bytes text;
    };
    std::vector<Case> cases;
    for (const std::size_t n : {1, 2, 3, 5, 64, 1000, 17000}) {
        const std::string size = " of " + std::to_string(n);
        Bytes random(n), two(n), runs(n), falling(n);
        for (std::size_t i = 0; i < n; ++i) {
            random[i] = static_cast<std::uint8_t>(uztest::Mix(seed));
            two[i] = static_cast<std::uint8_t>(uztest::Mix(seed) % 2);
            runs[i] = static_cast<std::uint8_t>(i / 97 % 3);
            falling[i] = static_cast<std::uint8_t>(255 - i % 256);
        }
        cases.push_back({"random" + size, random});
        cases.push_back({"two symbols" + size, two});
        cases.push_back({"one symbol" + size, Bytes(n, 0x41)});
        cases.push_back({"period of five" + size, PeriodOfFive(n)});
        cases.push_back({"Fibonacci word" + size, FibonacciWord(n)});
        cases.push_back({"long runs" + size, runs});
        cases.push_back({"falling" + size, falling});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<std::int32_t>(c.text.size());
        std::vector<std::int32_t> sa(c.text.size());
        uz::detail::SortSuffixes(c.text.data(), sa.data(), n);
        std::vector<bool> seen(c.text.size());
        for (const std::int32_t p : sa) {
            ASSERT_TRUE(p >= 0 && p < n && !seen[p]) << "not a permutation: " << p;
            seen[p] = true;
        }
        for (std::int32_t k = 1; k < n; ++k) {
            const std::int32_t a = sa[k - 1], b = sa[k];
            const std::size_t common = static_cast<std::size_t>(std::min(n - a, n - b));
            const int order = std::memcmp(c.text.data() + a, c.text.data() + b, common);
            ASSERT_TRUE(order < 0 || (order == 0 && a > b)) << "rows " << k - 1 << " and " << k << " out of order";
        }
    }
}

// Whole blocks, where a program without the suffix sorter library sorts by
// induced sorting too: the same order as the library's own.
TEST(SuffixSort, SameOrderAsTheSuffixSorterLibraryOnWholeBlocks) {
    const std::size_t n = uz::kBlockSize;
    const std::pair<const char*, Bytes> cases[] = {{"random", uztest::Random(n, 3)},
                                                   {"text", uztest::Text(n, 4)},
                                                   {"Fibonacci word", FibonacciWord(n)},
                                                   {"period of five", PeriodOfFive(n)}};
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::int32_t> ours(n), library(n);
        uz::detail::SortSuffixes(text.data(), ours.data(), static_cast<std::int32_t>(n));
        ASSERT_EQ(divsufsort(text.data(), library.data(), static_cast<std::int32_t>(n)), 0);
        EXPECT_TRUE(ours == library);
    }
}

TEST(SuffixSort, EveryShortTextOverThreeSymbols) {
    for (std::size_t n = 1; n <= 9; ++n) {
        Bytes text(n, 0);
        for (bool more = true; more;) {
            std::vector<std::int32_t> sa(n), want(n);
            uz::detail::SortSuffixes(text.data(), sa.data(), static_cast<std::int32_t>(n));
            for (std::size_t i = 0; i < n; ++i) want[i] = static_cast<std::int32_t>(i);
            std::sort(want.begin(), want.end(), [&](std::int32_t a, std::int32_t b) {
                return std::lexicographical_compare(text.begin() + a, text.end(), text.begin() + b, text.end());
            });
            ASSERT_EQ(sa, want) << "text " << ::testing::PrintToString(text);
            // The next text, counting in base 3.
            more = false;
            for (std::size_t i = 0; i < n && !more; ++i) {
                more = ++text[i] < 3;
                if (!more) text[i] = 0;
            }
        }
    }
}

// Every transform of a short string is accepted, and nothing else is: over
// all byte strings and row numbers, what the inverse accepts transforms back
// to exactly what it was given, and there is one accepted form per string.
TEST(Bwt, InverseAcceptsExactlyTheTrueTransforms) {
    // One scratch object is used for all attempts, including those after a refusal, so an
    // exception must not leave it in a state that spoils the next call.
    uz::detail::BwtScratch scratch;
    for (std::int32_t len = 1; len <= 5; ++len) {
        SCOPED_TRACE("length " + std::to_string(len));
        std::size_t strings = 1, accepted = 0;
        for (std::int32_t i = 0; i < len; ++i) strings *= 3;
        for (std::int32_t last = 0; last <= len; ++last)
            for (std::int32_t first = 0; first <= len; ++first) {
                // Equal rows are left out here; the damaged-file case first_equals_last covers
                // them.
                if (first == last) continue;
                for (std::size_t code = 0; code < strings; ++code) {
                    Bytes bwt(static_cast<std::size_t>(len) + 1, 0);
                    // Reads code as a number in base 3, one digit per row apart from the
                    // placeholder, so that the loop goes through all strings over a, b and c. For
                    // length 5 that is 243 strings for each of 30 row pairs.
                    std::size_t c = code;
                    for (std::int32_t k = 0; k <= len; ++k) {
                        if (k == last) continue;
                        bwt[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>('a' + c % 3);
                        c /= 3;
                    }
                    Bytes text(static_cast<std::size_t>(len));
                    try {
                        uz::detail::BwtInverse({len, first, last}, bwt.data(), text.data(), scratch);
                    } catch (const uz::FormatError&) {
                        continue;
                    }
                    ++accepted;
                    Bytes again;
                    // Transforming the restored text again must give back the same rows and bytes.
                    // Two different accepted inputs therefore cannot restore the same text.
                    const auto h = NaiveBwt(text, again);
                    ASSERT_EQ(h.first, first);
                    ASSERT_EQ(h.last, last);
                    ASSERT_EQ(again, bwt);
                }
            }
        // Since accepted inputs map to different texts, reaching this number means that each of
        // the 3^len strings has exactly one accepted form.
        EXPECT_EQ(accepted, strings);
    }
}

// Large blocks take the segmented walk; damage there is refused the same way.
TEST(Bwt, DamagedLargeBlockIsRefusedOrTrulyATransform) {
    const Bytes text = uztest::Text(30000, 41);
    Bytes block = text, sorted(text.size() + 1);
    std::vector<std::int32_t> work(text.size());
    const auto h = uz::detail::BwtForward(block, sorted.data(), work.data());
    uz::detail::BwtScratch scratch;
    Bytes out(text.size());
    uz::detail::BwtInverse(h, sorted.data(), out.data(), scratch);
    ASSERT_EQ(out, text);

    // The bytes and the other fields are correct here, and only the starting row is off by one in
    // either direction.
    for (const std::int32_t first : {h.first + 1, h.first - 1})
        EXPECT_THROW(uz::detail::BwtInverse({h.length, first, h.last}, sorted.data(), out.data(), scratch),
                     uz::FormatError);

    std::uint64_t seed = 5;
    int refused = 0;
    for (int trial = 0; trial < 200; ++trial) {
        Bytes damaged = sorted;
        const std::size_t i = uztest::Mix(seed) % damaged.size(), j = uztest::Mix(seed) % damaged.size();
        // Swaps that touch the placeholder or exchange equal bytes would change nothing of
        // meaning, so these trials are skipped. They still count towards the 200.
        if (i == static_cast<std::size_t>(h.last) || j == static_cast<std::size_t>(h.last) || damaged[i] == damaged[j])
            continue;
        // A swap leaves the number of times each value occurs as it was, so a check of the byte
        // counts alone could not notice the damage.
        std::swap(damaged[i], damaged[j]);
        try {
            uz::detail::BwtInverse(h, damaged.data(), out.data(), scratch);
        } catch (const uz::FormatError&) {
            ++refused;
            continue;
        }
        Bytes again;
        const auto h2 = NaiveBwt(out, again);
        // The reference leaves 0 in the placeholder row, while sorted may hold something else
        // there. Copying the value over keeps that byte from deciding the comparison.
        again[static_cast<std::size_t>(h2.last)] = damaged[static_cast<std::size_t>(h.last)];
        EXPECT_EQ(h2.first, h.first);
        EXPECT_TRUE(again == damaged) << "accepted bytes that are no transform";
    }
    // Guards against a test that passes because the inverse accepts nearly everything. The seed is
    // fixed, so the number of refusals is the same on each run.
    EXPECT_GT(refused, 150);
}

// ---- Damaged files

Bytes Ours(const char* vector) {
    const std::string name = std::string(vector) + ".bin";
    return uz::Encode(uztest::ReadBytes(uztest::DataPath(name)), name);
}

// Takes the bytes by value, so the source stays whole. at() throws on a bad index instead of
// writing past the end.
Bytes WithByte(Bytes b, std::size_t at, std::uint8_t v) {
    b.at(at) = v;
    return b;
}

Bytes WithCount(Bytes file, std::uint32_t count) {
    // Holds for names whose stored length is below 64 and so fits in one byte. For "runs.bin"
    // file[4] is 9, with the closing zero, and the count starts at offset 14. It is written low
    // byte first.
    const std::size_t at = 4 + 1 + file[4];  // signature, one-byte name length, name
    for (int i = 0; i < 4; ++i) file.at(at + i) = static_cast<std::uint8_t>(count >> (8 * i));
    return file;
}

// What follows the signature is given raw, starting with the length byte of the name, so malformed
// names can be written that the encoder would refuse.
Bytes HeadThen(std::initializer_list<std::uint8_t> rest) {
    Bytes out;
    uz::detail::PutU32(out, uz::kSignature);
    out.insert(out.end(), rest);
    return out;
}

// A file with the given count and raw bits after it.
Bytes WithTree(std::uint32_t count, const uztest::BitString& bits) {
    // The head and the count are well formed here, so the decoder gets as far as the tree. The
    // count of 14 used with it is the size of a stream with one single-byte block: 12 bytes of
    // header and 2 rows.
    Bytes out = uztest::FileHead("t");
    uz::detail::PutU32(out, count);
    uztest::Append(out, bits.Finish());
    return out;
}

// The stream is packed correctly whatever it holds, so a fault placed in the blocks or runs is met
// only after the outer layers have been read without error.
Bytes StreamFile(std::initializer_list<Bytes> parts, unsigned trailingOnes = 0) {
    return uztest::FileFromStream("s", Concat(parts), trailingOnes);
}

const Bytes kAbc = uztest::StreamOfBlock(uztest::FromString("abc"));  // First 1, Last 0

Bytes AbcWith(std::int32_t length, std::int32_t first, std::int32_t last) {
    Bytes s = uztest::BlockHeaderBytes(length, first, last);
    // Skips the original header, three 32-bit fields of 12 bytes in all, and keeps the four rows
    // of "abc". A case can then spoil one header field and leave the rest valid.
    s.insert(s.end(), kAbc.begin() + 12, kAbc.end());
    return s;
}

struct Damage {
    const char* name;
    std::function<Bytes()> make;
};

// The name cases write the length byte by hand. In 0x82 the top bit is the sign, giving -2. The
// pair 0x7f, 0x7f means 63 + 127 * 64 = 8191 with two bytes behind it, and 0x03 claims three bytes
// of which the last is not zero. A new entry must make the decoder throw FormatError, as the tests
// below run over the whole table.
const Damage kDamage[] = {
    {"empty_file", [] { return Bytes(); }},
    {"short_signature", [] { return Bytes{0xd2, 0x04, 0x00}; }},
    {"wrong_signature", [] { return WithByte(Ours("one"), 0, 0xd3); }},
    {"signature_high_byte", [] { return WithByte(Ours("one"), 3, 0x01); }},
    {"name_length_zero", [] { return HeadThen({0x00, 0, 0, 0, 0, 0, 0}); }},
    {"name_length_negative", [] { return HeadThen({0x82, 'a', 0, 0, 0, 0, 0, 0}); }},
    {"name_length_huge", [] { return HeadThen({0x40 | 0x3f, 0x7f, 'a', 'b'}); }},
    {"name_length_overlong", [] { return HeadThen({0x7f, 0xff, 0xff, 0xff, 0xff, 0x01}); }},
    {"name_not_terminated", [] { return HeadThen({0x03, 'a', 'b', 'c', 0, 0, 0, 0, 0}); }},
    {"name_holds_nul", [] { return HeadThen({0x04, 'a', 0, 'b', 0, 0, 0, 0, 0, 0}); }},
    {"name_cut_short", [] { return HeadThen({0x10, 'a', 'b'}); }},
    {"count_negative", [] { return WithCount(Ours("runs"), 0x80000000u); }},
    {"count_beyond_data", [] { return WithCount(Ours("runs"), 1000000); }},
    {"count_one_more", [] { return WithCount(Ours("one"), 15); }},
    {"count_one_less", [] { return WithCount(Ours("one"), 13); }},
    {"single_leaf_tree_with_bytes", [] { return WithTree(14, uztest::BitString().Leaf(0).Put(0, 7)); }},
    {"tree_deeper_than_256",
     [] {
         uztest::BitString b;
         // Inner nodes alone, each the first child of the one before, so the depth grows by one
         // per node and passes 256 before a leaf appears.
         for (int i = 0; i < 300; ++i) b.Inner();
         return WithTree(14, b);
     }},
    {"tree_never_ends",
     [] {
         uztest::BitString b;
         // Each inner node has a leaf as its first child and the next inner node as its second.
         // The bits then stop with the last second child still missing.
         for (int i = 0; i < 100; ++i) b.Inner().Leaf(static_cast<std::uint8_t>(i));
         return WithTree(14, b);
     }},
    {"tree_with_512_leaves",
     [] {
         uztest::BitString b;
         // Builds a full tree of depth 9 in preorder, with 511 inner nodes and 512 leaves. Its
         // depth is harmless, so the refusal must come from having more leaves than there are byte
         // values.
         std::function<void(int)> full = [&](int depth) {
             if (depth == 9) {
                 b.Leaf(0);
                 return;
             }
             b.Inner();
             full(depth + 1);
             full(depth + 1);
         };
         full(0);
         return WithTree(14, b);
     }},
    {"block_length_zero", [] { return StreamFile({uztest::BlockHeaderBytes(0, 0, 0), Bytes{0, 0}}); }},
    {"block_length_negative", [] { return StreamFile({uztest::BlockHeaderBytes(-1, 0, 1), Bytes{0, 0}}); }},
    {"block_length_over_limit",
     [] { return StreamFile({uztest::BlockHeaderBytes(uz::kBlockSize + 1, 0, 1), Bytes(100, 'x')}); }},
    {"first_past_length", [] { return StreamFile({AbcWith(3, 4, 0)}); }},
    {"first_negative", [] { return StreamFile({AbcWith(3, -1, 0)}); }},
    {"last_past_length", [] { return StreamFile({AbcWith(3, 1, 4)}); }},
    {"last_negative", [] { return StreamFile({AbcWith(3, 1, -1)}); }},
    {"first_equals_last", [] { return StreamFile({AbcWith(3, 0, 0)}); }},
    {"first_wrong_row", [] { return StreamFile({AbcWith(3, 2, 0)}); }},
    {"block_runs_past_end", [] { return StreamFile({uztest::BlockHeaderBytes(100, 1, 0), Bytes(10, 'x')}); }},
    {"ends_inside_block_header", [] { return StreamFile({kAbc, Bytes{3, 0, 0, 0, 1}}); }},
    {"bytes_not_a_transform", [] { return StreamFile({uztest::BlockHeaderBytes(3, 1, 0), Bytes{0, 'c', 'b', 'a'}}); }},
    {"run_count_below_5", [] { return StreamFile({uztest::StreamOfBlock(uztest::FromString("aaaaa\x02"))}); }},
    {"ends_where_run_count_due", [] { return StreamFile({uztest::StreamOfBlock(uztest::FromString("bbaaaaa"))}); }},
    {"run_count_due_across_blocks",
     [] {
         // Neither block holds five equal bytes alone. The run of five arises only across the
         // border, so the decoder must carry its run state from block to block to see that a count
         // is due.
         return StreamFile({uztest::StreamOfBlock(uztest::FromString("xyaa")),
                            uztest::StreamOfBlock(uztest::FromString("aaa"))});
     }},
    {"stray_bits_after_data", [] { return StreamFile({kAbc}, 1); }},
    {"extra_byte_after_data",
     [] {
         Bytes f = Ours("one");
         f.push_back(0);
         return f;
     }},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class DamagedFile : public testing::TestWithParam<Damage> {};

TEST_P(DamagedFile, IsRefusedWholeAndStreamed) {
    const Bytes file = GetParam().make();
    EXPECT_THROW(uz::Decode(file), uz::FormatError);
    EXPECT_THROW(uz::Decode(file, 4), uz::FormatError);
    // Streamed with unknown size, in odd-sized reads: the same verdict.
    std::size_t at = 0;
    auto read = [&](std::uint8_t* buf, std::size_t n) {
        // Gives at most five bytes per call, so the fields after the signature are met at shifting
        // offsets. No file size is passed to the decoder, which must find the end from a return of
        // 0.
        const std::size_t k = std::min({n, std::size_t{5}, file.size() - at});
        std::copy_n(file.data() + at, k, buf);
        at += k;
        return k;
    };
    EXPECT_THROW(uz::Decoder(read).Run([](const std::uint8_t*, std::size_t) {}), uz::FormatError);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(DamagedFile, MessagesAreOneLine) {
    for (const auto& d : kDamage) {
        try {
            uz::Decode(d.make());
            // Reached only when Decode returns without throwing. An exception of another type is
            // not caught below and fails the test through GoogleTest.
            ADD_FAILURE() << d.name << " accepted";
        } catch (const uz::FormatError& e) {
            const std::string what = e.what();
            EXPECT_FALSE(what.empty()) << d.name;
            EXPECT_EQ(what.find('\n'), std::string::npos) << d.name;
        }
    }
}

struct Truncation {
    const char* name;
    std::function<Bytes()> file;
    // Trades coverage for time on the large files. For ours_block_plus1, at roughly 262500 bytes,
    // a step of 9973 gives about 27 lengths besides the last 64.
    std::size_t step;  // every step-th length, and every one of the last 64
};

void PrintTo(const Truncation& t, std::ostream* os) { *os << t.name; }

class TruncatedFile : public testing::TestWithParam<Truncation> {};

TEST_P(TruncatedFile, IsRefusedAtEveryLength) {
    const Bytes file = GetParam().file();
    // The uncut file must be accepted first, or the refusals below would prove nothing about the
    // cutting.
    ASSERT_NO_THROW(uz::Decode(file));
    // A set, because the stepped lengths and the last 64 can overlap and a length need be tried
    // only once.
    std::set<std::size_t> lengths;
    for (std::size_t n = 0; n < file.size(); n += GetParam().step) lengths.insert(n);
    // Stops one short of the full size, which is valid. For files of up to 64 bytes the range
    // starts at 0 and covers all lengths.
    for (std::size_t n = file.size() > 64 ? file.size() - 64 : 0; n < file.size(); ++n) lengths.insert(n);
    // Both kinds are FormatErrors; the kind tells a file cut short from other damage.
    for (const std::size_t n : lengths) {
        // With fewer than four bytes the signature itself is incomplete, so the file cannot yet be
        // told to be of this format. From four bytes on the signature is intact and the error must
        // be the one for truncation.
        if (n < 4) EXPECT_THROW(uz::Decode(std::span(file).first(n)), uz::SignatureError) << "cut to " << n << " bytes";
        else EXPECT_THROW(uz::Decode(std::span(file).first(n)), uz::TruncatedError) << "cut to " << n << " bytes";
    }
    // On several threads the codes run ahead of the blocks: the same verdict.
    for (const std::size_t n : lengths) {
        if (n >= 4) {
            EXPECT_THROW(uz::Decode(std::span(file).first(n), 3), uz::TruncatedError) << "cut to " << n << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, TruncatedFile,
    testing::Values(Truncation{"game_empty", [] { return uztest::ReadBytes(uztest::DataPath("empty.bin.uz")); }, 1},
                    Truncation{"game_one", [] { return uztest::ReadBytes(uztest::DataPath("one.bin.uz")); }, 1},
                    Truncation{"game_runs", [] { return uztest::ReadBytes(uztest::DataPath("runs.bin.uz")); }, 1},
                    Truncation{"ours_allbytes", [] { return Ours("allbytes"); }, 1},
                    Truncation{"game_text_600k", [] { return uztest::ReadBytes(uztest::DataPath("text-600k.bin.uz")); }, 4999},
                    Truncation{"ours_block_plus1", [] { return Ours("block-plus1"); }, 9973}),
    [](const testing::TestParamInfo<Truncation>& info) { return std::string(info.param.name); });

// With no checksum in the format a flipped bit can turn one valid file into
// another, so the tests ask for what the structure gives: never a crash or
// another kind of error; and for text, where a change in the coded bits
// almost always leaves blocks that are no true transform, refusal nearly
// every time (a decoder that skipped the row-cycle check would accept most).
TEST(FlippedBit, OnlyEverFormatErrorInSmallFiles) {
    for (const char* name : {"one.bin.uz", "runs.bin.uz", "allbytes.bin.uz"}) {
        SCOPED_TRACE(name);
        const Bytes file = uztest::ReadBytes(uztest::DataPath(name));
        // Larger files are sampled at every third byte to limit the number of decodes, but all
        // eight bits of a chosen byte are tried.
        const std::size_t step = file.size() > 1000 ? 3 : 1;
        for (std::size_t i = 0; i < file.size(); i += step)
            for (int bit = 0; bit < 8; ++bit) {
                Bytes f = file;
                f[i] ^= static_cast<std::uint8_t>(1u << bit);
                try {
                    const auto d = uz::Decode(f);
                    // The most a file byte can expand to: six run-length coded bytes stand for at
                    // most 255, or 42.5 each, and codes of one bit pack eight of them into a file
                    // byte, which makes 8 * 42.5 = 340.
                    EXPECT_LE(d.data.size(), f.size() * 340);
                } catch (const uz::FormatError&) {
                }
            }
    }
}

TEST(FlippedBit, NearlyAlwaysRefusedInCodedText) {
    const Bytes file = uz::Encode(uztest::Text(20000, 51), "text.txt");
    // Starts behind the head and the four-byte count, at the tree and the codes. A flip in the
    // stored name could give another valid name, which would spoil the statistics.
    const std::size_t payload = uztest::FileHead("text.txt").size() + 4;
    int tried = 0, accepted = 0;
    for (std::size_t i = payload; i < file.size(); i += 11)
        for (int bit = 0; bit < 8; ++bit) {
            Bytes f = file;
            f[i] ^= static_cast<std::uint8_t>(1u << bit);
            ++tried;
            try {
                uz::Decode(f);
                ++accepted;
            } catch (const uz::FormatError&) {
            }
        }
    // Ensures that there are enough flips for the rate below to mean something. With 2000 tried,
    // at most 10 may be accepted.
    EXPECT_GT(tried, 2000);
    // Written as a product to stay in whole numbers: no more than one flip in 200 may be accepted.
    EXPECT_LE(accepted * 200, tried) << accepted << " of " << tried << " flips accepted";
}

TEST(FlippedBit, SignatureAndCountAreAlwaysChecked) {
    const Bytes file = Ours("text-600k");
    for (std::size_t i = 0; i < 4; ++i)
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_THROW(uz::Decode(WithByte(file, i, static_cast<std::uint8_t>(file[i] ^ (1u << bit)))),
                         uz::FormatError);
    // The same offset as in WithCount, valid for one-byte name lengths. "text-600k.bin" is stored
    // as 14 bytes with its closing zero, so the count begins at 19.
    const std::size_t count = 4 + 1 + file[4];
    // All 32 single-bit changes of the count must be refused, whether they make it larger, smaller
    // or negative, because the number of coded bytes has to agree with it exactly.
    for (std::size_t i = count; i < count + 4; ++i)
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_THROW(uz::Decode(WithByte(file, i, static_cast<std::uint8_t>(file[i] ^ (1u << bit)))),
                         uz::FormatError);
}

}  // namespace
