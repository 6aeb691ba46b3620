/*
 * Streams a regular file through read(2) in pieces, feeding each piece to FastHash64's rolling
 * hash and then to the callback, and returns the finished hash. The file's type is checked from
 * the open's error path and from an fstat of the open descriptor. The size from that first fstat
 * bounds the read as it goes, and after end of file a second fstat must match it in size and
 * modification time. A file that shrinks, grows or is rewritten meanwhile raises changedWhileRead
 * instead of yielding a hash of mixed bytes.
 */
#include "UlmaroKit/Catalogs/EFUListFile.h"

#include "UlmaroKit/Catalogs/EFUError.h"
#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace ulmaro {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

std::uint64_t EFUListFile::read(const std::filesystem::path& path, const OnChunk& onChunk,
                                std::size_t chunk) {
    auto fail = [&](int code) {
        throw std::system_error(code, std::generic_category(), path.string());
    };
    // O_NONBLOCK keeps the open from waiting, as it would on a FIFO with no writer; it does not
    // change how a regular file reads.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        // A socket cannot be opened and a device may be closed to the user: either is still
        // no list.
        const int error = errno;
        // errno is saved first because stat may overwrite it; if stat fails too, the open's own
        // error is thrown.
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw EFUError::notARegularFile();
        fail(error);
    }
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) fail(errno);
    if (!S_ISREG(before.st_mode)) throw EFUError::notARegularFile();

    FastHash64::Rolling hash;
    // A chunk of 0 becomes 1, since a zero-length read returns 0 and would be taken as end of
    // file.
    std::vector<unsigned char> buffer(std::max<std::size_t>(chunk, 1));
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // Past the size it had when opened: it grows while it is read.
        if (total > static_cast<std::uint64_t>(before.st_size)) throw EFUError::changedWhileRead();
        const std::span<const unsigned char> piece(buffer.data(), static_cast<std::size_t>(n));
        hash.update(piece);
        onChunk(piece);
    }
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) fail(errno);
    // For a file of 100 bytes at open, cut to 60 while read, total ends at 60, not 100, and this
    // throws.
    if (total != static_cast<std::uint64_t>(before.st_size) || !sameFile(before, after))
        throw EFUError::changedWhileRead();
    return hash.finish();
}

} // namespace ulmaro
