// Reading a package's header and tables, every count and offset held against the file's size first.
// SPDX-License-Identifier: MIT
#include "package/package.h"

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>

namespace package {

namespace {

// The smallest entry of each table, in bytes: what lets a count be judged
// against the bytes after its table's offset before anything is allocated.
constexpr uint64_t kSmallestName = 1 + 1 + 4;        // length, NUL, flags (the older form: NUL, flags)
constexpr uint64_t kSmallestImport = 1 + 1 + 4 + 1;  // three one-byte indices and the package reference
constexpr uint64_t kSmallestExport = 1 + 1 + 4 + 1 + 4 + 1;  // no serial data, so no offset
constexpr uint64_t kGuidSize = 16;
constexpr uint64_t kGenerationSize = 8;

// Where the header's fields of version 68 begin and the generations follow.
constexpr uint64_t kGuidOffset = 36;
constexpr uint64_t kGenerationsOffset = kGuidOffset + kGuidSize + 4;

// The tables are read in pieces of this size, so a map is never read whole.
constexpr size_t kPiece = 64 * 1024;

// Thrown inside the reader; its text becomes the result's error.
struct Malformed {
    std::string why;
};

[[noreturn]] void Fail(std::string why) { throw Malformed{std::move(why)}; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string text) {
    for (char& c : text) c = LowerAscii(c);
    return text;
}

std::string Counted(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

class SpanSource : public Source {
public:
    explicit SpanSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    void ReadAt(uint64_t offset, uint8_t* out, size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) throw std::out_of_range("read past the end");
        std::copy_n(bytes_.data() + offset, n, out);
    }

private:
    std::span<const uint8_t> bytes_;
};

// Reads the fields of one table after another through a piece of the file
// held in memory. Running past the end of the file fails with the name of
// the part being read.
class Cursor {
public:
    explicit Cursor(Source& source) : source_(source), size_(source.Size()) {}

    uint64_t Size() const { return size_; }

    void Seek(uint64_t offset, const char* part) {
        pos_ = offset;
        part_ = part;
    }

    uint8_t Byte() {
        if (pos_ >= size_) Fail(std::string("its ") + part_ + " runs past the end of the file");
        if (pos_ < pieceStart_ || pos_ - pieceStart_ >= piece_.size()) {
            piece_.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, size_ - pos_)));
            source_.ReadAt(pos_, piece_.data(), piece_.size());
            pieceStart_ = pos_;
        }
        return piece_[static_cast<size_t>(pos_++ - pieceStart_)];
    }

    uint16_t U16() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }

    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }

    int32_t I32() { return static_cast<int32_t>(U32()); }

    // The engine's compact index: sign and "more" in the first byte with six
    // value bits, then seven value bits and "more" in each further byte, at
    // most five bytes in all.
    int32_t Index() {
        uint8_t b = Byte();
        const bool negative = b & 0x80;
        uint64_t magnitude = b & 0x3f;
        unsigned shift = 6;
        for (bool more = b & 0x40; more; more = b & 0x80) {
            if (shift > 27) Fail(std::string("its ") + part_ + " holds a number longer than five bytes");
            b = Byte();
            magnitude |= static_cast<uint64_t>(b & 0x7f) << shift;
            shift += 7;
        }
        if (magnitude > 0x7fffffff) Fail(std::string("its ") + part_ + " holds a number out of range");
        const auto value = static_cast<int32_t>(magnitude);
        return negative ? -value : value;
    }

    // Bytes left from the current position on.
    uint64_t Left() const { return pos_ < size_ ? size_ - pos_ : 0; }

private:
    Source& source_;
    const uint64_t size_;
    uint64_t pos_ = 0;
    const char* part_ = "header";
    std::vector<uint8_t> piece_;
    uint64_t pieceStart_ = 0;
};

