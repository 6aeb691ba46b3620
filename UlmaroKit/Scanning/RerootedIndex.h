#pragma once

#include "UlmaroKit/Index/IndexBuilder.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ulmaro {

class IndexStore;

/// An index whose folders were renamed or moved inside its tree since it was made, taken
/// without reading the tree again: each moved folder's record goes under its new parent with
/// its new name, and everything below comes along as the index held it (a rename changes
/// nothing inside). Whatever the index held at a destination is gone. The dates of the
/// folders a move touched (the folder and its old and new parents) are read again, and the
/// flags that follow a name (hidden, application) are worked out anew.
///
/// Records come parents first, as a scan lays them out. Paths are raw bytes.
struct RerootedIndex {
    struct Move {
        std::string from; // where the index holds the folder
        std::string to;   // where it is now
    };

    /// Moves are taken together, each `from` as the index holds it (a→b with b→a is a swap).
    /// A destination inside another move's destination is found through that move. Nothing
    /// when a move cannot be placed: its folder or its new parent is not a folder of the
    /// index, two moves meet at one path, or a folder would end up inside itself.
    static std::optional<IndexBuilder> of(const std::shared_ptr<const IndexStore>& store,
                                          std::span<const Move> moves);
};

} // namespace ulmaro
