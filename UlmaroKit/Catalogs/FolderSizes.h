#pragma once

#include <cstdint>
#include <limits>
#include <span>

namespace ulmaro {

class IndexBuilder;
struct FileRecord;

/// Folder sizes as the total of what lies below them.
struct FolderSizes {
    /// One backward pass (a parent always precedes its children): every folder's size
    /// becomes the sum of its non-deleted children's sizes, held at the largest value rather
    /// than wrapping (a list may claim sizes of 2^63 and more), and it gets attrsFilled; its
    /// time stays. Deleted records contribute nothing and keep their size.
    static void rollUp(IndexBuilder& builder);
    /// The same over records in place, without memory of its own: the totals build up in the
    /// folders' own sizes.
    static void rollUp(std::span<FileRecord> records);

    static std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
        return a > std::numeric_limits<std::uint64_t>::max() - b
                   ? std::numeric_limits<std::uint64_t>::max()
                   : a + b;
    }
};

} // namespace ulmaro
