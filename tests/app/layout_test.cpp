// The layouts as built on this desktop: nothing clipped, nothing overlapping,
// every text control at least as large as its text needs.
// SPDX-License-Identifier: MIT
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include "widgets/wx_dialog_builder.h"
#include "resources/ids.h"
#include "resources/layout.h"
#include "window_rig.h"

using namespace windowrig;

namespace {

// Edges that touch count as inside, so a control of the same rectangle as its frame passes. Both
// rectangles are in the layout table's units, not in pixels.
bool Inside(const ControlSpec& inner, const ControlSpec& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Controls that must show their text (or arrows) whole; edits need room for three digits.
bool NeedsBestSize(const ControlSpec& c) {
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::Label:
    case ControlKind::AutoCheckBox:
    case ControlKind::ThreeStateCheckBox:
    case ControlKind::UpDown:
        return true;
    // Edit controls land here too; the test measures them by a rule of its own.
    default:
        return false;
    }
}

std::string Describe(const ControlSpec& c) {
    return std::to_string(c.id) + " \"" + c.text + "\"";
}

}  // namespace

class LayoutTest : public testing::TestWithParam<int> {};

TEST_P(LayoutTest, ControlsFitWithoutOverlapping) {
    const DialogSpec& spec = *FindDialog(GetParam());
    auto* dialog = new LayoutDialog(nullptr, spec);
    dialog->Show();
    Pump();
    const BuiltControls& built = dialog->Controls();
    ASSERT_EQ(built.all.size(), spec.controls.size());
    const wxRect client(dialog->GetClientSize());
    EXPECT_GE(client.width, built.clientSize.x);

    for (size_t i = 0; i < spec.controls.size(); ++i) {
        const ControlSpec& c = spec.controls[i];
        wxWindow* w = built.all[i];
        const wxRect rect = w->GetRect();
        SCOPED_TRACE(Describe(c));
        EXPECT_TRUE(client.Contains(rect)) << "clipped by the window";
        if (NeedsBestSize(c)) {
            const wxSize best = w->GetBestSize();
            EXPECT_GE(rect.width, best.x);
            EXPECT_GE(rect.height, best.y);
        }
        if (c.kind == ControlKind::Edit) {
            auto* edit = static_cast<wxTextCtrl*>(w);
            EXPECT_GE(rect.width, edit->GetSizeFromTextSize(edit->GetTextExtent("000").x).x);
            EXPECT_GE(rect.height, edit->GetBestSize().y);
        }
        for (size_t j = i + 1; j < spec.controls.size(); ++j) {
            const ControlSpec& d = spec.controls[j];
            // A group box frames the controls drawn inside it.
            if ((c.kind == ControlKind::GroupBox && Inside(d, c)) ||
                (d.kind == ControlKind::GroupBox && Inside(c, d)))
                continue;
            EXPECT_FALSE(rect.Intersects(built.all[j]->GetRect())) << "overlaps " << Describe(d);
        }
    }
    // Each window carries the program's icon, as the main window does.
    for (int size : {16, 32}) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(dialog->GetIcons().GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE).IsOk());
    }
    SaveScreenshot(Render(dialog), "layout-" + std::to_string(spec.id));
    dialog->Destroy();
    Pump();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, LayoutTest,
                         testing::Values(res::kAboutDialog, res::kMainDialog, res::kDecompressDialog,
                                         res::kTimerDialog, res::kRedirectDialog),
                         [](const testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                             case res::kAboutDialog: return "About";
                             case res::kMainDialog: return "Main";
                             case res::kDecompressDialog: return "Decompress";
                             case res::kTimerDialog: return "Timer";
                             case res::kRedirectDialog: return "Redirect";
                             }
                             return "Unknown";
                         });
