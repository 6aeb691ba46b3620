#pragma once

#include "support/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace ulmaro::test {

/// A file system of its own and of a few hundred kilobytes, to fill up or make read-only.
/// Mounting needs the right to (root, or a user namespace's); where the machine refuses,
/// `mounted()` is false and the test that needs it skips.
class SmallTmpfs {
public:
    explicit SmallTmpfs(std::size_t bytes) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    /// Why the mount was refused.
    int error() const { return error_; }
    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& child) const {
        return dir_ / child;
    }

    /// Writes a filler file until the file system says it is full.
    void fill() {
        const int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) return;
        const std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        for (std::size_t size = 2048; size > 0; size /= 2)
            while (::write(fd, block.data(), size) > 0) {
            }
        ::close(fd);
    }

    bool remountReadOnly() {
        return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    bool remountWritable() {
        return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT, nullptr) == 0;
    }
    /// Takes back what `fill` wrote.
    void empty() { ::unlink((dir_ / "filler").c_str()); }

private:
    TempDir dir_;
    bool mounted_ = false;
    int error_ = 0;
};

} // namespace ulmaro::test
