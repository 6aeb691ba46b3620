#include "UlmaroKit/Catalogs/ChildrenIndex.h"

#include "UlmaroKit/Index/IndexStore.h"

namespace ulmaro {

ChildrenIndex::ChildrenIndex(const IndexStore& store)
    : table(store.recordSpan(), ChildrenTable::Which::live), roots(table.roots().ids()) {}

std::vector<std::uint32_t> ChildrenIndex::children(std::uint32_t id) const {
    // The records without a parent are the roots, nobody's children.
    if (id == FileRecord::rootParentID) return {};
    return table.entries(id).ids();
}

} // namespace ulmaro
