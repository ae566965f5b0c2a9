// Reads the rooms' allowed arrows from layers.txt and checks a source tree's includes against them.
// SPDX-License-Identifier: MIT
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace layers {

// Each room and the rooms it may use (itself not listed, it is always allowed).
struct Table {
    std::vector<std::string> rooms;  // in the file's order
    std::map<std::string, std::set<std::string>> uses;
};

// Parses the text of a layers file: "room: other other", '#' starts a comment.
// Malformed lines, rooms listed twice and arrows to unlisted rooms are reported
// in errors as "line N: ..." and left out of the table.
Table ParseTable(const std::string& text, std::vector<std::string>& errors);

// A circle of arrows as the rooms along it ("a", "b", "a"); empty when there is none.
std::vector<std::string> FindCircle(const Table& table);

struct Violation {
    std::string file;  // relative to the tree's root, with '/' between folders
    int line = 0;
    std::string include;
    std::string why;

    bool operator==(const Violation&) const = default;
};

// "file:line: #include <include>: why", the form compilers use, so editors can jump to it.
std::string Describe(const Violation& v);

// Checks every C and C++ file below the rooms' folders under root (recursively):
// an include whose first folder is a room must be of the file's own room or of
// one it may use; no product file includes from tests/ or bench/; a logic file
// (not named wx_* or main*, not in widgets/) includes no toolkit header
// <wx/...> and no window header (wx_*.h, or anything in widgets/). Sorted by
// file and line.
std::vector<Violation> CheckTree(const std::string& root, const Table& table);

}  // namespace layers
