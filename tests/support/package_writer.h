// The package writer under the names the tests use.
// SPDX-License-Identifier: MIT
#pragma once

#include "package/package_writer.h"

namespace testsupport {

using package::AppendCompactIndex;
using package::MakePackage;
using package::PackageSpec;

}  // namespace testsupport
