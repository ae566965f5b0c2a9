// What work beside a run wrote, shown later in order.
// SPDX-License-Identifier: MIT
#include "console/held_console.h"

void HeldConsole::ShowOn(IConsole& console) {
    for (const Call& call : calls_) {
        if (call.isColor)
            console.SetColor(call.color);
        else
            console.Write(call.text);
    }
    calls_.clear();
}
