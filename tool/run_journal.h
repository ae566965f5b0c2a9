// The run journal: what a run is about to create, noted in the folder it works
// in before each step, so that the next run there can finish or undo what a
// run cut off in the middle (killed, or its machine down) left behind.
// SPDX-License-Identifier: MIT
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/file_stamp.h"
#include "platform/fs.h"

struct JournalEntry {
    enum class Kind {
        // A compress call's result beside its source: {result, source, the
        // result's stamp before the call (StampText)}.
        Result,
        // A decompress call's package in the game's System folder: {the file
        // there, the .uz it comes from, the copy's place in Decompress}.
        Restored,
        // A folder of the run's own outside the folder it works in: {path}.
        RunFolder,
    };
    Kind kind = Kind::Result;
    std::vector<std::string> fields;

    bool operator==(const JournalEntry&) const = default;
};

// A stamp as one field of an entry, and back; "" for a file that is absent.
std::string StampText(const platform::FileStamp& stamp);
platform::FileStamp StampFromText(const std::string& text);

class RunJournal {
public:
    // One file in the run's folder, whose name is no temporary name of ours.
    static constexpr const char* kFileName = ".velmorantix-journal";

    explicit RunJournal(std::string folder);
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    const std::string& Path() const { return path_; }

    // What an earlier run noted and did not end: empty when it ended as it
    // should or there was none. Lines that cannot be read are passed over.
    std::vector<JournalEntry> Leftovers() const;

    // Starts this run's journal, holding carried (what an earlier run left
    // and this run leaves to another kind of run) from the start. False when
    // it cannot be written: the run then goes on without one.
    bool Begin(const std::vector<JournalEntry>& carried = {});
    // Goes on with the journal Begin started (by another object, as a run's
    // preparation does before the run): what it holds then is carried. A
    // journal not begun is begun.
    bool Continue();

    // Notes one entry with one write before it returns. Safe to call from
    // several threads at once.
    void Note(const JournalEntry& entry);

    // The run ended as it should: nothing it noted is left to undo. The file
    // goes, unless entries were carried over; then it keeps just those.
    void End();

private:
    std::string path_;
    std::mutex mutex_;
    platform::AppendingFile file_;
    std::vector<JournalEntry> carried_;
};
