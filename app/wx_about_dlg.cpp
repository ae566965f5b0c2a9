// The About box (dialog 100): the icon, the version and two lines, and OK.
// SPDX-License-Identifier: MIT
#include "app/wx_about_dlg.h"

#include "resources/ids.h"

CAboutDlg::CAboutDlg(wxWindow* owner) : LayoutDialog(owner, *FindDialog(res::kAboutDialog)) {
    // Button 1 closes like OK; Esc and the close box close as well.
    SetAffirmativeId(res::kOk);
}

void ShowAboutDialog(wxWindow* owner) {
    CAboutDlg dialog(owner);
    dialog.ShowModal();
}