// Fails unless count entries of at least minEntry bytes each fit between
// offset and the end of the file.
void CheckTable(const std::string& table, int32_t count, int32_t offset, uint64_t minEntry, uint64_t size) {
    if (count < 0) Fail("its " + table + " has a negative count (" + std::to_string(count) + ")");
    if (count == 0) return;
    if (offset < 0) Fail("its " + table + " has a negative offset (" + std::to_string(offset) + ")");
    const auto at = static_cast<uint64_t>(offset);
    if (at >= size) Fail("its " + table + " lies beyond the end of the file");
    if (static_cast<uint64_t>(count) * minEntry > size - at)
        Fail("its " + table + " cannot hold " + Counted(count, "entry", "entries") + " in the rest of the file");
}

class Reader {
public:
    explicit Reader(Source& source) : in_(source) {}

    PackageInfo Read() {
        ReadHeader();
        ReadNames();
        ReadImports();
        ReadExports();
        return std::move(info_);
    }

private:
    void ReadHeader() {
        if (in_.Size() < 4)
            Fail(in_.Size() == 0 ? "it is empty, so not a package of the engine"
                                 : "it is not a package of the engine (it is shorter than the package tag)");
        in_.Seek(0, "header");
        if (in_.U32() != kPackageTag) Fail("it is not a package of the engine (its first bytes are not the package tag)");
        info_.fileVersion = in_.U16();
        info_.licenseeVersion = in_.U16();
        if (info_.fileVersion < kOldestVersion || info_.fileVersion > kNewestVersion)
            Fail("its file version is " + std::to_string(info_.fileVersion) + ", and only versions " +
                 std::to_string(kOldestVersion) + " to " + std::to_string(kNewestVersion) + " are known");
        info_.flags = in_.U32();
        nameCount_ = in_.I32();
        nameOffset_ = in_.I32();
        exportCount_ = in_.I32();
        exportOffset_ = in_.I32();
        importCount_ = in_.I32();
        importOffset_ = in_.I32();
        const uint64_t size = in_.Size();
        if (info_.fileVersion < 68) {
            const int32_t heritageCount = in_.I32();
            const int32_t heritageOffset = in_.I32();
            CheckTable("heritage table", heritageCount, heritageOffset, kGuidSize, size);
            if (heritageCount > 0) {
                info_.hasGuid = true;
                in_.Seek(static_cast<uint64_t>(heritageOffset) + (static_cast<uint64_t>(heritageCount) - 1) * kGuidSize,
                         "heritage table");
                for (auto& b : info_.guid.bytes) b = in_.Byte();
            }
        } else {
            for (auto& b : info_.guid.bytes) b = in_.Byte();
            info_.hasGuid = true;
            const int32_t generationCount = in_.I32();
            CheckTable("generation table", generationCount, static_cast<int32_t>(kGenerationsOffset), kGenerationSize,
                       size);
            info_.generations.resize(static_cast<size_t>(generationCount));
            for (auto& g : info_.generations) {
                g.exportCount = in_.I32();
                g.nameCount = in_.I32();
            }
        }
        CheckTable("name table", nameCount_, nameOffset_, kSmallestName, size);
        CheckTable("import table", importCount_, importOffset_, kSmallestImport, size);
        CheckTable("export table", exportCount_, exportOffset_, kSmallestExport, size);
    }

    void ReadNames() {
        in_.Seek(static_cast<uint64_t>(std::max(nameOffset_, 0)), "name table");
        info_.names.resize(static_cast<size_t>(nameCount_));
        for (auto& entry : info_.names) {
            std::string& name = entry.name;
            if (info_.fileVersion >= 64) {
                // The length counts the ending NUL.
                const int32_t length = in_.Index();
                if (length < 1) Fail("its name table holds a name of length " + std::to_string(length));
                if (static_cast<uint64_t>(length) > in_.Left()) Fail("its name table runs past the end of the file");
                name.resize(static_cast<size_t>(length - 1));
                for (char& c : name) c = static_cast<char>(in_.Byte());
                if (in_.Byte() != 0) Fail("its name table holds a name without its ending NUL");
                if (name.find('\0') != std::string::npos) Fail("its name table holds a name with a NUL inside");
            } else {
                for (char c = static_cast<char>(in_.Byte()); c != 0; c = static_cast<char>(in_.Byte())) name += c;
            }
            entry.flags = in_.U32();
        }
    }

