// The output folders of a run, their console lines, Desktop.ini, and moving files aside.
// SPDX-License-Identifier: MIT
#include "compress/output_folders.h"

#include <algorithm>
#include <numeric>

#include "platform/ascii.h"
#include "shell/path_checks.h"
#include "platform/file_safety.h"
#include "platform/file_stamp.h"
#include "platform/fs.h"
#include "platform/launch.h"

std::string ModulePath() { return platform::ModulePath(); }

namespace {

// A Desktop.ini this program wrote (an earlier version, on a desktop that
// never reads it): its five lines, whatever program path it names.
bool IsOurFolderCustomization(const std::string& path) {
    std::string text;
    if (!platform::IsPlainFileOrAbsent(path) ||
        platform::ReadRegularFile(path, 8192, text) != platform::ReadStatus::Read)
        return false;
    const std::string head = "[.ShellClassInfo]\r\nIconFile=";
    const std::string tail = "\r\nIconIndex=0\r\nConfirmFileOp=0\r\nInfoTip=Velmorantix Directory Folder\r\n";
    return text.size() > head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
           text.find('\n', head.size()) == text.size() - tail.size() + 1;
}

}  // namespace

void WriteFolderCustomization(const std::string& folder, bool existed) {
    const std::string path = platform::JoinPath(folder, "Desktop.ini");
    if (existed) platform::SetAttributes(path, platform::AttrNormal);
    const std::string text = "[.ShellClassInfo]\r\n"
                             "IconFile=" + ModulePath() + "\r\n"
                             "IconIndex=0\r\n"
                             "ConfirmFileOp=0\r\n"
                             "InfoTip=Velmorantix Directory Folder\r\n";
    platform::WriteFileAtomic(path, text);
    // Also when writing failed: whatever file of that name is there ends up hidden.
    platform::SetAttributes(path, platform::AttrHidden);
}

namespace {

// Creates folder unless it is one already, and tells whether it was there
// before and whether it is there now. A file in the folder's place does not
// count as the folder: creating fails and the caller reports it.
struct FolderState {
    bool existed = false;
    bool present = false;
};

FolderState EnsureFolder(const std::string& folder) {
    FolderState state;
    if (platform::IsFolder(folder)) {
        state.existed = state.present = true;
        return state;
    }
    platform::CreateFolder(folder);
    state.present = platform::IsFolder(folder);
    return state;
}

}  // namespace

void PrepareOutputFolders(IConsole& console, const std::string& base, const std::string& outName,
                          bool deleteSources) {
    const std::string out = platform::JoinPath(base, outName);
    const FolderState state = EnsureFolder(out);
    if (state.present) {
        // The mark comes before the report line. A link in the folder's place
        // was put there by the user: its target is theirs and stays unmarked.
        if (platform::IsLink(out)) {
            // The user's own place: left as it is.
        } else if (platform::DesktopReadsFolderMarks()) {
            platform::AddAttributes(out, platform::AttrSystem);
            WriteFolderCustomization(out, state.existed);
        } else {
            // Where no file browser reads the mark, none is made, and one an
            // earlier version made goes (it would end up on a redirect server).
            const std::string mark = platform::JoinPath(out, "Desktop.ini");
            if (IsOurFolderCustomization(mark)) platform::DeleteFile(mark);
            if (const uint32_t attributes = platform::GetAttributes(out); attributes & platform::AttrSystem)
                platform::SetAttributes(out, attributes & ~platform::AttrSystem);
        }
        if (!state.existed) PrintStatusBlock(console, res::Block::NewFolder, {out});
    } else {
        PrintStatusBlock(console, res::Block::FolderError, {out});
    }

    if (!deleteSources) {
        const std::string backup = platform::JoinPath(out, "Backup");
        const FolderState backupState = EnsureFolder(backup);
        if (!backupState.existed) {
            PrintStatusBlock(console,
                             backupState.present ? res::Block::NewFolder : res::Block::BackupFolderError,
                             {backup});
        }
    }
}

