#pragma once

#include "UlmaroKit/Search/Match.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ulmaro {

class ChildrenTable;
class IndexStore;

/// The records below the folders whose names hold a word, read from the store's children table:
/// what a walk over every record would find, at the cost of what lies below those folders.
struct RecordsBelow {
    std::vector<std::uint32_t> ids; ///< ascending
    std::size_t recordsRead = 0;    ///< records whose parent was read on the way
    std::size_t piecesCopied = 0;   ///< pieces of the file copied to read them (`RecordReader`)
    /// More than the `most` asked for lie below: the search stopped there, `ids` left empty.
    bool overMost = false;

    /// The records no more than `reach` folder links below a record of `hits` (ascending),
    /// without the hits themselves, unless more than `most` are. None when a run holds a record
    /// of another folder: the table does not describe this store.
    static std::optional<RecordsBelow> find(const IndexStore& store, const ChildrenTable& children,
                                            std::span<const Match> hits, std::size_t reach,
                                            std::size_t most = SIZE_MAX);

    /// Whether more than `most` records lie no more than `reach` folder links below the
    /// `folders` (ascending), each counted again from a folder of them: told by the children
    /// table alone, no record read; false when the table does not order them.
    static bool moreThan(const ChildrenTable& children, std::span<const std::uint32_t> folders,
                         std::size_t reach, std::size_t most);
};

} // namespace ulmaro
