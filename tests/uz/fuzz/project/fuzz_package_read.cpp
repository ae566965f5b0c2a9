// Feeds arbitrary bytes to the package reader: it must refuse them with one
// line, or give tables whose every reference holds.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdlib>
#include <span>

#include "package/package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const package::ReadResult r = package::ReadPackage(std::span<const uint8_t>(data, size));
    if (!r.ok) {
        if (r.error.empty() || r.error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    const package::PackageInfo& info = r.info;
    const auto imports = static_cast<int64_t>(info.imports.size());
    const auto exports = static_cast<int64_t>(info.exports.size());
    auto checkRef = [&](int32_t ref) {
        if (ref < -imports || ref > exports) std::abort();
    };
    // Name() throws for an index outside the table, which ends the run as a crash.
    for (const auto& i : info.imports) {
        (void)info.Name(i.classPackage);
        (void)info.Name(i.className);
        (void)info.Name(i.objectName);
        checkRef(i.package);
    }
    for (const auto& e : info.exports) {
        (void)info.Name(e.objectName);
        checkRef(e.classRef);
        checkRef(e.superRef);
        checkRef(e.package);
        if (e.serialSize < 0 || e.serialOffset < 0 ||
            static_cast<uint64_t>(e.serialOffset) + static_cast<uint64_t>(e.serialSize) > size)
            std::abort();
    }
    if (info.ImportedPackages().size() > info.imports.size()) std::abort();
    return 0;
}
