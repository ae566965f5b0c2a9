// What the compress benchmarks share: the bytes of their packages, the coded
// part of those packages' .uz handed to the instant tool, and removing a folder.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/process.h"
#include "uz/uz.h"

namespace bench {

inline constexpr char kPackageData[] = "package data";

// Every package holds kPackageData, so the coded part of its .uz is the same
// for all; the instant tool reads it from VX_UZ_BODY and writes each
// package's own header before it.
inline void HandOverUzBody() {
    const std::string data = kPackageData;
    const std::vector<uint8_t> uz =
        uz::Encode(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()), "X", 1);
    constexpr size_t kHeader = 4 + 1 + 2;  // signature, name length, "X" and its NUL
    std::string hex;
    for (size_t i = kHeader; i < uz.size(); ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02x", uz[i]);
        hex += byte;
    }
    setenv("VX_UZ_BODY", hex.c_str(), 1);
}

inline void RemoveTree(const std::string& path) {
    std::string out;
    platform::RunAndCollect({"rm", "-rf", "--", path}, &out);
}

}  // namespace bench
