// The results archive, written with libzip.
// SPDX-License-Identifier: MIT
#include "compress/result_archive.h"

#include <zip.h>

#include <ctime>

#include "platform/fs.h"

namespace {

std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The entry whose stored name is exactly name, byte for byte, or -1. libzip's
// own lookup compares names after guessing their encoding, so it never finds a
// name that is not UTF-8 (a file name in Latin-1, say) once the archive has been
// written and opened again.
zip_int64_t FindEntry(zip_t* archive, const std::string& name) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* stored = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (stored && name == stored) return i;
    }
    return -1;
}

// An archive without entries: the end-of-central-directory record alone.
const std::string kEmptyArchive("PK\x05\x06" + std::string(18, '\0'));

}  // namespace

ResultArchive::ResultArchive(std::string path) : path_(std::move(path)) {}

ResultArchive::~ResultArchive() {
    if (archive_) zip_discard(archive_);
}

bool ResultArchive::Open() {
    if (archive_) return true;
    int code = 0;
    archive_ = zip_open(path_.c_str(), ZIP_CREATE, &code);
    if (!archive_) {
        error_ = ZipErrorText(code);
        return false;
    }
    added_.clear();
    return true;
}

bool ResultArchive::ReadEntry(const std::string& entryName, std::vector<uint8_t>& out) const {
    if (!archive_) return false;
    const zip_int64_t index = FindEntry(archive_, entryName);
    if (index < 0) return false;
    zip_stat_t st;
    // The entry as it stands in the file, not as this run may have replaced it.
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_UNCHANGED, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
        return false;
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), ZIP_FL_UNCHANGED);
    if (!file) return false;
    out.resize(static_cast<size_t>(st.size));
    const zip_int64_t got = zip_fread(file, out.data(), st.size);
    zip_fclose(file);
    return got == static_cast<zip_int64_t>(st.size);
}

bool ResultArchive::Add(const std::string& entryName, const std::string& sourcePath) {
    if (!archive_) {
        error_ = "the archive is not open";
        return false;
    }
    const int64_t size = platform::FileSize(sourcePath);
    const int64_t modified = platform::LastWriteTime(sourcePath);
    if (size < 0 || modified < 0) {
        error_ = "cannot read " + sourcePath;
        return false;
    }
    zip_error_t sourceError;
    zip_error_init(&sourceError);
    zip_source_t* source = zip_source_file_create(sourcePath.c_str(), 0, 0, &sourceError);
    if (!source) {
        error_ = zip_error_strerror(&sourceError);
        zip_error_fini(&sourceError);
        return false;
    }
    zip_error_fini(&sourceError);
    const zip_int64_t existing = FindEntry(archive_, entryName);
    const bool replacing = existing >= 0;
    zip_int64_t index = existing;
    if (replacing) {
        if (zip_file_replace(archive_, static_cast<zip_uint64_t>(existing), source, 0) != 0) index = -1;
    } else {
        index = zip_file_add(archive_, entryName.c_str(), source, ZIP_FL_ENC_GUESS);
    }
    if (index < 0) {
        zip_source_free(source);
        error_ = zip_strerror(archive_);
        return false;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive_, at, static_cast<time_t>(modified), 0) != 0) {
        error_ = zip_strerror(archive_);
        // Back to what the archive held: the old entry, or no entry at all.
        if (replacing)
            zip_unchange(archive_, at);
        else
            zip_delete(archive_, at);
        return false;
    }
    for (Added& earlier : added_) {
        if (earlier.entryName == entryName) {
            earlier.size = static_cast<uint64_t>(size);
            return true;
        }
    }
    added_.push_back({entryName, static_cast<uint64_t>(size)});
    return true;
}

bool ResultArchive::Close() {
    if (!archive_) {
        error_ = "the archive is not open";
        return false;
    }
    if (zip_close(archive_) != 0) {
        error_ = zip_strerror(archive_);
        zip_discard(archive_);
        archive_ = nullptr;
        return false;
    }
    archive_ = nullptr;
    // libzip writes no file for an archive without entries; the run promises one.
    if (!platform::Exists(path_) && !platform::WriteFileAtomic(path_, kEmptyArchive)) {
        error_ = "cannot write the empty archive";
        return false;
    }
    // libzip renames its new file into place without flushing it; the results
    // it holds are deleted once this returns, so it must be on the disk first.
    if (!platform::SyncFile(path_)) {
        error_ = "cannot flush the archive to the disk";
        return false;
    }
    return Verify();
}

bool ResultArchive::Verify() {
    int code = 0;
    zip_t* written = zip_open(path_.c_str(), ZIP_RDONLY, &code);
    if (!written) {
        error_ = "cannot read the written archive: " + ZipErrorText(code);
        return false;
    }
    bool complete = true;
    for (const Added& entry : added_) {
        zip_stat_t st;
        zip_stat_init(&st);
        const zip_int64_t index = FindEntry(written, entry.entryName);
        if (index < 0 || zip_stat_index(written, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
            (st.valid & ZIP_STAT_SIZE) == 0 || st.size != entry.size) {
            error_ = "entry " + entry.entryName + " is missing from the written archive";
            complete = false;
            break;
        }
    }
    zip_discard(written);
    return complete;
}
