// Suffix sorting by induced sorting, for blocks too short to pay the set-up of the suffix sorter library.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <memory>
#include <vector>

#include "uz/stages.h"

namespace uz::detail {

namespace {

constexpr std::int32_t kEmpty = -1;

// Suffixes are of two kinds: S when smaller than the suffix one symbol
// shorter, L when larger. The end marker counts as smaller than every
// symbol, so the last suffix of the text is L. The leftmost S of a stretch
// of S suffixes is marked as such; the end marker would be one too. A byte
// a suffix, since these are looked at in every pass.
constexpr std::uint8_t kL = 0, kS = 1, kLeftmostS = 3;

// Bytes of kinds that every level of a text of n symbols needs in all:
// each level below has at most half the symbols of the one above.
constexpr std::size_t KindBytes(std::size_t n) { return 2 * n + 64; }

// Where each symbol's bucket starts, or ends, from the symbol counts.
void BucketEdges(const std::int32_t* counts, std::int32_t k, std::int32_t* edges, bool ends) {
    std::int32_t sum = 0;
    for (std::int32_t c = 0; c < k; ++c) {
        sum += counts[c];
        edges[c] = ends ? sum : sum - counts[c];
    }
}

// From suffixes already placed (the leftmost S ones, or all S ones in order),
// places every L suffix in order and then every S suffix in order.
template <class Char>
void Induce(const Char* t, std::int32_t* sa, std::int32_t n, std::int32_t k, const std::int32_t* counts,
            std::int32_t* edges, const std::uint8_t* kind) {
    BucketEdges(counts, k, edges, false);
    // The end marker's suffix sorts first and is followed by the last symbol.
    sa[edges[t[n - 1]]++] = n - 1;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = sa[i] - 1;
        if (j >= 0 && kind[j] == kL) sa[edges[t[j]]++] = j;
    }
    BucketEdges(counts, k, edges, true);
    for (std::int32_t i = n - 1; i >= 0; --i) {
        const std::int32_t j = sa[i] - 1;
        if (j >= 0 && kind[j] != kL) sa[--edges[t[j]]] = j;
    }
}

// Whether the stretches from a and b up to and including the next leftmost
// S suffix are equal in symbols and kinds. The end marker equals nothing.
template <class Char>
bool SameStretch(const Char* t, std::int32_t n, const std::uint8_t* kind, std::int32_t a, std::int32_t b) {
    for (std::int32_t d = 0;; ++d) {
        if (a + d == n || b + d == n) return false;
        if (t[a + d] != t[b + d] || kind[a + d] != kind[b + d]) return false;
        if (d > 0 && kind[a + d] == kLeftmostS) return true;
    }
}

// Sorts the n suffixes of t (symbols below k) into sa, the shorter of two
// where one is a prefix of the other first. kinds has room for KindBytes(n)
// bytes; buckets for 2 * k entries.
template <class Char>
void InducedSort(const Char* t, std::int32_t* sa, std::int32_t n, std::int32_t k, std::uint8_t* kind,
                 std::int32_t* buckets) {
    kind[n - 1] = kL;
    for (std::int32_t i = n - 2; i >= 0; --i) {
        const bool s = t[i] < t[i + 1] || (t[i] == t[i + 1] && kind[i + 1] != kL);
        kind[i] = s ? kS : kL;
        if (!s && kind[i + 1] != kL) kind[i + 1] = kLeftmostS;
    }
    std::int32_t* const counts = buckets;
    std::int32_t* const edges = buckets + k;
    std::fill(counts, counts + k, 0);
    for (std::int32_t i = 0; i < n; ++i) ++counts[t[i]];

    // Sort the stretches that start at leftmost S suffixes: put those suffixes
    // at their buckets' ends in any order and induce.
    std::fill(sa, sa + n, kEmpty);
    BucketEdges(counts, k, edges, true);
    std::int32_t m = 0;
    for (std::int32_t i = 1; i < n; ++i)
        if (kind[i] == kLeftmostS) {
            sa[--edges[t[i]]] = i;
            ++m;
        }
    Induce(t, sa, n, k, counts, edges, kind);

    // Gather them in that order at the front, and name each stretch by its
    // rank among the distinct ones, in sa[m + position / 2] (leftmost S
    // suffixes are at least two apart).
    for (std::int32_t i = 0, gathered = 0; i < n; ++i)
        if (sa[i] > 0 && kind[sa[i]] == kLeftmostS) sa[gathered++] = sa[i];
    std::fill(sa + m, sa + n, kEmpty);
    std::int32_t names = 0;
    for (std::int32_t i = 0, previous = -1; i < m; ++i) {
        const std::int32_t p = sa[i];
        if (previous < 0 || !SameStretch(t, n, kind, previous, p)) ++names;
        previous = p;
        sa[m + p / 2] = names - 1;
    }

    // The names in text order form a text of m symbols at the end of sa
    // whose suffix order is the order of the leftmost S suffixes. Sorting
    // it needs sa[0, m) and leaves the room between free for its buckets.
    std::int32_t* const reduced = sa + n - m;
    for (std::int32_t i = n - 1, j = n - 1; i >= m; --i)
        if (sa[i] != kEmpty) sa[j--] = sa[i];
    if (names < m) {
        std::vector<std::int32_t> heapBuckets;
        std::int32_t* below = sa + m;
        if (2 * names > n - 2 * m) {
            heapBuckets.resize(2 * static_cast<std::size_t>(names));
            below = heapBuckets.data();
        }
        InducedSort(reduced, sa, m, names, kind + n, below);
    } else {
        for (std::int32_t i = 0; i < m; ++i) sa[reduced[i]] = i;
    }

    // Back from ranks of the reduced text to positions, then each leftmost S
    // suffix at its bucket's end, in order (no suffix lands before its own
    // place in the list, which is taken from the back), and induce the rest.
    for (std::int32_t i = 1, j = 0; i < n; ++i)
        if (kind[i] == kLeftmostS) reduced[j++] = i;
    for (std::int32_t i = 0; i < m; ++i) sa[i] = reduced[sa[i]];
    std::fill(sa + m, sa + n, kEmpty);
    BucketEdges(counts, k, edges, true);
    for (std::int32_t i = m - 1; i >= 0; --i) {
        const std::int32_t j = sa[i];
        sa[i] = kEmpty;
        sa[--edges[t[j]]] = j;
    }
    Induce(t, sa, n, k, counts, edges, kind);
}

}  // namespace

void SortSuffixes(const std::uint8_t* text, std::int32_t* sa, std::int32_t n) {
    if (n <= 0) return;
    const auto kinds = std::make_unique_for_overwrite<std::uint8_t[]>(KindBytes(static_cast<std::size_t>(n)));
    std::int32_t buckets[2 * 256];
    InducedSort(text, sa, n, 256, kinds.get(), buckets);
}

}  // namespace uz::detail
