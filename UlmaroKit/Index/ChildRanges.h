#pragma once

#include "UlmaroKit/Index/FileRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ulmaro {

/// Where each folder's entries lie among an index's records, for stores whose folders each hold
/// their entries side by side, after the folder itself (as a scan lays them out). What lies
/// below a few folders is then read from their ranges instead of a walk over every record.
///
/// Found from the records in one pass (`Builder`), in record order; a store laid out otherwise
/// has none. Immutable once built.
class ChildRanges {
public:
    /// The entries of one folder: records [first, first + count), each with `folder` as parent.
    struct Range {
        std::uint32_t folder = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    static_assert(sizeof(Range) == 12);

    /// Fed every record of a store in record order.
    class Builder {
    public:
        explicit Builder(std::size_t recordCount);
        void note(std::uint32_t id, std::uint32_t parentID);
        void note(std::uint32_t firstID, std::span<const FileRecord> records);
        /// None when some folder's entries are split, or an entry comes before its folder.
        std::optional<ChildRanges> finish() &&;

    private:
        void close();

        std::vector<Range> ranges_;
        std::vector<std::uint64_t> closed_; // a bit per folder whose run has ended
        Range run_{FileRecord::rootParentID, 0, 0};
        bool sound_ = true;
    };

    static std::optional<ChildRanges> of(std::span<const FileRecord> records);

    /// Ranges sorted by folder, each non-empty, after its folder and inside a store of
    /// `recordCount` records, read in place (`owner` keeps them alive); none when they are not.
    /// Whether a range holds its folder's entries is for the reader to confirm from each
    /// entry's parent.
    static std::optional<ChildRanges> adopt(std::span<const Range> ranges,
                                            std::shared_ptr<const void> owner,
                                            std::size_t recordCount);
    static std::optional<ChildRanges> adopt(std::vector<Range> ranges, std::size_t recordCount);

    /// Every folder that holds entries, by ascending folder.
    std::span<const Range> ranges() const { return ranges_; }
    /// The folder's entries; none when it holds none.
    std::optional<Range> of(std::uint32_t folder) const;
    /// The ranges of the folders among records [first, end), by ascending folder.
    std::span<const Range> foldersWithin(std::uint32_t first, std::uint32_t end) const;

    friend bool operator==(const ChildRanges& a, const ChildRanges& b) {
        return std::equal(a.ranges_.begin(), a.ranges_.end(), b.ranges_.begin(), b.ranges_.end());
    }

private:
    explicit ChildRanges(std::vector<Range> ranges);
    ChildRanges(std::span<const Range> ranges, std::shared_ptr<const void> owner)
        : ranges_(ranges), owner_(std::move(owner)) {}

    std::span<const Range> ranges_;
    std::shared_ptr<const void> owner_;
};

} // namespace ulmaro
