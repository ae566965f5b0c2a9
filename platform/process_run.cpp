// Running a helper to its end and collecting its output, the same on every platform.
// SPDX-License-Identifier: MIT
#include "platform/process.h"

namespace platform {

ProcessResult RunAndCollect(const std::vector<std::string>& argv, std::string* output) {
    if (output) output->clear();
    ChildProcess child;
    if (!child.Start(argv)) {
        ProcessResult r;
        r.startError = child.StartError();
        return r;
    }
    return child.Wait([output](std::string_view chunk) {
        if (output) output->append(chunk);
    });
}

}  // namespace platform
