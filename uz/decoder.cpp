// The .uz decoder: Huffman codes and move-to-front undone in stream order, blocks un-sorted on workers and expanded in order.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "uz/stages.h"
#include "uz/uz.h"
#include "uz/workers.h"

namespace uz {

namespace {

constexpr std::size_t kInputBuffer = std::size_t{1} << 18;
constexpr std::size_t kOutputFlush = std::size_t{1} << 20;
constexpr unsigned kTableBits = 12;
constexpr std::uint32_t kTableFromCount = 2048;  // fewer coded bytes are decoded without the table
constexpr unsigned kMaxTreeDepth = 256;
constexpr unsigned kMaxLeaves = 256;
// The Huffman codes and the move-to-front list are decoded in order, on two
// threads; two more un-sort blocks as fast as those come. Further threads
// only compete with the two for memory and slow them down.
constexpr unsigned kMaxThreads = 4;
constexpr std::size_t kIndexPiece = kBlockSize;  // Huffman-decoded indexes handed on at a time
constexpr std::int32_t kMaxNameBytes = kMaxStoredName + 1;  // with its NUL

[[noreturn]] void Fail(const std::string& what) { throw FormatError(what); }

[[noreturn]] void Truncated(const char* where) { throw TruncatedError(std::string("truncated file: data ends ") + where); }

struct TreeNode {
    std::int16_t child[2];  // -1 marks a leaf
    std::uint8_t value;
};

// Table entry for the next kTableBits bits. Most entries hold one whole code
// and the codes of index 0 that follow it: after the block sort and
// move-to-front, index 0 is the most common byte by far, and each one
// repeats the byte before it, so a single move-to-front step gives the byte
// for all of them. Longer codes get the inner node reached after all
// kTableBits bits.
//   bits 0-7 first value, 8-11 number of codes (1..8), 12-15 first length,
//   16-19 total length, 24 set for codes; clear for a long code, whose node
//   is in bits 0-15.
using TableEntry = std::uint32_t;
constexpr unsigned kMostCodes = 8;
constexpr TableEntry kCodes = 1u << 24;
constexpr TableEntry Entry(unsigned value, unsigned codes, unsigned len1, unsigned total) {
    return value | (codes << 8) | (len1 << 12) | (total << 16) | kCodes;
}

// The move-to-front list as a pass of DecodeSymbols: each code's byte
// stands for the index-0 codes after it too.
struct MtfPass {
    detail::MtfDecoder& mtf;
    std::uint8_t Step(std::uint8_t index) { return mtf.Step(index); }
    static std::uint64_t Spread(std::uint8_t byte) { return 0x0101010101010101ULL * byte; }
};

// No pass at all: the indexes themselves, for a move-to-front stage elsewhere.
struct IndexPass {
    static std::uint8_t Step(std::uint8_t index) { return index; }
    static std::uint64_t Spread(std::uint8_t index) { return index; }
};

[[noreturn]] void EndsInHeader() { Fail("corrupt data: coded bytes end inside a block header"); }

// The header in head, checked; counts it and its block off `remaining`.
detail::BwtHeader CheckedHeader(const std::uint8_t* head, std::uint64_t& remaining) {
    remaining -= 12;
    std::int32_t fields[3];
    for (int f = 0; f < 3; ++f) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(head[4 * f + i]) << (8 * i);
        fields[f] = static_cast<std::int32_t>(v);
    }
    const detail::BwtHeader h{fields[0], fields[1], fields[2]};
    if (h.length < 1 || static_cast<std::size_t>(h.length) > kBlockSize)
        Fail("corrupt data: block length " + std::to_string(h.length) + " outside 1.." + std::to_string(kBlockSize));
    if (remaining < static_cast<std::uint64_t>(h.length) + 1)
        Fail("corrupt data: a block runs past the end of the coded bytes");
    remaining -= static_cast<std::uint64_t>(h.length) + 1;
    return h;
}

// Header, code tree and bit reading, shared by Decoder and ReadBlocks.
struct DecoderCore {
    ReadFn in;
    std::uint64_t inputSize;
    std::uint64_t sourceBytes = 0;  // bytes taken from `in` so far
    std::vector<std::uint8_t> buf;
    std::size_t pos = 0, end = 0;
    bool eof = false;

