// Renders what a recording console received as one string: "{13}" for a colour
// change, the text of each write as it came.
#pragma once

#include <string>

#include "console/recording_console.h"

inline std::string Transcript(const RecordingConsole& console) {
    std::string out;
    for (const RecordingConsole::Call& call : console.Calls()) {
        if (call.kind == RecordingConsole::CallKind::SetColor)
            out += "{" + std::to_string(call.color) + "}";
        else if (call.kind == RecordingConsole::CallKind::Write)
            out += call.text;
    }
    return out;
}
