// The rooms' include rules on the real tree, on a fixture tree with planted faults, and on the table itself.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "layer_check.h"

namespace {

namespace fs = std::filesystem;

// Returns the whole file as text. A file that cannot be opened is recorded as a test failure but
// does not stop the caller, which then goes on with an empty string.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns every parse error into a failure of the running test, so a bad line in the file cannot go
// unnoticed by being left out of the table. The rows that did parse are still returned.
layers::Table ReadTable(const std::string& path) {
    std::vector<std::string> errors;
    layers::Table table = layers::ParseTable(ReadText(path), errors);
    for (const auto& e : errors) ADD_FAILURE() << path << ": " << e;
    return table;
}

std::string Lines(const std::vector<layers::Violation>& found) {
    std::string out;
    for (const auto& v : found) out += layers::Describe(v) + "\n";
    return out;
}

// VX_SOURCE_DIR has to be defined as a string when this file is compiled. kFixture is built from
// kRoot, so the two must stay in this order.
const std::string kRoot = VX_SOURCE_DIR;
const std::string kFixture = kRoot + "/tests/layers/fixture";

TEST(LayerRules, RealTreeIncludesOnlyAllowedRooms) {
    const layers::Table table = ReadTable(kRoot + "/layers.txt");
    // CheckTree looks only below the rooms' folders, so an empty table would find nothing and the
    // test would pass without having checked a file.
    ASSERT_FALSE(table.rooms.empty());
    const auto found = layers::CheckTree(kRoot, table);
    EXPECT_TRUE(found.empty()) << found.size() << " include(s) cross the rooms the wrong way:\n" << Lines(found);
}

TEST(LayerRules, RealTableHasNoCircleAndEveryRoomExists) {
    const layers::Table table = ReadTable(kRoot + "/layers.txt");
    const auto circle = layers::FindCircle(table);
    std::string path;
    for (const auto& r : circle) path += r + " ";
    EXPECT_TRUE(circle.empty()) << "circle: " << path;
    // A listed room without a folder would be a row that guards nothing, for instance after a
    // folder was renamed but the table was not.
    for (const auto& room : table.rooms) EXPECT_TRUE(fs::is_directory(kRoot + "/" + room)) << room;
}

// A top folder holding sources that the table does not list would escape every check.
TEST(LayerRules, EveryTopFolderWithSourcesIsARoom) {
    const layers::Table table = ReadTable(kRoot + "/layers.txt");
    const std::set<std::string> notRooms = {"tests", "bench", "scripts"};
    for (const auto& entry : fs::directory_iterator(kRoot)) {
        const std::string name = entry.path().filename().string();
        // The rfind call with position 0 tests for a prefix, so "build" and "build-debug" are both
        // passed over, as are hidden folders and the three names above.
        if (!entry.is_directory() || name[0] == '.' || name.rfind("build", 0) == 0 || notRooms.count(name)) continue;
        bool hasSources = false;
        // Looks at the folder's direct entries and does not descend. One file with any of the
        // three extensions is enough.
        for (const auto& f : fs::directory_iterator(entry.path())) {
            const std::string ext = f.path().extension().string();
            hasSources = hasSources || ext == ".cpp" || ext == ".h" || ext == ".c";
        }
        if (hasSources) {
            EXPECT_EQ(table.uses.count(name), 1u) << name << "/ holds sources but is not in layers.txt";
        }
    }
}

TEST(LayerRules, FixtureTreeGivesExactlyThePlantedFaults) {
    const layers::Table table = ReadTable(kFixture + "/layers.txt");
    // The comparison is of whole vectors, so order, line numbers, the quotes or brackets around
    // the include and the exact wording of the reason all count. Editing a fixture file above a
    // planted include shifts these numbers.
    const std::vector<layers::Violation> expected = {
        {"base/deep/inner.h", 4, "\"top/logic.h\"", "base may not use top"},
        {"base/deep/inner.h", 5, "\"tests/support/support.h\"", "the product includes from tests/"},
        {"top/logic.cpp", 3, "<wx/string.h>", "a logic file includes a toolkit header"},
        {"top/logic.cpp", 4, "\"top/wx_view.h\"", "a logic file includes a window header"},
    };
    const auto found = layers::CheckTree(kFixture, table);
    EXPECT_EQ(found, expected) << "found:\n" << Lines(found) << "expected:\n" << Lines(expected);
}

struct TableCase {
    const char* name;
    const char* text;
    std::vector<std::string> circle;  // as FindCircle gives it, empty for none
};

class CircleTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(CircleTest, FindsTheCircleOrNone) {
    std::vector<std::string> errors;
    const layers::Table table = layers::ParseTable(GetParam().text, errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(layers::FindCircle(table), GetParam().circle);
}

// The expected circle starts and ends with the same room and leaves out rooms that merely lead
// into it: "top: a, a: b, b: a" gives a, b, a without top, and d is absent from a, b, c, a. An
// arrow from a room to itself is no circle. The lambda makes the case name part of the test name.
INSTANTIATE_TEST_SUITE_P(Tables, CircleTest,
    ::testing::Values(
        TableCase{"StrictOrder", "a: b c\nb: c\nc:\n", {}},
        TableCase{"SelfArrowIsAllowed", "a: a b\nb:\n", {}},
        TableCase{"TwoRooms", "a: b\nb: a\n", {"a", "b", "a"}},
        TableCase{"ThroughAThird", "# comment\na: b\nb: c # why\nc: a\nd: a\n", {"a", "b", "c", "a"}},
        TableCase{"OnlyLowerDown", "top: a\na: b\nb: a\n", {"a", "b", "a"}}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(LayerTable, MalformedLinesAreReportedWithTheirNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"a: b\n", "line 1: a uses b, which is not listed"},
        {"a:\nb c\n", "line 2: expected \"room: rooms it may use\""},
        {"a:\n\na: b\nb:\n", "line 3: a is listed twice"},
        {": a\na:\n", "line 1: expected \"room: rooms it may use\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> errors;
        layers::ParseTable(c.text, errors);
        EXPECT_EQ(errors, std::vector<std::string>{c.error});
    }
}

}  // namespace
