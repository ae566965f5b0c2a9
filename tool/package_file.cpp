// A package read through positioned reads of its open file.
// SPDX-License-Identifier: MIT
#include "tool/package_file.h"

#include <stdexcept>

#include "platform/fs.h"

namespace {

class FileSource : public package::Source {
public:
    explicit FileSource(platform::FileReader& file) : file_(file) {}
    uint64_t Size() const override { return static_cast<uint64_t>(file_.Size()); }
    void ReadAt(uint64_t offset, uint8_t* out, size_t n) override {
        const int64_t got = file_.ReadAt(offset, out, n);
        if (got < 0) throw std::runtime_error(file_.LastError());
        // The size was taken at the open; a file cut short since then ends early.
        if (static_cast<uint64_t>(got) != n) throw std::runtime_error("it became shorter while it was read");
    }

private:
    platform::FileReader& file_;
};

}  // namespace

package::ReadResult ReadPackageFile(const std::string& path) {
    platform::FileReader file;
    package::ReadResult result;
    switch (file.Open(path)) {
    case platform::OpenOutcome::Opened:
        break;
    case platform::OpenOutcome::Missing:
        result.error = "it does not exist";
        return result;
    case platform::OpenOutcome::NotRegularFile:
        result.error = "it is not a regular file";
        return result;
    case platform::OpenOutcome::Failed:
        result.error = "it cannot be opened: " + file.LastError();
        return result;
    }
    FileSource source(file);
    return package::ReadPackage(source);
}