    std::uint64_t acc = 0;  // bits not yet used, next bit in bit 0
    unsigned nbits = 0;

    std::string name;
    std::uint32_t count = 0;
    std::vector<TreeNode> tree;
    std::vector<TableEntry> table;
    // For indexes alone: every whole code within the next kTableBits bits at
    // once, their values in the bytes of multiValues, their count and total
    // length in multiInfo (count in bits 0-3; 0 when the first code is long).
    std::vector<std::uint64_t> multiValues;
    std::vector<std::uint8_t> multiCount, multiLength;
    bool ran = false;

    DecoderCore(ReadFn r, std::uint64_t size, std::size_t bufferSize = kInputBuffer)
        : in(std::move(r)), inputSize(size), buf(std::clamp<std::uint64_t>(size, 64, bufferSize)) {}

    // Moves the unread bytes to the front and reads more; false at the end.
    bool Fill() {
        if (eof) return false;
        if (pos != 0) {
            std::memmove(buf.data(), buf.data() + pos, end - pos);
            end -= pos;
            pos = 0;
        }
        bool got = false;
        while (end < buf.size()) {
            const std::size_t n = in(buf.data() + end, buf.size() - end);
            if (n == 0) {
                eof = true;
                break;
            }
            end += n;
            sourceBytes += n;
            got = true;
            if (end >= 8) break;
        }
        return got;
    }

    std::uint8_t Byte(const char* where) {
        if (pos == end && !Fill()) Truncated(where);
        return buf[pos++];
    }

