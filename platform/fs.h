// File-system operations the program needs, in the shape the Windows calls had.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stamp.h"

namespace platform {

// File attribute bits with their Windows values, so folder listings and the
// stored attributes speak the same numbers on every platform.
enum FileAttribute : uint32_t {
    AttrReadOnly = 0x1,
    AttrHidden = 0x2,
    AttrSystem = 0x4,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
    AttrNormal = 0x80,
};

// The separator the program puts between a folder and a name: the system's
// own, so that the paths it prints read as the system writes them.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Whether c separates the parts of a path. Windows takes both slashes; here a
// backslash is an ordinary character of a name.
constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The position of the last separator in path, or std::string::npos.
size_t LastSeparator(const std::string& path);

struct DirEntry {
    std::string name;        // bare name, as the folder listing gives it
    bool isFolder = false;
    uint32_t attributes = 0; // AttrDirectory for folders, plus any stored bits
};

// True when anything (file, folder, device, even a dangling link) exists at
// path; false also when it cannot be reached. Never throws.
bool Exists(const std::string& path);
// True for a folder or a link that leads to one.
bool IsFolder(const std::string& path);

// Lists a folder in the order the file system delivers it, without "." and "..",
// replacing what out held. A link counts as a folder when it leads to one.
// Folders always carry AttrDirectory; the stored attribute bits cost one more
// call per entry and are read only when withAttributes is set.
// Returns false when the folder cannot be opened.
bool ListFolder(const std::string& folder, std::vector<DirEntry>& out, bool withAttributes = false);

// Creates one folder; its parent must exist. False when it could not be made,
// which includes a folder that was there already.
bool CreateFolder(const std::string& path);

// How far a copy is written out before it takes its name: Flushed waits for
// the disk, which every copy that may be the only one of a file needs; Scratch
// leaves that to the system, for a working copy the program checks and removes
// itself (a flush per copy costs more than the copy for small files).
enum class CopyDurability { Flushed, Scratch };

// Copies a file whole. The copy is written under a temporary name in the
// target's folder and renamed into place only once complete (and flushed), so
// a partial copy never appears under the final name. An existing target is
// replaced. The copy keeps the source's permissions, last-write time and
// stored attributes.
bool CopyFile(const std::string& from, const std::string& to,
              CopyDurability durability = CopyDurability::Flushed);

// Moves a file, replacing an existing target. Across file systems it copies
// (as above) and removes the source only once the copy is complete. For a move
// that must never replace another file, see MoveNoReplace in file_safety.h.
bool MoveFile(const std::string& from, const std::string& to);

bool DeleteFile(const std::string& path);

// Flushes a file's contents and its entry in its folder to the disk, so that a
// file that stands in for another survives a power cut once the other is
// deleted. False when the file cannot be opened or flushed.
bool SyncFile(const std::string& path);

// Size of a file, or -1 when it cannot be read.
int64_t FileSize(const std::string& path);

// Bytes an ordinary user may still write on the file system that holds path,
// or -1 when that cannot be found out.
int64_t FreeBytes(const std::string& path);

// Last-write time, seconds since the epoch, or -1.
int64_t LastWriteTime(const std::string& path);

// Attributes are kept in the extended attribute user.DOSATTRIB as hexadecimal
// text ("0x4"), the convention Samba and Wine share. Where the file system has
// no extended attributes, setting does nothing and reports success.
// AttrNormal means "no other attributes", as on Windows: it is never stored,
// and setting no bits removes the record, so GetAttributes then gives 0.
// AttrDirectory is not stored either; it comes from the file system.
uint32_t GetAttributes(const std::string& path);          // stored bits (0 when none)
// Setting never follows a symbolic link: on a link both setters refuse and
// return false, leaving the link and what it leads to as they were.
bool SetAttributes(const std::string& path, uint32_t attributes);  // exactly these
bool AddAttributes(const std::string& path, uint32_t attributes);  // keep the others
// Whether the file system at path can hold attributes at all.
bool SupportsAttributes(const std::string& path);

// Writes data to path through a temporary file in the same folder, flushed and
// renamed over the target, so readers see either the old or the new file whole.
bool WriteFileAtomic(const std::string& path, const std::string& data);

// The name of a temporary file written beside a file named targetName, as a
// mkstemp template: ".{targetName}.vxtmp-XXXXXX", the target's name cut to 200
// bytes so that the whole stays within a file system's name limit. A program
// killed while writing leaves such a file behind; IsTemporaryName tells them
// apart, so that no listing of packages ever offers one.
std::string TemporaryNameTemplate(const std::string& targetName);
bool IsTemporaryName(const std::string& name);
// The target's name a temporary name was made for (as cut), or empty when
// name is no temporary name.
std::string TemporaryNameTarget(const std::string& name);

bool ReadFile(const std::string& path, std::string& out);

enum class ReadStatus {
    Read,        // out holds the whole file
    Missing,     // nothing there (a dangling link or a path through a file counts)
    NotRegular,  // a folder, a FIFO, a device or a socket: never opened for reading
    TooLarge,    // a regular file longer than the limit
    Failed,      // a regular file that could not be read
};

// Reads a regular file (a link to one is followed) of at most maxBytes.
// Nothing else is read, and nothing can make the call wait for a writer: a FIFO
// or device found at path is refused, and one put there in between is opened
// without blocking and refused too. out is changed only when the file was read.
ReadStatus ReadRegularFile(const std::string& path, size_t maxBytes, std::string& out);

// Where path ends up once every symbolic link on its last part is followed (a
// relative link counts from the link's folder); path itself when it is no
// link. The final target need not exist. A loop of links gives path unchanged.
std::string FinalLinkTarget(const std::string& path);

// Full path of the running program's executable.
std::string ModulePath();

// Joins a folder and a name with exactly one separator: separators at the end
// of folder and the start of name are dropped first. An empty folder gives
// name unchanged, so a relative name stays relative.
std::string JoinPath(const std::string& folder, const std::string& name);

// path made absolute, for a program that reads paths from another folder than
// ours. An absolute path is given back as it is (on Windows also one rooted
// without a drive, "\\Maps"); a relative one counts from the current folder and
// comes back without "." or ".." parts, a ".." counted as the system counts it:
// from where the part before it leads once links are followed (on Windows,
// where the system reads names alone, from the part before it). Empty stays
// empty, and a relative path stays as it is when there is no current folder.
std::string AbsolutePath(const std::string& path);

// The part of path before its last separator: "." when it has none, "/" for a
// name in the root.
std::string ParentFolder(const std::string& path);

// The part of path after its last separator (all of it when it has none).
std::string BaseName(const std::string& path);

// The user's home folder ($HOME when it is absolute, else the password
// entry's; empty when neither gives one) and configuration folder
// ($XDG_CONFIG_HOME when it is absolute, else ~/.config).
std::string HomeFolder();
std::string ConfigFolder();

#ifdef _WIN32
// The Windows folder (C:\Windows), where programs of the game's time kept their settings.
std::string WindowsFolder();
#endif

// Where a settings file named fileName lives for this user on this system: in
// the configuration folder above. Empty, with error set to why, when the user
// has no home folder to be found; then nothing may be written anywhere else.
std::string SettingsFilePath(const std::string& fileName, std::string* error = nullptr);

// ---- A file written a line at a time, for a record that must survive the
// program being killed between two lines.

class AppendingFile {
public:
    AppendingFile() = default;
    ~AppendingFile() { Close(); }
    AppendingFile(const AppendingFile&) = delete;
    AppendingFile& operator=(const AppendingFile&) = delete;