    int32_t NameIndex(const char* table) {
        const int32_t index = in_.Index();
        if (index < 0 || static_cast<size_t>(index) >= info_.names.size())
            Fail(std::string("its ") + table + " refers to name " + std::to_string(index) +
                 ", past the end of its name table (" + Counted(info_.names.size(), "name", "names") + ")");
        return index;
    }

    int32_t ObjectRef(const char* table, int32_t ref) const {
        if (ref < -importCount_ || ref > exportCount_)
            Fail(std::string("its ") + table + " refers to object " + std::to_string(ref) + ", which is in neither table");
        return ref;
    }

    void ReadImports() {
        in_.Seek(static_cast<uint64_t>(std::max(importOffset_, 0)), "import table");
        info_.imports.resize(static_cast<size_t>(importCount_));
        for (auto& entry : info_.imports) {
            entry.classPackage = NameIndex("import table");
            entry.className = NameIndex("import table");
            entry.package = ObjectRef("import table", in_.I32());
            entry.objectName = NameIndex("import table");
        }
    }

    void ReadExports() {
        in_.Seek(static_cast<uint64_t>(std::max(exportOffset_, 0)), "export table");
        info_.exports.resize(static_cast<size_t>(exportCount_));
        for (size_t i = 0; i < info_.exports.size(); ++i) {
            ExportEntry& entry = info_.exports[i];
            entry.classRef = ObjectRef("export table", in_.Index());
            entry.superRef = ObjectRef("export table", in_.Index());
            entry.package = ObjectRef("export table", in_.I32());
            entry.objectName = NameIndex("export table");
            entry.flags = in_.U32();
            entry.serialSize = in_.Index();
            entry.serialOffset = entry.serialSize > 0 ? in_.Index() : 0;
            if (entry.serialSize < 0 || entry.serialOffset < 0)
                Fail("its export table gives export " + std::to_string(i) + " a negative size or offset");
            if (static_cast<uint64_t>(entry.serialOffset) + static_cast<uint64_t>(entry.serialSize) > in_.Size())
                Fail("the data of its export " + std::to_string(i) + " runs past the end of the file");
        }
    }

    Cursor in_;
    PackageInfo info_;
    int32_t nameCount_ = 0, nameOffset_ = 0;
    int32_t exportCount_ = 0, exportOffset_ = 0;
    int32_t importCount_ = 0, importOffset_ = 0;
};

}  // namespace

std::string Guid::Text() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t word = 0; word < 4; ++word) {
        // Each word's most significant byte comes first, which is the last of its four.
        for (size_t i = 4; i-- > 0;) {
            const uint8_t b = bytes[word * 4 + i];
            text += kDigits[b >> 4];
            text += kDigits[b & 0xf];
        }
    }
    return text;
}

const std::string& PackageInfo::Name(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= names.size())
        throw std::out_of_range("name " + std::to_string(index) + " of a name table of " + std::to_string(names.size()));
    return names[static_cast<size_t>(index)].name;
}

std::vector<std::string> PackageInfo::ImportedPackages() const {
    std::vector<std::string> packages;
    std::set<std::string> seen;
    for (const ImportEntry& entry : imports) {
        if (entry.package != 0 || LowerAscii(Name(entry.className)) != "package") continue;
        const std::string& name = Name(entry.objectName);
        if (seen.insert(LowerAscii(name)).second) packages.push_back(name);
    }
    return packages;
}

ReadResult ReadPackage(std::span<const uint8_t> bytes) {
    SpanSource source(bytes);
    return ReadPackage(source);
}

ReadResult ReadPackage(Source& source) {
    ReadResult result;
    try {
        result.info = Reader(source).Read();
        result.ok = true;
    } catch (const Malformed& m) {
        result.error = m.why;
    } catch (const std::exception& e) {
        result.error = std::string("it cannot be read: ") + e.what();
    }
    return result;
}

}  // namespace package
