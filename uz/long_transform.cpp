// The suffix sorter library's transform of long blocks, linked into the codec.
// SPDX-License-Identifier: MIT
#include <divsufsort.h>

#include <type_traits>

#include "uz/stages.h"

namespace uz::detail {

static_assert(std::is_same_v<decltype(&divbwt), LongBlockTransform>);

LongBlockTransform FindLongBlockTransform() { return &divbwt; }

}  // namespace uz::detail
