// Read and write adapters over POSIX file descriptors.
// SPDX-License-Identifier: MIT
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tools/fdio.h"

namespace uz {

// Wraps a descriptor in closures that copy only its number, so the caller must keep it open while
// they are in use and close it afterwards.
ReadFn ReadFromFd(int fd) {
    return [fd](std::uint8_t* buf, std::size_t n) -> std::size_t {
        for (;;) {
            const ssize_t got = ::read(fd, buf, n);
            // Zero means end of file, and a short count is passed on as it is.
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read failed");
        }
    };
}

WriteFn WriteToFd(int fd) {
    return [fd](const std::uint8_t* data, std::size_t n) {
        // write may take less than asked: of 10 bytes with 4 taken, the next round offers the
        // remaining 6.
        while (n != 0) {
            const ssize_t put = ::write(fd, data, n);
            if (put < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "write failed");
            }
            data += put;
            n -= static_cast<std::size_t>(put);
        }
    };
}

}  // namespace uz
