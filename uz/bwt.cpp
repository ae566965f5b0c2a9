// Burrows-Wheeler transform of one block, with the end marker sorting after every byte value.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <new>

#include "uz/stages.h"
#include "uz/uz.h"

namespace uz::detail {

namespace {

void Complement(std::uint8_t* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i ones = _mm_set1_epi8(-1);
    for (; i + 16 <= n; i += 16) {
        auto* q = reinterpret_cast<__m128i*>(p + i);
        _mm_storeu_si128(q, _mm_xor_si128(_mm_loadu_si128(q), ones));
    }
#endif
    for (; i < n; ++i) p[i] = static_cast<std::uint8_t>(~p[i]);
}

#if defined(__SSE2__)
// The 16 bytes of v in reverse order, complemented.
__m128i ReversedComplement(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));  // swap bytes in each pair
    v = _mm_shufflelo_epi16(v, 0x1b);                               // reverse the pairs in each half
    v = _mm_shufflehi_epi16(v, 0x1b);
    v = _mm_shuffle_epi32(v, 0x4e);                                 // swap the halves
    return _mm_xor_si128(v, _mm_set1_epi8(-1));
}
#endif

// p[0..n) reversed and complemented in place.
void ReverseComplement(std::uint8_t* p, std::size_t n) {
    std::size_t i = 0, j = n;  // p[i..j) still to do
#if defined(__SSE2__)
    for (; j - i >= 32; i += 16, j -= 16) {
        auto* a = reinterpret_cast<__m128i*>(p + i);
        auto* b = reinterpret_cast<__m128i*>(p + j - 16);
        const __m128i x = _mm_loadu_si128(a), y = _mm_loadu_si128(b);
        _mm_storeu_si128(a, ReversedComplement(y));
        _mm_storeu_si128(b, ReversedComplement(x));
    }
#endif
    for (; j - i >= 2; ++i, --j) {
        const std::uint8_t t = p[i];
        p[i] = static_cast<std::uint8_t>(~p[j - 1]);
        p[j - 1] = static_cast<std::uint8_t>(~t);
    }
    if (j - i == 1) p[i] = static_cast<std::uint8_t>(~p[i]);
}

// Set bits in a 16-bit mask, without relying on a popcount instruction.
unsigned Bits16(unsigned m) {
    m = m - ((m >> 1) & 0x5555u);
    m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
    m = (m + (m >> 4)) & 0x0f0fu;
    return (m + (m >> 8)) & 0x1fu;
}

// How many of p[0..n) are below v.
std::size_t CountBelow(const std::uint8_t* p, std::size_t n, std::uint8_t v) {
    std::size_t count = 0, i = 0;
#if defined(__SSE2__)
    // Unsigned a < v as max(a, v) != a, i.e. not (max(a, v) == a).
    const __m128i key = _mm_set1_epi8(static_cast<char>(v));
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto notBelow = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(a, key), a)));
        count += 16 - Bits16(notBelow);
    }
#endif
    for (; i < n; ++i) count += p[i] < v;
    return count;
}

// Position of the occurrence of v in p[0..n) with `rank` occurrences before it.
std::size_t FindOccurrence(const std::uint8_t* p, std::size_t n, std::uint8_t v, std::size_t rank) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi8(static_cast<char>(v));
    for (; i + 16 <= n; i += 16) {
        auto hits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), key)));
        const std::size_t count = Bits16(hits);
        if (rank >= count) {
            rank -= count;
            continue;
        }
        while (rank-- != 0) hits &= hits - 1;
        return i + static_cast<std::size_t>(__builtin_ctz(hits));
    }
#endif
    for (; i < n; ++i)
        if (p[i] == v && rank-- == 0) return i;
    return n;  // not reached for a true transform
}