    std::uint32_t U32(const char* where) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte(where)) << (8 * i);
        return v;
    }

    std::int32_t CompactIndex(const char* where) {
        std::uint8_t b = Byte(where);
        const bool negative = b & 0x80;
        std::uint64_t mag = b & 0x3f;
        unsigned shift = 6;
        bool more = b & 0x40;
        while (more) {
            if (shift > 27) Fail(std::string("corrupt header: overlong number in ") + where);
            b = Byte(where);
            mag |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            shift += 7;
            more = b & 0x80;
        }
        if (mag > 0x7fffffff) Fail(std::string("corrupt header: number out of range in ") + where);
        return negative ? -static_cast<std::int32_t>(mag) : static_cast<std::int32_t>(mag);
    }

    void ReadHeader() {
        std::uint8_t sig[4];
        for (auto& b : sig) {
            if (pos == end && !Fill()) throw SignatureError("not a .uz file: too short for the header");
            b = buf[pos++];
        }
        if (sig[0] != (kSignature & 0xff) || sig[1] != (kSignature >> 8) || sig[2] != 0 || sig[3] != 0)
            throw SignatureError("not a .uz file: wrong signature");
        const std::int32_t n = CompactIndex("in the file name");
        if (n < 1 || n > kMaxNameBytes)
            Fail("corrupt header: file name length " + std::to_string(n) + " out of range");
        name.resize(static_cast<std::size_t>(n - 1));
        for (auto& c : name) c = static_cast<char>(Byte("in the file name"));
        if (Byte("in the file name") != 0) Fail("corrupt header: file name not terminated");
        if (name.find('\0') != std::string::npos) Fail("corrupt header: file name holds a NUL byte");
        const auto c = static_cast<std::int32_t>(U32("before the byte count"));
        if (c < 0) Fail("corrupt header: negative byte count");
        count = static_cast<std::uint32_t>(c);
    }

    // ---- Bit reading

    void Refill() {
        if (end - pos >= 8) {
            std::uint64_t w;
            std::memcpy(&w, buf.data() + pos, 8);  // little-endian hosts only
            acc |= w << nbits;
            pos += (63 - nbits) >> 3;
            nbits |= 56;
            return;
        }
        while (nbits <= 56) {
            if (pos == end && !Fill()) return;
            if (end - pos >= 8) return Refill();
            acc |= static_cast<std::uint64_t>(buf[pos++]) << nbits;
            nbits += 8;
        }
    }

    unsigned Bit(const char* where) {
        if (nbits == 0) {
            Refill();
            if (nbits == 0) Truncated(where);
        }
        const auto b = static_cast<unsigned>(acc & 1);
        acc >>= 1;
        --nbits;
        return b;
    }

    // Bits left in the file from here on, when its size is known.
    std::uint64_t BitsLeft() const { return nbits + 8 * ((end - pos) + (inputSize - sourceBytes)); }

    void ReadTree() {
        // Pre-order walk with an explicit stack of nodes still owed a child.
        struct Pending {
            int node;
            unsigned side;
            unsigned depth;
        };
        std::vector<Pending> stack;
        unsigned leaves = 0;
        auto readNode = [&](unsigned depth) -> int {
            if (depth > kMaxTreeDepth) Fail("corrupt data: code tree deeper than 256 levels");
            const int index = static_cast<int>(tree.size());
            if (Bit("in the code tree")) {
                tree.push_back({{-1, -1}, 0});
                stack.push_back({index, 0, depth});
                tree[index].child[0] = -2;  // inner node, children still to come
            } else {
                if (++leaves > kMaxLeaves) Fail("corrupt data: code tree has more than 256 leaves");
                unsigned v = 0;
                for (unsigned i = 0; i < 8; ++i) v |= Bit("in the code tree") << i;
                tree.push_back({{-1, -1}, static_cast<std::uint8_t>(v)});
            }
            return index;
        };
        readNode(0);
        while (!stack.empty()) {
            Pending& p = stack.back();
            const int node = p.node;
            const unsigned side = p.side;
            const unsigned depth = p.depth;
            if (side == 1) stack.pop_back();
            else p.side = 1;
            const int child = readNode(depth + 1);
            tree[node].child[side] = static_cast<std::int16_t>(child);
        }

        // A table costs more to fill than a few thousand bytes cost to decode
        // bit by bit down the tree.
        if (count >= kTableFromCount) BuildTable();

        const bool singleLeaf = tree[0].child[0] < 0;
        if (singleLeaf && count != 0)
            Fail("corrupt data: code tree has one value but " + std::to_string(count) + " bytes are coded");
        if (!singleLeaf && inputSize != kUnknownSize && count > BitsLeft())
            throw TruncatedError("truncated file: " + std::to_string(count) +
                                 " coded bytes need more data than the file holds");
    }

    // Fills the table from the codes themselves rather than by walking the
    // tree once for each of its entries, which costs a small file more than
    // all of its decoding.
    void BuildTable() {
        constexpr std::uint32_t size = std::uint32_t{1} << kTableBits;
        table.resize(size);
        // First pass: each entry gets the one code (or long-code node) its bits start with.
        struct Path {
            int node;
            std::uint32_t bits;
            unsigned length;
        };
        std::vector<Path> stack{{0, 0, 0}};
        while (!stack.empty()) {
            const Path p = stack.back();
            stack.pop_back();
            const TreeNode& t = tree[static_cast<std::size_t>(p.node)];
            if (t.child[0] < 0) {
                for (std::uint32_t idx = p.bits; idx < size; idx += std::uint32_t{1} << p.length)
                    table[idx] = Entry(t.value, 1, p.length, p.length);
            } else if (p.length == kTableBits) {
                table[p.bits] = static_cast<TableEntry>(p.node);
            } else {
                stack.push_back({t.child[0], p.bits, p.length + 1});
                stack.push_back({t.child[1], p.bits | (std::uint32_t{1} << p.length), p.length + 1});
            }
        }
        // Second pass: the codes of index 0 that follow the first code within
        // the entry's bits. The bits left after `used` of them, with a 1 put
        // above them, make the number p = (idx | size) >> used, and one code
        // of length len moves on to p >> len; so the chain at every p is worked
        // out once, from smaller p up. chain[p]: its codes in bits 0-3, their
        // total length in bits 4-7.
        std::uint8_t chain[2 * size] = {};
        for (unsigned avail = 1; avail <= kTableBits; ++avail) {
            const std::uint32_t top = std::uint32_t{1} << avail;
            for (std::uint32_t w = 0; w < top; ++w) {
                const TableEntry e = table[w];
                const unsigned len = (e >> 12) & 15;
                const bool zero = (e & kCodes) && (e & 0xff) == 0 && len != 0 && len <= avail;
                const std::uint8_t after = chain[(top | w) >> len];
                chain[top | w] = zero ? static_cast<std::uint8_t>(after + 1 + (len << 4)) : 0;
            }
        }
        for (std::uint32_t idx = 0; idx < size; ++idx) {
            const TableEntry e = table[idx];
            const unsigned len1 = (e >> 12) & 15;
            if (!(e & kCodes) || len1 == 0) continue;
            unsigned codes = 1, total = len1;
            const std::uint8_t c = chain[(idx | size) >> len1];
            if ((c & 15) < kMostCodes) {
                codes += c & 15;
                total += c >> 4;
            } else {
                // More than fit in one entry (a 1-bit code of index 0): take them one by one.
                for (; codes < kMostCodes; ++codes) total += (table[idx >> total] >> 12) & 15;
            }
            table[idx] = Entry(e & 0xff, codes, len1, total);
        }
    }

    // One byte through the Huffman code and the move-to-front list, with
    // every check; used near the ends of the data.
    template <class Pass>
    std::uint8_t DecodeOne(Pass& mtf) {
        constexpr std::uint64_t mask = (std::uint64_t{1} << kTableBits) - 1;
        if (nbits < kTableBits) Refill();
        const TableEntry e = table[acc & mask];
        if (e & kCodes) {
            const unsigned len = (e >> 12) & 15;
            if (len > nbits) Truncated("inside the coded bytes");
            acc >>= len;
            nbits -= len;
            return mtf.Step(static_cast<std::uint8_t>(e));
        }
        if (nbits < kTableBits) Truncated("inside the coded bytes");
        acc >>= kTableBits;
        nbits -= kTableBits;
        return mtf.Step(LongCode(static_cast<int>(e & 0xffff)));
    }

    std::uint8_t LongCode(int node) {
        while (tree[node].child[0] >= 0) node = tree[node].child[Bit("inside the coded bytes")];
        return tree[node].value;
    }

    // Decodes n bytes through the Huffman code and then Pass: a
    // move-to-front list, or nothing (IndexPass).
    template <class Pass>
    void DecodeSymbols(std::uint8_t* dst, std::size_t n, Pass& mtf) {
        constexpr std::uint64_t mask = (std::uint64_t{1} << kTableBits) - 1;
        if (table.empty()) {
            for (std::size_t k = 0; k < n; ++k) dst[k] = mtf.Step(LongCode(0));
            return;
        }
        const TableEntry* const tab = table.data();
        std::size_t k = 0;
        while (k < n) {
            // Fast path: at least 8 unread bytes in the buffer, so refills need
            // no checks, and room for the 8 bytes written at a time.
            while (end - pos >= 8 && n - k >= kMostCodes) {
                if (nbits < 2 * kTableBits) {
                    std::uint64_t w;
                    std::memcpy(&w, buf.data() + pos, 8);  // little-endian hosts only
                    acc |= w << nbits;
                    pos += (63 - nbits) >> 3;
                    nbits |= 56;
                }
                const TableEntry e = tab[acc & mask];
                if (!(e & kCodes)) [[unlikely]] {
                    acc >>= kTableBits;
                    nbits -= kTableBits;
                    dst[k++] = mtf.Step(LongCode(static_cast<int>(e & 0xffff)));
                    continue;
                }
                const unsigned total = (e >> 16) & 15;
                acc >>= total;
                nbits -= total;
                // The first code's byte, repeated for the zeros after it; bytes
                // past the count are overwritten next time.
                const std::uint64_t spread = Pass::Spread(mtf.Step(static_cast<std::uint8_t>(e)));
                std::memcpy(dst + k, &spread, 8);
                k += (e >> 8) & 15;
            }
            if (k < n) dst[k++] = DecodeOne(mtf);
        }
    }

    void BuildMultiTable() {
        constexpr std::uint32_t size = std::uint32_t{1} << kTableBits;
        multiValues.resize(size);
        multiCount.resize(size);
        multiLength.resize(size);
        for (std::uint32_t idx = 0; idx < size; ++idx) {
            std::uint64_t values = 0;
            unsigned count = 0, used = 0;
            while (count < kMostCodes) {
                const TableEntry e = table[(idx >> used) & (size - 1)];
                const unsigned len = (e >> 12) & 15;
                // Only codes wholly within the bits at hand: the bits above them are the next code's.
                if (!(e & kCodes) || len == 0 || used + len > kTableBits) break;
                values |= std::uint64_t{e & 0xff} << (8 * count);
                ++count;
                used += len;
            }
            multiValues[idx] = values;
            multiCount[idx] = static_cast<std::uint8_t>(count);
            multiLength[idx] = static_cast<std::uint8_t>(used);
        }
    }

    // Decodes n move-to-front indexes, several codes a step.
    void DecodeIndexes(std::uint8_t* dst, std::size_t n) {
        IndexPass pass;
        if (table.empty()) return DecodeSymbols(dst, n, pass);
        if (multiValues.empty()) BuildMultiTable();
        constexpr std::uint64_t mask = (std::uint64_t{1} << kTableBits) - 1;
        const std::uint64_t* const values = multiValues.data();
        const std::uint8_t* const counts = multiCount.data();
        const std::uint8_t* const lengths = multiLength.data();
        std::size_t k = 0;
        while (k < n) {
            // The bit state in locals: the byte stores below may alias any member.
            std::uint64_t a = acc;
            unsigned have = nbits;
            std::size_t at = pos;
            const std::uint8_t* const data = buf.data();
            const std::size_t stop = end;
            while (stop - at >= 8 && n - k >= kMostCodes) {
                if (have < 2 * kTableBits) {
                    std::uint64_t w;
                    std::memcpy(&w, data + at, 8);  // little-endian hosts only
                    a |= w << have;
                    at += (63 - have) >> 3;
                    have |= 56;
                }
                const auto i = static_cast<std::size_t>(a & mask);
                const unsigned count = counts[i];
                if (count == 0) [[unlikely]] {
                    acc = a >> kTableBits;
                    nbits = have - kTableBits;
                    pos = at;
                    dst[k++] = LongCode(static_cast<int>(table[i] & 0xffff));
                    a = acc;
                    have = nbits;
                    at = pos;
                    continue;
                }
                std::memcpy(dst + k, values + i, 8);
                a >>= lengths[i];
                have -= lengths[i];
                k += count;
            }
            acc = a;
            nbits = have;
            pos = at;
            if (k < n) dst[k++] = DecodeOne(pass);
        }
    }

    // Decodes the next block header and checks that its block fits in what is
    // left of the `remaining` coded bytes, which it counts down.
    detail::BwtHeader BlockHeader(detail::MtfDecoder& mtf, std::uint64_t& remaining) {
        if (remaining < 12) EndsInHeader();
        std::uint8_t head[12];
        MtfPass pass{mtf};
        DecodeSymbols(head, 12, pass);
        return CheckedHeader(head, remaining);
    }

    // After the last coded byte only zero padding may follow, up to the byte boundary.
    void CheckEnd() {
        const unsigned pad = nbits & 7;
        if (pad != 0 && (acc & ((1u << pad) - 1)) != 0) Fail("corrupt data: stray bits after the coded bytes");
        if (nbits >= 8 || pos != end || Fill()) Fail("corrupt data: extra bytes after the coded data");
    }
};

}  // namespace

