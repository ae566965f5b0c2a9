// The command-line cases that read the same on every system: help, version and
// wrong usage with their statuses, shared by the Linux and the Windows tests.
// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace clicases {

struct Outcome {
    bool exited = false;
    int status = -1;
    std::string output;  // standard output and error, as they came
};

struct UsageCase {
    const char* label;
    std::vector<std::string> args;  // "{work}" stands for the test's working folder, which holds kNotesFile
    int status;
    const char* output;  // a part of what it prints
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }
};

inline const std::vector<UsageCase>& UsageCases() {
    static const std::vector<UsageCase> cases = {
        {"Help", {"--help"}, 0, "Usage: velmorantix [OPTIONS] SUBCOMMAND"},
        {"CompressHelp", {"compress", "--help"}, 0, "--update"},
        {"DecompressHelp", {"decompress", "--help"}, 0, "--delete"},
        {"Version", {"--version"}, 0, "velmorantix 1.0"},
        {"VersionAfterAVerb", {"decompress", "--version"}, 0, "velmorantix 1.0"},
        {"WrongOption", {"compress", "--bogus"}, 2, "velmorantix: The following argument was not expected: --bogus"},
        {"ZipIsForCompress", {"decompress", "--zip"}, 2, "--zip"},
        {"NoJobs", {"compress", "--jobs", "0"}, 2, "--jobs"},
        {"BothTimeouts", {"compress", "--timeout", "5", "--no-timeout"}, 2, "velmorantix: "},
        {"NotAFolder", {"compress", "/no/such/folder"}, 2, "velmorantix: /no/such/folder is not a folder"},
        {"NoTool", {"compress", "--ucc", "/no/UCC.exe", "{work}"}, 2, "the tool /no/UCC.exe does not exist"},
        {"ToolIsAFolder", {"decompress", "--ucc", "{work}", "{work}"}, 2, " is a folder, not a program"},
        {"ToolCannotRun", {"compress", "--ucc", "{work}/notes.txt", "{work}"}, 2, "notes.txt"},
        {"EmptyFolder", {"compress", "--ucc", VX_UCC_STANDIN, "{work}"}, 0, "holds nothing to compress"},
        {"MistypedVerb", {"compres", "{work}"}, 2, "velmorantix: \"compres\" is no verb; did you mean compress?"},
        {"UnknownWord", {"frobnicate"}, 2, "velmorantix: \"frobnicate\" is no verb (see velmorantix --help)"},
        {"NegativeTimeout", {"compress", "--timeout", "-3"}, 2, "--timeout: Value -3 not in range 0 to 2147483647"},
    };
    return cases;
}

inline std::string CaseName(const ::testing::TestParamInfo<UsageCase>& info) { return info.param.label; }

// The test's working folder holds notes.txt, a file that is no program, and nothing else.
inline constexpr const char* kNotesFile = "notes.txt";

inline std::vector<std::string> CaseArguments(const UsageCase& c, const std::string& work) {
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "{work}") arg = work;
        else if (arg.rfind("{work}/", 0) == 0) arg = work + arg.substr(6);
    }
    return args;
}

// The status, the words, and for a wrong usage one line alone.
inline void ExpectAnswer(const UsageCase& c, const Outcome& outcome) {
    ASSERT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.status, c.status) << outcome.output;
    EXPECT_NE(outcome.output.find(c.output), std::string::npos) << outcome.output;
    if (c.status == 2) {
        EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << "one line: " << outcome.output;
    }
}

}  // namespace clicases