// Sorts a short block with the end marker first over complemented bytes,
// whose order read backwards is the one wanted.
BwtHeader InducedBwt(std::span<std::uint8_t> block, std::uint8_t* out, std::int32_t* sa) {
    const auto n = static_cast<std::int32_t>(block.size());
    std::uint8_t* const b = block.data();
    Complement(b, block.size());
    SortSuffixes(b, sa, n);
    BwtHeader h;
    h.length = n;
    h.first = n;  // the suffix at 1 is the empty one when n is 1
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t p = sa[n - 1 - k];
        if (p == 0) {
            h.last = k;
            out[k] = 0;
        } else {
            if (p == 1) h.first = k;
            out[k] = static_cast<std::uint8_t>(~b[p - 1]);
        }
    }
    out[n] = static_cast<std::uint8_t>(~b[n - 1]);  // the empty suffix sorts last and follows the whole block
    return h;
}

}  // namespace

BwtHeader BwtForward(std::span<std::uint8_t> block, std::uint8_t* out, std::int32_t* work) {
    if (block.size() <= kInducedSortMost) return InducedBwt(block, out, work);
    static const LongBlockTransform transform = FindLongBlockTransform();
    if (transform == nullptr) return InducedBwt(block, out, work);
    const auto n = static_cast<std::int32_t>(block.size());
    // The suffix sorter puts the end marker first. Over complemented bytes its
    // order is exactly the reverse of the order wanted here, where the marker
    // comes last: complementing flips every byte comparison, and reversing the
    // whole order puts a suffix after each of its extensions.
    Complement(block.data(), block.size());
    const std::int32_t primary = transform(block.data(), out, work, n);
    if (primary < 0) throw std::bad_alloc();

    // In the sorter's order, rows r = 0..n: row 0 is the empty suffix and row
    // `primary` (absent from out) the whole block. Its successor in text order,
    // the suffix at 1, is where the occurrence of block[0] ranked like row
    // `primary` among the rows starting with block[0] sits in the output.
    const std::uint8_t lead = block[0];
    const std::int32_t rank = primary - 1 - static_cast<std::int32_t>(CountBelow(out, n, lead));
    const std::int32_t u = static_cast<std::int32_t>(FindOccurrence(out, n, lead, static_cast<std::size_t>(rank)));
    const std::int32_t firstRow = u < primary ? u : u + 1;

    // Our row k is the sorter's row n - k; bytes return to their true values.
    ReverseComplement(out, static_cast<std::size_t>(n));
    const std::int32_t last = n - primary;
    std::memmove(out + last + 1, out + last, static_cast<std::size_t>(n - last));
    out[last] = 0;

    BwtHeader h;
    h.length = n;
    h.first = n - firstRow;
    h.last = last;
    return h;
}

namespace {

// The text comes out of the rows by a walk from the last byte back to the
// first, a chain of dependent loads from a table too big for the core's own
// cache, so a single walk waits on memory at every step. It is cut into
// segments at fixed rows and several segments are walked at once; their
// output goes into small chunks (filled from the back, so that each holds
// text in order) which are joined at the end.
constexpr unsigned kLanes = 32;
constexpr unsigned kMaxSegments = 512;
constexpr std::size_t kChunk = 512;
constexpr std::uint32_t kStop = 0x80000000u;  // flag: a segment starts at this row
constexpr std::uint32_t kRowMask = 0x7fffffu;

[[noreturn]] void Broken() { throw FormatError("corrupt data: a block does not decode (broken row cycle)"); }

}  // namespace

