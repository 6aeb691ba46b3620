/*
 * Fills a buffer from a descriptor at a fixed offset with pread, leaving the file position
 * untouched.
 */
#include "UlmaroKit/Platform/ReadAt.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace ulmaro {

bool readAt(int fd, void* into, std::size_t n, std::uint64_t offset) {
    auto* at = static_cast<unsigned char*>(into);
    while (n > 0) {
        const ssize_t got = ::pread(fd, at, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // A zero return means the file ended before n bytes were read. Errors other than EINTR end
        // the read too.
        if (got <= 0) return false;
        at += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace ulmaro
