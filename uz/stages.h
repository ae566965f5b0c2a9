// The four stages of the .uz payload (RLE, BWT, MTF, Huffman), for the codec and its tests.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace uz::detail {

// ---- Run-length coding: runs of 5 or more equal bytes become 5 bytes and a count.

inline constexpr unsigned kRunLead = 5;
inline constexpr unsigned kMaxRun = 255;

// Room the coded form of n input bytes may need (runs of five grow by one
// byte, and a count owed from the previous call may come first).
constexpr std::size_t RleEncodedBound(std::size_t n) { return n + n / 5 + 8; }
// Room the decoded form of n bytes may need: a count byte stands for up to 250 bytes.
constexpr std::size_t RleDecodedBound(std::size_t n) { return n * 43 + 256; }

class RleEncoder {
public:
    // Codes in into out (room for RleEncodedBound(in.size())), returns the bytes
    // written. A run may stay open until the next call.
    std::size_t Feed(std::span<const std::uint8_t> in, std::uint8_t* out);
    // Closes the open run, if any (at most one byte).
    std::size_t Flush(std::uint8_t* out);

private:
    // Once a run reaches five bytes they are all out and its count is owed.
    std::uint8_t value_ = 0;
    unsigned length_ = 0;
};

class RleDecoder {
public:
    // Decodes in into out (room for RleDecodedBound(in.size())), returns the
    // bytes written. Throws FormatError on a count below 5.
    std::size_t Feed(std::span<const std::uint8_t> in, std::uint8_t* out);
    // True when the stream may end here (no count byte is owed).
    bool AtRunBoundary() const { return length_ != kRunLead; }

private:
    std::uint8_t value_ = 0;
    unsigned length_ = 0;  // equal bytes so far; kRunLead means the count is next
};

// ---- Burrows-Wheeler transform of one block, end marker sorting after every byte.

struct BwtHeader {
    std::int32_t length = 0;  // L
    std::int32_t first = 0;   // row of the suffix starting at 1
    std::int32_t last = 0;    // row of the whole block (its byte is a placeholder)
};

// Up to this length a block is sorted by induced sorting (SortSuffixes),
// longer ones by the suffix sorter library. The library sets up 65536
// buckets for any block, a quarter of a megabyte that a short block pays for
// in fresh pages and in clearing them; beyond this length its quicker
// sorting makes up for that.
inline constexpr std::size_t kInducedSortMost = 16384;

// The transform of a long block by the suffix sorter library, in the shape
// of its divbwt: text (n bytes) into out, returning the row of the whole
// text (absent from out), or a negative value when memory runs out; work
// holds n entries.
using LongBlockTransform = std::int32_t (*)(const std::uint8_t* text, std::uint8_t* out, std::int32_t* work,
                                            std::int32_t n);

// Where BwtForward takes that transform from, asked once, at the first long
// block. vx_uz links the library in (long_transform.cpp); a program that
// links vx_uz_unlinked instead defines this itself, and may load the library
// only then, so that calls on small files never load it. Null sends long
// blocks through induced sorting as well: slower, the same bytes.
LongBlockTransform FindLongBlockTransform();

// Transforms block (1..kBlockSize bytes) into out (block.size() + 1 bytes).
// block is overwritten (it is sorted in complemented form); work must hold
// block.size() entries.
BwtHeader BwtForward(std::span<std::uint8_t> block, std::uint8_t* out, std::int32_t* work);

// Sorts the n suffixes of text into sa (n entries), where a suffix that is
// a prefix of another sorts first, by induced sorting: time in proportion to
// n whatever the text, and beside sa about two bytes for each of text.
void SortSuffixes(const std::uint8_t* text, std::int32_t* sa, std::int32_t n);

// Memory for BwtInverse, kept between blocks.
struct BwtScratch {
    std::vector<std::uint32_t> next;
    std::vector<std::uint8_t> pool;
};

// Inverts one block: bwt holds h.length + 1 bytes, out receives h.length.
// Throws FormatError when the header is out of range or the bytes are not
// the transform of any block.
void BwtInverse(const BwtHeader& h, const std::uint8_t* bwt, std::uint8_t* out, BwtScratch& scratch);

// ---- Move-to-front over one list kept for the whole stream.

// Moves list[index] to the front, shifting the entries before it back by one.
inline void MoveToFront(std::uint8_t* list, unsigned index) {
    const std::uint8_t value = list[index];
#if defined(__SSE2__)
    if (index < 16) {
        // One 16-byte shift covers the common short moves: lanes 0..index take
        // their left neighbour, lane 0 then takes the value.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list));
        const __m128i shifted = _mm_slli_si128(v, 1);
        const __m128i moved = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(index + 1)),
                                            _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        __m128i r = _mm_or_si128(_mm_and_si128(moved, shifted), _mm_andnot_si128(moved, v));
        r = _mm_or_si128(r, _mm_cvtsi32_si128(value));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(list), r);
        return;
    }
#endif
    std::memmove(list + 1, list, index);
    list[0] = value;
}

// The list as an array, entry 0 first.
using MtfList = std::array<std::uint8_t, 256>;

// The list in its first order, 0..255.
MtfList FirstMtfList();

// Writes to latest the distinct values of p[0..n), latest last occurrence
// first, and returns how many there are.
unsigned LatestFirst(const std::uint8_t* p, std::size_t n, std::uint8_t* latest);