void MoveToFailed(IConsole& console, const std::string& base, const std::string& outName,
                  const std::string& name) {
    const std::string failed = platform::JoinPath(platform::JoinPath(base, outName), "Failed");
    const FolderState state = EnsureFolder(failed);
    if (!state.existed) {
        PrintStatusBlock(console,
                         state.present ? res::Block::NewFailedFolder : res::Block::FailedFolderError,
                         {failed});
    }
    MoveIntoFolder(console, platform::JoinPath(base, name), failed);
}

void PrintFileError(IConsole& console, const std::string& what, const std::string& path) {
    PrintStatusBlock(console, res::Block::FileError, {what, path});
}

namespace {

// Numbered names tried before a move into a folder gives up.
constexpr int kLastNumber = 9999;

size_t ExtensionStart(const std::string& name) {
    const size_t last = name.rfind('.');
    if (last == std::string::npos || last == 0) return name.size();
    if (name.compare(last, std::string::npos, ".uz") == 0) {
        const size_t package = name.rfind('.', last - 1);
        if (package != std::string::npos && package > 0) return package;
    }
    return last;
}

using platform::LowerAscii;

MoveOutcome MoveBeside(const std::string& file, const std::string& folder) {
    // Every step is a move that refuses a taken name, so a file that turns up
    // at a name after it was found free is never overwritten: the next number
    // is tried instead. A folder that folds case refuses a name taken in any
    // case by itself.
    const std::string name = platform::BaseName(file);
    const std::string target = platform::JoinPath(folder, name);
    switch (platform::MoveNoReplace(file, target)) {
        case platform::PlaceResult::Placed: return {true, {}};
        case platform::PlaceResult::Failed: return {};
        case platform::PlaceResult::Taken: break;
    }
    // A copy of the same bytes loses nothing when it is replaced.
    if (platform::SameContents(file, target)) return {platform::MoveFile(file, target), {}};
    for (int number = 2; number <= kLastNumber; ++number) {
        const std::string beside = platform::JoinPath(folder, NumberedName(name, number));
        switch (platform::MoveNoReplace(file, beside)) {
            case platform::PlaceResult::Placed: return {true, beside};
            case platform::PlaceResult::Failed: return {};
            case platform::PlaceResult::Taken: break;
        }
    }
    return {};
}

}  // namespace

std::string NumberedName(const std::string& name, int number) {
    const size_t at = ExtensionStart(name);
    return name.substr(0, at) + " (" + std::to_string(number) + ")" + name.substr(at);
}

MoveOutcome MoveFileInto(const std::string& file, const std::string& folder, MoveRule rule) {
    if (rule == MoveRule::KeepBeside) return MoveBeside(file, folder);
    return {platform::MoveFile(file, platform::JoinPath(folder, platform::BaseName(file))), {}};
}

void PrintMoveOutcome(IConsole& console, const std::string& file, const MoveOutcome& outcome) {
    if (!outcome.moved) {
        PrintFileError(console, "MOVING FILE", file);
    } else if (!outcome.keptAs.empty()) {
        PrintStatusBlock(console, res::Block::KeptBeside, {outcome.keptAs});
    }
}

bool MoveIntoFolder(IConsole& console, const std::string& file, const std::string& folder, MoveRule rule) {
    const MoveOutcome outcome = MoveFileInto(file, folder, rule);
    PrintMoveOutcome(console, file, outcome);
    return outcome.moved;
}

