// The codec's read and write functions over open POSIX file descriptors.
// SPDX-License-Identifier: MIT
#pragma once

#include "uz/uz.h"

namespace uz {

// They throw std::system_error on failure.
ReadFn ReadFromFd(int fd);
WriteFn WriteToFd(int fd);

}  // namespace uz
