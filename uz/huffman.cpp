// Building the Huffman code for the last stage, and the bit writer and header pieces around it.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "uz/stages.h"

namespace uz::detail {

namespace {

struct Node {
    std::uint64_t weight;
    int child[2];  // -1 for a leaf
    unsigned value;
};

}  // namespace

HuffmanCode BuildHuffmanCode(const std::array<std::uint64_t, 256>& counts) {
    std::vector<Node> nodes;
    nodes.reserve(512);
    for (unsigned v = 0; v < 256; ++v)
        if (counts[v] != 0) nodes.push_back({counts[v], {-1, -1}, v});
    if (nodes.empty()) nodes.push_back({0, {-1, -1}, 0});
    // A lone value still gets a partner: a single-leaf tree codes bytes with
    // zero bits, which decoders rightly refuse for any non-empty stream.
    if (nodes.size() == 1 && counts[nodes[0].value] != 0)
        nodes.push_back({0, {-1, -1}, nodes[0].value == 0 ? 1u : 0u});

    // Classic two-queue construction: leaves sorted by weight, merged nodes
    // come out in non-decreasing weight order. Ties go to the leaf queue, and
    // values break leaf ties, so the result depends on the counts alone.
    std::vector<int> leaves(nodes.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) leaves[i] = static_cast<int>(i);
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](int a, int b) { return nodes[a].weight < nodes[b].weight; });
    std::vector<int> merged;
    std::size_t li = 0, mi = 0;
    auto take = [&]() {
        if (li < leaves.size() && (mi >= merged.size() || nodes[leaves[li]].weight <= nodes[merged[mi]].weight))
            return leaves[li++];
        return merged[mi++];
    };
    while ((leaves.size() - li) + (merged.size() - mi) > 1) {
        const int a = take();
        const int b = take();
        nodes.push_back({nodes[a].weight + nodes[b].weight, {a, b}, 0});
        merged.push_back(static_cast<int>(nodes.size()) - 1);
    }
    const int root = static_cast<int>(nodes.size()) - 1;

    HuffmanCode code;
    struct Visit {
        int node;
        std::uint64_t path;
        unsigned depth;
    };
    std::vector<Visit> stack{{root, 0, 0}};
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        const Node& n = nodes[v.node];
        if (n.child[0] < 0) {
            if (v.depth > 64) throw std::length_error("Huffman code longer than 64 bits");
            code.bits[n.value] = v.path;
            code.length[n.value] = static_cast<std::uint8_t>(v.depth);
            code.treeBits.emplace_back(n.value << 1, 9);
            code.treeBitCount += 9;
        } else {
            code.treeBits.emplace_back(1, 1);
            code.treeBitCount += 1;
            // Pre-order: the 0 subtree is written first, so it is popped first.
            const std::uint64_t one = v.depth < 64 ? std::uint64_t{1} << v.depth : 0;
            stack.push_back({n.child[1], v.path | one, v.depth + 1});
            stack.push_back({n.child[0], v.path, v.depth + 1});
        }
    }
    return code;
}

BitWriter::BitWriter(Sink sink, std::size_t capacity) : sink_(std::move(sink)) {
    const std::size_t size = std::max<std::size_t>(capacity, 64) & ~std::size_t{3};
    buf_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    pos_ = buf_.get();
    end_ = buf_.get() + size;
}

void BitWriter::Drain() {
    if (pos_ != buf_.get()) sink_(buf_.get(), static_cast<std::size_t>(pos_ - buf_.get()));
    pos_ = buf_.get();
}

void BitWriter::PutCodes(const std::uint8_t* p, std::size_t n, const std::uint64_t* table) {
    // Whole bytes go out after every code, through one unaligned 8-byte
    // store: no branch on how full the accumulator is, and the state stays
    // in registers. Fewer than 8 bits wait between codes.
    std::uint64_t acc = acc_;
    unsigned used = used_;
    std::uint8_t* pos = pos_;
    while (used >= 8) {
        *pos++ = static_cast<std::uint8_t>(acc);
        acc >>= 8;
        used -= 8;
    }
    // Each step waits on the one before it for where its bits go. When any
    // two codes and the waiting bits fit in the accumulator, two codes are
    // joined first, off that chain, and go in as one.
    unsigned longest = 0;
    for (unsigned v = 0; v < 256; ++v) longest = std::max(longest, static_cast<unsigned>(table[v] >> 32));
    const bool pairs = 2 * longest + 7 <= 64;
    auto put = [&](std::uint64_t bits, unsigned count) {
        acc |= bits << used;
        used += count;
        std::memcpy(pos, &acc, 8);  // little-endian hosts only
        const unsigned bytes = used >> 3;
        pos += bytes;
        acc >>= 8 * bytes;
        used &= 7;
    };
    while (n != 0) {
        // Each code adds at most 4 bytes; the store writes 8.
        std::size_t room = static_cast<std::size_t>(end_ - pos);
        if (room < 16) {
            pos_ = pos;
            Drain();
            pos = pos_;
            room = static_cast<std::size_t>(end_ - pos);
        }
        const std::size_t k = std::min(n, (room - 8) / 4);
        std::size_t i = 0;
        if (pairs) {
            for (; i + 2 <= k; i += 2) {
                const std::uint64_t e0 = table[p[i]], e1 = table[p[i + 1]];
                const auto count0 = static_cast<unsigned>(e0 >> 32);
                put((e0 & 0xffffffffu) | (e1 & 0xffffffffu) << count0, count0 + static_cast<unsigned>(e1 >> 32));
            }
        }
        for (; i < k; ++i) put(table[p[i]] & 0xffffffffu, static_cast<unsigned>(table[p[i]] >> 32));
        p += k;
        n -= k;
    }
    acc_ = acc;
    used_ = used;
    pos_ = pos;
}

void BitWriter::Flush() {
    Drain();
    std::uint8_t tail[8];
    std::size_t n = 0;
    while (used_ > 0) {
        tail[n++] = static_cast<std::uint8_t>(acc_);
        acc_ >>= 8;
        used_ = used_ > 8 ? used_ - 8 : 0;
    }
    if (n != 0) sink_(tail, n);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutCompactIndex(std::vector<std::uint8_t>& out, std::int32_t v) {
    std::uint32_t mag = v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    std::uint8_t b = static_cast<std::uint8_t>(mag & 0x3f);
    if (v < 0) b |= 0x80;
    mag >>= 6;
    if (mag != 0) b |= 0x40;
    out.push_back(b);
    while (mag != 0) {
        b = static_cast<std::uint8_t>(mag & 0x7f);
        mag >>= 7;
        if (mag != 0) b |= 0x80;
        out.push_back(b);
    }
}

}  // namespace uz::detail
