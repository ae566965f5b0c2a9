// Helpers of the fault tests: packages, whole-file checks, the stand-in tool, processes, a small file system.
// SPDX-License-Identifier: MIT
#include "fault_rig.h"

#include "console/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <thread>

#include "package_writer.h"
#include "uz/uz.h"

namespace fs = std::filesystem;

namespace faults {

std::string MadeUpPackage(uint64_t seed, size_t size) {
    // A real package around the made-up bytes, about size bytes in all, so
    // that a decompress run takes what it restores for a package.
    const size_t frame = testsupport::MakePackage(std::string()).size();
    size = size > frame ? size - frame : 0;
    std::string data;
    data.reserve(size);
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    while (data.size() < size) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // Short runs of a small alphabet, as packages have, with a seed-dependent mix.
        const char byte = static_cast<char>('A' + (x >> 20) % 40);
        data.append(1 + (x >> 40) % 5, byte);
    }
    data.resize(size);
    return testsupport::MakePackage(data);
}

std::string RandomBytes(uint64_t seed, size_t size) {
    std::string data(size, '\0');
    // Multiplication binds tighter than the bitwise or, so the lowest bit is set last and the
    // state cannot be zero, whatever the seed.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull | 1;
    for (char& c : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return data;
}

std::string EncodeUz(const std::string& data, const std::string& storedName) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const std::vector<uint8_t> uz = uz::Encode(std::span<const uint8_t>(bytes, data.size()), storedName, 1);
    return std::string(uz.begin(), uz.end());
}

std::string FileProblem(const std::string& path, const std::string& expected) {
    std::error_code ec;
    // The link itself is looked at, not its target, so a symbolic link to a file with the right
    // bytes still counts as a problem.
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return "missing";
    if (!fs::is_regular_file(status)) return "not a regular file";
    const std::string data = testsupport::ReadFile(path);
    if (data == expected) return {};
    // Counts the common start, which tells a cut-off file from a garbled one: 3 bytes of an
    // expected 5 with "the first 3 alike" is a truncation.
    size_t same = 0;
    while (same < data.size() && same < expected.size() && data[same] == expected[same]) ++same;
    return "differs: " + std::to_string(data.size()) + " bytes instead of " + std::to_string(expected.size()) +
           ", the first " + std::to_string(same) + " alike";
}

std::string StatusOf(const std::string& transcript, const std::string& name) {
    // The console shows a name's control characters as escapes.
    const size_t at = transcript.find("] " + PrintableName(name) + "\n");
    if (at == std::string::npos) return {};
    const size_t open = transcript.rfind("{15}[", at);
    if (open == std::string::npos) return {};
    const std::string head = transcript.substr(0, open);
    if (head.size() >= 11 && head.compare(head.size() - 11, 11, "SUCCESSFUL>") == 0) return "SUCCESSFUL";
    if (head.size() >= 12 && head.compare(head.size() - 12, 12, "FAILED!!!!!>") == 0) return "FAILED";
    return {};
}

std::string ReasonOf(const std::string& transcript, const std::string& name) {
    const std::string line = "] " + PrintableName(name) + "\n";
    size_t at = transcript.find(line);
    if (at == std::string::npos) return {};
    at += line.size();
    for (const std::string skip : {"{9}", "{15}"})
        if (transcript.compare(at, skip.size(), skip) == 0) at += skip.size();
    const std::string open = "    (";
    if (transcript.compare(at, open.size(), open) != 0) return {};
    at += open.size();
    const size_t close = transcript.find(")\n", at);
    return close == std::string::npos ? std::string() : transcript.substr(at, close - at);
}

std::string UzProblem(const std::string& path, const std::string& expected) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return "not a regular file";
    const std::string file = testsupport::ReadFile(path);
    try {
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
        const uz::Decoded decoded = uz::Decode(std::span<const uint8_t>(bytes, file.size()));
        // The sizes are compared first, so memcmp never reads past the shorter data; it is skipped
        // for empty data, where the pointers may be null.
        if (decoded.data.size() != expected.size() ||
            (!expected.empty() && std::memcmp(decoded.data.data(), expected.data(), expected.size()) != 0))
            return "decodes to other bytes (" + std::to_string(decoded.data.size()) + " of " +
                   std::to_string(expected.size()) + ")";
    } catch (const std::exception& e) {
        return std::string("does not decode: ") + e.what() + " (" + std::to_string(file.size()) + " bytes)";
    }
    return {};
}

