/*
 * Decides whether this launch is the first running copy for a data folder, and where that copy's
 * summon socket lives. claim takes an exclusive flock on the lock file through acquire, which
 * keeps the descriptor open for the rest of the process. The first copy then takes the first
 * private socket folder, checks that no copy already answers at its socket there, and writes the
 * socket path into the lock file. Later launches call socketsToSummon, which reads that announced
 * path and adds this data folder's socket name in each private folder. Every process computes the
 * same name because it is a hash of the data folder's path.
 */
#include "UlmaroAppKit/Shell/SingleInstance.h"

#include "UlmaroAppKit/Shell/UnixSocketSummonChannel.h"
#include "UlmaroKit/Platform/DataLocations.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace ulmaro {

std::filesystem::path SingleInstance::runtimeFolder() {
    return DataLocations::runtimeDirectory();
}

std::filesystem::path SingleInstance::lockFile() {
    return lockPath(DataLocations::dataDirectory());
}

std::vector<std::filesystem::path> SingleInstance::socketFolders() {
    return {runtimeFolder(), DataLocations::cacheDirectory() / "instance",
            std::filesystem::path("/tmp") / ("ulmaro-" + std::to_string(::geteuid()))};
}

bool SingleInstance::prepareRuntimeFolder(const std::filesystem::path& folder, std::string* why) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    // Parents are made with default modes, but the folder itself is made 0700 by mkdir. An
    // existing folder (EEXIST) is accepted here and then has to pass the same checks.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why) *why = std::string("cannot create it: ") + std::strerror(errno);
        return false;
    }
    return isPrivateFolder(folder, why);
}

bool SingleInstance::isPrivateFolder(const std::filesystem::path& folder, std::string* why) {
    struct stat st {};
    // lstat does not follow a link, so a link standing in for the folder is reported as one
    // instead of being checked through.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (why) *why = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (why) *why = S_ISLNK(st.st_mode) ? "it is a symbolic link" : "it is not a folder";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        if (why) *why = "it belongs to another user";
        return false;
    }
    // The mask keeps the setuid, setgid and sticky bits, so only exactly 0700 passes; 0755 or
    // 01700 fail.
    if ((st.st_mode & 07777) != 0700) {
        if (why) *why = "others may use it (its mode is not 0700)";
        return false;
    }
    // A name of summonSocketNameLength placeholder characters stands in for the longest socket
    // name. The path must be shorter than sun_path to leave room for the terminating NUL.
    if ((folder / std::string(summonSocketNameLength, 'x')).native().size() >=
        sizeof(sockaddr_un::sun_path)) {
        if (why) *why = "its path is too long for a socket";
        return false;
    }
    return true;
}

