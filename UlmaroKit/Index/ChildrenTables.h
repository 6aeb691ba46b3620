#pragma once

#include <cstddef>
#include <cstdint>

namespace ulmaro {

/// What the tables of an index's folders (children lists, folder runs) have cost this process:
/// each reads every record of the index it is made for. Tests of what a batch of changes
/// costs read it; nothing else does.
struct ChildrenTables {
    static void noteBuilt(std::size_t recordsRead);
    /// Records read by every table built so far.
    static std::uint64_t recordsRead();
};

} // namespace ulmaro
