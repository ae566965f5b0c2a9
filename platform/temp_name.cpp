// The names of temporary files, shared by every platform and by the listings that skip them.
// SPDX-License-Identifier: MIT
#include "platform/fs.h"

namespace platform {

namespace {

constexpr const char* kTempMarker = ".vxtmp-";
constexpr size_t kTempMarkerLength = 7;
constexpr size_t kTempRandomLength = 6;  // the XXXXXX that mkstemp fills in
constexpr size_t kTempKeptNameLength = 200;

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string TemporaryNameTemplate(const std::string& targetName) {
    return "." + targetName.substr(0, kTempKeptNameLength) + kTempMarker +
           std::string(kTempRandomLength, 'X');
}

bool IsTemporaryName(const std::string& name) {
    const size_t tail = kTempMarkerLength + kTempRandomLength;
    if (name.size() < 1 + tail || name[0] != '.') return false;
    if (name.compare(name.size() - tail, kTempMarkerLength, kTempMarker) != 0) return false;
    for (size_t i = name.size() - kTempRandomLength; i < name.size(); ++i)
        if (!IsAsciiAlnum(name[i])) return false;
    return true;
}

std::string TemporaryNameTarget(const std::string& name) {
    if (!IsTemporaryName(name)) return {};
    return name.substr(1, name.size() - 1 - kTempMarkerLength - kTempRandomLength);
}

}  // namespace platform
