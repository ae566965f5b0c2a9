// What work beside a run wrote, shown later in order.
// SPDX-License-Identifier: MIT
#include "console/held_console.h"

void HeldConsole::ShowOn(IConsole& console) {
    for (const Call& call : calls_) {
        switch (call.kind) {
            case Kind::Color: console.SetColor(call.color); break;
            case Kind::Text: console.Write(call.text); break;
            case Kind::ToolOutput: console.WriteToolOutput(call.text); break;
        }
    }
    calls_.clear();
}
