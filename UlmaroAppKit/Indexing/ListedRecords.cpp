/*
 * Holds the records of one folder listing as a separate piece whose top entries have rootParentID
 * as parent, and grafts that piece into a larger IndexBuilder under a chosen record. of() builds
 * it; for a listing read from a nonzero point it also keeps a table of folder ids to inodes sorted
 * by id. child() and find() look names up through a map that is built once, on first use.
 * appendTo() copies the records either in one block or entry by entry, and the Appended it returns
 * maps the piece's ids to the builder's.
 */
#include "UlmaroAppKit/Indexing/ListedRecords.h"

#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroKit/Index/FileRecord.h"

#include <algorithm>

namespace ulmaro {

std::shared_ptr<const ListedRecords> ListedRecords::of(const FolderListing& listing) {
    // Here no inode table is passed, so the two-argument form is used.
    if (listing.holdsRecords() || listing.readFrom() == 0)
        return std::make_shared<const ListedRecords>(listing.top(), listing.records());
    FolderInodes inodes;
    IndexBuilder records = listing.records(inodes);
    // The listed folder's own, under no record.
    inodes.emplace_back(FileRecord::rootParentID, listing.topInode());
    // The pairs are sorted by id first, which lets inodeOf() binary-search on the id alone.
    std::ranges::sort(inodes);
    return std::make_shared<const ListedRecords>(listing.top(), std::move(records),
                                                 listing.readFrom(), std::move(inodes));
}

std::uint64_t ListedRecords::inodeOf(std::uint32_t id) const {
    const auto at = std::ranges::lower_bound(folderInodes_, id, {},
                                             [](const auto& entry) { return entry.first; });
    // An id that has no entry gives 0.
    return at != folderInodes_.end() && at->first == id ? at->second : 0;
}

void ListedRecords::makeChildren() const {
    // call_once lets concurrent const lookups share a single build of the map. Each key is made of
    // a parent id and a name.
    std::call_once(childrenMade_, [this] {
        children_.reserve(records_.records.size());
        for (std::uint32_t id = 0; id < records_.records.size(); ++id)
            children_.emplace(Child{records_.records[id].parentID, records_.nameBytes(id)}, id);
    });
}

std::optional<std::uint32_t> ListedRecords::child(std::uint32_t folder,
                                                  std::string_view name) const {
    makeChildren();
    const auto found = children_.find(Child{folder, name});
    if (found == children_.end()) return std::nullopt;
    return found->second;
}

ListedRecords::Appended ListedRecords::appendTo(IndexBuilder& builder, std::uint32_t topRecord,
                                                std::span<const std::uint32_t> replaced) const {
    Appended appended{static_cast<std::uint32_t>(builder.records.size()), {}};
    const auto nameBase = static_cast<std::uint32_t>(builder.nameBlob.size());
    // Both totals are checked before the builder is touched, so a piece that is too large changes
    // nothing.
    checkIndexLimits(std::uint64_t{appended.first} + records_.records.size(),
                     std::uint64_t{nameBase} + records_.nameBlob.size());
    builder.records.reserve(builder.records.size() + records_.records.size());
    if (replaced.empty()) {
        for (FileRecord record : records_.records) {
            // Ids shift by the builder's earlier size: with 100 records already present, a parent
            // of 3 becomes 103, while the piece's top entries hang under topRecord.
            record.parentID = record.parentID == FileRecord::rootParentID
                                  ? topRecord
                                  : record.parentID + appended.first;
            // Shifting the offsets lets the name blob be appended unchanged below.
            record.nameOffset += nameBase;
            builder.records.push_back(record);
        }
        builder.nameBlob.insert(builder.nameBlob.end(), records_.nameBlob.begin(),
                                records_.nameBlob.end());
        return appended;
    }
    // A folder comes before what it holds, so one pass finds what lies below a replaced one.
    constexpr std::uint32_t none = FileRecord::rootParentID;
    // Ids outside the piece are ignored.
    std::vector<bool> emptied(records_.records.size(), false);
    for (const std::uint32_t id : replaced)
        if (id < emptied.size()) emptied[id] = true;
    // none marks a record that was left out. A replaced folder is itself still added; only what
    // lies below it is dropped, because its children see emptied and the deeper records see none.
    appended.ids.assign(records_.records.size(), none);
    for (std::uint32_t id = 0; id < records_.records.size(); ++id) {
        FileRecord record = records_.records[id];
        std::uint32_t parent = topRecord;
        if (record.parentID != FileRecord::rootParentID) {
            // Below a replaced folder, or below a record left out.
            if (emptied[record.parentID] || appended.ids[record.parentID] == none) continue;
            parent = appended.ids[record.parentID];
        }
        // addEntry() lays out the name and parent in the builder. The record's other fields are
        // then copied over while the builder's parent and name fields are kept.
        const std::uint32_t placed =
            builder.addEntry(records_.nameBytes(id), parent, record.flags, record.volumeIndex);
        FileRecord& added = builder.records[placed];
        record.parentID = added.parentID;
        record.nameOffset = added.nameOffset;
        record.nameLen = added.nameLen;
        added = record;
        appended.ids[id] = placed;
    }
    return appended;
}

std::optional<std::uint32_t> ListedRecords::Appended::at(std::uint32_t id) const {
    // An empty ids means the block copy, so each id maps to first plus that id, without a range
    // check.
    if (ids.empty()) return first + id;
    if (id >= ids.size() || ids[id] == FileRecord::rootParentID) return std::nullopt;
    return ids[id];
}

// Walks the path one component at a time from the piece's top, skipping leading, repeated and
// trailing slashes, so "a//b/" finds b under a. An empty path, or one made only of slashes, gives
// nullopt.
std::optional<std::uint32_t> ListedRecords::find(std::string_view below) const {
    makeChildren();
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
