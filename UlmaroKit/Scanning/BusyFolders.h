#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// Where most of a set of changed paths lies, so that a burst of them is taken as a few trees
/// listed whole rather than path by path.
struct BusyFolders {
    /// The deepest folders strictly below `root` that hold more than half of the paths left,
    /// one after another, at most `most`, while more than `leave` paths are left. The root
    /// alone when the folders found hold less than half of the paths: they are spread over it.
    static std::vector<std::string> of(std::span<const std::string_view> paths,
                                       std::string_view root, std::size_t leave, std::size_t most);

    /// Whether `path` is `folder` or lies inside it.
    static bool isAtOrUnder(std::string_view path, std::string_view folder) {
        return path.starts_with(folder) &&
               (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
    }
};

} // namespace ulmaro