void BwtInverse(const BwtHeader& h, const std::uint8_t* bwt, std::uint8_t* out, BwtScratch& scratch) {
    if (h.length < 1 || static_cast<std::size_t>(h.length) > kBlockSize)
        throw FormatError("corrupt data: block length " + std::to_string(h.length) + " outside 1.." +
                          std::to_string(kBlockSize));
    const auto n = static_cast<std::uint32_t>(h.length) + 1;
    if (h.first < 0 || h.last < 0 || static_cast<std::uint32_t>(h.first) >= n ||
        static_cast<std::uint32_t>(h.last) >= n || h.first == h.last)
        throw FormatError("corrupt data: block start rows " + std::to_string(h.first) + "/" +
                          std::to_string(h.last) + " invalid for length " + std::to_string(h.length));
    const auto first = static_cast<std::uint32_t>(h.first);
    const auto last = static_cast<std::uint32_t>(h.last);
    const std::uint32_t len = n - 1;
    // Row n - 1 holds the empty suffix, never the whole block.
    if (last == n - 1) Broken();

    // prev[k]: the row of the suffix one byte longer than row k's, shifted up
    // 8 bits, beside row k's own byte. Row `last` holds the whole block; its
    // byte stands for the end marker, a symbol above 255, whose row is n - 1.
    // The other rows are taken as four interleaved streams with counters of
    // their own: runs of one byte are common here and would otherwise queue
    // every step on a single counter.
    const std::uint32_t rows = n - 1;
    const std::uint32_t q = rows / 4;
    auto rowAt = [last](std::uint32_t i) { return i + (i >= last ? 1u : 0u); };
    std::uint32_t tally[4][256] = {};
    for (std::uint32_t i = 0; i < q; ++i)
        for (std::uint32_t s = 0; s < 4; ++s) ++tally[s][bwt[rowAt(s * q + i)]];
    for (std::uint32_t i = 4 * q; i < rows; ++i) ++tally[3][bwt[rowAt(i)]];
    std::uint32_t sum = 0;
    for (unsigned c = 0; c < 256; ++c)
        for (std::uint32_t s = 0; s < 4; ++s) {
            const std::uint32_t k = tally[s][c];
            tally[s][c] = sum;
            sum += k;
        }
    scratch.next.resize(n);
    std::uint32_t* const prev = scratch.next.data();
    std::uint32_t beforeLast = n;  // the row whose longer suffix is the whole block
    auto link = [&](std::uint32_t s, std::uint32_t k) {
        const std::uint32_t to = tally[s][bwt[k]]++;
        beforeLast = to == last ? k : beforeLast;
        prev[k] = (to << 8) | bwt[k];
    };
    for (std::uint32_t i = 0; i < q; ++i)
        for (std::uint32_t s = 0; s < 4; ++s) link(s, rowAt(s * q + i));
    for (std::uint32_t i = 4 * q; i < rows; ++i) link(3, rowAt(i));
    prev[last] = ((n - 1) << 8) | kStop;
    // The walk ends at `last` right after the row of the suffix at 1.
    if (beforeLast != first) Broken();

    // Segment 0 starts at row n - 1 (the last byte); segment s > 0 at stops[s - 1].
    const std::uint32_t segments = std::clamp<std::uint32_t>(len / 512, 1, kMaxSegments);
    std::uint32_t stops[kMaxSegments];
    std::uint32_t stopCount = 0;
    for (std::uint32_t s = 1; s < segments; ++s) {
        const auto row = static_cast<std::uint32_t>(std::uint64_t{s} * n / segments);
        if (row == last || row >= n - 1 || (stopCount != 0 && stops[stopCount - 1] == row)) continue;
        stops[stopCount++] = row;
        prev[row] |= kStop;
    }
    const std::uint32_t segCount = stopCount + 1;

    // Every segment leaves less than one chunk unused, so valid data always
    // fits. Chunks are aligned to their size, so a full one shows in the
    // address of its write position.
    const std::size_t chunkCount = len / kChunk + segCount + 1;
    scratch.pool.resize((chunkCount + 1) * kChunk);
    std::uint8_t* const pool = scratch.pool.data() + (kChunk - reinterpret_cast<std::uintptr_t>(scratch.pool.data()) % kChunk);
    std::uint16_t chunkNext[kBlockSize / kChunk + kMaxSegments + 2];
    std::uint16_t segHead[kMaxSegments], segTail[kMaxSegments];
    std::uint32_t segBytes[kMaxSegments], segEnd[kMaxSegments];
    std::size_t chunksUsed = 0;

    // Lane state: the hot part (row, write position) apart from the rest.
    std::uint32_t row[kLanes];
    std::uint8_t* w[kLanes];
    std::uint32_t laneSeg[kLanes], laneBytes[kLanes];
    unsigned active = 0;
    std::uint32_t nextSeg = 0;

    auto chunkFull = [](const std::uint8_t* p) { return reinterpret_cast<std::uintptr_t>(p) % kChunk == 0; };
    auto newChunk = [&](unsigned i, bool firstOfSegment) {
        if (chunksUsed == chunkCount) Broken();
        const auto c = static_cast<std::uint16_t>(chunksUsed++);
        if (firstOfSegment) {
            segHead[laneSeg[i]] = c;
        } else {
            chunkNext[segTail[laneSeg[i]]] = c;
            laneBytes[i] += kChunk;
        }
        segTail[laneSeg[i]] = c;
        w[i] = pool + (std::size_t{c} + 1) * kChunk;
    };
    auto startSegment = [&](unsigned i) -> bool {
        if (nextSeg == segCount) return false;
        laneSeg[i] = nextSeg++;
        laneBytes[i] = 0;
        newChunk(i, true);
        // The first row of a segment carries the stop flag; take it unchecked.
        const std::uint32_t v = prev[laneSeg[i] == 0 ? n - 1 : stops[laneSeg[i] - 1]];
        *--w[i] = static_cast<std::uint8_t>(v);
        row[i] = (v >> 8) & kRowMask;
        return true;
    };
    // Ends lane i's segment at its current row; false when no segment is left for it.
    auto endSegment = [&](unsigned i) {
        // Bytes in the current chunk; an aligned position means it is full.
        const std::uintptr_t used = kChunk - reinterpret_cast<std::uintptr_t>(w[i]) % kChunk;
        segBytes[laneSeg[i]] = laneBytes[i] + static_cast<std::uint32_t>(used);
        segEnd[laneSeg[i]] = row[i];
        return startSegment(i);
    };
    while (active < kLanes && startSegment(active)) ++active;

    // One step of lane i; false when the lane has run out of work.
    auto step = [&](unsigned i) -> bool {
        const std::uint32_t v = prev[row[i]];
        if ((v & kStop) != 0 || chunkFull(w[i])) [[unlikely]] {
            if (v & kStop) return endSegment(i);
            newChunk(i, false);
        }
        *--w[i] = static_cast<std::uint8_t>(v);
        row[i] = (v >> 8) & kRowMask;
        return true;
    };
    bool full = active == kLanes;
    while (full) {
        for (unsigned i = 0; i < kLanes; ++i) {
            if (!step(i)) [[unlikely]] {
                // Out of segments: move the lane to the end and go on with fewer.
                full = false;
                std::swap(row[i], row[kLanes - 1]);
                std::swap(w[i], w[kLanes - 1]);
                std::swap(laneSeg[i], laneSeg[kLanes - 1]);
                std::swap(laneBytes[i], laneBytes[kLanes - 1]);
                active = kLanes - 1;
                break;
            }
        }
    }
    while (active != 0) {
        for (unsigned i = 0; i < active; ++i) {
            if (!step(i)) {
                --active;
                row[i] = row[active];
                w[i] = w[active];
                laneSeg[i] = laneSeg[active];
                laneBytes[i] = laneBytes[active];
                --i;
            }
        }
    }

    // Join the segments from the end of the block back: each ends where the
    // next one starts, and only the last reaches the row `last`.
    std::uint32_t order[kMaxSegments];
    std::uint32_t seg = 0, total = 0;
    for (std::uint32_t i = 0;; ++i) {
        order[i] = seg;
        total += segBytes[seg];
        if (segEnd[seg] == last) {
            if (i + 1 != segCount) Broken();
            break;
        }
        const std::uint32_t* hit = std::lower_bound(stops, stops + stopCount, segEnd[seg]);
        if (hit == stops + stopCount || *hit != segEnd[seg] || i + 1 == segCount) Broken();
        seg = static_cast<std::uint32_t>(hit - stops) + 1;
    }
    if (total != len) Broken();
    std::uint8_t* o = out + len;
    for (std::uint32_t i = 0; i < segCount; ++i) {
        std::uint32_t left = segBytes[order[i]];
        for (std::uint16_t c = segHead[order[i]];; c = chunkNext[c]) {
            const std::uint32_t k = std::min<std::uint32_t>(left, kChunk);
            o -= k;
            std::memcpy(o, pool + (std::size_t{c} + 1) * kChunk - k, k);
            left -= k;
            if (left == 0) break;
        }
    }
}

}  // namespace uz::detail