std::string SingleInstance::summonSocketName(const std::filesystem::path& lockFile) {
    std::error_code ec;
    auto folder = std::filesystem::weakly_canonical(std::filesystem::absolute(lockFile, ec), ec)
                      .parent_path();
    // If the canonical form cannot be worked out, a lexically normalised absolute path is hashed
    // instead.
    if (ec) folder = std::filesystem::absolute(lockFile).lexically_normal().parent_path();
    // FNV-1a: the same name from every process, whatever its build.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char byte : folder.native()) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    char name[32];
    std::snprintf(name, sizeof name, "summon-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

SingleInstance::Lock SingleInstance::tryLock(const std::filesystem::path& lockPath) {
    std::error_code ec;
    std::filesystem::create_directories(lockPath.parent_path(), ec);
    // O_NOFOLLOW refuses a link at the last component, and O_CREAT lets the first launch make the
    // file.
    UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd)
        return {Outcome::failed, UniqueFd(),
                "cannot open the lock file " + lockPath.string() + ": " + std::strerror(errno)};
    int rc;
    // flock interrupted by a signal is retried; LOCK_NB makes a held lock fail at once instead of
    // waiting.
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return {Outcome::primary, std::move(fd)};
    // Another open descriptor holds the lock. The descriptor is still returned, and acquire keeps
    // it open.
    if (errno == EWOULDBLOCK) return {Outcome::secondary, std::move(fd)};
    return {Outcome::failed, std::move(fd),
            "cannot lock " + lockPath.string() + ": " + std::strerror(errno)};
}

SingleInstance::Lock SingleInstance::acquire(const std::filesystem::path& lockPath) {
    // Descriptors live until the process ends: the lock must outlast every caller.
    static std::mutex mutex;
    // The vector is never freed and its descriptors are never closed. Any open descriptor is kept,
    // whatever the outcome, so a primary's flock lasts until the process exits.
    static std::vector<int>* held = new std::vector<int>();
    Lock lock = tryLock(lockPath);
    if (lock.descriptor) {
        std::lock_guard guard(mutex);
        held->push_back(lock.descriptor.release());
    }
    return lock;
}

namespace {

/// Replaces the lock file's text with the socket's path and a line feed. The lock is the
/// descriptor's, so another descriptor may write the text.
bool announce(const std::filesystem::path& lockFile, const std::filesystem::path& socket) {
    // No O_CREAT: the file must already exist, as tryLock made it. The old text is truncated
    // before the new path is written at offset 0, and a short write counts as a failure.
    UniqueFd fd(::open(lockFile.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd || ::ftruncate(fd.get(), 0) != 0) return false;
    const std::string text = socket.native() + '\n';
    return ::pwrite(fd.get(), text.data(), text.size(), 0) == ssize_t(text.size());
}

} // namespace

SingleInstance::Role SingleInstance::claim(const std::filesystem::path& lockFile,
                                           const std::vector<std::filesystem::path>& folders) {
    Lock lock = acquire(lockFile);
    // A secondary or failed lock carries no socket; the caller looks for one with socketsToSummon.
    if (!lock.isPrimary()) return {lock.outcome, {}, std::move(lock.problem)};
    for (const auto& folder : folders) {
        std::string why;
        if (!prepareRuntimeFolder(folder, &why)) {
            std::fprintf(stderr, "Ulmaro: not using %s for the summon socket: %s.\n",
                         folder.c_str(), why.c_str());
            continue;
        }
        const auto socket = summonSocketPath(folder, lockFile);
        // A copy that answers at this data folder's socket name is running, though the lock was
        // free, so this launch becomes secondary and never announces or binds.
        if (UnixSocketSummonChannel::answers(socket)) return {Outcome::secondary, socket};
        if (!announce(lockFile, socket))
            return {Outcome::failed,
                    {},
                    "cannot write to the lock file " + lockFile.string() + ": " +
                        std::strerror(errno)};
        return {Outcome::primary, socket};
    }
    // Reached only when every folder failed the private checks.
    return {Outcome::failed, {}, "no private folder for the summon socket"};
}

std::optional<std::filesystem::path>
SingleInstance::announcedSocket(const std::filesystem::path& lockFile) {
    // O_NONBLOCK keeps the open from hanging when a FIFO stands there, and fstat then rejects
    // anything that is not a regular file.
    UniqueFd fd(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // One byte more than an address, so a full-length path plus its line feed fits; longer text
    // fills the buffer without ending in a line feed and is refused.
    char text[sizeof(sockaddr_un::sun_path) + 1];
    const ssize_t n = ::pread(fd.get(), text, sizeof text, 0);
    // A whole line, absolute, short enough for an address: anything else is not written yet
    // or not ours to follow.
    if (n < 2 || text[0] != '/' || text[n - 1] != '\n') return std::nullopt;
    const std::filesystem::path socket(std::string(text, std::size_t(n - 1)));
    // A NUL inside the text would cut the address short. The socket's folder must pass the same
    // private checks as a folder this process made.
    if (socket.native().find('\0') != std::string::npos || !isPrivateFolder(socket.parent_path()))
        return std::nullopt;
    return socket;
}

std::vector<std::filesystem::path>
SingleInstance::socketsToSummon(const std::filesystem::path& lockFile,
                                const std::vector<std::filesystem::path>& socketFolders) {
    std::vector<std::filesystem::path> sockets;
    if (auto announced = announcedSocket(lockFile)) sockets.push_back(std::move(*announced));
    for (const auto& folder : socketFolders) {
        // Each folder's computed socket follows the announced one, and duplicates are skipped, so
        // the announced path is tried first.
        if (!isPrivateFolder(folder)) continue;
        auto socket = summonSocketPath(folder, lockFile);
        if (std::find(sockets.begin(), sockets.end(), socket) == sockets.end())
            sockets.push_back(std::move(socket));
    }
    return sockets;
}

} // namespace ulmaro
