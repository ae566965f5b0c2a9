// Helpers shared by the tests: temporary folders, small file helpers, and a
// prompts object that answers boxes and dialogs from a script.
// SPDX-License-Identifier: MIT
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "shell/prompts.h"

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes. Path() has no trailing separator.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "vx-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Joined with the platform's own separator, as the program joins its paths.
    std::string operator/(const std::string& name) const { return path_ + platform::kPathSeparator + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);  // empty when missing
// What a .uz file's bytes decode to, or "<not a .uz: why>" when they do not.
std::string DecodedUz(const std::string& uzBytes);
bool FileExists(const std::string& path);
// Names in a folder, sorted; empty when missing.
// names with "Desktop.ini" among them where the desktop reads such folder
// marks (Windows), as a run's Compress and Decompress folders then hold one;
// sorted as ListNames gives them.
std::vector<std::string> WithFolderMark(std::vector<std::string> names);
std::vector<std::string> ListNames(const std::string& folder);
// Removes a tree (chmod-ing folders writable first, so tests can clean up
// folders they made read-only).
void RemoveTree(const std::string& path);

// A folder and names below it, joined as the program joins the paths its
// console lines show.
template <typename... Names>
std::string Joined(std::string path, const Names&... names) {
    ((path = platform::JoinPath(path, names)), ...);
    return path;
}

// Path of a fixture script in tests/fixtures.
std::string Fixture(const std::string& name);
// Path of a fake tool built from tests/fixtures/fake_tool.cpp, named after what it does.
std::string FakeTool(const std::string& name);

// The parts of data between NUL bytes (each part ended by one NUL).
std::vector<std::string> SplitNul(const std::string& data);

// Sets (or, with nullptr, clears) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// Answers prompts from queues and records every warning box.
class ScriptedPrompts : public IPrompts {
public:
    std::vector<std::string> warnings;
    std::deque<std::vector<std::string>> fileAnswers;  // each: the chosen paths; {} = cancel
    std::deque<std::string> folderAnswers;             // "" = cancel
    std::vector<FileDialogRequest> fileRequests;
    std::vector<std::pair<std::string, std::string>> folderRequests;  // title, start folder
    std::vector<std::string> questions;
    std::deque<bool> confirmAnswers;  // each: Yes or No; No when none is left
    std::deque<std::optional<int>> numberAnswers;  // each: the number, or cancelled; cancelled when none is left
    std::vector<std::string> numberQuestions;

    std::optional<int> AskNumber(const std::string& text, int, int, int) override {
        numberQuestions.push_back(text);
        if (numberAnswers.empty()) return std::nullopt;
        const std::optional<int> answer = numberAnswers.front();
        numberAnswers.pop_front();
        return answer;
    }

    void ShowWarning(const std::string& text) override { warnings.push_back(text); }
    bool Confirm(const std::string& text) override {
        questions.push_back(text);
        if (confirmAnswers.empty()) return false;
        const bool yes = confirmAnswers.front();
        confirmAnswers.pop_front();
        return yes;
    }
    std::vector<std::string> ChooseFiles(const FileDialogRequest& request) override;
    std::string ChooseFolder(const std::string& title, const std::string& startFolder) override;
};

// How many tool calls the runs of a test make at once: the run tests run
// twice, one after the other (VX_TEST_JOBS=1) and several at once (4).
int JobsUnderTest();

}  // namespace testsupport