namespace {

// Un-sorts blocks on workers and expands them in stream order: the
// run-length stage runs over the blocks joined, so a run may cross from one
// block into the next, and one decoder takes them all in turn. Expanding is
// the quickest stage, so taking the blocks one at a time costs little.
class Restorer {
public:
    struct Block {
        detail::BwtHeader header;
        std::unique_ptr<std::uint8_t[]> bwt;   // header.length + 1 sorted bytes
        std::unique_ptr<std::uint8_t[]> text;  // header.length bytes once un-sorted
        bool inverted = false;
    };

    // count: the coded byte count, which bounds the restored size of a small file.
    Restorer(unsigned threads, std::uint32_t count, const WriteFn& out)
        : out_(out),
          threads_(threads),
          piece_(std::min<std::size_t>(4096, std::min<std::size_t>(kBlockSize, count))),
          flushAt_(std::min(kOutputFlush, detail::RleDecodedBound(count))),
          output_(std::make_unique_for_overwrite<std::uint8_t[]>(flushAt_ + detail::RleDecodedBound(piece_))),
          remaining_(count),
          workers_(threads) {}

    std::unique_ptr<Block> NewBlock(const detail::BwtHeader& h) {
        auto b = std::make_unique<Block>();
        b->header = h;
        b->bwt = buffers_.Take(static_cast<std::size_t>(h.length) + 1);
        return b;
    }

