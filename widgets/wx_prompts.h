// Message boxes, file dialogs and the folder picker of the desktop.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "shell/prompts.h"

class wxWindow;

// Filters built from FileFilter: "description|pattern;pattern". The desktop's
// file dialog matches the patterns with regard to letter case.
std::string WildcardFromFilters(const std::vector<FileFilter>& filters);

class WxPrompts : public IPrompts {
public:
    // owner: the window the boxes and dialogs belong to; nullptr picks the
    // window that takes input at the time (the topmost enabled one shown).
    explicit WxPrompts(wxWindow* owner = nullptr) : owner_(owner) {}

    void ShowWarning(const std::string& text) override;
    std::vector<std::string> ChooseFiles(const FileDialogRequest& request) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;
    bool Confirm(const std::string& text) override;
    std::optional<int> AskNumber(const std::string& text, int value, int min, int max) override;

private:
    wxWindow* Owner() const;
    wxWindow* owner_;
};
