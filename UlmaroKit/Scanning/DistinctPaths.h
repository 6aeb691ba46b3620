#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ulmaro {

/// Paths gathered once each, in the order they first came: a watcher's batch, where one
/// file's change is reported many times. Looked up by an open-addressing table of positions
/// into the paths themselves, so a path costs no copy and no allocation of its own to be
/// known, however many a batch gathers.
class DistinctPaths {
public:
    /// Adds `path` unless held already (then it is left as it was). True when added.
    bool add(std::string&& path);
    bool empty() const { return paths_.empty(); }
    std::size_t size() const { return paths_.size(); }
    const std::vector<std::string>& paths() const { return paths_; }
    /// The paths, in order; none are held after.
    std::vector<std::string> take();

private:
    void grow();

    std::vector<std::string> paths_;
    std::vector<std::size_t> hashes_; // of each path, beside it
    // Position + 1 of a path, 0 where none; a power of two long, at most half full.
    std::vector<std::uint32_t> slots_;
};

} // namespace ulmaro
