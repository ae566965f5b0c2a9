// The ZIP archive that collects the results of a compress run.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct zip;

// One archive file, opened for adding: entries already in it are kept, an entry
// added under a name it holds replaces that entry. Nothing reaches the disk
// before Close(), so a caller removes the originals of the entries only after
// Close() succeeded.
class ResultArchive {
public:
    explicit ResultArchive(std::string path);
    ~ResultArchive();  // discards what was not closed
    ResultArchive(const ResultArchive&) = delete;
    ResultArchive& operator=(const ResultArchive&) = delete;

    // Opens the archive, creating it when missing. An existing file that is not
    // a readable archive is left untouched and the open fails.
    bool Open();
    bool IsOpen() const { return archive_ != nullptr; }

    // Adds sourcePath as entryName, deflate-compressed, dated with the file's
    // last-write time (recorded in local time, as ZIP dates are).
    bool Add(const std::string& entryName, const std::string& sourcePath);

    // The bytes of the entry stored under exactly entryName, as the archive
    // held it when opened; false when there is none or it cannot be read.
    bool ReadEntry(const std::string& entryName, std::vector<uint8_t>& out) const;

    // Writes the archive and flushes it to the disk. Afterwards the archive
    // exists even when it holds no entry, and every entry added is read back by
    // name and size; any shortfall makes Close() fail.
    bool Close();

    const std::string& Path() const { return path_; }
    // Why the latest operation failed.
    const std::string& Error() const { return error_; }
    size_t AddedCount() const { return added_.size(); }

private:
    struct Added {
        std::string entryName;
        uint64_t size = 0;
    };
    bool Verify();

    std::string path_;
    zip* archive_ = nullptr;
    std::string error_;
    std::vector<Added> added_;
};
