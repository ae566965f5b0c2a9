// Child processes on Windows: arguments arrive exactly as given, and ending a tool ends its whole tree and nothing else.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "process_probe.h"

namespace {

// Starts the fixture program as a real child process and checks what came through the launch. The
// quoting cases hand argument lists to its args mode, which prints each argument in brackets on a
// line of its own, and compare the collected output as a whole. The tree tests start a leaf and a
// tree, end the tree from inside the callback that reads its output, and then probe the process
// ids.
struct ArgCase {
    const char* name;
    std::vector<std::string> args;
};

class ArgumentQuoting : public testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentQuoting, ArriveUnchanged) {
    std::vector<std::string> argv{VX_WIN32_FIXTURE, "args"};
    std::string expected;
    // The arguments empty, x, empty must come back as [], [x] and [] on three lines, so a dropped
    // or merged empty argument changes the output.
    for (const std::string& arg : GetParam().args) {
        argv.push_back(arg);
        expected += "[" + arg + "]\n";
    }
    std::string output;
    const platform::ProcessResult result = platform::RunAndCollect(argv, &output);
    ASSERT_TRUE(result.started) << result.startError;
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(output, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ArgumentQuoting,
    testing::Values(ArgCase{"Plain", {"compress", "DM-Deck16.unr"}},
                    ArgCase{"Spaces", {"C:\\Unreal Tournament\\Maps\\DM Deck 16.unr", " lead", "trail "}},
                    ArgCase{"Empty", {"", "x", ""}},
                    ArgCase{"Quotes", {"say \"hi\"", "\"", "a\"b"}},
                    ArgCase{"Backslashes", {"C:\\folder\\", "C:\\folder with space\\", "\\\\server\\share", "a\\\\\"b"}},
                    ArgCase{"NonAscii", {"Müsic Ünreal.umx", "日本語.unr", "Ω"}},
                    ArgCase{"Tabs", {"tab\there", "new\nline"}}),
    [](const testing::TestParamInfo<ArgCase>& info) { return std::string(info.param.name); });

// The game's tool reads its command line naively: a first word chosen apart
// from the program file goes in bare, and the working folder is the one given.
TEST(ChildStart, AnotherFirstWordAndAWorkingFolderOfItsOwn) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(n, 0u);
    std::wstring folder(temp, n);
    folder += L"vx win32 start";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(size - 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, folder.c_str(), -1, narrow.data(), size, nullptr, nullptr);

    platform::ChildProcess child;
    ASSERT_TRUE(child.Start({"UCC.exe", "where", "C:\\My Maps\\a.unr"}, {}, {VX_WIN32_FIXTURE, narrow}))
        << child.StartError();
    std::string output;
    const platform::ProcessResult result = child.Wait([&](std::string_view chunk) { output.append(chunk); });
    EXPECT_TRUE(result.exited && result.exitStatus == 0);
    EXPECT_EQ(output, "UCC.exe where \"C:\\My Maps\\a.unr\"\n" + narrow + "\n");

    platform::ChildProcess missing;
    EXPECT_FALSE(missing.Start({"UCC.exe", "where"}, {}, {VX_WIN32_FIXTURE, narrow + "\\gone"}));
    EXPECT_FALSE(missing.StartError().empty());
    ::RemoveDirectoryW(folder.c_str());
}

using win32test::Ends;
using win32test::Running;

TEST(ProcessTree, TerminateEndsTheToolAndWhatItStartedButNoOtherTool) {
    // A tool of the same name started outside this run must survive it.
    platform::ChildProcess bystander;
    ASSERT_TRUE(bystander.Start({VX_WIN32_FIXTURE, "leaf"})) << bystander.StartError();

    platform::ChildProcess tool;
    ASSERT_TRUE(tool.Start({VX_WIN32_FIXTURE, "tree"})) << tool.StartError();
    std::string output;
    DWORD leaf = 0;
    const platform::ProcessResult result = tool.Wait([&](std::string_view chunk) {
        output.append(chunk);
        // A chunk may end in the middle of the line, so the id is parsed only once a newline has
        // arrived. In "leaf 1234" the digits start at offset 5. A nonzero leaf also keeps later
        // chunks from calling Terminate again.
        if (leaf == 0 && output.find('\n') != std::string::npos) {
            leaf = static_cast<DWORD>(std::stoul(output.substr(5)));
            tool.Terminate();
        }
    });
    ASSERT_NE(leaf, 0u) << output;
    EXPECT_TRUE(result.terminated);
    EXPECT_FALSE(result.exited);
    // The leaf sleeps for ever by itself, so its end shows that Terminate reached the grandchild
    // too.
    EXPECT_TRUE(Ends(leaf));
    EXPECT_TRUE(Running(static_cast<DWORD>(bystander.Pid())));

    bystander.Terminate();
    EXPECT_TRUE(bystander.Wait({}).terminated);
}

TEST(ProcessTree, AMissingProgramIsReportedAndNothingStarts) {
    platform::ChildProcess child;
    EXPECT_FALSE(child.Start({"C:\\no such folder\\UCC.exe", "help"}));
    EXPECT_FALSE(child.StartError().empty());
    EXPECT_FALSE(child.Wait({}).started);
}

}  // namespace
