// Run-length coding with a run lead of five, the first stage of the .uz payload.
#include "uz/stages.h"
#include "uz/uz.h"

namespace uz::detail {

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
        // Bytes pass through while runs stay shorter than five.
        while (p != end) {
            const std::uint8_t c = *p++;
            *o++ = c;
            // Equal neighbours are rare in most data, so this predicts well.
            if (c != value || length == 0) {
                value = c;
                length = 1;
            } else if (++length == kRunLead) {
                break;
            }
        }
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
    const std::uint8_t* p = in.data();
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
        while (p != end) {
            const std::uint8_t c = *p++;
            *o++ = c;
            // Equal neighbours are rare in most data, so this predicts well.
            if (c != value || length == 0) {
                value = c;
                length = 1;
            } else if (++length == kRunLead) {
                break;
            }
        }
    }
    value_ = value;
    length_ = length;
    return static_cast<std::size_t>(o - out);
}

}  // namespace uz::detail
