// Writes small packages of the engine in the layout the game gives its own files.
// SPDX-License-Identifier: MIT
#include "package/package_writer.h"

#include <algorithm>

namespace package {

namespace {

constexpr uint32_t kNameFlags = 0x00070010;  // what the game writes for most names
constexpr uint32_t kExportFlags = 0x00070004;

void AppendU16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

void AppendU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void PutI32(std::string& out, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xff);
}

// Two 64-bit FNV-1a hashes of the payload with different starts.
std::array<uint8_t, 16> GuidOf(const std::string& payload) {
    std::array<uint8_t, 16> guid{};
    for (int half = 0; half < 2; ++half) {
        uint64_t h = 0xcbf29ce484222325ull ^ static_cast<uint64_t>(half + 1);
        for (unsigned char c : payload) h = (h ^ c) * 0x100000001b3ull;
        for (int i = 0; i < 8; ++i) guid[half * 8 + i] = static_cast<uint8_t>(h >> (8 * i));
    }
    return guid;
}

// The name table, each spelling once.
class Names {
public:
    int32_t Of(const std::string& name) {
        const auto found = std::find(names_.begin(), names_.end(), name);
        if (found != names_.end()) return static_cast<int32_t>(found - names_.begin());
        names_.push_back(name);
        return static_cast<int32_t>(names_.size() - 1);
    }
    const std::vector<std::string>& All() const { return names_; }

private:
    std::vector<std::string> names_;
};

struct Import {
    int32_t classPackage, className, package, objectName;
};

}  // namespace

void AppendCompactIndex(std::string& out, int32_t value) {
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    uint8_t b = static_cast<uint8_t>(magnitude & 0x3f) | (value < 0 ? 0x80 : 0);
    magnitude >>= 6;
    if (magnitude != 0) b |= 0x40;
    out += static_cast<char>(b);
    while (magnitude != 0) {
        b = static_cast<uint8_t>(magnitude & 0x7f);
        magnitude >>= 7;
        if (magnitude != 0) b |= 0x80;
        out += static_cast<char>(b);
    }
}

std::string MakePackage(const PackageSpec& spec) {
    Names names;
    names.Of("None");
    const int32_t core = names.Of("Core");
    const int32_t packageClass = names.Of("Package");
    std::vector<Import> imports;
    for (const std::string& name : spec.imports) imports.push_back({core, packageClass, 0, names.Of(name)});
    int32_t exportClass = 0;
    if (!imports.empty()) {
        const auto last = static_cast<int32_t>(imports.size());
        imports.push_back({core, packageClass, -last, names.Of("Base")});
        imports.push_back({core, names.Of("Class"), -1, names.Of("TextBuffer")});
        exportClass = -static_cast<int32_t>(imports.size());
    }
    const int32_t exportName = names.Of("Payload");

    const bool withGenerations = spec.version >= 68;
    std::string out;
    AppendU32(out, 0x9E2A83C1);
    AppendU16(out, spec.version);
    AppendU16(out, spec.licensee);
    AppendU32(out, spec.flags);
    const size_t counts = out.size();  // name, export, import count and offset, filled in below
    out.append(24, '\0');
    const bool zeroGuid = std::all_of(spec.guid.begin(), spec.guid.end(), [](uint8_t b) { return b == 0; });
    const std::array<uint8_t, 16> guid = zeroGuid ? GuidOf(spec.payload) : spec.guid;
    const auto nameCount = static_cast<int32_t>(names.All().size());
    if (withGenerations) {
        out.append(guid.begin(), guid.end());
        AppendU32(out, 1);
        AppendU32(out, 1);  // one export
        AppendU32(out, static_cast<uint32_t>(nameCount));
    } else {
        out.append(8, '\0');  // heritage count and offset, filled in at the end
    }

    PutI32(out, counts, nameCount);
    PutI32(out, counts + 4, static_cast<int32_t>(out.size()));
    for (const std::string& name : names.All()) {
        if (spec.version >= 64) AppendCompactIndex(out, static_cast<int32_t>(name.size() + 1));
        out += name;
        out += '\0';
        AppendU32(out, kNameFlags);
    }

    const auto serialOffset = static_cast<int32_t>(out.size());
    out += spec.payload;

    PutI32(out, counts + 16, static_cast<int32_t>(imports.size()));
    PutI32(out, counts + 20, static_cast<int32_t>(out.size()));
    for (const Import& i : imports) {
        AppendCompactIndex(out, i.classPackage);
        AppendCompactIndex(out, i.className);
        AppendU32(out, static_cast<uint32_t>(i.package));
        AppendCompactIndex(out, i.objectName);
    }

    PutI32(out, counts + 8, 1);
    PutI32(out, counts + 12, static_cast<int32_t>(out.size()));
    AppendCompactIndex(out, exportClass);
    AppendCompactIndex(out, 0);  // no super
    AppendU32(out, 0);           // in no package
    AppendCompactIndex(out, exportName);
    AppendU32(out, kExportFlags);
    AppendCompactIndex(out, static_cast<int32_t>(spec.payload.size()));
    if (!spec.payload.empty()) AppendCompactIndex(out, serialOffset);

    if (!withGenerations) {
        PutI32(out, counts + 24, 1);
        PutI32(out, counts + 28, static_cast<int32_t>(out.size()));
        out.append(guid.begin(), guid.end());
    }
    return out;
}

std::string MakePackage(const std::string& payload) {
    PackageSpec spec;
    spec.imports = {"Core", "Engine"};
    spec.payload = payload;
    return MakePackage(spec);
}

}  // namespace package
