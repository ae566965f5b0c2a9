// Writes an image as a PNG file without the toolkit's PNG handler, which the Windows toolkit build leaves out.
// SPDX-License-Identifier: MIT
#include "png_file.h"

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace windowrig {

namespace {

void PutBigEndian32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A chunk: its length, its type, its data, then the CRC of type and data.
void PutChunk(std::string& out, const char (&type)[5], const std::string& data) {
    PutBigEndian32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.append(type, 4);
    out += data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                            static_cast<uInt>(out.size() - start));
    PutBigEndian32(out, static_cast<uint32_t>(crc));
}

}  // namespace

bool WritePng(const wxImage& image, const std::string& path) {
    if (!image.IsOk())
        return false;
    const uint32_t width = static_cast<uint32_t>(image.GetWidth());
    const uint32_t height = static_cast<uint32_t>(image.GetHeight());
    const size_t rowBytes = size_t{width} * 3;

    // Each row of pixels goes unfiltered, after its filter byte of 0.
    std::string rows;
    rows.reserve((rowBytes + 1) * height);
    const char* pixels = reinterpret_cast<const char*>(image.GetData());
    for (uint32_t y = 0; y < height; ++y) {
        rows.push_back('\0');
        rows.append(pixels + y * rowBytes, rowBytes);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                  Z_BEST_SPEED) != Z_OK)
        return false;
    packed.resize(packedSize);

    std::string header;
    PutBigEndian32(header, width);
    PutBigEndian32(header, height);
    // 8 bits a channel, RGB, deflate, the basic filters, no interlacing.
    header.append({'\x08', '\x02', '\x00', '\x00', '\x00'});

    std::string file("\x89PNG\r\n\x1a\n", 8);
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});

    std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace windowrig
