// What a run cut off in the middle left behind: results beside their sources, packages in the System folder, temporary files.
// SPDX-License-Identifier: MIT
#include "compress/run_recovery.h"

#include <algorithm>

#include "compress/compress_run.h"
#include "compress/output_folders.h"
#include "platform/ascii.h"
#include "platform/file_safety.h"
#include "platform/fs.h"
#include "platform/scratch.h"
#include "tool/result_proof.h"
#include "tool/run_folder.h"

namespace {

void Say(IConsole& console, const std::string& what) { PrintStatusBlock(console, res::Block::Recovered, {what}); }

bool EnsureFolder(const std::string& folder) { return platform::IsFolder(folder) || platform::CreateFolder(folder); }

// A result the call of a run that was cut off may have written beside its
// source: proven, it goes where the run would have put it; else it goes,
// unless it is all there is left of its package.
void RecoverResult(IConsole& console, const std::string& folder, const JournalEntry& entry) {
    if (entry.fields.size() < 3) return;
    const std::string& result = entry.fields[0];
    const std::string& source = entry.fields[1];
    if (!platform::Exists(result) || !platform::IsPlainFileOrAbsent(result)) return;
    // What stood there before the call, unchanged since, is no result of it.
    const platform::FileStamp before = StampFromText(entry.fields[2]);
    if (before.exists && platform::StampFile(result) == before) return;
    const std::string name = platform::BaseName(source);
    const std::string uzName = platform::BaseName(result);
    const std::string compress = platform::JoinPath(folder, kCompressFolderName);
    if (platform::FileSize(source) >= 0) {
        if (ProveCompressed(result, source, name).Proven()) {
            if (EnsureFolder(compress) && MoveIntoFolder(console, result, compress, MoveRule::ReplaceResult))
                Say(console, uzName + " decodes to exactly " + name + ": moved into Compress");
        } else if (DeleteReporting(console, result)) {
            Say(console, uzName + " was left half made: removed");
        }
        return;
    }
    // Its source was deleted already: this is all there is of the package.
    const ProofResult whole = ProveDecodesWhole(result, name);
    if (whole.Proven()) {
        if (EnsureFolder(compress) && MoveIntoFolder(console, result, compress, MoveRule::KeepBeside))
            Say(console, uzName + " decodes whole and is all that is left of " + name + ": moved into Compress");
    } else {
        Say(console, uzName + " was left where it is (" + ProofReason(whole) + "), since " + name +
                         " is no longer there to make it again");
    }
}

// The temporary files that were written beside a package in the System folder.
void RemoveTemporariesOf(const std::string& systemFolder, const std::string& name) {
    std::vector<platform::DirEntry> entries;
    platform::ListFolder(systemFolder, entries);
    for (const platform::DirEntry& entry : entries)
        if (!entry.isFolder && platform::IsTemporaryName(entry.name) &&
            platform::EqualIgnoringAsciiCase(platform::TemporaryNameTarget(entry.name), name))
            platform::DeleteFile(platform::JoinPath(systemFolder, entry.name));
}

// A package the call of a run that was cut off may have written into the
// game's System folder: it goes only when it is exactly what its .uz holds
// (where the run may have moved the .uz by then) or its copy in Decompress.
void RecoverRestored(IConsole& console, const JournalEntry& entry) {
    if (entry.fields.size() < 3) return;
    const std::string& restored = entry.fields[0];
    const std::string& uz = entry.fields[1];
    const std::string& copy = entry.fields[2];
    const std::string name = platform::BaseName(restored);
    RemoveTemporariesOf(platform::ParentFolder(restored), name);
    if (!platform::Exists(restored) || !platform::IsPlainFileOrAbsent(restored)) return;
    const std::string out = platform::ParentFolder(copy);
    const std::string uzName = platform::BaseName(uz);
    bool same = platform::SameContents(restored, copy);
    for (const std::string& candidate :
         {uz, platform::JoinPath(platform::JoinPath(out, "Backup"), uzName),
          platform::JoinPath(platform::JoinPath(out, "Failed"), uzName)})
        same = same || (platform::Exists(candidate) && ProveRestored(candidate, restored).Proven());
    if (!same) {
        Say(console, name + " in the System folder was left as it is: it is not what " + uzName + " holds");
        return;
    }
    if (DeleteReporting(console, restored))
        Say(console, name + " was restored into the System folder by a run that was cut off: removed from there");
}

// The temporary files of ours in the folder and its output folders.
void RemoveTemporaries(IConsole& console, const std::string& folder) {
    std::vector<std::string> folders = {folder};
    for (const char* out : {"Compress", "Decompress"}) {
        const std::string outFolder = platform::JoinPath(folder, out);
        folders.push_back(outFolder);
        for (const char* sub : {"Backup", "Failed"}) folders.push_back(platform::JoinPath(outFolder, sub));
    }
    int removed = 0;
    for (const std::string& at : folders) {
        if (platform::IsLink(at)) continue;  // the user's own place
        std::vector<platform::DirEntry> entries;
        if (!platform::ListFolder(at, entries)) continue;
        for (const platform::DirEntry& entry : entries)
            if (!entry.isFolder && platform::IsTemporaryName(entry.name) &&
                platform::DeleteFile(platform::JoinPath(at, entry.name)))
                ++removed;
    }
    if (removed > 0)
        Say(console, std::to_string(removed) + (removed == 1 ? " temporary file" : " temporary files") +
                         " of a run that was cut off removed");
}

}  // namespace

std::function<void(const std::string&)> NoteRunFolder(RunJournal& journal) {
    return [&journal](const std::string& folder) { journal.Note({JournalEntry::Kind::RunFolder, {folder}}); };
}

bool RunWasCutOffIn(const std::string& folder) {
    return platform::Exists(platform::JoinPath(folder, RunJournal::kFileName));
}

void RecoverAndBeginJournal(IConsole& console, RunJournal& journal, const std::string& folder, RecoveryKind kind) {
    std::vector<JournalEntry> carried;
    if (platform::Exists(journal.Path())) {
        for (const JournalEntry& entry : journal.Leftovers()) {
            switch (entry.kind) {
                case JournalEntry::Kind::Result:
                    if (kind == RecoveryKind::Compress)
                        RecoverResult(console, folder, entry);
                    else
                        carried.push_back(entry);
                    break;
                case JournalEntry::Kind::Restored:
                    // Only a run that holds the System folder may touch it.
                    if (kind == RecoveryKind::Decompress)
                        RecoverRestored(console, entry);
                    else
                        carried.push_back(entry);
                    break;
                case JournalEntry::Kind::RunFolder:
                    // Never more than a folder of this program's own making.
                    if (!entry.fields.empty() && platform::Exists(entry.fields[0]) && !RemoveRunFolder(entry.fields[0]))
                        carried.push_back(entry);
                    break;
            }
        }
        RemoveTemporaries(console, folder);
        const std::string staging = platform::JoinPath(folder, kStagingFolderName);
        if (platform::Exists(staging) && !platform::IsLink(staging) && platform::RemoveTree(staging))
            Say(console, "the copies a run that was cut off staged in " + std::string(kStagingFolderName) +
                             " removed");
    }
    journal.Begin(carried);
}
