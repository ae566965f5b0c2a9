// What the stand-in UCC.exe needs from the operating system: its arguments, its own folder, its input and output files.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "uz/uz.h"

namespace ucc {

// A failure with the one line that explains it.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

#ifdef _WIN32
inline constexpr const char* kSeparators = "\\/";
#else
inline constexpr const char* kSeparators = "/";
#endif

// Sets up what the run needs before anything else (signal handlers, the mode
// of new files) and gives the arguments in UTF-8.
std::vector<std::string> StartRun(int argc, char** argv);

// The folder that holds the running UCC.exe, where restored files go.
std::string OwnFolder();

// A regular file opened for reading.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    std::uint64_t Size() const { return size_; }
    uz::ReadFn Reader() const;

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The output, written under a temporary name in its folder and renamed into
// place only when complete; removed on any failure.
class OutputFile {
public:
    OutputFile(const std::string& folder, const std::string& name);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    uz::WriteFn Writer() const;
    const std::string& Path() const { return final_; }
    void Commit();

private:
    struct Temp;
    std::string folder_, final_;
    std::unique_ptr<Temp> temp_;
};

}  // namespace ucc
