#include "UlmaroKit/Catalogs/FolderSizes.h"

#include "UlmaroKit/Index/IndexBuilder.h"

#include <vector>

namespace ulmaro {

void FolderSizes::rollUp(IndexBuilder& builder) {
    rollUp(std::span<FileRecord>(builder.records));
}

void FolderSizes::rollUp(std::span<FileRecord> records) {
    const std::size_t n = records.size();
    auto counts = [](const FileRecord& r) { return !r.flags.contains(RecordFlags::deleted); };
    for (FileRecord& r : records)
        if (counts(r) && r.flags.contains(RecordFlags::isDirectory)) r.size = 0;
    // Backwards, each record is whole when it is reached: its children come after it. A
    // parent that does not come before its child would be whole already, and gets nothing.
    for (std::size_t i = n; i-- > 0;) {
        FileRecord& r = records[i];
        if (!counts(r)) continue;
        if (r.flags.contains(RecordFlags::isDirectory)) r.flags.insert(RecordFlags::attrsFilled);
        if (r.parentID < i && counts(records[r.parentID]))
            records[r.parentID].size = saturatingSum(records[r.parentID].size, r.size);
    }
}

} // namespace ulmaro