    std::unique_ptr<std::uint8_t[]> IndexBuffer(std::size_t n) { return buffers_.Take(n); }

    // Takes a block whose sorted bytes are decoded; waits, helping, while
    // too many are in flight. The first block starts no thread: it may be the only one.
    void Add(std::unique_ptr<Block> b) {
        Block* raw = b.get();
        auto lock = workers_.Lock();
        queue_.push_back(std::move(b));
        workers_.Allow(added_++);
        workers_.Push([this, raw] { Invert(*raw); });
        const std::size_t most = 2 * static_cast<std::size_t>(threads_);
        workers_.HelpUntil(lock, [&] { return queue_.size() <= most; });
    }

    // Takes the next n indexes of the coded stream, Huffman-decoded but not
    // yet through the move-to-front list, which then runs on a worker while
    // the caller decodes on; waits, helping, while too much is in flight.
    void AddIndexes(std::unique_ptr<std::uint8_t[]> indexes, std::size_t n) {
        auto lock = workers_.Lock();
        pieces_.push_back({std::move(indexes), n});
        NextPiece();
        const std::size_t most = 2 * static_cast<std::size_t>(threads_);
        workers_.HelpUntil(lock, [&] { return pieces_.size() <= most && queue_.size() <= most; });
    }

    // Waits until every block is expanded and checks where the stream ends.
    void Finish() {
        auto lock = workers_.Lock();
        workers_.HelpUntil(lock, [&] { return pieces_.empty() && !sorting_ && queue_.empty() && !expanding_; });
        if (!rle_.AtRunBoundary()) Fail("corrupt data: restored stream ends where a run count is due");
    }