    // Creates path, or empties the regular file there (a link there is not
    // followed: the open fails). False when it cannot be opened.
    bool Create(const std::string& path);
    // The same, but a file there keeps what it holds and is added to.
    bool Open(const std::string& path);
    // Adds text at the end in one write, so it reaches the system whole
    // before this returns: a process killed later loses none of it. It is not
    // flushed to the disk. False when it could not be written whole.
    bool Append(std::string_view text);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};

// ---- Reading a file from start to end in large pieces.

enum class OpenOutcome { Opened, Missing, NotRegularFile, Failed };

// A regular file open for reading. Opening never follows a link in the last
// part of the path and never waits on a FIFO; a link, FIFO, folder or device
// there is refused as NotRegularFile before a byte of it is read.
class FileReader {
public:
    FileReader() = default;
    ~FileReader() { Close(); }
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Closes any file opened before.
    OpenOutcome Open(const std::string& path);
    // The size found when the file was opened.
    int64_t Size() const { return size_; }
    // The stamp of the open file as it is now (not of whatever its path
    // names by then); an empty stamp when nothing is open or it cannot be read.
    FileStamp Stamp() const;
    // Reads until n bytes are in or the file ends: how many came, or -1 on failure.
    int64_t Read(void* buffer, size_t n);
    // Reads as Read does, but from offset on; the place Read goes on from stays as it was.
    int64_t ReadAt(uint64_t offset, void* buffer, size_t n);
    // What the system said about the last failure of Open or Read.
    std::string LastError() const;
    void Close();

private:
    int fd_ = -1;
    int64_t size_ = -1;
    int error_ = 0;
};

}  // namespace platform
