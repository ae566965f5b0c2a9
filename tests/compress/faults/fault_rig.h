// What the fault tests share: made-up packages, checks that a file is whole
// (a package byte for byte, a .uz that decodes, an archive that opens), the
// stand-in tool in a System folder of a test's own, and a few process helpers.
// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/recording_console.h"
#include "package_writer.h"
#include "support.h"

namespace faults {

// Bytes that look like a package and compress somewhat; distinct for every seed.
std::string MadeUpPackage(uint64_t seed, size_t size);

// Bytes that do not compress at all.
std::string RandomBytes(uint64_t seed, size_t size);

// A .uz of data as the stand-in tool writes it, made by the codec directly.
std::string EncodeUz(const std::string& data, const std::string& storedName);

// Empty when path is a regular file holding exactly expected; otherwise what is
// wrong (never the bytes themselves, which may be large).
std::string FileProblem(const std::string& path, const std::string& expected);

// Which status block the run printed for name ("SUCCESSFUL", "FAILED" or ""
// when none), whatever its index.
std::string StatusOf(const std::string& transcript, const std::string& name);

// The reason line the run printed under name's failure block ("the tool could
// not be started: ..."), or "" when there is none.
std::string ReasonOf(const std::string& transcript, const std::string& name);

// Empty when path holds a .uz that decodes to expected; otherwise what is wrong.
std::string UzProblem(const std::string& path, const std::string& expected);

// Every entry of a ZIP archive by name; false (with why) when it does not open
// or an entry cannot be read whole.
bool ReadArchive(const std::string& path, std::map<std::string, std::string>& entries, std::string& why);

// Copies the stand-in tool into folder as UCC.exe and returns its path.
std::string InstallStandIn(const std::string& folder);
std::string FixturePath(const std::string& name);
void CopyExecutable(const std::string& from, const std::string& to);

// The console's calls as one string: "{13}" for a colour change, then the text.
std::string Transcript(const RecordingConsole& console);

// Processes other than this one whose command line mentions text.
std::vector<int> ProcessesMentioning(const std::string& text);
// Waits up to timeoutMs for them to end by themselves, then kills the rest.
// Returns how many had to be killed.
int AwaitProcessesMentioning(const std::string& text, int timeoutMs);

// The memory this process holds now, in bytes.
int64_t ResidentBytes();

// A recording console that notes the most memory the process held while text
// was written to it, so a run's own peak shows whatever ran before it.
class MemoryWatchingConsole : public RecordingConsole {
public:
    void Write(std::string_view text) override {
        RecordingConsole::Write(text);
        SampleMemory();
    }
    void SampleMemory() { peak_ = std::max(peak_, ResidentBytes()); }
    int64_t PeakResidentBytes() const { return peak_; }

private:
    int64_t peak_ = 0;
};

// A fresh tmpfs of the given size mounted on a new folder, unmounted when the
// object goes. Mounted() is false where mounting is not allowed.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }
    const std::string& Path() const { return dir_.Path(); }
    const std::string& Error() const { return error_; }
    // Fills the file system up to leave about `left` bytes free (a filler file).
    void FillLeaving(int64_t left);
    int64_t FreeBytes() const;

private:
    testsupport::TempDir dir_{"vx-smallfs"};
    bool mounted_ = false;
    std::string error_;
};

// Every regular file below folder, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder);

}  // namespace faults
