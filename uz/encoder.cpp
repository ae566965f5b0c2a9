// The .uz encoder: each block is sorted, move-to-front coded and bit-packed on worker threads, into the same bytes for any count of them.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "uz/stages.h"
#include "uz/uz.h"
#include "uz/workers.h"

namespace uz {

namespace {

using detail::BwtHeader;
using detail::MtfList;

// Input is run-length coded a quarter block at a time.
constexpr std::size_t kPiece = kBlockSize / 4;

// More threads than this buy little and each block in flight costs about 1 MB.
constexpr unsigned kMaxThreads = 16;

// Each block's move-to-front input starts with its length, First and Last.
constexpr std::size_t kHeadBytes = 12;

template <class T>
std::unique_ptr<T[]> Uninitialised(std::size_t n) {
    return std::make_unique_for_overwrite<T[]>(n);
}

// One block on its way through the stages; each buffer goes as soon as the
// next stage has made its own.
struct Block {
    enum class Stage { kSorting, kSorted, kCoding, kCoded, kPacking, kPacked };
    Stage stage = Stage::kSorting;
    std::unique_ptr<std::uint8_t[]> data;    // run-length coded input, overwritten by the sort
    std::size_t dataSize = 0, dataRoom = 0;
    std::size_t size = 0;                    // bytes of move-to-front input: head and sorted bytes
    std::unique_ptr<std::uint8_t[]> stream;  // that input
    std::uint8_t latest[256];                // its distinct values, latest last occurrence first
    unsigned latestCount = 0;
    MtfList start;                           // the move-to-front list at its first byte
    std::unique_ptr<std::uint8_t[]> coded;   // move-to-front output
    std::array<std::uint64_t, 256> counts{};
    std::uint64_t bitOffset = 0, bits = 0;   // where its codes go in the bit stream, and how many bits
    std::vector<std::uint8_t> packed;        // those bits, from bit bitOffset % 8 of the first byte
};

void PutHeader(std::vector<std::uint8_t>& out, std::string_view name) {
    detail::PutU32(out, kSignature);
    detail::PutCompactIndex(out, static_cast<std::int32_t>(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

// Hands pieces of the bit stream to out in order; a piece's first byte
// shares bits with the last byte of the piece before it.
class BitJoiner {
public:
    explicit BitJoiner(const WriteFn& out) : out_(out) {}
    // bytes holds bitCount bits after the carryBits() that the pieces so far leave over.
    void Put(std::vector<std::uint8_t>& bytes, std::uint64_t bitCount) {
        if (bytes.empty()) return;
        bytes[0] |= carry_;
        const auto end = static_cast<unsigned>((carryBits_ + bitCount) % 8);
        const std::size_t whole = end != 0 ? bytes.size() - 1 : bytes.size();
        if (whole != 0) out_(bytes.data(), whole);
        carry_ = end != 0 ? bytes.back() : 0;
        carryBits_ = end;
    }
    void Finish() {
        if (carryBits_ != 0) out_(&carry_, 1);
        carryBits_ = 0;
    }

private:
    const WriteFn& out_;
    std::uint8_t carry_ = 0;
    unsigned carryBits_ = 0;
};

}  // namespace

struct Encoder::Impl {
    std::string name;
    unsigned threads;

    detail::RleEncoder rle;
    std::unique_ptr<std::uint8_t[]> rleOut;
    std::size_t rleRoom = 0;
    std::unique_ptr<Block> current;
    std::uint64_t total = 0;  // move-to-front bytes so far

    // Under the workers' lock from here on.
    std::vector<std::unique_ptr<Block>> blocks;  // in stream order
    std::size_t ordered = 0;                     // blocks whose starting list is known
    std::size_t codedBlocks = 0;
    MtfList list = detail::FirstMtfList();       // the list after block `ordered - 1`

    bool finished = false;
    bool written = false;
    detail::HuffmanCode code;
    std::array<std::uint64_t, 256> counts{};
    std::uint64_t bitCount = 0;
    bool shortCodes = true;
    std::uint64_t table[256];  // code in the low 32 bits and its length above them

    // Block-sized buffers: input, sorted bytes, move-to-front output, and the sorter's work.
    detail::BufferPool<std::uint8_t> buffers{kBlockSize + kHeadBytes + 1};
    detail::BufferPool<std::int32_t> sortWork{kBlockSize};

    // Last, so that its threads stop before anything they use goes.
    detail::Workers workers;

    static unsigned ThreadCount(unsigned t) {
        if (t == 0) t = std::max(1u, std::thread::hardware_concurrency());
        return std::min(t, kMaxThreads);
    }

    Impl(std::string_view n, unsigned t) : name(n), threads(ThreadCount(t)), workers(threads) {
        if (name.find('\0') != std::string::npos) throw std::invalid_argument("stored name holds a NUL byte");
        if (name.size() > kMaxStoredName) throw std::length_error("stored name too long");
    }

    void Sort(Block& b) {
        const std::size_t n = b.dataSize;
        b.stream = buffers.Take(b.size);
        {
            auto work = sortWork.Take(n);
            const BwtHeader h = detail::BwtForward(std::span(b.data.get(), n), b.stream.get() + kHeadBytes, work.get());
            sortWork.Give(std::move(work), n);
            const std::int32_t fields[3] = {h.length, h.first, h.last};
            for (int f = 0; f < 3; ++f)
                for (int i = 0; i < 4; ++i)
                    b.stream[4 * f + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(fields[f]) >> (8 * i));
        }
        buffers.Give(std::move(b.data), b.dataRoom);
        b.latestCount = detail::LatestFirst(b.stream.get(), b.size, b.latest);
        auto lock = workers.Lock();
        b.stage = Block::Stage::kSorted;
        Order();
        workers.Changed();
    }

    // The ordered step: each sorted block, in stream order, takes the list the
    // one before it leaves and can then be coded.
    void Order() {
        while (ordered < blocks.size() && blocks[ordered]->stage == Block::Stage::kSorted) {
            Block* b = blocks[ordered++].get();
            b->start = list;
            list = detail::MtfListAfter(list, b->latest, b->latestCount);
            b->stage = Block::Stage::kCoding;
            workers.Push([this, b] { Code(*b); }, true);
        }
    }

    void Code(Block& b) {
        b.coded = buffers.Take(b.size);
        detail::MtfEncoder(b.start).Run(b.stream.get(), b.size, b.coded.get(), b.counts.data());
        buffers.Give(std::move(b.stream), b.size);
        auto lock = workers.Lock();
        b.stage = Block::Stage::kCoded;
        ++codedBlocks;
        workers.Changed();
    }

    void Pack(Block& b) {
        const auto shift = static_cast<unsigned>(b.bitOffset % 8);
        const std::size_t bytes = static_cast<std::size_t>((shift + b.bits + 7) / 8);
        b.packed.reserve(bytes);
        detail::BitWriter bits([&b](const std::uint8_t* p, std::size_t n) { b.packed.insert(b.packed.end(), p, p + n); },
                               std::min<std::size_t>(bytes + 64, std::size_t{1} << 20));
        bits.Put(0, shift);
        const std::uint8_t* p = b.coded.get();
        if (shortCodes) {
            bits.PutCodes(p, b.size, table);
        } else {
            for (std::size_t i = 0; i < b.size; ++i) bits.PutLong(code.bits[p[i]], code.length[p[i]]);
        }
        bits.Flush();
        buffers.Give(std::move(b.coded), b.size);
        auto lock = workers.Lock();
        b.stage = Block::Stage::kPacked;
        workers.Changed();
    }

    // Queues b and waits while too many blocks are in flight, helping with
    // their work meanwhile. A file's first block starts no thread: until a
    // second one comes it may be the only one, and then it is done right here.
    void Submit(std::unique_ptr<Block> b) {
        b->size = kHeadBytes + b->dataSize + 1;
        total += b->size;
        if (total > 0x7fffffff) throw std::length_error("input too large for the .uz format");
        Block* raw = b.get();
        auto lock = workers.Lock();
        blocks.push_back(std::move(b));
        workers.Allow(blocks.size() - 1);
        workers.Push([this, raw] { Sort(*raw); });
        const std::size_t most = 2 * static_cast<std::size_t>(threads);
        workers.HelpUntil(lock, [&] { return blocks.size() - codedBlocks <= most; });
    }

    // Cuts the RLE output into blocks of exactly kBlockSize bytes.
    void Distribute(std::size_t n, bool final) {
        const std::uint8_t* p = rleOut.get();
        while (n != 0) {
            if (!current) current = std::make_unique<Block>();
            Block& b = *current;
            const std::size_t k = std::min(n, kBlockSize - b.dataSize);
            if (b.dataSize + k > b.dataRoom) {
                // After the first block the file is known to be large; the
                // first grows with what comes, so a small file stays small.
                const std::size_t room = total != 0 ? kBlockSize + kHeadBytes + 1
                                                    : std::min(kBlockSize, std::max(2 * b.dataRoom, b.dataSize + k));
                auto grown = buffers.Take(room);
                if (b.dataSize != 0) std::memcpy(grown.get(), b.data.get(), b.dataSize);
                buffers.Give(std::move(b.data), b.dataRoom);
                b.data = std::move(grown);
                b.dataRoom = room;
            }
            std::memcpy(b.data.get() + b.dataSize, p, k);
            b.dataSize += k;
            p += k;
            n -= k;
            if (b.dataSize == kBlockSize) Submit(std::move(current));
        }
        if (final && current && current->dataSize != 0) Submit(std::move(current));
    }

    // Room for the RLE output of n input bytes, sized to what the input needs.
    std::uint8_t* RleRoom(std::size_t n) {
        const std::size_t need = detail::RleEncodedBound(n);
        if (rleRoom < need) {
            rleOut = Uninitialised<std::uint8_t>(need);
            rleRoom = need;
        }
        return rleOut.get();
    }
};

Encoder::Encoder(std::string_view storedName, unsigned threads)
    : impl_(std::make_unique<Impl>(storedName, threads)) {}

Encoder::~Encoder() = default;

void Encoder::Write(std::span<const std::uint8_t> data) {
    if (impl_->finished) throw std::logic_error("Encoder::Write after Finish");
    while (!data.empty()) {
        const std::size_t k = std::min(data.size(), kPiece);
        impl_->Distribute(impl_->rle.Feed(data.first(k), impl_->RleRoom(k)), false);
        data = data.subspan(k);
    }
}

std::uint64_t Encoder::Finish() {
    Impl& m = *impl_;
    if (!m.finished) {
        m.Distribute(m.rle.Flush(m.RleRoom(0)), true);
        {
            auto lock = m.workers.Lock();
            m.workers.HelpUntil(lock, [&] { return m.codedBlocks == m.blocks.size(); });
        }
        for (const auto& b : m.blocks)
            for (unsigned v = 0; v < 256; ++v) m.counts[v] += b->counts[v];
        m.code = detail::BuildHuffmanCode(m.counts);
        // Each block's codes start where the ones before it end.
        std::uint64_t at = m.code.treeBitCount;
        for (const auto& b : m.blocks) {
            b->bitOffset = at;
            b->bits = 0;
            for (unsigned v = 0; v < 256; ++v) b->bits += b->counts[v] * m.code.length[v];
            at += b->bits;
        }
        m.bitCount = at;
        m.finished = true;
    }
    std::vector<std::uint8_t> head;
    PutHeader(head, m.name);
    return head.size() + 4 + (m.bitCount + 7) / 8;
}

void Encoder::WriteTo(const WriteFn& out) {
    Impl& m = *impl_;
    if (!m.finished) Finish();
    if (m.written) throw std::logic_error("Encoder::WriteTo called twice");
    m.written = true;

    std::vector<std::uint8_t> head;
    PutHeader(head, m.name);
    detail::PutU32(head, static_cast<std::uint32_t>(m.total));
    out(head.data(), head.size());

    const detail::HuffmanCode& code = m.code;
    m.shortCodes = *std::max_element(code.length.begin(), code.length.end()) <= 32;
    for (unsigned v = 0; v < 256; ++v) m.table[v] = (code.bits[v] & 0xffffffffu) | std::uint64_t{code.length[v]} << 32;

    BitJoiner joiner(out);
    std::vector<std::uint8_t> tree;
    {
        detail::BitWriter bits([&](const std::uint8_t* p, std::size_t n) { tree.insert(tree.end(), p, p + n); },
                               static_cast<std::size_t>(code.treeBitCount / 8 + 64));
        for (const auto& [value, count] : code.treeBits) bits.Put(value, count);
        bits.Flush();
    }
    joiner.Put(tree, code.treeBitCount);

    // Blocks are packed a few ahead of the one being written, so that only
    // those few hold their packed bits at a time.
    const std::size_t ahead = 2 * static_cast<std::size_t>(m.threads);
    std::size_t queued = 0;
    auto lock = m.workers.Lock();
    for (std::size_t k = 0; k < m.blocks.size(); ++k) {
        for (; queued < m.blocks.size() && queued < k + ahead; ++queued) {
            Block* b = m.blocks[queued].get();
            b->stage = Block::Stage::kPacking;
            m.workers.Push([&m, b] { m.Pack(*b); });
        }
        Block& b = *m.blocks[k];
        m.workers.HelpUntil(lock, [&] { return b.stage == Block::Stage::kPacked; });
        lock.unlock();
        joiner.Put(b.packed, b.bits);
        std::vector<std::uint8_t>().swap(b.packed);
        lock.lock();
    }
    lock.unlock();
    joiner.Finish();
}

std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data, std::string_view storedName, unsigned threads) {
    Encoder e(storedName, threads);
    e.Write(data);
    std::vector<std::uint8_t> out;
    out.reserve(e.Finish());
    e.WriteTo([&](const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

}  // namespace uz
