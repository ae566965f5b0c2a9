// The .uz codec: Unreal packages to the engine's compressed form and back.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace uz {

// Longest BWT block the engine's clients can take; they crash on longer ones.
inline constexpr std::size_t kBlockSize = 262144;

// The first four bytes of every .uz file (int32 1234, little-endian).
inline constexpr std::uint32_t kSignature = 1234;

// Longest stored file name, in bytes; decoders refuse longer ones as damage.
inline constexpr std::size_t kMaxStoredName = 1023;

// Thrown when the bytes handed to a decoder are not a well-formed .uz file.
// The message is one line and says what was wrong.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The input does not start with the .uz signature, or is too short to hold it.
class SignatureError : public FormatError {
public:
    using FormatError::FormatError;
};

// The input ended before the data its header or code announced: what a file
// cut short looks like.
class TruncatedError : public FormatError {
public:
    using FormatError::FormatError;
};

// Pulls up to n bytes into buf and returns how many it gave; 0 means the end.
// Reports read failures by throwing.
using ReadFn = std::function<std::size_t(std::uint8_t* buf, std::size_t n)>;

// Takes n bytes. Reports write failures by throwing.
using WriteFn = std::function<void(const std::uint8_t* data, std::size_t n)>;

inline constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();

// Compresses data into a whole .uz file that records storedName as the
// original file name. threads is how many threads code blocks (0: as many
// as std::thread::hardware_concurrency says, at most 16); the result is the
// same for any count. Besides data and
// the result this holds the move-to-front output, about data's size; for
// large files an Encoder fed from the file holds only that. Throws
// std::invalid_argument for a name holding NUL, and std::length_error for a
// name longer than kMaxStoredName or an input beyond the format's 2 GB.
std::vector<std::uint8_t> Encode(std::span<const std::uint8_t> data, std::string_view storedName,
                                 unsigned threads = 0);

struct Decoded {
    std::string storedName;
    std::vector<std::uint8_t> data;
};

// Restores a whole .uz file held in memory on up to `threads` threads (more
// than 4 buy nothing). Throws FormatError.
Decoded Decode(std::span<const std::uint8_t> file, unsigned threads = 1);

// Compresses a stream fed piece by piece. Only the move-to-front output (about
// the size of the input) is kept in memory until the end, since the code tree
// that precedes the coded bytes depends on all of them.
class Encoder {
public:
    explicit Encoder(std::string_view storedName, unsigned threads = 0);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void Write(std::span<const std::uint8_t> data);

    // Ends the input and builds the code; returns the size of the .uz in bytes.
    std::uint64_t Finish();

    // Writes the .uz in pieces of at most a megabyte. Call once, after Finish().
    void WriteTo(const WriteFn& out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Restores a stream. Memory use stays at a few megabytes per thread whatever the size.
class Decoder {
public:
    // Reads the file header and code tree at once (throws FormatError when
    // it is not a .uz).
    // inputSize, when known, lets absurd byte counts be refused before decoding.
    // threads: how many threads decoding may use, this one included; more
    // than 4 buy nothing. The Huffman codes are decoded on this one, the rest
    // of the stages on the others.
    explicit Decoder(ReadFn in, std::uint64_t inputSize = kUnknownSize, unsigned threads = 1);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The file name recorded by whoever made the file. It comes from outside:
    // it may hold anything but NUL, path separators and ".." included.
    const std::string& StoredName() const;

    // Decodes everything, passing the restored bytes to out; returns how many.
    // Throws FormatError on corrupt data; out may have received bytes by then.
    std::uint64_t Run(const WriteFn& out);

private:
    friend Decoded Decode(std::span<const std::uint8_t> file, unsigned threads);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Reads no more of a .uz than its header and returns the stored file name
// (from outside, like StoredName()). Throws as the Decoder does.
std::string ReadStoredName(ReadFn in);

}  // namespace uz
