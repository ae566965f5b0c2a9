// Files dropped on a window from the file manager, handed on as paths.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <wx/dnd.h>

class wxWindow;

// The drop target itself: each drop's paths, in UTF-8, go to the handler.
class FileDropForwarder : public wxFileDropTarget {
public:
    using Handler = std::function<void(const std::vector<std::string>& paths)>;
    explicit FileDropForwarder(Handler handler) : handler_(std::move(handler)) {}

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

private:
    Handler handler_;
};

// Lets files be dropped on window. The handler runs once the drop is over, from
// the window's own events, so it may show a box; a drop while the window is
// disabled (a modal dialog or a run holds the program) is refused.
void AcceptDroppedFiles(wxWindow* window, FileDropForwarder::Handler handler);
