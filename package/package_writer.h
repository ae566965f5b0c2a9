// Small packages of the engine, as the demo and the tests make them: a real header, name, import and export tables, and one object's data.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace package {

struct PackageSpec {
    uint16_t version = 69;  // below 68 a heritage table stands for the GUID; below 64 names end in NUL alone
    uint16_t licensee = 0;
    uint32_t flags = 1;
    // Names of the packages this one imports (outermost imports of class
    // Core.Package), e.g. {"Core", "Engine", "MyTextures"}. Names that differ
    // in case only are written as names of their own.
    std::vector<std::string> imports;
    // All zero: derived from payload, so that different payloads give different GUIDs.
    std::array<uint8_t, 16> guid{};
    // The bytes of one export's serial data (any text), so packages differ in content.
    std::string payload;
};

// Laid out as the game lays out its own: header, generations, names, the
// export's data, imports, exports (then the heritage table for older
// versions). When there are imports, a group inside the last one and a class
// inside the first are imported too, as maps import texture groups and
// classes: neither is a package this one needs. The export's class is that
// class import, or none without imports.
std::string MakePackage(const PackageSpec& spec);
// A package of version 69 importing Core and Engine and holding payload: for
// a demo or a test that needs only a real package with these bytes in it.
std::string MakePackage(const std::string& payload);

// The engine's compact index, for writers of fields of their own.
void AppendCompactIndex(std::string& out, int32_t value);

}  // namespace package