    std::uint64_t Flush() {
        if (fill_ != 0) {
            out_(output_.get(), fill_);
            written_ += fill_;
            fill_ = 0;
        }
        return written_;
    }

private:
    void Invert(Block& b) {
        std::unique_ptr<detail::BwtScratch> scratch;
        {
            auto lock = workers_.Lock();
            if (!scratches_.empty()) {
                scratch = std::move(scratches_.back());
                scratches_.pop_back();
            }
        }
        if (!scratch) scratch = std::make_unique<detail::BwtScratch>();
        const auto len = static_cast<std::size_t>(b.header.length);
        b.text = buffers_.Take(len);
        detail::BwtInverse(b.header, b.bwt.get(), b.text.get(), *scratch);
        buffers_.Give(std::move(b.bwt), len + 1);
        auto lock = workers_.Lock();
        scratches_.push_back(std::move(scratch));
        b.inverted = true;
        NextExpansion();
        workers_.Changed();
    }

    struct Piece {
        std::unique_ptr<std::uint8_t[]> indexes;
        std::size_t size;
    };

    // With the lock held: starts the move-to-front stage on the oldest piece
    // once the one before it is through.
    void NextPiece() {
        if (sorting_ || pieces_.empty()) return;
        sorting_ = true;
        workers_.Push([this] { Unmove(); }, true);
    }

