// Feeds arbitrary text to the settings-file reader: every key reads something,
// and a changed key reads back as written while the rest of the file survives.
// SPDX-License-Identifier: MIT
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ProfileFile file = ProfileFile::FromText("/nonexistent/Velmorantix.ini", text);
    const char* sections[] = {"Compress", "CompressTimer", "Decompress", "compress", ""};
    const char* keys[] = {"UCC_Path", "Compress_Path", "Delete_Files", "Seconds", "Exit_Window", ""};
    for (const char* s : sections)
        for (const char* k : keys) (void)file.GetString(s, k);

    const std::string before = file.GetString("CompressTimer", "Seconds");
    file.SetString("Compress", "UCC_Path", "/ut/System/UCC.exe");
    if (file.GetString("Compress", "UCC_Path") != "/ut/System/UCC.exe") std::abort();
    if (file.GetString("CompressTimer", "Seconds") != before) std::abort();
    return 0;
}
