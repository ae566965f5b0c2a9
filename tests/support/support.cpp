// Shared test helpers.
// SPDX-License-Identifier: MIT
#include "support.h"

#include "platform/launch.h"

#include <span>

#include "uz/uz.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

#ifdef _WIN32
// Windows has neither mkdtemp nor setenv; a fresh name in the temporary folder
// and the C runtime's own environment calls do the same jobs.
TempDir::TempDir(const std::string& prefix) {
    std::random_device random;
    const std::string base = fs::temp_directory_path().string();
    // create_directory returns false for a name that is already taken, so another number is drawn.
    // After 100 failures of any kind the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = platform::JoinPath(base, prefix + "-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base);
}

namespace {
// The third parameter is ignored because _putenv_s overwrites an existing value, which is what
// ScopedEnv asks for with 1.
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
// The Windows C runtime removes a variable that is given an empty value.
int unsetenv(const char* name) { return _putenv_s(name, ""); }
}  // namespace
#else
TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the folder would be made directly under the root.
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that
    // ends in NUL.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = buf.data();
}
#endif

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    // Links are not followed, so a dangling symlink counts as existing.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> ListNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms do not throw for a missing folder. An error midway ends the loop with
    // the names found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    if (path.empty()) return;
    for (fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Access is added before the iterator steps into the folder, which it could not list
        // otherwise. Symlinks are skipped because permissions follows them and would change a
        // folder outside the tree.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator does not visit the root folder itself, so it needs its own call before its
    // entries can be removed.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

std::string Fixture(const std::string& name) { return std::string(VX_FIXTURE_DIR) + "/" + name; }

std::string FakeTool(const std::string& name) {
    return platform::JoinPath(VX_FAKE_TOOL_DIR, name + VX_EXECUTABLE_SUFFIX);
}

std::vector<std::string> SplitNul(const std::string& data) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Bytes after the last NUL are dropped: a, NUL, b, NUL, c gives the parts a and b. Two NULs in
    // a row give an empty part.
    for (size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1)
        parts.push_back(data.substr(start, end - start));
    return parts;
}

// The name is kept as a pointer, so its text must outlive the object, as a string literal does.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before the change, since changing the environment can invalidate the
    // pointer from getenv. had_ tells an unset variable from an empty one.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_, old_.c_str(), 1);
    else
        unsetenv(name_);
}

std::vector<std::string> ScriptedPrompts::ChooseFiles(const FileDialogRequest& request) {
    // The request is recorded before the queue is looked at, so a test can check it even when no
    // answer was scripted.
    fileRequests.push_back(request);
    if (fileAnswers.empty()) return {};
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

std::string ScriptedPrompts::ChooseFolder(const std::string& title, const std::string& startFolder) {
    folderRequests.emplace_back(title, startFolder);
    if (folderAnswers.empty()) return {};
    auto answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

std::string DecodedUz(const std::string& uzBytes) {
    try {
        const uz::Decoded decoded =
            uz::Decode(std::span(reinterpret_cast<const uint8_t*>(uzBytes.data()), uzBytes.size()));
        return std::string(decoded.data.begin(), decoded.data.end());
    } catch (const std::exception& error) {
        // The failure comes back as text, so a test comparing the result shows the decoder's
        // reason.
        return std::string("<not a .uz: ") + error.what() + ">";
    }
}

int JobsUnderTest() {
    const char* jobs = std::getenv("VX_TEST_JOBS");
    return jobs && *jobs ? std::atoi(jobs) : 4;
}

std::vector<std::string> WithFolderMark(std::vector<std::string> names) {
    if (platform::DesktopReadsFolderMarks()) names.push_back("Desktop.ini");
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
