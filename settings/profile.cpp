// The INI-file layer: reading sections and keys, changing one key, and saving atomically.
// SPDX-License-Identifier: MIT
#include "settings/profile.h"

#include <string_view>

#include "platform/ascii.h"
#include "platform/fs.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) { return platform::EqualIgnoringAsciiCase(a, b); }

// A file saved by an editor may begin with a UTF-8 byte order mark; the first
// header must still be found.
std::string_view Content(const std::string& text, size_t index) {
    std::string_view s = text;
    if (index == 0 && s.substr(0, 3) == "\xEF\xBB\xBF") s.remove_prefix(3);
    return s;
}

// "[name]" with blanks allowed around the line and inside the brackets.
bool ParseHeader(std::string_view line, std::string_view& name) {
    line = Trim(line);
    if (line.empty() || line.front() != '[') return false;
    size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) return false;
    name = Trim(line.substr(1, close - 1));
    return true;
}

// "key = value". Lines opening with ';' or '#' are comments; a line without
// '=' or with nothing before it is no key.
bool ParseKey(std::string_view line, std::string_view& key, size_t& valueStart) {
    std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#' || trimmed.front() == '[')
        return false;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(line.substr(0, eq));
    if (key.empty()) return false;
    valueStart = eq + 1;
    return true;
}

// What the profile functions hand back for a stored value: cut at a NUL byte
// as a C string would be, blanks around it removed, then one pair of matching
// quotes removed.
std::string DecodeValue(std::string_view raw) {
    size_t nul = raw.find('\0');
    if (nul != std::string_view::npos) raw = raw.substr(0, nul);
    raw = Trim(raw);
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        raw = raw.substr(1, raw.size() - 2);
    return std::string(raw);
}

// The text to store so that DecodeValue gives value back: a value that would
// lose its outer blanks or quotes on reading is wrapped in quotes. A line end
// cannot be stored in a line, so the value ends at the first one.
std::string EncodeValue(std::string_view value) {
    size_t cut = value.find_first_of(std::string_view("\r\n\0", 3));
    if (cut != std::string_view::npos) value = value.substr(0, cut);
    bool needsQuotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        needsQuotes = true;
    return needsQuotes ? "\"" + std::string(value) + "\"" : std::string(value);
}

// Makes the folder that will hold path, with any missing folders above it.
bool EnsureParentFolder(const std::string& path) {
    size_t last = platform::LastSeparator(path);
    if (last == std::string::npos || last == 0) return true;
    const std::string folder = path.substr(0, last);
    if (platform::IsFolder(folder)) return true;
    // Each folder on the way, from the first below the root; Windows takes either slash.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos < folder.size() && !platform::IsPathSeparator(folder[pos])) continue;
        const std::string step = folder.substr(0, pos);
        if (!platform::IsFolder(step) && !platform::CreateFolder(step)) return false;
    }
    return true;
}

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
    std::string data;
    const platform::ReadStatus status = platform::ReadRegularFile(path_, kMaxProfileBytes, data);
    if (status != platform::ReadStatus::Read) {
        // A missing file reads as empty; anything else there must not be
        // replaced by a save that never saw its contents.
        unreadable_ = status != platform::ReadStatus::Missing;
        return;
    }
    Parse(data);
}

ProfileFile ProfileFile::FromText(std::string path, const std::string& text) {
    ProfileFile file;
    file.path_ = std::move(path);
    file.Parse(text);
    return file;
}

void ProfileFile::Parse(const std::string& data) {
    bool endChosen = false;
    size_t start = 0;
    while (start < data.size()) {
        size_t nl = data.find('\n', start);
        Line line;
        if (nl == std::string::npos) {
            line.text = data.substr(start);
            start = data.size();
        } else {
            line.text = data.substr(start, nl - start);
            line.end = "\n";
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.end = "\r\n";
            }
            start = nl + 1;
            if (!endChosen) {
                lineEnd_ = line.end;
                endChosen = true;
            }
        }
        lines_.push_back(std::move(line));
    }
}

int ProfileFile::FindSection(const std::string& section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        std::string_view name;
        if (ParseHeader(Content(lines_[i].text, i), name) && SameName(name, section))
            return static_cast<int>(i);
    }
    return -1;
}

int ProfileFile::SectionEnd(int header) const {
    size_t i = static_cast<size_t>(header) + 1;
    std::string_view name;
    while (i < lines_.size() && !ParseHeader(lines_[i].text, name)) ++i;
    return static_cast<int>(i);
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const {
    // Only the first section of a name counts, and in it the first key of a
    // name, as with the Windows profile functions.
    int header = FindSection(section);
    if (header < 0) return fallback;
    int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const std::string& text = lines_[static_cast<size_t>(i)].text;
        std::string_view name;
        size_t valueStart = 0;
        if (ParseKey(text, name, valueStart) && SameName(name, key))
            return DecodeValue(std::string_view(text).substr(valueStart));
    }
    return fallback;
}

void ProfileFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string stored = EncodeValue(value);
    int header = FindSection(section);
    if (header < 0) {
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back({"", lineEnd_});
        lines_.push_back({"[" + section + "]", lineEnd_});
        lines_.push_back({key + "=" + stored, lineEnd_});
        return;
    }
    int end = SectionEnd(header);
    int lastKey = header;
    for (int i = header + 1; i < end; ++i) {
        std::string& text = lines_[static_cast<size_t>(i)].text;
        std::string_view name;
        size_t valueStart = 0;
        if (!ParseKey(text, name, valueStart)) continue;
        if (SameName(name, key)) {
            // Keep the key as written and the blanks after '='; only the value changes.
            while (valueStart < text.size() && (text[valueStart] == ' ' || text[valueStart] == '\t')) ++valueStart;
            text = text.substr(0, valueStart) + stored;
            return;
        }
        lastKey = i;
    }
    // A new key goes after the section's last key, ahead of any blank lines or
    // comments that lead into the next section.
    lines_.insert(lines_.begin() + lastKey + 1, Line{key + "=" + stored, lineEnd_});
}

bool ProfileFile::Save() const {
    if (unreadable_) return false;
    std::string data;
    for (size_t i = 0; i < lines_.size(); ++i) {
        data += lines_[i].text;
        const std::string& end = lines_[i].end;
        data += end.empty() && i + 1 < lines_.size() ? lineEnd_ : end;
    }
    // A settings file kept elsewhere behind a link stays there and stays linked:
    // the new file replaces the link's target, not the link.
    const std::string target = platform::FinalLinkTarget(path_);
    if (!EnsureParentFolder(target)) return false;
    return platform::WriteFileAtomic(target, data);
}
