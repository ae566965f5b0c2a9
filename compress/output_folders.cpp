// The output folders of a run, their console lines, Desktop.ini, and moving files aside.
#include "compress/output_folders.h"

#include "shell/path_checks.h"
#include "platform/fs.h"

std::string ModulePath() { return platform::ModulePath(); }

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
        // The mark comes before the report line.
        platform::AddAttributes(out, platform::AttrSystem);
        WriteFolderCustomization(out, state.existed);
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

bool MoveFileInto(const std::string& file, const std::string& folder) {
    return platform::MoveFile(file, platform::JoinPath(folder, platform::BaseName(file)));
}

bool MoveIntoFolder(IConsole& console, const std::string& file, const std::string& folder) {
    if (MoveFileInto(file, folder)) return true;
    PrintFileError(console, "MOVING FILE", file);
    return false;
}

bool DeleteReporting(IConsole& console, const std::string& file) {
    if (platform::DeleteFile(file)) return true;
    PrintFileError(console, "DELETING FILE", file);
    return false;
}
