// The stamp of what stat(2) or fstat(2) found, for the files of this half that stamp open files.
// SPDX-License-Identifier: MIT
#pragma once

#include <sys/stat.h>

#include "platform/file_stamp.h"

namespace platform {

FileStamp StampOf(const struct stat& st);

}  // namespace platform
