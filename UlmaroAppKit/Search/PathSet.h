#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ulmaro {

/// The paths of one search's rows, for telling a row whose path an earlier one shows: open
/// addressing over views into the rows' own strings, sized once, so a search's few hundred
/// rows cost no allocation each. The strings must outlive the set.
class PathSet {
public:
    /// Room for `count` paths without growing.
    explicit PathSet(std::size_t count);

    /// Whether the path was new.
    bool insert(std::string_view path);
    bool contains(std::string_view path) const;

private:
    /// The slot holding the path, or the empty one where it would go.
    std::size_t slotOf(std::string_view path, std::uint64_t hash) const;
    void grow();

    std::vector<std::string_view> paths_;
    std::vector<std::uint64_t> hashes_;
    std::vector<bool> used_;
    std::size_t count_ = 0;
};

} // namespace ulmaro
