// Message boxes, file dialogs and the folder picker, behind one interface so
// that tests answer them instead of a person.
// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <vector>

struct FileFilter {
    std::string description;            // "UT Files (*.uz)"
    std::vector<std::string> patterns;  // "*.uz"
};

struct FileDialogRequest {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;    // several files may be chosen
    bool mustExist = false;   // a typed name of a missing file is refused
};

class IPrompts {
public:
    virtual ~IPrompts() = default;
    // A warning box: warning icon, one OK button, the program's title as caption.
    virtual void ShowWarning(const std::string& text) = 0;
    // Full paths of the chosen files; empty when the dialog was cancelled.
    virtual std::vector<std::string> ChooseFiles(const FileDialogRequest& request) = 0;
    // The chosen folder's full path; empty when cancelled.
    virtual std::string ChooseFolder(const std::string& title, const std::string& startFolder) = 0;
    // A whole number from min to max, starting at value; nothing when cancelled
    // (and where nobody can answer).
    virtual std::optional<int> AskNumber(const std::string& text, int value, int min, int max) {
        (void)text, (void)value, (void)min, (void)max;
        return std::nullopt;
    }
    // A question box with Yes and No; true for Yes. Where nobody can answer, No.
    virtual bool Confirm(const std::string& text) {
        (void)text;
        return false;
    }
};

inline constexpr const char* kAppTitle = "Velmorantix";
