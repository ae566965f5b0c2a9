// Renders what a recording console received as one string: "{13}" for a colour
// change, the text of each write as it came.
// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "tests/support/recording_console.h"

inline std::string Transcript(const RecordingConsole& console) {
    return console.Transcript();
}
