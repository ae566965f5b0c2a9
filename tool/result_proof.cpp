// Proof of a .uz against its package by streaming our own decode of it past the package's bytes.
// SPDX-License-Identifier: MIT
#include "tool/result_proof.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "console/console.h"
#include "platform/ascii.h"
#include "platform/fs.h"
#include "uz/uz.h"

namespace {

// The package is read in pieces of at most this many bytes, beside the
// decoder's few megabytes.
constexpr std::size_t kCompareChunk = std::size_t{1} << 20;

// Thrown out of the decoder's reading or writing, so that a failure is told
// apart from the format errors the decoder throws itself.
struct ReadFailure {
    // True when the .uz was being read, false for the package. Guarded needs it to pick both the
    // verdict and the path to name.
    bool ofUz;
    std::string error;
};
// Thrown by the comparison at the first difference; detail says where.
struct Difference {
    std::string detail;
};

// Works on a copy of r, so the sizes and names gathered so far go along with the verdict and the
// caller's own result stays as it was.
ProofResult Verdict(ProofResult r, ProofVerdict verdict, const std::string& subject, std::string detail = {}) {
    r.verdict = verdict;
    r.subject = subject;
    r.detail = std::move(detail);
    return r;
}

// Opens path; on failure gives the verdict: the open's own for the result,
// SourceUnreadable (with the reason in the detail) for the file it is held against.
std::optional<ProofResult> Open(platform::FileReader& file, const std::string& path, const ProofResult& r,
                                bool isResult) {
    const platform::OpenOutcome outcome = file.Open(path);
    if (outcome == platform::OpenOutcome::Opened) return std::nullopt;
    // Stands for every outcome other than Missing and NotRegularFile, with the reader's own error
    // as the reason.
    ProofVerdict verdict = ProofVerdict::ReadError;
    std::string why = file.LastError();
    if (outcome == platform::OpenOutcome::Missing) {
        verdict = ProofVerdict::Missing;
        why = "it does not exist";
    } else if (outcome == platform::OpenOutcome::NotRegularFile) {
        verdict = ProofVerdict::NotRegularFile;
        why = "it is not a regular file";
    }
    // The same fault reads differently by role: a missing package is SourceUnreadable with "it
    // does not exist" when a .uz is being proven, but Missing when the package itself is the
    // result.
    return Verdict(r, isResult ? verdict : ProofVerdict::SourceUnreadable, path, why);
}

// The returned function keeps a reference to file, which must outlive it. A negative count has to
// be thrown here, because the unsigned return type would turn it into a huge length.
uz::ReadFn Reader(platform::FileReader& file, bool ofUz) {
    return [&file, ofUz](std::uint8_t* buf, std::size_t n) -> std::size_t {
        const int64_t got = file.Read(buf, n);
        if (got < 0) throw ReadFailure{ofUz, file.LastError()};
        return static_cast<std::size_t>(got);
    };
}

// Holds the decoded bytes against the package's as they arrive and stops at
// the first difference.
class Comparison {
public:
    // The buffer is one byte larger than the package, up to the chunk limit: 10 bytes get a buffer
    // of 11, an empty package gets 1. Without that extra byte an empty package would make Take ask
    // for zero bytes and loop without advancing.
    explicit Comparison(platform::FileReader& package)
        : package_(package),
          size_(std::min<std::size_t>(kCompareChunk, static_cast<std::size_t>(std::max<int64_t>(package.Size(), 0)) + 1)),
          buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(size_)) {}

