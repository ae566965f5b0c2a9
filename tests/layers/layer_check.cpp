// The include checker: parses the layers table, looks for circles, and scans a tree's includes.
// SPDX-License-Identifier: MIT
#include "layer_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace layers {

namespace {

// The carriage return is trimmed too, so a table with Windows line ends parses the same. A blank
// string gives an empty one.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

bool IsSourceFile(const fs::path& p) {
    static const std::set<std::string> kExtensions = {".h", ".hpp", ".c", ".cc", ".cpp"};
    return kExtensions.count(p.extension().string()) != 0;
}

// "widgets/list.h" gives "widgets", while a name without a slash gives an empty string.
std::string FirstFolder(const std::string& include) {
    const auto slash = include.find('/');
    return slash == std::string::npos ? std::string() : include.substr(0, slash);
}

std::string FileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Faces are the files that may use the toolkit: wx_* files, all of widgets/,
// and the programs' main*.cpp files, which the build links on the window libraries.
bool IsFace(const std::string& room, const std::string& relativePath) {
    const std::string name = FileName(relativePath);
    return room == "widgets" || StartsWith(name, "wx_") || StartsWith(name, "main");
}

// What is wrong with one include of a file of room, or empty when nothing is.
std::string Judge(const Table& table, const std::string& room, bool face, const std::string& include,
                  bool angled) {
    const std::string top = FirstFolder(include);
    // The window rules come before the table, so a logic file may not include a window header even
    // from its own room or from a room it is allowed to use.
    if (!face) {
        if (angled && top == "wx") return "a logic file includes a toolkit header";
        if (top == "widgets" || (!angled && StartsWith(FileName(include), "wx_")))
            return "a logic file includes a window header";
    }
    if (top == "tests" || top == "bench") return "the product includes from " + top + "/";
    // An include without a folder, from the same room, or from a folder that is no listed room
    // passes: <sys/stat.h> gives "sys", which is not in the table.
    if (top.empty() || top == room || table.uses.count(top) == 0) return {};
    // at() throws for an unlisted room; CheckTree passes only rooms taken from the table.
    if (table.uses.at(room).count(top) != 0) return {};
    return room + " may not use " + top;
}

}  // namespace

Table ParseTable(const std::string& text, std::vector<std::string>& errors) {
    Table table;
    std::vector<std::pair<int, std::vector<std::string>>> arrows;  // line, used rooms
    std::istringstream in(text);
    std::string raw;
    for (int lineNo = 1; std::getline(in, raw); ++lineNo) {
        // Everything from # on is a comment. Without one, find gives npos and substr keeps the
        // whole line.
        const std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        const auto colon = line.find(':');
        const std::string room = colon == std::string::npos ? std::string() : Trim(line.substr(0, colon));
        // A faulty line is reported and skipped, and parsing goes on, so one pass collects the
        // errors of all lines. "a b: c" fails here because the room name contains a space.
        if (room.empty() || room.find_first_of(" \t") != std::string::npos) {
            errors.push_back("line " + std::to_string(lineNo) + ": expected \"room: rooms it may use\"");
            continue;
        }
        if (table.uses.count(room) != 0) {
            errors.push_back("line " + std::to_string(lineNo) + ": " + room + " is listed twice");
            continue;
        }
        table.rooms.push_back(room);
        // The lookup alone creates an empty set, so a room that uses nothing still counts as
        // listed.
        table.uses[room];
        std::istringstream words(line.substr(colon + 1));
        std::vector<std::string> used;
        for (std::string w; words >> w;) used.push_back(w);
        arrows.emplace_back(lineNo, used);
    }
    // Arrows are resolved once every room is known, so the order of lines does not matter.
    for (std::size_t i = 0; i < arrows.size(); ++i) {
        // rooms and arrows grow together, once per accepted line, so the same index means the same
        // room in both. A room that names itself is dropped without an error and cannot show up as
        // a circle.
        auto& own = table.uses[table.rooms[i]];
        for (const std::string& used : arrows[i].second) {
            if (table.uses.count(used) == 0)
                errors.push_back("line " + std::to_string(arrows[i].first) + ": " + table.rooms[i] +
                                 " uses " + used + ", which is not listed");
            else if (used != table.rooms[i])
                own.insert(used);
        }
    }
    return table;
}

std::vector<std::string> FindCircle(const Table& table) {
    enum class Mark { None, OnPath, Done };
    std::map<std::string, Mark> marks;
    std::vector<std::string> path;
    std::vector<std::string> circle;
    // A depth-first walk: path holds the rooms from the start to the current one. Meeting a room
    // that is still on the path closes a circle, while one marked Done has been fully searched and
    // is not entered again.
    std::function<bool(const std::string&)> visit = [&](const std::string& room) {
        marks[room] = Mark::OnPath;
        path.push_back(room);
        for (const std::string& next : table.uses.at(room)) {
            if (marks[next] == Mark::OnPath) {
                // The circle begins where next first stands on the path, not at the start of the
                // walk. With path a, b, c and c using b, the result is b, c, b.
                circle.assign(std::find(path.begin(), path.end(), next), path.end());
                circle.push_back(next);
                return true;
            }
            if (marks[next] == Mark::None && visit(next)) return true;
        }
        path.pop_back();
        marks[room] = Mark::Done;
        return false;
    };
    // Each room not yet reached starts a walk of its own, since a circle need not be reachable
    // from the first room.
    for (const std::string& room : table.rooms)
        if (marks[room] == Mark::None && visit(room)) return circle;
    return {};
}

std::string Describe(const Violation& v) {
    return v.file + ":" + std::to_string(v.line) + ": #include " + v.include + ": " + v.why;
}

std::vector<Violation> CheckTree(const std::string& root, const Table& table) {
    // Group 1 is the opening bracket or quote and group 2 the name. The anchor allows only blanks
    // before the #, so an include after // does not match.
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<Violation> found;
    for (const std::string& room : table.rooms) {
        const fs::path folder = fs::path(root) / room;
        // A listed room without a folder is skipped without a violation.
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file() || !IsSourceFile(entry.path())) continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            const bool face = IsFace(room, relative);
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            for (int lineNo = 1; std::getline(in, line); ++lineNo) {
                if (!std::regex_search(line, m, kInclude)) continue;
                const bool angled = m[1] == "<";
                const std::string include = m[2];
                const std::string why = Judge(table, room, face, include, angled);
                if (!why.empty())
                    found.push_back({relative, lineNo, (angled ? "<" : "\"") + include + (angled ? ">" : "\""), why});
            }
        }
    }
    // Directory iteration has no specified order, so sorting by file and then line makes the
    // result repeatable.
    std::sort(found.begin(), found.end(), [](const Violation& a, const Violation& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    return found;
}

}  // namespace layers
