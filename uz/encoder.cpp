// The .uz encoder: blocks are sorted on worker threads, everything else runs in stream order.
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "uz/stages.h"
#include "uz/uz.h"

namespace uz {

namespace {

using detail::BwtHeader;

// Input is run-length coded a quarter block at a time.
constexpr std::size_t kPiece = kBlockSize / 4;

// More sorting threads than this buy little and each costs about 1.3 MB.
constexpr unsigned kMaxThreads = 16;

// The move-to-front output, kept in pieces so that growing it never copies.
class ChunkStore {
public:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;

    void Append(const std::uint8_t* p, std::size_t n) {
        while (n != 0) {
            if (chunks_.empty() || fill_ == kChunk) {
                chunks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunk));
                fill_ = 0;
            }
            const std::size_t k = std::min(n, kChunk - fill_);
            std::memcpy(chunks_.back().get() + fill_, p, k);
            fill_ += k;
            p += k;
            n -= k;
        }
    }
    // Hands each piece to f in order, releasing it right after.
    template <class F>
    void Drain(F&& f) {
        for (std::size_t i = 0; i < chunks_.size(); ++i) {
            f(chunks_[i].get(), i + 1 == chunks_.size() ? fill_ : kChunk);
            chunks_[i].reset();
        }
        chunks_.clear();
        fill_ = 0;
    }

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::size_t fill_ = 0;
};

struct Block {
    std::vector<std::uint8_t> data;  // RLE output; capacity kBlockSize
    std::vector<std::uint8_t> bwt;   // data.size() + 1 bytes once sorted
    BwtHeader header;
    bool done = false;
    std::exception_ptr error;
};

void Sort(Block& b, std::vector<std::int32_t>& work) {
    b.bwt.resize(b.data.size() + 1);
    b.header = detail::BwtForward(b.data, b.bwt.data(), work.data());
}

void PutHeader(std::vector<std::uint8_t>& out, std::string_view name) {
    detail::PutU32(out, kSignature);
    detail::PutCompactIndex(out, static_cast<std::int32_t>(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

}  // namespace

struct Encoder::Impl {
    std::string name;
    unsigned threads;

    detail::RleEncoder rle;
    std::vector<std::uint8_t> rleOut = std::vector<std::uint8_t>(detail::RleEncodedBound(kPiece));
    std::unique_ptr<Block> current;
    std::vector<std::unique_ptr<Block>> spare;

    // Blocks in stream order, sorted or waiting to be; jobs is the waiting part.
    std::deque<std::unique_ptr<Block>> inFlight;
    std::deque<Block*> jobs;
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable jobReady, jobDone;
    bool stopping = false;
    std::vector<std::int32_t> work;  // for sorting on the calling thread

    detail::MtfEncoder mtf;
    std::vector<std::uint8_t> mtfOut;
    ChunkStore store;
    std::array<std::uint64_t, 256> counts{};
    std::uint64_t total = 0;

    bool finished = false;
    bool written = false;
    detail::HuffmanCode code;

    Impl(std::string_view n, unsigned t) : name(n), threads(t) {
        if (name.find('\0') != std::string::npos) throw std::invalid_argument("stored name holds a NUL byte");
        if (name.size() > kMaxStoredName) throw std::length_error("stored name too long");
        if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
        threads = std::min(threads, kMaxThreads);
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            jobs.clear();
        }
        jobReady.notify_all();
        for (auto& w : workers) w.join();
    }

    // Sorts b, keeping any failure with it; called with the lock held, which
    // it lets go meanwhile.
    void RunJob(Block* b, std::vector<std::int32_t>& sa, std::unique_lock<std::mutex>& lock) {
        lock.unlock();
        try {
            if (sa.size() < b->data.size()) sa.resize(kBlockSize);
            Sort(*b, sa);
        } catch (...) {
            b->error = std::current_exception();
        }
        lock.lock();
        b->done = true;
        jobDone.notify_all();
    }

    void WorkerLoop() {
        std::vector<std::int32_t> sa;
        std::unique_lock lock(mutex);
        for (;;) {
            jobReady.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (stopping) return;
            Block* b = jobs.front();
            jobs.pop_front();
            RunJob(b, sa, lock);
        }
    }

    std::unique_ptr<Block> NewBlock() {
        std::unique_ptr<Block> b;
        if (!spare.empty()) {
            b = std::move(spare.back());
            spare.pop_back();
        } else {
            b = std::make_unique<Block>();
            b->data.reserve(kBlockSize);
        }
        b->data.clear();
        b->done = false;
        b->error = nullptr;
        return b;
    }

    // Move-to-front over the block's header and bytes, in stream order.
    void Consume(Block& b) {
        const std::size_t n = 12 + b.bwt.size();
        total += n;
        if (total > 0x7fffffff) throw std::length_error("input too large for the .uz format");
        std::uint8_t head[12];
        const std::int32_t fields[3] = {b.header.length, b.header.first, b.header.last};
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < 4; ++i) head[4 * f + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(fields[f]) >> (8 * i));
        mtfOut.resize(n);
        mtf.Run(head, 12, mtfOut.data(), counts.data());
        mtf.Run(b.bwt.data(), b.bwt.size(), mtfOut.data() + 12, counts.data());
        store.Append(mtfOut.data(), n);
    }

    void Recycle(std::unique_ptr<Block> b) {
        if (spare.size() < 4) spare.push_back(std::move(b));
    }

    // last: no block follows. A file of one block is sorted right here, so
    // that small files never start threads.
    void Submit(std::unique_ptr<Block> b, bool last = false) {
        if (threads == 1 || (last && workers.empty())) {
            if (work.size() < b->data.size()) work.resize(b->data.size());
            Sort(*b, work);
            Consume(*b);
            Recycle(std::move(b));
            return;
        }
        // The calling thread sorts too while it waits, so threads - 1 workers
        // make `threads` sorting threads in all.
        if (workers.empty()) {
            workers.reserve(threads - 1);
            for (unsigned i = 0; i + 1 < threads; ++i) workers.emplace_back([this] { WorkerLoop(); });
        }
        {
            std::lock_guard lock(mutex);
            jobs.push_back(b.get());
            inFlight.push_back(std::move(b));
        }
        jobReady.notify_one();
        while (inFlight.size() > 2 * static_cast<std::size_t>(threads)) ConsumeOldest();
    }

    void ConsumeOldest() {
        Block* b = inFlight.front().get();
        {
            // Rather than wait, sort what is waiting: the oldest block first,
            // as it leads the queue when no worker has taken it yet.
            std::unique_lock lock(mutex);
            while (!b->done) {
                if (jobs.empty()) {
                    jobDone.wait(lock);
                    continue;
                }
                Block* job = jobs.front();
                jobs.pop_front();
                RunJob(job, work, lock);
            }
        }
        if (b->error) std::rethrow_exception(b->error);
        Consume(*b);
        std::unique_ptr<Block> owned = std::move(inFlight.front());
        inFlight.pop_front();
        Recycle(std::move(owned));
    }

    // Cuts the RLE output into blocks of exactly kBlockSize bytes.
    void Distribute(std::size_t n, bool final) {
        const std::uint8_t* p = rleOut.data();
        while (n != 0) {
            if (!current) current = NewBlock();
            const std::size_t k = std::min(n, kBlockSize - current->data.size());
            current->data.insert(current->data.end(), p, p + k);
            p += k;
            n -= k;
            if (current->data.size() == kBlockSize) Submit(std::move(current));
        }
        if (final && current && !current->data.empty()) Submit(std::move(current), true);
    }
};

