// The engine's package files (.u .unr .utx .uax .umx): their header and tables, read from bytes.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace package {

// The first four bytes of every package (little-endian).
inline constexpr uint32_t kPackageTag = 0x9E2A83C1;

// The file versions whose layout this reader knows: those of the engine's
// releases up to this game. Names end in NUL without a length before 64, and
// the header holds a heritage table instead of a GUID and generations before 68.
inline constexpr uint16_t kOldestVersion = 60;
inline constexpr uint16_t kNewestVersion = 69;

struct Guid {
    std::array<uint8_t, 16> bytes{};
    // 32 hex digits as the game prints a GUID: four 32-bit little-endian
    // words, each as 8 upper-case hex digits.
    std::string Text() const;
    bool operator==(const Guid&) const = default;
};

struct NameEntry {
    std::string name;
    uint32_t flags = 0;
};

// The fields that are names are indices into the name table; package is an
// object reference: 0 none, < 0 import -n-1, > 0 export n-1.
struct ImportEntry {
    int32_t classPackage;
    int32_t className;
    int32_t package;
    int32_t objectName;
};

// classRef, superRef and package are object references, objectName a name
// index. serialOffset is 0 when serialSize is.
struct ExportEntry {
    int32_t classRef, superRef, package, objectName;
    uint32_t flags;
    int32_t serialSize, serialOffset;
};

struct Generation {
    int32_t exportCount, nameCount;
};

// What ReadPackage found. Every name index and object reference in the
// tables is within its table, and every export's serial data within the file.
struct PackageInfo {
    uint16_t fileVersion = 0, licenseeVersion = 0;
    uint32_t flags = 0;
    std::vector<NameEntry> names;
    std::vector<ImportEntry> imports;
    std::vector<ExportEntry> exports;
    bool hasGuid = false;  // before version 68 only when the heritage table is not empty
    Guid guid;             // version >= 68: the header's GUID; before: the last of the heritage table
    std::vector<Generation> generations;  // empty before version 68

    // The name at index; throws std::out_of_range for an index outside the table.
    const std::string& Name(int32_t index) const;
    // The packages this one needs: the imports whose class name is "Package"
    // and whose package reference is 0, in table order, each name once
    // (without regard to ASCII case, as the engine compares names; the first
    // spelling is kept).
    std::vector<std::string> ImportedPackages() const;
};

// Random access to the bytes of a package, for a reader that need not hold a
// whole map in memory.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t Size() const = 0;
    // Reads exactly n bytes at offset or throws (any std::exception; its
    // message ends up in the result's error).
    virtual void ReadAt(uint64_t offset, uint8_t* out, size_t n) = 0;
};

struct ReadResult {
    bool ok = false;
    // One line for the user about the file, such as "it is not a package of
    // the engine (its first bytes are not the package tag)" or "its import
    // table lies beyond the end of the file".
    std::string error;
    PackageInfo info;
};

// Reads the header and the tables, and nothing of the objects' serial data,
// so it also serves as the quick check whether bytes are a package of the
// engine. Never throws for what the bytes hold; allocates no more than the
// file's size can justify.
ReadResult ReadPackage(std::span<const uint8_t> bytes);
ReadResult ReadPackage(Source& source);

}  // namespace package
