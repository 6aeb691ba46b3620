#pragma once

#include "UlmaroKit/Index/ChildrenTable.h"

#include <cstdint>
#include <vector>

namespace ulmaro {

class IndexStore;

/// Each folder's children of a loaded catalog index, for browsing it folder by folder.
/// Deleted records appear nowhere. Immutable once built; safe to read from any thread.
struct ChildrenIndex {
    /// Where each folder's live entries lie.
    ChildrenTable table;
    /// Records without a parent, ascending.
    std::vector<std::uint32_t> roots;

    explicit ChildrenIndex(const IndexStore& store);

    /// A copy of the children of `id`, ascending; empty for an ID outside the index.
    std::vector<std::uint32_t> children(std::uint32_t id) const;
};

} // namespace ulmaro
