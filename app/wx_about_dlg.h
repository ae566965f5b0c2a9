// The About box (dialog 100): the icon, the version and two lines, and OK.
// SPDX-License-Identifier: MIT
#pragma once

#include "widgets/wx_dialog_builder.h"

class CAboutDlg : public LayoutDialog {
public:
    explicit CAboutDlg(wxWindow* owner);
};

// Shows the About box modally over owner.
void ShowAboutDialog(wxWindow* owner);
