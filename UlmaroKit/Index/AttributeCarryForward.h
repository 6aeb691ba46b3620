#pragma once

#include "UlmaroKit/Index/FileRecord.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ulmaro {

class IndexBuilder;
class IndexStore;

/// Copies sizes and dates from a previous index into a fresh scan, pairing records by their
/// whole path (name bytes compared exactly, level by level from the roots), so that the
/// attribute filler only has to read what is new. A folder renamed since pairs with its old
/// path instead: a rename changes nothing inside it.
struct AttributeCarryForward {
    /// A folder renamed since `previous` was made: what lies at and below `to` in the scan
    /// lay at and below `from` in `previous`, except the entries named by `changedInside`
    /// (their paths after `to`, from "/"), which changed since.
    struct Moved {
        std::string_view from;
        std::string_view to;
        std::span<const std::string> changedInside;
    };

    /// Fills the builder's records from their counterparts in `previous` that hold
    /// attributes, adding attrsFilled; returns how many records received attributes.
    /// `moved` go shallower destinations first: a later one's pairing wins below it.
    static std::int64_t carry(const IndexStore& previous, IndexBuilder& builder,
                              std::span<const Moved> moved = {});
};

} // namespace ulmaro
