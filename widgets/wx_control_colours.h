// Puts the dialogs' fixed control colours on built controls.
// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

#include "widgets/wx_dialog_builder.h"

// Colours every control of dialogId that has a colour rule. flagged(labelId)
// says whether the path a label names is flagged now; call again whenever a
// flag may have changed (controls whose colours did not change are left alone).
// Option text takes the lighter blue when the window's background is dark.
void ApplyControlColours(const BuiltControls& controls, int dialogId,
                         const std::function<bool(int labelId)>& flagged = {});