    // Relies on the package reader going on where the last call stopped. A decoded piece larger
    // than the buffer is compared in several rounds.
    void Take(const std::uint8_t* data, std::size_t n) {
        while (n != 0) {
            const std::size_t want = std::min(n, size_);
            const int64_t got = package_.Read(buffer_.get(), want);
            if (got < 0) throw ReadFailure{false, package_.LastError()};
            const auto have = static_cast<std::size_t>(got);
            // Only the bytes actually read are compared, and before the length is judged, so a
            // differing byte is reported ahead of a package that ends too early.
            if (std::memcmp(buffer_.get(), data, have) != 0) {
                const auto at = std::mismatch(data, data + have, buffer_.get()).first - data;
                // offset_ counts the bytes matched in earlier rounds. With 1048576 matched and a
                // mismatch at index 5 of this round, the message gives 1048581.
                throw Difference{"they first differ at offset " + std::to_string(offset_ + static_cast<std::uint64_t>(at))};
            }
            // A read shorter than asked is taken as the end of the package. For a 10-byte package
            // and a 12-byte decode, 11 bytes are asked for, 10 arrive, and the message names 10.
            if (have < want)
                throw Difference{"it decodes to more than the package's " + std::to_string(offset_ + have) +
                                 " bytes"};
            offset_ += have;
            data += have;
            n -= have;
        }
    }

    // After the last decoded byte: the package must end there too.
    void End() {
        // Take asks only for as many bytes as were decoded, so it cannot notice a longer package;
        // trying for one more byte does.
        std::uint8_t extra;
        const int64_t got = package_.Read(&extra, 1);
        if (got < 0) throw ReadFailure{false, package_.LastError()};
        if (got != 0)
            throw Difference{"it decodes to " + std::to_string(offset_) + " bytes, the package has more"};
    }

private:
    platform::FileReader& package_;
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t offset_ = 0;
};

// Runs work (which decodes the .uz) and turns what it throws into a verdict.
// uzIsResult says which file a read failure counts against.
template <typename Work>
ProofResult Guarded(ProofResult r, bool uzIsResult, Work&& work) {
    try {
        // work changes r in place, so what it stored before throwing, such as the stored name, is
        // still there in the verdict.
        work(r);
        return r;
    } catch (const ReadFailure& f) {
        // With uzIsResult true, a failed read of the .uz is a ReadError and one of the package is
        // SourceUnreadable; with false it is the other way round.
        const bool ofResult = f.ofUz == uzIsResult;
        return Verdict(r, ofResult ? ProofVerdict::ReadError : ProofVerdict::SourceUnreadable,
                       f.ofUz ? r.uzPath : r.packagePath, f.error);
    } catch (const Difference& d) {
        // Handlers are tried from the top, so FormatError stays below SignatureError and
        // TruncatedError, whose own verdicts would be lost if it caught them first.
        return Verdict(r, ProofVerdict::DifferentContent, r.uzPath, d.detail);
    } catch (const uz::SignatureError& e) {
        return Verdict(r, ProofVerdict::UnknownFormat, r.uzPath, e.what());
    } catch (const uz::TruncatedError& e) {
        return Verdict(r, ProofVerdict::CutShort, r.uzPath, e.what());
    } catch (const uz::FormatError& e) {
        return Verdict(r, ProofVerdict::Damaged, r.uzPath, e.what());
    } catch (const std::bad_alloc&) {
        return Verdict(r, ProofVerdict::ReadError, r.uzPath, "out of memory");
    }
}

// Opens the .uz and records its size; a verdict when it cannot be read or is empty.
std::optional<ProofResult> OpenUz(platform::FileReader& uzFile, ProofResult& r, bool isResult) {
    if (auto failed = Open(uzFile, r.uzPath, r, isResult)) return failed;
    // Recorded before the empty check because the decoder is later given this size, and
    // ProofReason uses it to recognise a file too short for a signature.
    r.uzSize = uzFile.Size();
    if (r.uzSize == 0) return Verdict(r, ProofVerdict::Empty, r.uzPath);
    return std::nullopt;
}