    // The move-to-front stage over the oldest piece, cutting what comes out
    // into block headers and blocks; each block whole goes to be un-sorted.
    void Unmove() {
        Piece piece;
        {
            auto lock = workers_.Lock();
            piece = std::move(pieces_.front());
            pieces_.pop_front();
        }
        const std::uint8_t* p = piece.indexes.get();
        std::size_t left = piece.size;
        while (left != 0) {
            if (!filling_) {
                if (headFill_ == 0 && remaining_ < 12) EndsInHeader();
                const std::size_t k = std::min<std::size_t>(left, 12 - headFill_);
                mtf_.Run(p, k, head_ + headFill_);
                headFill_ += static_cast<unsigned>(k);
                p += k;
                left -= k;
                if (headFill_ == 12) {
                    filling_ = NewBlock(CheckedHeader(head_, remaining_));
                    filled_ = 0;
                    headFill_ = 0;
                }
                continue;
            }
            const std::size_t size = static_cast<std::size_t>(filling_->header.length) + 1;
            const std::size_t k = std::min(left, size - filled_);
            mtf_.Run(p, k, filling_->bwt.get() + filled_);
            filled_ += k;
            p += k;
            left -= k;
            if (filled_ == size) {
                Block* raw = filling_.get();
                auto lock = workers_.Lock();
                queue_.push_back(std::move(filling_));
                workers_.Allow(added_++);
                workers_.Push([this, raw] { Invert(*raw); });
            }
        }
        buffers_.Give(std::move(piece.indexes), piece.size);
        auto lock = workers_.Lock();
        sorting_ = false;
        NextPiece();
        workers_.Changed();
    }

    // With the lock held: starts expanding the oldest block once it is
    // un-sorted and the one before it is expanded.
    void NextExpansion() {
        if (expanding_ || queue_.empty() || !queue_.front()->inverted) return;
        expanding_ = true;
        Block* b = queue_.front().get();
        workers_.Push([this, b] { Expand(*b); }, true);
    }

    void Expand(Block& b) {
        const auto len = static_cast<std::size_t>(b.header.length);
        for (std::size_t at = 0; at < len; at += piece_) {
            fill_ += rle_.Feed(std::span(b.text.get() + at, std::min(piece_, len - at)), output_.get() + fill_);
            if (fill_ >= flushAt_) Flush();
        }
        buffers_.Give(std::move(b.text), len);
        std::unique_ptr<Block> done;
        auto lock = workers_.Lock();
        done = std::move(queue_.front());
        queue_.pop_front();
        expanding_ = false;
        NextExpansion();
        workers_.Changed();
        lock.unlock();
    }

    const WriteFn& out_;
    const unsigned threads_;
    // Expanding in pieces bounds the output buffer even for long runs; small
    // files get small buffers.
    const std::size_t piece_;
    const std::size_t flushAt_;
    const std::unique_ptr<std::uint8_t[]> output_;
    // Only the one expanding thread touches these.
    detail::RleDecoder rle_;
    std::size_t fill_ = 0;
    std::uint64_t written_ = 0;
    // Under the lock.
    std::deque<std::unique_ptr<Block>> queue_;  // not yet expanded, in stream order
    std::size_t added_ = 0;
    bool expanding_ = false;
    std::vector<std::unique_ptr<detail::BwtScratch>> scratches_;
    detail::BufferPool<std::uint8_t> buffers_{kBlockSize + 1};
    std::deque<Piece> pieces_;  // indexes waiting for the move-to-front stage
    bool sorting_ = false;      // that stage is running
    // Only the one thread in the move-to-front stage touches these.
    detail::MtfDecoder mtf_;
    std::uint64_t remaining_ = 0;  // coded bytes not yet cut into blocks
    std::uint8_t head_[12];
    unsigned headFill_ = 0;
    std::unique_ptr<Block> filling_;
    std::size_t filled_ = 0;
    // Last, so that its threads stop before anything they use goes.
    detail::Workers workers_;
};

}  // namespace

