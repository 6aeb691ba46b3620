#pragma once

#include "UlmaroKit/Index/FileRecord.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

class IndexBuilder;
class IndexStore;

/// Copies sizes and dates from a previous index into a fresh scan, pairing records by their
/// whole path (name bytes compared exactly, level by level from the roots), so that the
/// attribute filler only has to read what is new. A folder renamed since pairs with its old
/// path instead: a rename changes nothing inside it.
struct AttributeCarryForward {
    /// Children lists in compressed-row form: the children of record i are
    /// childIDs[offsets[i] .. offsets[i + 1]), in increasing ID order. A record is a child
    /// only when its parentID is below the record count (0xFFFFFFFF included in "not").
    struct CSR {
        std::vector<std::uint32_t> offsets;
        std::vector<std::uint32_t> childIDs;

        /// Counting pass, running sums, placing pass. With `skipDeleted`, deleted records
        /// are nobody's children.
        static CSR build(std::span<const FileRecord> records, bool skipDeleted = false);

        /// The children of `id`; empty for an ID outside the lists.
        std::span<const std::uint32_t> ids(std::uint32_t id) const;
    };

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

    /// The record at the absolute `path` (from a root record with an empty name, one name
    /// per level; of two siblings with one name the later), or 0xFFFFFFFF.
    static std::uint32_t recordAt(std::span<const FileRecord> records, std::string_view blob,
                                  const CSR& children, std::string_view path);
};

} // namespace ulmaro
