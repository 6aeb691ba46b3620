/*
 * Counts files, folders and bytes over a span of records; the builder and store overloads only
 * view their records as that span and pass the root along. Deleted records add nothing, and bytes
 * come from the top-level records unless a root within range is given.
 */
#include "UlmaroKit/Catalogs/CatalogStats.h"

#include "UlmaroKit/Catalogs/FolderSizes.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexStore.h"

#include <algorithm>
#include <span>

namespace ulmaro {
CatalogStats CatalogStats::measure(std::span<const FileRecord> records,
                                   std::optional<std::uint32_t> rootID) {
    CatalogStats stats;
    for (const FileRecord& r : records) {
        if (r.flags.contains(RecordFlags::deleted)) continue;
        if (r.flags.contains(RecordFlags::isDirectory))
            ++stats.folderCount;
        else
            ++stats.fileCount;
        if (r.parentID == FileRecord::rootParentID)
            stats.totalBytes = FolderSizes::saturatingSum(stats.totalBytes, r.size);
    }
    // Example: root ID 2 takes 3 off the folder count, which is floored at 0, and the byte total
    // becomes record 2's own size, whatever that record's flags.
    if (rootID && *rootID < records.size()) {
        // The folders from the file-system root down to the scanned root are no content.
        stats.folderCount = std::max<std::int64_t>(0, stats.folderCount - (*rootID + 1));
        stats.totalBytes = records[*rootID].size;
    }
    return stats;
}

CatalogStats CatalogStats::measure(const IndexBuilder& builder,
                                   std::optional<std::uint32_t> rootID) {
    return measure(builder.records, rootID);
}

CatalogStats CatalogStats::measure(const IndexStore& store, std::optional<std::uint32_t> rootID) {
    return measure(std::span<const FileRecord>(store.records(), store.count()), rootID);
}

} // namespace ulmaro