// Entries read before a failure stay in the map, so its content counts as the whole archive only
// when the result is true.
bool ReadArchive(const std::string& path, std::map<std::string, std::string>& entries, std::string& why) {
    entries.clear();
    int code = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        why = "does not open (libzip error " + std::to_string(code) + ")";
        return false;
    }
    bool ok = true;
    for (zip_int64_t i = 0; ok && i < zip_get_num_entries(za, 0); ++i) {
        const auto at = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        zip_file_t* f = nullptr;
        // The raw flag gives the name as stored in the archive, without conversion. The entry is
        // opened only after its stat succeeded, as the read below needs the size.
        if (zip_stat_index(za, at, ZIP_FL_ENC_RAW, &st) != 0 || !(f = zip_fopen_index(za, at, 0))) {
            why = "entry " + std::to_string(i) + " cannot be opened";
            ok = false;
            break;
        }
        std::string data(st.size, '\0');
        const zip_int64_t n = zip_fread(f, data.data(), st.size);
        // Closed before the count is checked, so the early exit below has no handle left to
        // release. A read error returns -1 and fails the same check.
        zip_fclose(f);
        if (n != static_cast<zip_int64_t>(st.size)) {
            why = std::string("entry ") + st.name + " reads short";
            ok = false;
            break;
        }
        // The map refuses a second entry of the same name, which would otherwise hide one of the
        // two.
        if (!entries.emplace(st.name, std::move(data)).second) {
            why = std::string("holds entry ") + st.name + " twice";
            ok = false;
        }
    }
    // Discarding closes the archive without writing to it. The names in st belong to the archive,
    // so they must be copied before this.
    zip_discard(za);
    return ok;
}

void CopyExecutable(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
}

std::string InstallStandIn(const std::string& folder) {
    fs::create_directories(folder);
    const std::string path = folder + "/UCC.exe";
    CopyExecutable(VX_UCC_STANDIN, path);
    return path;
}

std::string FixturePath(const std::string& name) { return std::string(VX_FIXTURE_DIR) + "/" + name; }

std::string Transcript(const RecordingConsole& console) {
    return console.Transcript();
}

namespace {

// The whole of a small /proc file, or "" when the process is gone (a read can
// fail half-way when it ends meanwhile).
std::string ReadProcFile(const std::string& path) {
    std::string data;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return data;
    char buffer[4096];
    // Reads to the end instead of asking for the size, which /proc reports as zero.
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return data;
}

}  // namespace

std::vector<int> ProcessesMentioning(const std::string& text) {
    std::vector<int> pids;
    const int self = static_cast<int>(::getpid());
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only folders with all-digit names are processes; others, such as "self", would make stoi
        // throw.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const int pid = std::stoi(name);
        // This program's own arguments may hold the text, and AwaitProcessesMentioning kills what
        // is listed here.
        if (pid == self) continue;
        // Arguments in cmdline are separated by null bytes, so a text that spans two arguments
        // with a space between them does not match.
        if (ReadProcFile("/proc/" + name + "/cmdline").find(text) == std::string::npos) continue;
        // A zombie has ended already; only its parent's wait is missing.
        const std::string stat = ReadProcFile("/proc/" + name + "/stat");
        // The command name stands in parentheses and may hold some itself, so the last one is
        // taken: in "42 (a) b) Z 1" the state is two characters after it.
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
        pids.push_back(pid);
    }
    return pids;
}

int AwaitProcessesMentioning(const std::string& text, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (ProcessesMentioning(text).empty()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    int killed = 0;
    // A process that ended since the scan makes kill fail and is not counted.
    for (int pid : ProcessesMentioning(text)) killed += ::kill(pid, SIGKILL) == 0 ? 1 : 0;
    // SIGKILL takes effect after the call returns, so this waits up to about two seconds for the
    // processes to be gone.
    for (int i = 0; i < 200 && !ProcessesMentioning(text).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return killed;
}

int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    // statm counts in pages: 2500 resident pages of 4096 bytes are 10240000 bytes. If it cannot be
    // read, the result is 0.
    return resident * static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
}

SmallFileSystem::SmallFileSystem(const std::string& size) {
    const std::string options = "size=" + size + ",mode=0755";
    // A refused mount is kept as an error text instead of thrown, so that a test can skip itself.
    if (::mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0)
        mounted_ = true;
    else
        error_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
}

SmallFileSystem::~SmallFileSystem() {
    // Runs before dir_ is destroyed, so the folder is no longer a mount point by then; the lazy
    // unmount works even while a file in it is open.
    if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
}

int64_t SmallFileSystem::FreeBytes() const {
    struct statvfs st {};
    // With -1 as the result, FillLeaving finds nothing to fill for any left of zero or more.
    if (::statvfs(dir_.Path().c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

// Call it only when Mounted() is true: otherwise the path is a plain folder and the filler would
// go to the disk that holds it.
void SmallFileSystem::FillLeaving(int64_t left) {
    const int64_t fill = FreeBytes() - left;
    if (fill <= 0) return;
    std::ofstream out(dir_.Path() + "/filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'f');
    // A fill of 10000 is written as 4096, 4096 and 1808 bytes; tmpfs takes whole pages, so
    // slightly less than asked can stay free. A failed write ends the loop.
    for (int64_t done = 0; done < fill && out; done += static_cast<int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(block.size(), fill - done)));
}

std::vector<std::string> FilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) continue;
        files.push_back(fs::relative(it->path(), folder, ec).string());
    }
    // Directory order is unspecified, so sorting makes the list comparable between runs.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace faults
