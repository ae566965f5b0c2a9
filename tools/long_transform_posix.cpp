// The suffix sorter library for the stand-in on POSIX systems, loaded at the first long block.
//
// A call on a small file never sorts a block long enough to need the library,
// and mapping it in at every start cost such a call a tenth of its time.
// SPDX-License-Identifier: MIT
#include <dlfcn.h>

#include "uz/stages.h"

namespace uz::detail {

LongBlockTransform FindLongBlockTransform() {
    // Kept loaded until the process ends. Without it, induced sorting does the work.
    void* const library = ::dlopen(VX_DIVSUFSORT_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    return reinterpret_cast<LongBlockTransform>(::dlsym(library, "divbwt"));
}

}  // namespace uz::detail
