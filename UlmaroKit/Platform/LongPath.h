#pragma once

#include <string>
#include <sys/stat.h>

namespace ulmaro {

/// Paths of any length. The kernel takes at most PATH_MAX (4,096) bytes in one call, but a
/// tree may go deeper: such paths are reached a stretch at a time, each stretch relative to
/// the folder the one before opened. Paths are absolute and raw bytes.
namespace LongPath {

/// `open(path, flags)`, also past PATH_MAX: the folders on the way are opened with O_PATH
/// and followed as `open` would; `flags` apply to the last stretch. -1 with errno set when
/// it fails.
int open(const std::string& path, int flags);

/// `lstat(path, status)`, also past PATH_MAX. 0, or -1 with errno set.
int lstat(const std::string& path, struct stat& status);

} // namespace LongPath
} // namespace ulmaro