// The list after coding any bytes whose distinct values, latest last
// occurrence first, are latest[0..count): they lead, and the others keep
// their order behind them. This is what lets a block's coding start before
// the blocks ahead of it are coded.
MtfList MtfListAfter(const MtfList& before, const std::uint8_t* latest, unsigned count);

// The vector widths the encoder's move-to-front coding comes in; Run takes
// the widest the processor has, and all give the same bytes.
enum class MtfWidth { kNarrow, kWide };
bool MtfWidthAvailable(MtfWidth width);

class MtfEncoder {
public:
    MtfEncoder();
    explicit MtfEncoder(const MtfList& list);
    // Codes n bytes; counts, when given, has the count of each output index
    // added to it.
    void Run(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::uint64_t* counts = nullptr);
    // The same with the width given, which must be available.
    void RunWith(MtfWidth width, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                 std::uint64_t* counts = nullptr);

private:
    // rank_[v] is the place of value v in the list, its top bit flipped.
    alignas(32) std::array<std::uint8_t, 256> rank_;
};

class MtfDecoder {
public:
    MtfDecoder();
    // Decodes n indexes; stretches of index 0 go sixteen at a time.
    void Run(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
    // Branch-free for the eight front entries, which take almost every step
    // after the block sort; those entries live in a register.
    std::uint8_t Step(std::uint8_t index) {
        if (index < 8) [[likely]] {
            const unsigned shift = 8u * index;
            const auto value = static_cast<std::uint8_t>(head_ >> shift);
            const std::uint64_t moved = ~std::uint64_t{0} >> (56 - shift);  // entries 0..index
            head_ = ((head_ << 8) & moved) | (head_ & ~moved) | value;
            return value;
        }
        const std::uint8_t value = tail_[index];
        MoveToFront(tail_.data() + 8, index - 8u);
        tail_[8] = static_cast<std::uint8_t>(head_ >> 56);
        head_ = (head_ << 8) | value;
        return value;
    }

private:
    std::uint64_t head_;                     // entries 0..7, entry 0 lowest
    alignas(16) std::array<std::uint8_t, 256 + 16> tail_;  // entries 8..255 at their index
};

// ---- Huffman code over byte values, bits packed least significant first.

// Bit paths from the root for each value (first step in bit 0) and their
// lengths; a length of 0 marks a value outside the tree.
struct HuffmanCode {
    std::array<std::uint64_t, 256> bits{};
    std::array<std::uint8_t, 256> length{};
    // The tree in file order: 1 = inner node, then its 0 and 1 subtrees;
    // 0 = leaf, then the value in 8 bits. Stored as (value, bit count) pairs.
    std::vector<std::pair<std::uint32_t, unsigned>> treeBits;
    std::uint64_t treeBitCount = 0;
};

// Builds an optimal code over the values with a non-zero count. A lone value
// gets a partner leaf, so that a non-empty stream always takes at least one
// bit per byte; with no values at all the tree is a single leaf.
HuffmanCode BuildHuffmanCode(const std::array<std::uint64_t, 256>& counts);

// Packs bits least significant first into a buffer that is handed to a sink
// whenever it fills; the code lengths it takes are at most 32 bits per call.
class BitWriter {
public:
    using Sink = std::function<void(const std::uint8_t*, std::size_t)>;
    explicit BitWriter(Sink sink, std::size_t capacity = std::size_t{1} << 20);

    void Put(std::uint32_t value, unsigned count) {
        acc_ |= static_cast<std::uint64_t>(value) << used_;
        used_ += count;
        if (used_ >= 32) {
            const auto word = static_cast<std::uint32_t>(acc_);
            pos_[0] = static_cast<std::uint8_t>(word);
            pos_[1] = static_cast<std::uint8_t>(word >> 8);
            pos_[2] = static_cast<std::uint8_t>(word >> 16);
            pos_[3] = static_cast<std::uint8_t>(word >> 24);
            pos_ += 4;
            acc_ >>= 32;
            used_ -= 32;
            if (end_ - pos_ < 4) Drain();
        }
    }
    void PutLong(std::uint64_t value, unsigned count) {
        while (count > 32) {
            Put(static_cast<std::uint32_t>(value), 32);
            value >>= 32;
            count -= 32;
        }
        Put(static_cast<std::uint32_t>(value), count);
    }
    // Codes n bytes through table, whose entries hold a code in the low 32 bits
    // and its length (at most 32) above them.
    void PutCodes(const std::uint8_t* p, std::size_t n, const std::uint64_t* table);
    // Pads the last byte with zero bits and hands everything to the sink.
    void Flush();

private:
    void Drain();
    Sink sink_;
    std::unique_ptr<std::uint8_t[]> buf_;  // not zeroed: every byte is written before it goes out
    std::uint8_t* pos_;
    std::uint8_t* end_;
    std::uint64_t acc_ = 0;
    unsigned used_ = 0;
};

// ---- Inspection

struct TransformedBlock {
    BwtHeader header;
    std::vector<std::uint8_t> bytes;  // header.length + 1 bytes, as sorted
};

// Undoes only the Huffman and move-to-front stages of a whole file and cuts
// the result into its blocks. Throws FormatError on malformed input.
std::vector<TransformedBlock> ReadBlocks(std::span<const std::uint8_t> file);

// ---- Little pieces of the file header.

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v);
// The engine's signed variable-length integer ("compact index").
void PutCompactIndex(std::vector<std::uint8_t>& out, std::int32_t v);

}  // namespace uz::detail
