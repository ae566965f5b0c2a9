// The existence test, the INVALID PATH warning and the dialogs' colour table.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "resources/control_colours.h"
#include "shell/path_checks.h"
#include "support.h"

namespace {

using testsupport::ScriptedPrompts;
using testsupport::TempDir;

TEST(PathExists, FilesAndFoldersAlikeButNothingMissingOrMalformed) {
    TempDir dir;
    testsupport::WriteFile(dir / "UCC.exe", "MZ");
    struct Case {
        const char* name;
        std::string path;
        bool exists;
    };
    // Taken as a C string, the path with the NUL would end at "UCC.exe", which exists, so the test
    // must refuse it by looking at the whole string. "UCC.exe/x" fails because a file cannot
    // contain anything, and a name of 5000 characters is beyond what the system accepts.
    const Case cases[] = {
        {"file", dir / "UCC.exe", true},
        {"folder", dir.Path(), true},
        {"folder with trailing separator", dir.Path() + "/", true},
        {"missing", dir / "System", false},
        {"through a file", dir / "UCC.exe/x", false},
        {"empty", "", false},
        {"NUL inside", dir / "UCC.exe" + std::string("\0junk", 5), false},
        {"longer than any path", dir / std::string(5000, 'a'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PathExists(c.path), c.exists);
    }
}

// A paint warns only when the flagged set is not empty and differs from the one at the last paint.
// A button press warns whenever something is flagged, whatever was shown before.
TEST(PathWarning, PaintWarnsOncePerFlaggedSetButButtonsEveryTime) {
    enum Kind { Paint, Button };
    struct Step {
        Kind kind;
        unsigned mask;      // for a button: any bit set means flagged
        // A running total over the case, not the number of boxes this step opens.
        size_t warnings;    // boxes shown so far
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In "a changed set warns again" the mask goes from 3 to 1, and though nothing new is flagged
    // the second box appears; the third paint repeats 1 and stays quiet. A paint with 0 shows
    // nothing but clears the memory, so the same mask warns anew afterwards. In the last case two
    // button presses raise the total to 3 and the repaint adds none.
    const Case cases[] = {
        {"two flags, one box, quiet repaints", {{Paint, 3, 1}, {Paint, 3, 1}, {Paint, 3, 1}}},
        {"nothing flagged", {{Paint, 0, 0}, {Button, 0, 0}, {Paint, 0, 0}}},
        {"a changed set warns again", {{Paint, 3, 1}, {Paint, 1, 2}, {Paint, 1, 2}}},
        {"cleared then flagged again", {{Paint, 1, 1}, {Paint, 0, 1}, {Paint, 1, 2}}},
        {"button after paint", {{Paint, 2, 1}, {Button, 2, 2}, {Button, 2, 3}, {Paint, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew for each case, because the object remembers the last painted set and would
        // carry it over.
        PathWarning warning;
        ScriptedPrompts prompts;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            if (step.kind == Paint) {
                warning.OnPaint(step.mask, prompts);
            } else {
                // True means that the button's action may go ahead, so the expected result is true
                // exactly when the mask is 0.
                EXPECT_EQ(warning.WarnIfPathsInvalid(step.mask != 0, prompts), step.mask == 0);
            }
            EXPECT_EQ(prompts.warnings.size(), step.warnings);
        }
        for (const std::string& text : prompts.warnings)
            EXPECT_EQ(text, "INVALID PATH(s) DETECTED!\nPlease check the paths that are highlighted.");
    }
}

// A box that makes its window repaint (and lets a button be pressed) while it is open.
class RepaintingPrompts : public ScriptedPrompts {
public:
    // Has to be set before the first warning is shown, as ShowWarning uses it without a check.
    PathWarning* warning = nullptr;
    unsigned mask = 0;
    // Starts as true so that false can come only from the nested call below.
    bool buttonResult = true;
    // Calls back into the same PathWarning while its box is still open. If one of these calls
    // opened another box, it would land here again and go on without end, so they must all stay
    // silent.
    void ShowWarning(const std::string& text) override {
        ScriptedPrompts::ShowWarning(text);
        warning->OnPaint(mask, *this);
        // Flips the lowest bit, so a mask of 3 becomes 2.
        warning->OnPaint(mask ^ 1, *this);  // even a different set waits for the box
        buttonResult = warning->WarnIfPathsInvalid(true, *this);
    }
};

TEST(PathWarning, NoSecondBoxWhileOneIsOpenNorFromTheRepaintAfterIt) {
    PathWarning warning;
    RepaintingPrompts prompts;
    prompts.warning = &warning;
    prompts.mask = 3;

    warning.OnPaint(3, prompts);
    EXPECT_EQ(prompts.warnings.size(), 1u);
    EXPECT_FALSE(prompts.buttonResult);  // blocked, but without a box of its own
    // The nested paint with mask 2 must not have replaced the remembered set. If it had, mask 3
    // would look like a change here and open a second box.
    warning.OnPaint(3, prompts);         // the repaint once the box is gone
    EXPECT_EQ(prompts.warnings.size(), 1u);

    // The block lasts only as long as the box is open: a later press warns again, and its own
    // nested calls add nothing, so the total is 2.
    EXPECT_FALSE(warning.WarnIfPathsInvalid(true, prompts));
    EXPECT_EQ(prompts.warnings.size(), 2u);
}

TEST(ControlColours, TableOfTheThreeDialogs) {
    const std::optional<Rgb> none;
    const ControlColours blue{kOptionBlue, none};
    const ControlColours alarm{kAlarmText, kAlarmBackground};
    const ControlColours plain{none, none};
    struct Case {
        int dialog;
        int control;
        // The labels whose paths count as invalid. Only the label being asked about matters:
        // control 1002 stays plain when just 1005 is flagged.
        std::set<int> flagged;
        ControlColours expected;
    };
    // Control numbers have a meaning only together with their dialog: 1009 is blue in 102 but
    // plain in 130, and 1022 takes the alarm colours in 130 but not in 132. Being flagged does not
    // change an option, as 1011 shows, and the unlisted dialog 100 gives no colours at all.
    const Case cases[] = {
        {102, 1007, {}, blue}, {102, 1008, {}, blue}, {102, 1009, {}, blue},
        {102, 1010, {}, blue}, {102, 1011, {1002, 1005}, blue},
        {102, 1002, {}, plain}, {102, 1002, {1002}, alarm}, {102, 1002, {1005}, plain},
        {102, 1005, {1005}, alarm}, {102, 1005, {1002}, plain},
        {102, 1026, {}, plain}, {102, 1013, {1002}, plain},
        {130, 1007, {}, blue}, {130, 1008, {}, blue}, {130, 1010, {}, blue},
        {130, 1011, {}, blue}, {130, 1026, {}, blue}, {130, 1009, {}, plain},
        {130, 1022, {1022}, alarm}, {130, 1022, {}, plain}, {130, 1002, {1002}, plain},
        {132, 1044, {}, blue}, {132, 1045, {}, blue}, {132, 1047, {}, blue},
        {132, 1039, {}, plain}, {132, 1022, {1022}, plain},
        {100, 1007, {}, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dialog " << c.dialog << " control " << c.control);
        const auto flagged = [&](int label) { return c.flagged.count(label) > 0; };
        EXPECT_EQ(ColoursFor(c.dialog, c.control, flagged), c.expected);
    }
    // The table compares against the constants themselves, so their actual values are pinned here.
    EXPECT_EQ(kOptionBlue, (Rgb{0, 0, 255}));
    EXPECT_EQ(kAlarmText, (Rgb{255, 0, 100}));
    EXPECT_EQ(kAlarmBackground, (Rgb{255, 255, 0}));
}

}  // namespace

TEST(ControlColours, OptionBlueFollowsTheWindowBackground) {
    struct Case {
        const char* what;
        Rgb background;
        bool dark;
    };
    // The line between light and dark falls between the greys 110 and 128. Mixed colours are
    // judged as a whole: (0, 0, 160) is dark despite its strong blue, and (255, 255, 200) is
    // light.
    const Case cases[] = {
        {"white", {255, 255, 255}, false},       {"light theme", {246, 245, 244}, false},
        {"mid grey", {128, 128, 128}, false},    {"dim grey", {110, 110, 110}, true},
        {"dark theme", {53, 53, 53}, true},      {"black", {0, 0, 0}, true},
        {"dark blue", {0, 0, 160}, true},        {"light yellow", {255, 255, 200}, false},
    };
    const auto none = [](int) { return false; };
    const auto all = [](int) { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsDarkBackground(c.background), c.dark);
        // The expected blue follows the table's own dark flag and not IsDarkBackground, so a wrong
        // answer there cannot hide a wrong colour.
        const Rgb blue = c.dark ? kOptionBlueOnDark : kOptionBlue;
        for (int dialog : {102, 130}) {
            EXPECT_EQ(ColoursFor(dialog, 1007, none, c.background), (ControlColours{blue, std::nullopt}));
            // The alarm brings its own background, so it stays as it is on every theme.
            EXPECT_EQ(ColoursFor(dialog, dialog == 102 ? 1002 : 1022, all, c.background),
                      (ControlColours{kAlarmText, kAlarmBackground}));
        }
        // Dialog 132 is checked outside the loop because it has no control 1007 among its options
        // and no label that takes the alarm colours.
        EXPECT_EQ(ColoursFor(132, 1044, none, c.background), (ControlColours{blue, std::nullopt}));
    }
    // Without a known background the labels keep the pure blue.
    EXPECT_EQ(ColoursFor(102, 1007, none), (ControlColours{kOptionBlue, std::nullopt}));
    EXPECT_EQ(kOptionBlueOnDark, (Rgb{110, 160, 255}));
}