// Decodes the .uz that uzRead gives against the open package; when
// expectedName is given the stored name must equal it. source is the open
// file the result is held against: its stamp is taken before the first byte
// is read and again after the last, so an edit while it was read shows.
ProofResult DecodeAgainst(ProofResult r, const uz::ReadFn& uzRead, platform::FileReader& package,
                          const std::string* expectedName, bool uzIsResult, const platform::FileReader& source) {
    r.packageSize = package.Size();
    const platform::FileStamp before = source.Stamp();
    return Guarded(std::move(r), uzIsResult, [&](ProofResult& out) {
        uz::Decoder decoder(uzRead, static_cast<std::uint64_t>(out.uzSize));
        out.storedName = decoder.StoredName();
        if (expectedName && out.storedName != *expectedName) {
            out = Verdict(out, ProofVerdict::WrongStoredName, out.uzPath);
            return;
        }
        Comparison comparison(package);
        decoder.Run([&](const std::uint8_t* p, std::size_t n) { comparison.Take(p, n); });
        comparison.End();
        out.subject = uzIsResult ? out.uzPath : out.packagePath;
        out.sourceStamp = source.Stamp();
        if (!before.exists || out.sourceStamp != before)
            out = Verdict(out, ProofVerdict::SourceChanged, uzIsResult ? out.packagePath : out.uzPath);
    });
}

// Takes an unsigned char because bytes from 0x80 up, as in UTF-8 names, would be negative in a
// signed char and count as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

const char* StoredNameProblem(const std::string& name) {
    if (name.empty()) return "it is empty";
    if (name.find('/') != std::string::npos) return "it holds a path separator";
    if (name.find('\\') != std::string::npos) return "it holds a backslash, which Windows takes for a path separator";
    if (name == "." || name == "..") return "it names a folder";
    if (name.find(':') != std::string::npos) return "it holds a drive colon";
    if (std::any_of(name.begin(), name.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }))
        return "it holds a control character";
    return nullptr;
}

namespace {

using platform::EqualIgnoringAsciiCase;

std::string NameOf(const std::string& path) { return PrintableName(platform::BaseName(path)); }

std::string WithDetail(std::string text, const std::string& detail) {
    if (!detail.empty()) text += " (" + detail + ")";
    return text;
}

}  // namespace

ProofResult ProveCompressed(const std::string& uzPath, const std::string& sourcePath,
                            const std::string& expectedStoredName) {
    ProofResult r;
    r.uzPath = uzPath;
    r.packagePath = sourcePath;
    r.expectedName = expectedStoredName;
    platform::FileReader uzFile, package;
    if (auto failed = OpenUz(uzFile, r, true)) return *failed;
    if (auto failed = Open(package, sourcePath, r, false)) return *failed;
    return DecodeAgainst(std::move(r), Reader(uzFile, true), package, &expectedStoredName, true, package);
}

ProofResult ProveCompressedBytes(const std::vector<std::uint8_t>& uz, const std::string& label,
                                 const std::string& sourcePath, const std::string& expectedStoredName) {
    ProofResult r;
    r.uzPath = label;
    r.packagePath = sourcePath;
    r.expectedName = expectedStoredName;
    r.uzSize = static_cast<int64_t>(uz.size());
    if (uz.empty()) return Verdict(r, ProofVerdict::Empty, label);
    platform::FileReader package;
    if (auto failed = Open(package, sourcePath, r, false)) return *failed;
    std::size_t at = 0;
    const uz::ReadFn fromMemory = [&](std::uint8_t* buf, std::size_t n) {
        const std::size_t take = std::min(n, uz.size() - at);
        std::memcpy(buf, uz.data() + at, take);
        at += take;
        return take;
    };
    return DecodeAgainst(std::move(r), fromMemory, package, &expectedStoredName, true, package);
}

ProofResult ProveRestored(const std::string& uzPath, const std::string& packagePath) {
    ProofResult r;
    r.uzPath = uzPath;
    r.packagePath = packagePath;
    platform::FileReader uzFile, package;
    if (auto failed = OpenUz(uzFile, r, false)) return *failed;
    if (auto failed = Open(package, packagePath, r, true)) {
        // Nothing to hold the decode against: a fault of the .uz explains that better.
        ProofResult decoded = Guarded(r, false, [&](ProofResult&) {
            uz::Decoder(Reader(uzFile, true), static_cast<std::uint64_t>(r.uzSize))
                .Run([](const std::uint8_t*, std::size_t) {});
        });
        return decoded.Proven() ? *failed : decoded;
    }
    return DecodeAgainst(std::move(r), Reader(uzFile, true), package, nullptr, false, uzFile);
}

