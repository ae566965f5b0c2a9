// A small INI-file layer with the meaning of the Windows profile functions:
// sections and keys are found without regard to letter case, a missing key
// gives the caller's default, and a write changes one key and keeps every other
// line of the file.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The largest file read as a profile; settings never come near it.
inline constexpr size_t kMaxProfileBytes = 1 << 20;

class ProfileFile {
public:
    // Reads the file once; a missing file is empty. Only a regular file (or a
    // link to one) of at most kMaxProfileBytes is read; anything else there
    // reads as empty and makes the profile Unreadable().
    explicit ProfileFile(std::string path);

    // A profile parsed from text already in memory; Save() writes it to path.
    static ProfileFile FromText(std::string path, const std::string& text);

    const std::string& Path() const { return path_; }
    // Something stands at the path that was not read.
    bool Unreadable() const { return unreadable_; }

    // The value of key in section, whole, or fallback when absent.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback = "<ERROR>") const;

    // Changes (or adds) one key in memory; Save() writes the file.
    void SetString(const std::string& section, const std::string& key, const std::string& value);

    // Writes a new file beside the old one and renames it over it, so a failed
    // save leaves the old file intact; missing folders above it are made first.
    // When the path is a symbolic link, the link's final target is written.
    // False when the file could not be written, or when something stood at the
    // path that could not be read (a save would have lost its contents).
    bool Save() const;

private:
    ProfileFile() = default;
    void Parse(const std::string& data);

    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\n", "\r\n", or "" for a last line without one
    };

    int FindSection(const std::string& section) const;  // header line, or -1
    int SectionEnd(int header) const;                    // first line after the section

    std::string path_;
    std::vector<Line> lines_;     // the file as read; each line keeps its own end
    std::string lineEnd_ = "\n";  // for new lines: the file's first line end
    bool unreadable_ = false;     // something is there that could not be read
};
