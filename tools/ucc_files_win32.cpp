// The stand-in's files on Windows: wide names, and a temporary output that the system removes if the run is ended.
// SPDX-License-Identifier: MIT
#include "tools/ucc_files.h"

#include "platform/win32/wide.h"

#include <fcntl.h>
#include <io.h>

#include "platform/fs.h"
#include "platform/terminal.h"
#include "tools/fdio.h"

namespace ucc {

namespace {

using platform::win32::ErrorText;
using platform::win32::FileName;

std::string Describe(const std::string& what, DWORD error) { return what + ": " + ErrorText(error); }

// Marks an open file to be deleted when its last handle closes, or takes the
// mark back. The mark also holds when the process is ended from outside, so
// an interrupted run leaves no temporary file behind.
bool MarkForDeletion(HANDLE file, bool remove) {
    // FILE_DISPOSITION_INFO is this one flag; its member's name is taken by a macro of windows.h.
    BOOLEAN disposition = remove ? TRUE : FALSE;
    static_assert(sizeof disposition == sizeof(FILE_DISPOSITION_INFO));
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

std::vector<std::string> StartRun(int argc, char** argv) {
    // The C runtime's argv is in the ANSI code page; names need the wide command line.
    std::vector<std::string> args = platform::ProgramArguments(argc, argv);
    // Error boxes would wait for a click that no one on a pipe can give.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return args;
}

std::string OwnFolder() {
    const std::string self = platform::ModulePath();
    const size_t k = self.find_last_of(kSeparators);
    if (self.empty() || k == std::string::npos)
        throw Failure(Describe("cannot find the folder that holds UCC.exe", ::GetLastError()));
    return self.substr(0, k);
}

InputFile::InputFile(const std::string& path) {
    HANDLE h = ::CreateFileW(FileName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw Failure(Describe("cannot open " + path, ::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(h, &info)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(h);
        throw Failure(Describe("cannot read " + path, error));
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY || ::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        throw Failure(path + " is not a regular file");
    }
    size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    fd_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        ::CloseHandle(h);
        throw Failure("cannot read " + path);
    }
}

InputFile::~InputFile() { ::_close(fd_); }

uz::ReadFn InputFile::Reader() const { return uz::ReadFromFd(fd_); }

struct OutputFile::Temp {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    int fd = -1;
    bool committed = false;
};

OutputFile::OutputFile(const std::string& folder, const std::string& name)
    : folder_(folder), final_(platform::JoinPath(folder, name)), temp_(std::make_unique<Temp>()) {
    const std::string pattern = platform::JoinPath(folder, platform::TemporaryNameTemplate(name));
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < 100 && temp_->handle == INVALID_HANDLE_VALUE; ++attempt) {
        std::string path = pattern;
        unsigned seed = ::GetCurrentProcessId() * 2654435761u + ::GetTickCount() + attempt * 40503u;
        for (size_t i = path.size() - 6; i < path.size(); ++i, seed = seed * 1103515245u + 12345u)
            path[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[(seed >> 16) % 36];
        temp_->path = FileName(path);
        temp_->handle = ::CreateFileW(temp_->path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temp_->handle == INVALID_HANDLE_VALUE) error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (temp_->handle == INVALID_HANDLE_VALUE) throw Failure(Describe("cannot write into " + folder, error));
    MarkForDeletion(temp_->handle, true);
    temp_->fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(temp_->handle), _O_BINARY);
    if (temp_->fd < 0) {
        ::CloseHandle(temp_->handle);
        throw Failure("cannot write into " + folder);
    }
}

OutputFile::~OutputFile() {
    if (temp_->fd >= 0) ::_close(temp_->fd);
    // Closing removes a marked file; one whose mark did not take is removed by name.
    if (!temp_->committed) ::DeleteFileW(temp_->path.c_str());
}

uz::WriteFn OutputFile::Writer() const { return uz::WriteToFd(temp_->fd); }

void OutputFile::Commit() {
    if (!::FlushFileBuffers(temp_->handle)) throw Failure(Describe("cannot write " + final_, ::GetLastError()));
    if (!MarkForDeletion(temp_->handle, false) && ::GetLastError() != ERROR_INVALID_PARAMETER)
        throw Failure(Describe("cannot write " + final_, ::GetLastError()));
    const int fd = temp_->fd;
    temp_->fd = -1;
    if (::_close(fd) != 0) throw Failure("cannot write " + final_);
    if (!::MoveFileExW(temp_->path.c_str(), FileName(final_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw Failure(Describe("cannot create " + final_, ::GetLastError()));
    temp_->committed = true;
}

}  // namespace ucc