struct Decoder::Impl : DecoderCore {
    Impl(ReadFn r, std::uint64_t size, unsigned t) : DecoderCore(std::move(r), size), threads(t) {}
    unsigned threads;
};

Decoder::Decoder(ReadFn in, std::uint64_t inputSize, unsigned threads)
    : impl_(std::make_unique<Impl>(std::move(in), inputSize, std::clamp(threads, 1u, kMaxThreads))) {
    impl_->ReadHeader();
    impl_->ReadTree();
}

Decoder::~Decoder() = default;

const std::string& Decoder::StoredName() const { return impl_->name; }

std::uint64_t Decoder::Run(const WriteFn& out) {
    Impl& m = *impl_;
    if (m.ran) throw std::logic_error("Decoder::Run called twice");
    m.ran = true;

    Restorer restorer(m.threads, m.count, out);
    if (m.threads > 1) {
        // The Huffman code here, the move-to-front list on a worker: the two
        // take about as long, and everything after them runs on the others.
        for (std::uint64_t left = m.count; left != 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kIndexPiece));
            auto indexes = restorer.IndexBuffer(n);
            m.DecodeIndexes(indexes.get(), n);
            left -= n;
            restorer.AddIndexes(std::move(indexes), n);
        }
        restorer.Finish();
        m.CheckEnd();
        return restorer.Flush();
    }
    detail::MtfDecoder mtf;
    std::uint64_t remaining = m.count;
    while (remaining != 0) {
        auto block = restorer.NewBlock(m.BlockHeader(mtf, remaining));
        MtfPass pass{mtf};
        m.DecodeSymbols(block->bwt.get(), static_cast<std::size_t>(block->header.length) + 1, pass);
        restorer.Add(std::move(block));
    }
    restorer.Finish();
    m.CheckEnd();
    return restorer.Flush();
}

namespace {

ReadFn SpanReader(std::span<const std::uint8_t> file) {
    return [file, at = std::size_t{0}](std::uint8_t* buf, std::size_t n) mutable {
        const std::size_t k = std::min(n, file.size() - at);
        if (k != 0) std::memcpy(buf, file.data() + at, k);
        at += k;
        return k;
    };
}

}  // namespace

std::vector<detail::TransformedBlock> detail::ReadBlocks(std::span<const std::uint8_t> file) {
    DecoderCore m(SpanReader(file), file.size());
    m.ReadHeader();
    m.ReadTree();
    detail::MtfDecoder mtf;
    std::vector<TransformedBlock> blocks;
    std::uint64_t remaining = m.count;
    while (remaining != 0) {
        TransformedBlock b;
        b.header = m.BlockHeader(mtf, remaining);
        b.bytes.resize(static_cast<std::size_t>(b.header.length) + 1);
        MtfPass pass{mtf};
        m.DecodeSymbols(b.bytes.data(), b.bytes.size(), pass);
        blocks.push_back(std::move(b));
    }
    m.CheckEnd();
    return blocks;
}

std::string ReadStoredName(ReadFn in) {
    // Room for the longest header, so that a large file is not read in a large piece.
    DecoderCore m(std::move(in), kUnknownSize, 4 + 5 + kMaxNameBytes + 4);
    m.ReadHeader();
    return std::move(m.name);
}

Decoded Decode(std::span<const std::uint8_t> file, unsigned threads) {
    Decoder d(SpanReader(file), file.size(), threads);
    Decoded result;
    result.storedName = d.StoredName();
    // The restored size is about the coded byte count for most data (each
    // count byte restores at least itself); reserving it spares the copies of
    // a growing vector, and untouched reserve costs no memory. The count is
    // already known to fit in the file's bits.
    result.data.reserve(d.impl_->count + d.impl_->count / 8);
    d.Run([&](const std::uint8_t* p, std::size_t n) { result.data.insert(result.data.end(), p, p + n); });
    return result;
}

}  // namespace uz
