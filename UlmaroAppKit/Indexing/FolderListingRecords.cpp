// A listing made into delta records, once for as long as the listing is kept: entries the
// index held are taken by their folders as they are; entries read from disk by their paths.
#include "UlmaroAppKit/Indexing/DeltaRecord.h"
#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroKit/Index/IndexStore.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace ulmaro {
namespace {

constexpr std::uint32_t none = FileRecord::rootParentID;

// The records of entries written out as paths below `top`: sorted, each folder before what
// it holds, a folder the listing lacks made on the way (as the delta makes its ancestors).
class WrittenRecords {
public:
    WrittenRecords(IndexBuilder& builder, std::string_view top) : builder_(builder), top_(top) {}

    // The record of `folder` (the top itself: none), made with the folders above it when
    // missing; none as well when it does not lie below the top.
    std::uint32_t folder(std::string_view folder) {
        folder = DeltaRecord::trimmed(folder);
        if (folder == top_) return none;
        if (auto found = ids_.find(folder); found != ids_.end()) return found->second;
        if (folder.size() <= top_.size() || !folder.starts_with(top_)) return none;
        const auto [above, name] = DeltaRecord::split(folder);
        const std::uint32_t parent = this->folder(above);
        const std::uint32_t id = builder_.addEntry(name, parent, RecordFlags::isDirectory, 0);
        ids_.emplace(folder, id);
        return id;
    }

    // The record made of the entry; none when it lies outside the top.
    std::uint32_t add(std::string_view path, const FolderListing::Entry& entry) {
        path = DeltaRecord::trimmed(path);
        if (path.size() <= top_.size() || !path.starts_with(top_) ||
            (top_ != "/" && path[top_.size()] != '/'))
            return none;
        const auto [above, name] = DeltaRecord::split(path);
        if (name.empty()) return none;
        const std::uint32_t id =
            DeltaRecord::add(builder_, name, folder(above), DeltaRecord::split(above).second,
                             entry.mode, entry.size, entry.mtime);
        if (S_ISDIR(entry.mode)) ids_.emplace(path, id);
        return id;
    }

private:
    IndexBuilder& builder_;
    std::string_view top_;
    // Views of the listing's text, which outlives this.
    std::unordered_map<std::string_view, std::uint32_t> ids_;
};

} // namespace

IndexBuilder FolderListing::records() const {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> unused;
    return records(unused);
}

IndexBuilder
FolderListing::records(std::vector<std::pair<std::uint32_t, std::uint64_t>>& folderInodes) const {
    IndexBuilder builder;
    if (entries_.empty()) {
        // Held records alone: each one's folder is an earlier one or the top.
        const std::span<const FileRecord> index =
            index_ ? index_->recordSpan() : std::span<const FileRecord>{};
        const std::string_view topName = DeltaRecord::split(DeltaRecord::trimmed(top_)).second;
        std::size_t names = 0;
        for (const Held& held : held_)
            names += index[held.record].nameLen;
        builder.records.reserve(held_.size());
        builder.nameBlob.reserve(names);
        std::vector<std::uint32_t> ids(held_.size(), none);
        for (std::size_t i = 0; i < held_.size(); ++i) {
            const Held& held = held_[i];
            std::uint32_t parent = none;
            std::string_view folderName = topName;
            if (held.parent != topParent) {
                // Below an entry written out (none is, without entries) or one left out.
                if ((held.parent & writtenParent) || held.parent >= i || ids[held.parent] == none)
                    continue;
                parent = ids[held.parent];
                folderName = index_->nameBytes(held_[held.parent].record);
            }
            const FileRecord& record = index[held.record];
            ids[i] = DeltaRecord::add(builder, index_->nameBytes(held.record), parent, folderName,
                                      DeltaRecord::mode(record), record.size, record.mtime);
        }
        return builder;
    }
    const FolderListing expandedListing = holdsRecords() ? expanded() : FolderListing{};
    const FolderListing& written = holdsRecords() ? expandedListing : *this;
    std::vector<std::uint32_t> order(written.entries_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::size_t names = 0;
    for (const Entry& entry : written.entries_)
        names +=
            entry.length - std::min<std::size_t>(entry.length, written.path(entry).rfind('/') + 1);
    if (!written.walkOrder_)
        std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
            return written.path(written.entries_[a]) < written.path(written.entries_[b]);
        });
    builder.records.reserve(order.size());
    builder.nameBlob.reserve(names);
    WrittenRecords records(builder, DeltaRecord::trimmed(top_));
    for (std::size_t k = 0; k < order.size(); ++k) {
        const Entry& entry = written.entries_[order[k]];
        if (k > 0 && written.path(written.entries_[order[k - 1]]) == written.path(entry)) continue;
        const std::uint32_t id = records.add(written.path(entry), entry);
        if (id != none && S_ISDIR(entry.mode) && entry.inode != 0)
            folderInodes.emplace_back(id, entry.inode);
    }
    return builder;
}

} // namespace ulmaro
