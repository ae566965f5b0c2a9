// Move-to-front coding over a single list kept across the whole stream.
#include <algorithm>
#include <numeric>

#include "uz/stages.h"

namespace uz::detail {

MtfEncoder::MtfEncoder() : MtfEncoder(FirstMtfList()) {}

MtfEncoder::MtfEncoder(const MtfList& list) : head_(0) {
    for (unsigned i = 0; i < 8; ++i) head_ |= std::uint64_t{list[i]} << (8 * i);
    tail_.fill(0);
    std::copy(list.begin(), list.end(), tail_.begin());
}

MtfList FirstMtfList() {
    MtfList list;
    std::iota(list.begin(), list.end(), 0);
    return list;
}

unsigned LatestFirst(const std::uint8_t* p, std::size_t n, std::uint8_t* latest) {
    bool seen[256] = {};
    unsigned count = 0;
    for (std::size_t i = n; i-- != 0 && count < 256;) {
        if (seen[p[i]]) continue;
        seen[p[i]] = true;
        latest[count++] = p[i];
    }
    return count;
}

MtfList MtfListAfter(const MtfList& before, const std::uint8_t* latest, unsigned count) {
    MtfList after;
    bool moved[256] = {};
    for (unsigned i = 0; i < count; ++i) {
        after[i] = latest[i];
        moved[latest[i]] = true;
    }
    unsigned k = count;
    for (const std::uint8_t v : before)
        if (!moved[v]) after[k++] = v;
    return after;
}

MtfDecoder::MtfDecoder() : head_(0x0706050403020100ULL) {
    tail_.fill(0);
    std::iota(tail_.begin(), tail_.begin() + 256, 0);
}

namespace {

// Index of c in list[8..255]; it is there when it is not among the front eight.
unsigned FindInTail(const std::uint8_t* list, std::uint8_t c) {
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi8(static_cast<char>(c));
    // list[0..7] never matches: the caller looked there first and the tail
    // array holds stale copies there, so mask them off.
    unsigned hits = static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(list)), key))) &
                    0xff00u;
    for (unsigned base = 0;;) {
        if (hits != 0) return base + static_cast<unsigned>(__builtin_ctz(hits));
        base += 16;
        hits = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(list + base)), key)));
    }
#else
    unsigned j = 8;
    while (list[j] != c) ++j;
    return j;
#endif
}

}  // namespace

void MtfEncoder::Run(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::uint64_t* counts) {
    // Indexes other than 0 are counted as they are made, the zeros by the stretch.
    std::uint64_t tally[256] = {};
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::uint64_t head = head_;
    std::uint8_t* const tail = tail_.data();

    // One byte that differs from its predecessor (so its index is not 0).
    auto code = [&](std::uint8_t c) -> std::uint8_t {
        // Lowest zero byte of head ^ c, found without branches (the usual
        // zero-byte test; its false alarms only ever sit above a true zero).
        const std::uint64_t x = head ^ (kOnes * c);
        const std::uint64_t zero = (x - kOnes) & ~x & kHighs;
        if (zero != 0) [[likely]] {
            // Entries 0..index, from the flag bit at the top of entry index.
            const std::uint64_t moved = ((zero & (0 - zero)) << 1) - 1;
            head = ((head << 8) & moved) | (head & ~moved) | c;
            return static_cast<std::uint8_t>(__builtin_ctzll(zero) >> 3);
        }
        const unsigned index = FindInTail(tail, c);
        MoveToFront(tail + 8, index - 8u);
        tail[8] = static_cast<std::uint8_t>(head >> 56);
        head = (head << 8) | c;
        return static_cast<std::uint8_t>(index);
    };

    // The front of the list is the byte coded last, so a byte equal to its
    // predecessor codes as 0 and changes nothing; after the block sort that is
    // most bytes, and whole stretches of them are settled sixteen at a time.
    std::size_t k = 0;
#if defined(__SSE2__)
    if (n != 0) {
        ++tally[out[0] = in[0] == static_cast<std::uint8_t>(head) ? 0 : code(in[0])];
        k = 1;
    }
    for (; k + 16 <= n; k += 16) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_setzero_si128());
        auto differ = static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi8(cur, prev))) & 0xffffu;
        while (differ != 0) {
            const auto j = static_cast<unsigned>(__builtin_ctz(differ));
            differ &= differ - 1;
            ++tally[out[k + j] = code(in[k + j])];
        }
    }
#endif
    for (; k < n; ++k) ++tally[out[k] = in[k] == static_cast<std::uint8_t>(head) ? 0 : code(in[k])];
    head_ = head;
    if (counts != nullptr) {
        // Every zero went uncounted in the stretches; they are what is left.
        std::uint64_t nonzero = 0;
        for (unsigned v = 1; v < 256; ++v) {
            counts[v] += tally[v];
            nonzero += tally[v];
        }
        counts[0] += n - nonzero;
    }
}

}  // namespace uz::detail

namespace uz::detail {

void MtfDecoder::Run(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    // The list's front in a local: every byte stored to out may alias the member.
    std::uint64_t head = head_;
    std::uint8_t* const tail = tail_.data();
    auto step = [&](std::uint8_t index) -> std::uint8_t {
        if (index < 8) [[likely]] {
            const unsigned shift = 8u * index;
            const auto value = static_cast<std::uint8_t>(head >> shift);
            const std::uint64_t moved = ~std::uint64_t{0} >> (56 - shift);  // entries 0..index
            head = ((head << 8) & moved) | (head & ~moved) | value;
            return value;
        }
        const std::uint8_t value = tail[index];
        MoveToFront(tail + 8, index - 8u);
        tail[8] = static_cast<std::uint8_t>(head >> 56);
        head = (head << 8) | value;
        return value;
    };
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 16 <= n; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xffff) {
            // Index 0 repeats the front entry and moves nothing.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_set1_epi8(static_cast<char>(head)));
            continue;
        }
        for (std::size_t j = 0; j < 16; ++j) out[k + j] = step(in[k + j]);
    }
#endif
    for (; k < n; ++k) out[k] = step(in[k]);
    head_ = head;
}

}  // namespace uz::detail
