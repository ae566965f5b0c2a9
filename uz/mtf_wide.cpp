// The encoder's move-to-front coding with 32-byte vectors, compiled for AVX2 and used only where the processor has it.
// SPDX-License-Identifier: MIT
// Everything here is compiled for AVX2, the templates of the header
// included, so the file includes nothing else whose inline functions another
// file could end up sharing. The test is the one the header makes.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(_WIN32)
#pragma GCC target("avx2")
#endif
#include "uz/mtf_ranks.h"

#if UZ_MTF_WIDE
#include <immintrin.h>

namespace uz::detail {

namespace {

struct Lanes32 {
    using V = __m256i;
    static constexpr unsigned kWidth = 32;
    static V Load(const std::uint8_t* p) { return _mm256_load_si256(reinterpret_cast<const V*>(p)); }
    static void Store(std::uint8_t* p, V v) { _mm256_store_si256(reinterpret_cast<V*>(p), v); }
    static V Splat(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
    static V Move(V v, V at) {
        const V up = _mm256_sub_epi8(v, _mm256_cmpgt_epi8(at, v));
        return _mm256_blendv_epi8(up, _mm256_set1_epi8(-128), _mm256_cmpeq_epi8(v, at));
    }
};

}  // namespace

void RankMtfRunWide(std::uint8_t* rank, const std::uint8_t* in, std::size_t n, std::uint8_t* out,
                    std::uint64_t* tally) {
    RankMtf<Lanes32>::Run(rank, in, n, out, tally);
}

}  // namespace uz::detail
#endif
