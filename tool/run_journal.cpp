// The run journal's file: a first line that names it, then one line an entry, its fields apart by tabs.
// SPDX-License-Identifier: MIT
#include "tool/run_journal.h"

#include <cstdlib>

namespace {

constexpr const char* kHeading = "velmorantix run journal 1\n";

struct KindWord {
    JournalEntry::Kind kind;
    const char* word;
};
constexpr KindWord kKinds[] = {
    {JournalEntry::Kind::Result, "result"},
    {JournalEntry::Kind::Restored, "restored"},
    {JournalEntry::Kind::RunFolder, "runfolder"},
};

// A field never holds a tab or a line end as itself: a path may.
std::string Escaped(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Unescaped(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char next = field[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::string LineOf(const JournalEntry& entry) {
    std::string line;
    for (const KindWord& k : kKinds)
        if (k.kind == entry.kind) line = k.word;
    for (const std::string& field : entry.fields) line += "\t" + Escaped(field);
    return line + "\n";
}

bool EntryOf(const std::string& line, JournalEntry& entry) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    for (const KindWord& k : kKinds) {
        if (parts.front() != k.word) continue;
        entry.kind = k.kind;
        entry.fields.clear();
        for (size_t i = 1; i < parts.size(); ++i) entry.fields.push_back(Unescaped(parts[i]));
        return true;
    }
    return false;
}

}  // namespace

std::string StampText(const platform::FileStamp& stamp) {
    if (!stamp.exists) return {};
    return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode) + ":" + std::to_string(stamp.size) +
           ":" + std::to_string(stamp.modifiedNs) + ":" + std::to_string(stamp.changedNs) + ":" +
           (stamp.isRegular ? "1" : "0");
}

platform::FileStamp StampFromText(const std::string& text) {
    platform::FileStamp stamp;
    if (text.empty()) return stamp;
    const char* at = text.c_str();
    char* end = nullptr;
    stamp.device = std::strtoull(at, &end, 10);
    stamp.inode = std::strtoull(end + (*end == ':'), &end, 10);
    stamp.size = std::strtoll(end + (*end == ':'), &end, 10);
    stamp.modifiedNs = std::strtoll(end + (*end == ':'), &end, 10);
    stamp.changedNs = std::strtoll(end + (*end == ':'), &end, 10);
    stamp.isRegular = std::strtol(end + (*end == ':'), &end, 10) == 1;
    stamp.exists = true;
    return stamp;
}

RunJournal::RunJournal(std::string folder) : path_(platform::JoinPath(folder, kFileName)) {}

std::vector<JournalEntry> RunJournal::Leftovers() const {
    std::string text;
    if (platform::ReadRegularFile(path_, 64u << 20, text) != platform::ReadStatus::Read) return {};
    std::vector<JournalEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without its end was cut off as it was written.
        if (end == std::string::npos) break;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        JournalEntry entry;
        if (EntryOf(line, entry)) entries.push_back(std::move(entry));
    }
    return entries;
}

bool RunJournal::Begin(const std::vector<JournalEntry>& carried) {
    const std::lock_guard<std::mutex> lock(mutex_);
    carried_ = carried;
    if (!file_.Create(path_)) return false;
    std::string text = kHeading;
    for (const JournalEntry& entry : carried_) text += LineOf(entry);
    return file_.Append(text);
}

bool RunJournal::Continue() {
    std::vector<JournalEntry> carried = Leftovers();
    const std::lock_guard<std::mutex> lock(mutex_);
    carried_ = std::move(carried);
    if (!platform::Exists(path_)) {
        if (!file_.Create(path_)) return false;
        return file_.Append(kHeading);
    }
    return file_.Open(path_);
}

void RunJournal::Note(const JournalEntry& entry) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (file_.IsOpen()) file_.Append(LineOf(entry));
}

void RunJournal::End() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!file_.IsOpen()) return;
    file_.Close();
    if (carried_.empty()) {
        platform::DeleteFile(path_);
        return;
    }
    std::string text = kHeading;
    for (const JournalEntry& entry : carried_) text += LineOf(entry);
    platform::WriteFileAtomic(path_, text);
}
