// A small INI-file layer with the meaning of the Windows profile functions:
// sections and keys are found without regard to letter case, a missing key
// gives the caller's default, and a write changes one key and keeps every other
// line of the file.
#pragma once

#include <string>
#include <utility>
#include <vector>

class ProfileFile {
public:
    explicit ProfileFile(std::string path);  // reads the file once; a missing file is empty

    const std::string& Path() const { return path_; }

    // The value of key in section, whole, or fallback when absent.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback = "<ERROR>") const;

    // Changes (or adds) one key in memory; Save() writes the file.
    void SetString(const std::string& section, const std::string& key, const std::string& value);

    // Writes a new file beside the old one and renames it over it, so a failed
    // save leaves the old file intact. False when the file could not be written.
    bool Save() const;

private:
    std::string path_;
    std::vector<std::string> lines_;  // the file as read, line ends stripped
    std::string lineEnd_ = "\n";      // CR LF files keep CR LF
};
