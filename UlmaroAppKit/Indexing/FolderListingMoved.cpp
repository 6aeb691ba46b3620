// A renamed folder's listing taken from the index where it held the folder: a rename changes
// nothing inside, so only what changed inside since the index was made is read from disk,
// and what the index holds stays its records until the listing is made into delta records.
#include "UlmaroAppKit/Indexing/DeltaRecord.h"
#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/LongPath.h"

#include <algorithm>
#include <sys/stat.h>
#include <unordered_set>

namespace ulmaro {
namespace {

void appendChild(std::string& path, std::string_view folder, std::string_view name) {
    path.append(folder);
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
}

} // namespace

FolderListing FolderListing::ofMoved(const std::string& folder,
                                     std::shared_ptr<const IndexStore> index,
                                     const ChildrenTable& children, std::uint32_t origin,
                                     std::span<const std::string> changedInside,
                                     const Rules& rules) {
    FolderListing listing;
    std::string top = folder;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    struct stat topStatus {};
    if (!index || LongPath::lstat(top, topStatus) != 0 || !S_ISDIR(topStatus.st_mode))
        return listing;
    listing.top_ = top;
    const auto& keeps = rules.keepsBelow(top);
    const std::size_t topLength = top == "/" ? 0 : top.size();
    const std::span<const FileRecord> records = index->recordSpan();
    const std::unordered_set<std::string_view> changed(changedInside.begin(), changedInside.end());
    std::unordered_set<std::string_view> met;
    // Folders read whole from disk: what changed below them is in their listing.
    std::vector<std::string> readWhole;
    bool everyAttribute = true;

    // Adds `path` as it is now on disk; a folder the index did not hold as one is read
    // whole. False when it is gone or not kept.
    auto addAsOnDisk = [&](const std::string& path, bool indexHeldFolder, bool& descend) {
        descend = false;
        struct stat st {};
        if (LongPath::lstat(path, st) != 0 || (keeps && !keeps(path))) return false;
        listing.entries_.push_back({listing.text_.size(), static_cast<std::uint32_t>(path.size()),
                                    st.st_mode, static_cast<std::uint64_t>(st.st_size),
                                    st.st_mtim.tv_sec, true});
        listing.text_.append(path);
        ++listing.attributesRead_;
        if (!S_ISDIR(st.st_mode) || (rules.entersInside && !rules.entersInside(path))) return true;
        if (indexHeldFolder) {
            descend = true;
            return true;
        }
        readWhole.push_back(path.substr(topLength));
        FolderListing inside = FolderListing::of(path, rules);
        listing.foldersRead_ += inside.foldersRead_;
        listing.attributesRead_ += inside.attributesRead_;
        if (inside.cutShort_) {
            listing.cutShort_ = true;
            return true;
        }
        for (Entry entry : inside.entries_) {
            const std::size_t at = listing.text_.size();
            listing.text_.append(inside.path(entry));
            entry.offset = at;
            listing.entries_.push_back(entry);
        }
        return true;
    };

    // The folders waiting to be walked, their paths in a text of their own that goes with
    // the walk.
    struct Pending {
        std::uint32_t record;
        std::uint32_t entry; // what its children's `Held::parent` says
        std::size_t offset;  // of its path in `folders`
        std::size_t length;
    };
    std::string folders = top;
    std::vector<Pending> pending{{origin, topParent, 0, top.size()}};
    std::string path;
    while (!pending.empty() && !listing.cutShort_) {
        const Pending at = pending.back();
        pending.pop_back();
        for (const ChildrenTable::Run& run : children.runsOf(at.record))
            for (std::uint32_t child = run.first; child < run.first + run.count; ++child) {
                const FileRecord& record = records[child];
                if (record.flags.contains(RecordFlags::deleted)) continue;
                path.clear();
                appendChild(path, std::string_view(folders).substr(at.offset, at.length),
                            index->nameBytes(child));
                bool descend = false;
                std::uint32_t entry = 0;
                if (const auto found =
                        changed.empty() ? changed.end() : changed.find(path.substr(topLength));
                    found != changed.end()) {
                    met.insert(*found);
                    if (!addAsOnDisk(path, record.flags.contains(RecordFlags::isDirectory),
                                     descend))
                        continue;
                    entry = writtenParent | static_cast<std::uint32_t>(listing.entries_.size() - 1);
                } else if (keeps && !keeps(path)) {
                    continue;
                } else {
                    entry = static_cast<std::uint32_t>(listing.held_.size());
                    listing.held_.push_back({child, at.entry});
                    everyAttribute =
                        everyAttribute && record.flags.contains(RecordFlags::attrsFilled);
                    descend = record.flags.contains(RecordFlags::isDirectory) &&
                              (!rules.entersInside || rules.entersInside(path));
                }
                if (rules.maxEntries != 0 && listing.size() > rules.maxEntries)
                    listing.cutShort_ = true;
                if (descend) {
                    pending.push_back({child, entry, folders.size(), path.size()});
                    folders.append(path);
                }
            }
    }
    // What came inside since the index was made, and so is not in it.
    for (const std::string& inside : changedInside) {
        if (listing.cutShort_ || met.contains(inside) ||
            std::any_of(readWhole.begin(), readWhole.end(), [&](const std::string& whole) {
                return inside.size() > whole.size() && inside.starts_with(whole) &&
                       inside[whole.size()] == '/';
            }))
            continue;
        path.assign(top == "/" ? std::string_view{} : std::string_view(top));
        path.append(inside);
        bool descend = false;
        addAsOnDisk(path, false, descend);
    }
    if (listing.cutShort_ || (rules.maxEntries != 0 && listing.size() > rules.maxEntries)) {
        FolderListing tooLarge;
        tooLarge.cutShort_ = true;
        return tooLarge;
    }
    if (listing.held_.empty()) return listing;
    listing.index_ = std::move(index);
    // Sizes and times the index lacks are read from disk, for entries written out.
    return everyAttribute ? std::move(listing) : listing.expanded();
}

FolderListing FolderListing::expanded() const {
    FolderListing out;
    out.top_ = top_;
    out.cutShort_ = cutShort_;
    out.attributesRead_ = attributesRead_;
    out.foldersRead_ = foldersRead_;
    out.entries_ = entries_;
    out.text_ = text_;
    if (held_.empty()) return out;
    const std::span<const FileRecord> records = index_->recordSpan();
    // Each held entry's path length, from its parent's: the text is made once, at its size.
    std::vector<std::size_t> lengths(held_.size());
    std::size_t text = out.text_.size();
    auto lengthOf = [&](std::uint32_t parent) -> std::size_t {
        if (parent == topParent) return top_.size();
        if (parent & writtenParent) return entries_[parent & ~writtenParent].length;
        return lengths[parent];
    };
    for (std::size_t i = 0; i < held_.size(); ++i) {
        const std::size_t folder = lengthOf(held_[i].parent);
        lengths[i] = folder + (folder == 1 && top_ == "/" && held_[i].parent == topParent ? 0 : 1) +
                     records[held_[i].record].nameLen;
        text += lengths[i];
    }
    out.text_.reserve(text);
    out.entries_.reserve(entries_.size() + held_.size());
    std::vector<std::size_t> offsets(held_.size());
    for (std::size_t i = 0; i < held_.size(); ++i) {
        const Held& held = held_[i];
        std::string_view folder;
        if (held.parent == topParent)
            folder = top_;
        else if (held.parent & writtenParent)
            folder = out.path(entries_[held.parent & ~writtenParent]);
        else
            folder = std::string_view(out.text_).substr(offsets[held.parent], lengths[held.parent]);
        offsets[i] = out.text_.size();
        // The room is reserved: `folder`, read from the text, stays where it is.
        appendChild(out.text_, folder, index_->nameBytes(held.record));
        const FileRecord& record = records[held.record];
        out.entries_.push_back({offsets[i],
                                static_cast<std::uint32_t>(out.text_.size() - offsets[i]),
                                DeltaRecord::mode(record), record.size, record.mtime,
                                record.flags.contains(RecordFlags::attrsFilled)});
    }
    return out;
}

} // namespace ulmaro