ProofResult ProveDecodesWhole(const std::string& uzPath, const std::string& expectedStoredName) {
    ProofResult r;
    r.uzPath = uzPath;
    r.expectedName = expectedStoredName;
    platform::FileReader uzFile;
    if (auto failed = OpenUz(uzFile, r, true)) return *failed;
    return Guarded(std::move(r), true, [&](ProofResult& out) {
        uz::Decoder decoder(Reader(uzFile, true), static_cast<std::uint64_t>(out.uzSize));
        out.storedName = decoder.StoredName();
        if (out.storedName != expectedStoredName) {
            out = Verdict(out, ProofVerdict::WrongStoredName, out.uzPath);
            return;
        }
        decoder.Run([](const std::uint8_t*, std::size_t) {});
        out.subject = out.uzPath;
    });
}

bool StillTheFileProven(const std::string& path, const platform::FileStamp& stamp) {
    return stamp.exists && platform::StampFile(path) == stamp;
}

// Success says only that a name could be read; no package is opened and no content compared.
ProofResult ReadStoredName(const std::string& uzPath) {
    ProofResult r;
    r.uzPath = uzPath;
    platform::FileReader uzFile;
    if (auto failed = OpenUz(uzFile, r, true)) return *failed;
    return Guarded(std::move(r), true, [&](ProofResult& out) {
        out.storedName = uz::ReadStoredName(Reader(uzFile, true));
        out.subject = uzPath;
    });
}

ProofResult CheckStoredName(const std::string& stored, const std::string& uzFileName) {
    ProofResult r;
    r.uzPath = uzFileName;
    r.subject = uzFileName;
    r.storedName = stored;
    r.expectedName = platform::BaseName(uzFileName);
    const std::size_t n = r.expectedName.size();
    if (n > 3 && EqualIgnoringAsciiCase(r.expectedName.substr(n - 3), ".uz")) r.expectedName.resize(n - 3);
    if (const char* problem = StoredNameProblem(stored)) return Verdict(r, ProofVerdict::WrongStoredName, uzFileName, problem);
    if (stored == r.expectedName) return r;
    if (!EqualIgnoringAsciiCase(stored, r.expectedName)) return Verdict(r, ProofVerdict::WrongStoredName, uzFileName);
    r.nameDiffersInCase = true;
    return r;
}

std::string ProofReason(const ProofResult& r) {
    const std::string subject = NameOf(r.subject);
    switch (r.verdict) {
    case ProofVerdict::Proven:
        if (r.nameDiffersInCase)
            return "the .uz stores the name " + PrintableName(r.storedName) + ", which differs from " +
                   PrintableName(r.expectedName) + " only in case";
        return "the .uz decodes to exactly the bytes of " + NameOf(r.packagePath);
    case ProofVerdict::Missing:
        return subject + " does not exist";
    case ProofVerdict::NotRegularFile:
        return subject + " is not a regular file";
    case ProofVerdict::Empty:
        return "the .uz is empty";
    case ProofVerdict::UnknownFormat:
        if (r.uzSize >= 0 && r.uzSize < 4)
            return subject + " is not in the .uz format (it is too short to hold a .uz signature)";
        return subject + " is not in the .uz format (its first bytes are not a .uz signature)";
    case ProofVerdict::CutShort:
        return "the .uz is cut short";
    case ProofVerdict::Damaged:
        return WithDetail("the .uz is damaged", r.detail);
    case ProofVerdict::WrongStoredName:
        if (const char* problem = StoredNameProblem(r.storedName))
            return "the .uz stores the name \"" + PrintableName(r.storedName) + "\", which is not a bare file name (" +
                   problem + ")";
        return "the .uz stores the name " + PrintableName(r.storedName) + ", not " + PrintableName(r.expectedName);
    case ProofVerdict::DifferentContent:
        return WithDetail("the .uz decodes to different bytes than " + NameOf(r.packagePath), r.detail);
    case ProofVerdict::SourceChanged:
        return subject + " changed while it was being compared";
    case ProofVerdict::SourceUnreadable:
    case ProofVerdict::ReadError:
        return WithDetail(subject + " cannot be read", r.detail);
    }
    return {};
}