Encoder::Encoder(std::string_view storedName, unsigned threads)
    : impl_(std::make_unique<Impl>(storedName, threads)) {}

Encoder::~Encoder() = default;

void Encoder::Write(std::span<const std::uint8_t> data) {
    if (impl_->finished) throw std::logic_error("Encoder::Write after Finish");
    while (!data.empty()) {
        const std::size_t k = std::min(data.size(), kPiece);
        impl_->Distribute(impl_->rle.Feed(data.first(k), impl_->rleOut.data()), false);
        data = data.subspan(k);
    }
}

std::uint64_t Encoder::Finish() {
    Impl& m = *impl_;
    if (!m.finished) {
        m.Distribute(m.rle.Flush(m.rleOut.data()), true);
        while (!m.inFlight.empty()) m.ConsumeOldest();
        m.code = detail::BuildHuffmanCode(m.counts);
        m.finished = true;
    }
    std::uint64_t bits = m.code.treeBitCount;
    for (unsigned v = 0; v < 256; ++v) bits += m.counts[v] * m.code.length[v];
    std::vector<std::uint8_t> head;
    PutHeader(head, m.name);
    return head.size() + 4 + (bits + 7) / 8;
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

    detail::BitWriter bits(out);
    for (const auto& [value, count] : m.code.treeBits) bits.Put(value, count);
    const detail::HuffmanCode& code = m.code;
    const bool short_codes = *std::max_element(code.length.begin(), code.length.end()) <= 32;
    // Code and length side by side, so each byte costs one table load.
    std::uint64_t packed[256];
    for (unsigned v = 0; v < 256; ++v) packed[v] = (code.bits[v] & 0xffffffffu) | std::uint64_t{code.length[v]} << 32;
    m.store.Drain([&](const std::uint8_t* p, std::size_t n) {
        if (short_codes) {
            bits.PutCodes(p, n, packed);
        } else {
            for (std::size_t i = 0; i < n; ++i) bits.PutLong(code.bits[p[i]], code.length[p[i]]);
        }
    });
    bits.Flush();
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
