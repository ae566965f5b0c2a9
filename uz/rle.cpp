// Run-length coding with a run lead of five, the first stage of the .uz payload.
// SPDX-License-Identifier: MIT
#include <algorithm>

#include "uz/stages.h"
#include "uz/uz.h"

namespace uz::detail {

namespace {

// Both directions copy bytes through unchanged until five equal bytes in a
// row, where a count follows. This copies until a run reaches five (length
// is then kRunLead), or stops after a while to let the caller look again.
// Where no five equal bytes end among the next sixteen (looking back four,
// for a run already under way; begin is where looking back must stop), all
// sixteen go at once, leaving value and length as the run at their end.
void PassThrough(const std::uint8_t*& p, const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t*& o,
                 std::uint8_t& value, unsigned& length) {
#if defined(__SSE2__)
    while (end - p >= 16 && p - begin >= 4) {
        const auto at = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
        const __m128i a0 = at(-4), a1 = at(-3), a2 = at(-2), a3 = at(-1), a4 = at(0);
        const __m128i e34 = _mm_cmpeq_epi8(a3, a4);
        const __m128i five = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a0, a1), _mm_cmpeq_epi8(a1, a2)),
                                           _mm_and_si128(_mm_cmpeq_epi8(a2, a3), e34));
        // Bit i says byte i equals the one before it.
        const auto same = static_cast<unsigned>(_mm_movemask_epi8(e34));
        if (const auto fives = static_cast<unsigned>(_mm_movemask_epi8(five)); fives != 0) {
            // Up to the first byte that may end five equal ones, all can
            // still go at once when that is five or more bytes on: then the
            // run at their end is shorter than they are, so it started among
            // them and is measured there. The rest is left to the byte loop.
            const auto j = static_cast<unsigned>(__builtin_ctz(fives));
            if (j >= kRunLead) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a4);
                o += j;
                p += j;
                length = 1u + static_cast<unsigned>(__builtin_clz(~(same << (32 - j))));
                value = p[-1];
            }
            break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a4);
        o += 16;
        p += 16;
        // The run at the end is one more than the set bits at the top (the
        // low half keeps the count finite), and short.
        length = std::min(16u, 1u + static_cast<unsigned>(__builtin_clz(~(same << 16))));
        value = p[-1];
    }
#else
    (void)begin;
#endif
    for (const std::uint8_t* stop = std::min(end, p + 16); p != stop;) {
        const std::uint8_t c = *p++;
        *o++ = c;
        // Equal neighbours are rare in most data, so this predicts well.
        if (c != value || length == 0) {
            value = c;
            length = 1;
        } else if (++length == kRunLead) {
            return;
        }
    }
}

}  // namespace

std::size_t RleEncoder::Feed(std::span<const std::uint8_t> in, std::uint8_t* out) {
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* o = out;
    std::uint8_t value = value_;
    unsigned length = length_;
    while (p != end) {
        if (length >= kRunLead) {
            // The five lead bytes are out; the rest of the run only counts.
            while (p != end && *p == value && length < kMaxRun) {
                ++p;
                ++length;
            }
            if (p == end) break;
            *o++ = static_cast<std::uint8_t>(length);
            length = 0;  // the next byte starts a new run even when equal
            continue;
        }
        PassThrough(p, in.data(), end, o, value, length);
    }
    value_ = value;
    length_ = length;
    return static_cast<std::size_t>(o - out);
}

std::size_t RleEncoder::Flush(std::uint8_t* out) {
    std::size_t n = 0;
    if (length_ >= kRunLead) out[n++] = static_cast<std::uint8_t>(length_);
    length_ = 0;
    return n;
}

std::size_t RleDecoder::Feed(std::span<const std::uint8_t> in, std::uint8_t* out) {
    const std::uint8_t* const begin = in.data();
    const std::uint8_t* p = begin;
    const std::uint8_t* const end = p + in.size();
    std::uint8_t* o = out;
    std::uint8_t value = value_;
    unsigned length = length_;
    while (p != end) {
        if (length == kRunLead) {
            const std::uint8_t c = *p++;
            if (c < kRunLead) throw FormatError("corrupt data: a run count below 5 in the restored stream");
            for (unsigned i = kRunLead; i < c; ++i) *o++ = value;
            length = 0;
            continue;
        }
        PassThrough(p, begin, end, o, value, length);
    }
    value_ = value;
    length_ = length;
    return static_cast<std::size_t>(o - out);
}

}  // namespace uz::detail