SourceStep RetireSource(const std::string& file, const std::string& folder, const platform::FileStamp& stamp) {
    SourceStep step;
    if (folder.empty()) {
        switch (platform::DeleteIfUnchanged(file, stamp)) {
            case platform::GuardedDelete::Deleted: step.outcome = SourceStep::Done; break;
            case platform::GuardedDelete::Changed: step.outcome = SourceStep::Changed; break;
            case platform::GuardedDelete::Failed: step.outcome = SourceStep::Failed; break;
        }
        return step;
    }
    if (!stamp.exists || platform::StampFile(file) != stamp) {
        step.outcome = SourceStep::Changed;
        return step;
    }
    step.move = MoveFileInto(file, folder);
    if (!step.move) {
        step.outcome = SourceStep::Failed;
        return step;
    }
    // A move keeps the file and its last write but changes its change time:
    // an edit that landed as it moved shows in the size or the last write.
    const std::string moved = step.move.keptAs.empty() ? platform::JoinPath(folder, platform::BaseName(file))
                                                       : step.move.keptAs;
    const platform::FileStamp now = platform::StampFile(moved);
    if (now.size != stamp.size || now.modifiedNs != stamp.modifiedNs) {
        step.outcome = SourceStep::Changed;
        if (platform::MoveNoReplace(moved, file) == platform::PlaceResult::Placed) step.move = {};
    }
    return step;
}

void PrintSourceStep(IConsole& console, const std::string& file, bool deleting, const SourceStep& step) {
    if (step.outcome == SourceStep::Changed) return;
    if (deleting) {
        if (step.outcome == SourceStep::Failed) PrintFileError(console, "DELETING FILE", file);
        return;
    }
    PrintMoveOutcome(console, file, step.move);
}

std::vector<std::pair<std::string, std::string>> NamesDifferingInCaseOnly(
    const std::vector<std::string>& names) {
    std::vector<std::string> folded(names.size());
    std::transform(names.begin(), names.end(), folded.begin(),
                   [](const std::string& name) { return LowerAscii(name); });
    // Positions sorted by folded name, ties in list order, so each group of
    // equal folded names is one run of positions.
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return folded[a] < folded[b]; });
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t start = 0; start < order.size();) {
        size_t end = start + 1;
        while (end < order.size() && folded[order[end]] == folded[order[start]]) ++end;
        for (size_t i = start + 1; i < end; ++i)
            if (names[order[i]] != names[order[start]]) pairs.emplace_back(order[start], order[i]);
        start = end;
    }
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& [a, b] : pairs) result.emplace_back(names[a], names[b]);
    return result;
}

size_t WarnNamesDifferingInCaseOnly(IConsole& console, const std::vector<std::string>& names) {
    const auto pairs = NamesDifferingInCaseOnly(names);
    for (const auto& [a, b] : pairs) PrintStatusBlock(console, res::Block::NamesDifferInCase, {a, b});
    return pairs.size();
}

RunLocks LockRunFolders(const std::vector<std::string>& folders) {
    RunLocks locks;
    std::vector<platform::FileStamp> locked;
    for (const std::string& folder : folders) {
        const platform::FileStamp stamp = platform::StampFile(folder);
        const auto same = [&](const platform::FileStamp& other) {
            return stamp.exists && other.device == stamp.device && other.inode == stamp.inode;
        };
        if (std::any_of(locked.begin(), locked.end(), same)) continue;
        platform::FolderLock lock = platform::TryLock(folder);
        switch (lock.Status()) {
            case platform::LockStatus::HeldElsewhere:
                locks.refusal = "Another run is working in this folder:\n" + folder +
                                "\nPlease wait until it has ended.";
                locks.held.clear();
                return locks;
            case platform::LockStatus::Locked:
                locked.push_back(stamp);
                break;
            case platform::LockStatus::Unsupported:
            case platform::LockStatus::CannotOpen:
                // No run can work in a folder it cannot open; this one goes on
                // and reports what it cannot do, file by file.
                break;
        }
        locks.held.push_back(std::move(lock));
    }
    return locks;
}

bool OutOfRoom(const std::string& folder, int64_t needed) {
    constexpr int64_t kMargin = 64 * 1024;
    const int64_t free = platform::FreeBytes(folder);
    return free >= 0 && free < std::max<int64_t>(needed, 0) + kMargin;
}

bool DeleteReporting(IConsole& console, const std::string& file) {
    if (platform::DeleteFile(file)) return true;
    PrintFileError(console, "DELETING FILE", file);
    return false;
}
