// Changes to a list-view's state, each bumping its version so views redraw only when needed.
#include "shell/list_model.h"

void ListViewModel::Clear() {
    items.clear();
    selected.clear();
    selectionMark = -1;
    ++version;
}

void ListViewModel::Append(const std::string& text) {
    items.push_back(text);
    selected.push_back(false);
    ++version;
}

void ListViewModel::Select(int index, bool on) {
    if (index < 0 || index >= Count()) return;
    selected[static_cast<size_t>(index)] = on;
    selectionMark = index;
    ++version;
}
