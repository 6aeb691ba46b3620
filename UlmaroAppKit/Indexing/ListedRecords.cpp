#include "UlmaroAppKit/Indexing/ListedRecords.h"

#include "UlmaroAppKit/Indexing/FolderListing.h"

#include <algorithm>

namespace ulmaro {

std::shared_ptr<const ListedRecords> ListedRecords::of(const FolderListing& listing) {
    return std::make_shared<const ListedRecords>(listing.top(), listing.records());
}

std::uint32_t ListedRecords::appendTo(IndexBuilder& builder, std::uint32_t topRecord) const {
    const auto first = static_cast<std::uint32_t>(builder.records.size());
    const auto nameBase = static_cast<std::uint32_t>(builder.nameBlob.size());
    checkIndexLimits(std::uint64_t{first} + records_.records.size(),
                     std::uint64_t{nameBase} + records_.nameBlob.size());
    builder.records.reserve(builder.records.size() + records_.records.size());
    for (FileRecord record : records_.records) {
        record.parentID =
            record.parentID == FileRecord::rootParentID ? topRecord : record.parentID + first;
        record.nameOffset += nameBase;
        builder.records.push_back(record);
    }
    builder.nameBlob.insert(builder.nameBlob.end(), records_.nameBlob.begin(),
                            records_.nameBlob.end());
    return first;
}

std::optional<std::uint32_t> ListedRecords::find(std::string_view below) const {
    std::call_once(childrenMade_, [this] {
        children_.reserve(records_.records.size());
        for (std::uint32_t id = 0; id < records_.records.size(); ++id)
            children_.emplace(Child{records_.records[id].parentID, records_.nameBytes(id)}, id);
    });
    std::uint32_t at = FileRecord::rootParentID;
    bool any = false;
    while (!below.empty()) {
        const std::size_t start = below.find_first_not_of('/');
        if (start == std::string_view::npos) break;
        below.remove_prefix(start);
        const std::size_t end = std::min(below.find('/'), below.size());
        const auto found = children_.find(Child{at, below.substr(0, end)});
        if (found == children_.end()) return std::nullopt;
        at = found->second;
        any = true;
        below.remove_prefix(end);
    }
    if (!any) return std::nullopt;
    return at;
}

} // namespace ulmaro
