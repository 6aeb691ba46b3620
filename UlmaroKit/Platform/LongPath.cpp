#include "UlmaroKit/Platform/LongPath.h"

#include "UlmaroKit/Platform/UniqueFd.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string_view>

namespace ulmaro::LongPath {
namespace {

// Where the first stretch of `path` (from `at`) that the kernel takes in one call ends: at
// a slash, so that no name is cut. npos when one name alone is too long.
std::size_t stretchEnd(std::string_view path, std::size_t at) {
    constexpr std::size_t most = PATH_MAX - 1;
    if (path.size() - at <= most) return path.size();
    const std::size_t slash = path.rfind('/', at + most);
    return slash == std::string_view::npos || slash <= at ? std::string_view::npos : slash;
}

// Opens `path` a stretch at a time; the last stretch with `flags`.
int openInStretches(const std::string& path, int flags) {
    UniqueFd folder;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = stretchEnd(path, at);
        if (end == std::string_view::npos) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const std::string stretch = path.substr(at, end - at);
        const int base = folder ? folder.get() : AT_FDCWD;
        if (end == path.size()) return ::openat(base, stretch.c_str(), flags);
        UniqueFd next(::openat(base, stretch.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next) return -1;
        folder = std::move(next);
        at = end + 1;
        while (at < path.size() && path[at] == '/')
            ++at;
        if (at == path.size()) return ::openat(folder.get(), ".", flags);
    }
}

} // namespace

int open(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags);
    if (fd >= 0 || errno != ENAMETOOLONG) return fd;
    return openInStretches(path, flags);
}

int lstat(const std::string& path, struct stat& status) {
    if (::lstat(path.c_str(), &status) == 0) return 0;
    if (errno != ENAMETOOLONG) return -1;
    std::string_view rest = path;
    while (rest.size() > 1 && rest.back() == '/')
        rest.remove_suffix(1);
    const std::size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos) return -1; // one name too long: errno stands
    const std::string name(rest.substr(slash + 1));
    UniqueFd folder(open(std::string(rest.substr(0, slash + 1)), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return -1;
    return ::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
}

} // namespace ulmaro::LongPath
