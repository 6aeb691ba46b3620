#include "UlmaroKit/Catalogs/ExportTemporary.h"

#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/Uuid.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void failAt(const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), path.string());
}

bool lockWaiting(int fd) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

} // namespace

ExportTemporary::ExportTemporary(const fs::path& folder) {
    for (;;) {
        path_ = folder / (std::string(prefix) + uuidString().substr(0, 8));
        fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd_) failAt(path_);
        // Another export's sweep may have taken it between its making and this lock, and
        // removed it: then it is made again. A file system without locks only goes without
        // the sweep's protection.
        if (!lockWaiting(fd_.get())) return;
        struct stat st {};
        if (::fstat(fd_.get(), &st) != 0 || st.st_nlink > 0) return;
    }
}

ExportTemporary::~ExportTemporary() {
    if (!committed_ && !path_.empty()) ::unlink(path_.c_str());
}

void ExportTemporary::commit(const fs::path& destination) {
    if (::fsync(fd_.get()) != 0) failAt(path_);
    fs::rename(path_, destination);
    committed_ = true;
    syncDirectory(path_.has_parent_path() ? path_.parent_path() : fs::path("."));
}

std::size_t ExportTemporary::removeStale(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (!path.filename().string().starts_with(prefix)) continue;
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat held {
        }, named{};
        if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
        // A live export holds its own; where locks fail, nothing can be told apart.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (::lstat(path.c_str(), &named) != 0 || named.st_ino != held.st_ino ||
            named.st_dev != held.st_dev)
            continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

} // namespace ulmaro
