// Files dropped on a window from the file manager, handed on as paths.
// SPDX-License-Identifier: MIT
#include "widgets/wx_file_drop.h"

#include <wx/window.h>

bool FileDropForwarder::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const wxString& name : names)
        paths.push_back(name.utf8_string());
    // Calling an empty std::function throws, so a target built without a handler just drops the
    // paths.
    if (handler_)
        handler_(paths);
    return true;
}

void AcceptDroppedFiles(wxWindow* window, FileDropForwarder::Handler handler) {
    // The window takes ownership of the target and deletes it.
    window->SetDropTarget(new FileDropForwarder(
        [window, handler = std::move(handler)](const std::vector<std::string>& paths) {
            if (!window->IsEnabled())
                return;
            // Captured by value: the paths vector is local to OnDropFiles and gone before the
            // queued call runs.
            window->CallAfter([handler, paths] { handler(paths); });
        }));
}
