// The toolkit-free state of a list-view: its items, which are selected, and the selection mark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a list-view in list style holds, without the toolkit: item texts in
// order, which are selected, and the selection mark (anchor of the latest
// selection, or -1 for none).
struct ListViewModel {
    std::vector<std::string> items;
    std::vector<bool> selected;  // same length as items
    int selectionMark = -1;
    uint64_t version = 0;        // bumped on every change, so a view refreshes only when needed

    void Clear();
    void Append(const std::string& text);
    int Count() const { return static_cast<int>(items.size()); }
    // Selection as the user makes it: sets the item's state and the mark.
    void Select(int index, bool on);
};
