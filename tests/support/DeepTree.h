#pragma once

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ulmaro::test {

/// A chain of folders below `root` whose path goes past PATH_MAX: made relative to each
/// parent, as no call on the whole path could. `sides` more folders stand beside each level,
/// made half before and half after the chain's next folder, so that a walk meets some of
/// them on either side of it whatever order the file system lists a folder in.
/// Returns the chain's deepest folder as an absolute path.
inline std::string makeDeepChain(const std::filesystem::path& root, int levels,
                                 std::size_t nameLength, int sides = 0) {
    std::filesystem::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = root.string();
    for (int level = 0; level < levels && fd >= 0; ++level) {
        const std::string name(nameLength, static_cast<char>('a' + level % 26));
        for (int side = 0; side < sides; ++side) {
            if (side == sides / 2) ::mkdirat(fd, name.c_str(), 0755);
            ::mkdirat(fd, ("side" + std::to_string(side)).c_str(), 0755);
        }
        if (sides == 0) ::mkdirat(fd, name.c_str(), 0755);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
    }
    if (fd >= 0) ::close(fd);
    return path;
}

/// Opens the folder that `makeDeepChain` gave, however deep: -1 when it cannot.
inline int openDeepFolder(const std::filesystem::path& root, const std::string& deepFolder) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string rest = deepFolder.substr(root.string().size());
    for (std::size_t at = 0; fd >= 0 && at < rest.size();) {
        const std::size_t end = std::min(rest.find('/', at + 1), rest.size());
        const std::string part = rest.substr(at + 1, end - at - 1);
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        at = end;
    }
    return fd;
}

/// Makes a file in the folder that `makeDeepChain` gave, however deep.
inline bool makeFileIn(const std::filesystem::path& root, const std::string& deepFolder,
                       const std::string& name) {
    const int fd = openDeepFolder(root, deepFolder);
    if (fd < 0) return false;
    const int file = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    if (file < 0) return false;
    ::close(file);
    return true;
}

/// Removes what is below `parent` under `name`, however deep (std::filesystem::remove_all
/// stops at PATH_MAX).
inline void removeDeepTree(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parent, name, 0);
        return;
    }
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    for (const std::string& child : names)
        if (::unlinkat(fd, child.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM))
            removeDeepTree(fd, child.c_str());
    ::close(fd);
    ::unlinkat(parent, name, AT_REMOVEDIR);
}

inline void removeDeepTree(const std::filesystem::path& path) {
    const int parent = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return;
    removeDeepTree(parent, path.filename().c_str());
    ::close(parent);
}

} // namespace ulmaro::test
