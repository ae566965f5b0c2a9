// Feeds arbitrary bytes to both .uz decoders: each must either decode or throw
// FormatError, and the two must agree.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "uz/uz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> input(data, size);
    bool wholeOk = false;
    uz::Decoded whole;
    try {
        whole = uz::Decode(input);
        wholeOk = true;
    } catch (const uz::FormatError&) {
    }

    size_t offset = 0;
    bool streamOk = false;
    uint64_t streamed = 0;
    try {
        uz::Decoder decoder(
            [&](uint8_t* buf, size_t n) {
                const size_t take = std::min(n, size - offset);
                std::memcpy(buf, data + offset, take);
                offset += take;
                return take;
            },
            size);
        streamed = decoder.Run([](const uint8_t*, size_t) {});
        streamOk = true;
    } catch (const uz::FormatError&) {
    }

    if (wholeOk != streamOk) std::abort();
    if (wholeOk && streamed != whole.data.size()) std::abort();
    // What decodes must encode and decode back to itself.
    if (wholeOk && whole.data.size() < (1u << 20) && whole.storedName.find('\0') == std::string::npos) {
        const auto again = uz::Decode(uz::Encode(whole.data, whole.storedName, 1));
        if (again.data != whole.data || again.storedName != whole.storedName) std::abort();
    }
    return 0;
}
