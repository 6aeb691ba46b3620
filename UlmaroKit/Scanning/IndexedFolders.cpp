/*
 * Answers a watcher's walk about folder record IDs from a held index, treating a folder's child
 * folders as known only when its times predate `trustedBefore_`, the scan's start less the slack.
 * `of` computes that cutoff once, and `children()` builds, on its first call, the live-children
 * table and the `holdsFolders_` bits that the other queries read. `rootFolder` maps a path to a
 * record ID by matching one name per level from the index's nameless top record. `childFolders`,
 * `numberChildren` and `mayHoldFolders` then answer per folder by that ID.
 */
#include "UlmaroKit/Scanning/IndexedFolders.h"

#include "UlmaroKit/Index/IndexStore.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace ulmaro {

std::shared_ptr<const IndexedFolders> IndexedFolders::of(std::shared_ptr<const IndexStore> store,
                                                         double slackSeconds) {
    // A missing store or one with no volumes has no scan start, so nothing is known.
    if (!store || store->header().volumes.empty()) return nullptr;
    const std::uint64_t scanStart = store->header().volumes.front().lastEventID;
    // Slack is clamped to 0–86400 s and turned into nanoseconds, the unit of event IDs; e.g. 5 s
    // gives 5e9, so a scan start of 1.7e18 trusts times before 1.7e18 − 5e9.
    const auto slack = static_cast<std::uint64_t>(std::clamp(slackSeconds, 0.0, 86400.0) * 1e9);
    // A start no later than the slack would leave no trusted time at all.
    if (scanStart <= slack) return nullptr;
    return std::make_shared<const IndexedFolders>(std::move(store), scanStart - slack);
}

IndexedFolders::IndexedFolders(std::shared_ptr<const IndexStore> store, std::uint64_t trustedBefore)
    : store_(std::move(store)), trustedBefore_(trustedBefore) {}

bool IndexedFolders::isFolderRecord(std::uint32_t id) const {
    const RecordFlags flags = (*store_)[id].flags;
    return flags.contains(RecordFlags::isDirectory) && !flags.contains(RecordFlags::isSymlink);
}

const ChildrenTable& IndexedFolders::children() const {
    // `call_once` lets any thread ask first while the table is built exactly once; `holdsFolders_`
    // marks each parent of a live non-symlink folder whose parent ID is in range.
    std::call_once(built_, [this] {
        const auto records = store_->recordSpan();
        children_ = ChildrenTable(records, ChildrenTable::Which::live);
        holdsFolders_.assign(records.size(), false);
        for (std::uint32_t id = 0; id < records.size(); ++id)
            if (isFolderRecord(id) && !records[id].flags.contains(RecordFlags::deleted) &&
                records[id].parentID < records.size())
                holdsFolders_[records[id].parentID] = true;
    });
    return children_;
}

std::uint32_t IndexedFolders::rootFolder(const std::string& path) const {
    // The folders above the scanned root were not listed whole.
    std::string_view scanned = store_->header().volumes.front().mountPath;
    // Trailing slashes are trimmed, but a lone "/" is kept, so "/data/" compares as "/data".
    while (scanned.size() > 1 && scanned.back() == '/')
        scanned.remove_suffix(1);
    // The byte after the prefix must be a slash, so "/database" is not below "/data"; every
    // absolute path is below "/".
    const bool below = path == scanned || (path.starts_with(scanned) &&
                                           (scanned == "/" || path[scanned.size()] == '/'));
    if (!below) return unknown;
    std::uint32_t at = unknown;
    // The index's top record is the one with no parent and an empty name; the walk starts there.
    for (std::uint32_t id = 0; id < store_->count() && at == unknown; ++id)
        if ((*store_)[id].parentID == FileRecord::rootParentID && store_->nameBytes(id).empty())
            at = id;
    std::string_view rest = path;
    while (at != unknown) {
        // Repeated slashes are skipped, so "//a///b" yields the parts "a" and "b".
        rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
        if (rest.empty()) break;
        const std::string_view part = rest.substr(0, rest.find('/'));
        rest.remove_prefix(part.size());
        const std::uint32_t parent = at;
        at = unknown;
        // Only folder records match a part; when several share a name, the last in the table wins.
        // A part with no match ends the walk as `unknown`.
        for (std::uint32_t child : children().entries(parent))
            if (store_->nameBytes(child) == part && isFolderRecord(child)) at = child;
    }
    return at;
}

bool IndexedFolders::childFolders(std::uint32_t folder, const WatchedFolder& found,
                                  std::vector<std::pair<std::string, std::uint32_t>>& out) const {
    // A folder whose times moved since the cutoff, or an ID outside the index, gets no answer, so
    // the walk reads it itself.
    if (found.changedAt >= trustedBefore_ || folder >= store_->count()) return false;
    const auto ids = children().entries(folder);
    // Empty in the index: empty still, unless the scan did not enter it (a mount over it
    // then, a folder it could not read) and the file system's link count says it holds
    // folders. Its owner spares it a watch when its policy kept the scan out.
    if (ids.empty()) return found.links <= 2;
    // Only folder records are handed out, each with its name bytes and record ID.
    for (std::uint32_t child : ids)
        if (isFolderRecord(child)) out.emplace_back(store_->nameBytes(child), child);
    return true;
}

void IndexedFolders::numberChildren(std::uint32_t folder, const WatchedFolder& found,
                                    const std::vector<std::string_view>& names,
                                    std::vector<std::uint32_t>& numbers) const {
    // Every name starts as `unknown`, so the early returns leave nothing numbered.
    numbers.assign(names.size(), unknown);
    if (folder >= store_->count()) return;
    // Renamed or moved here since the scan, the folder at this path is not the index's.
    if (found.changedAt >= trustedBefore_ && found.modifiedAt < trustedBefore_) return;
    // A name listed twice keeps the first record seen, as `emplace` does not overwrite.
    std::unordered_map<std::string_view, std::uint32_t> byName;
    for (std::uint32_t child : children().entries(folder))
        if (isFolderRecord(child)) byName.emplace(store_->nameBytes(child), child);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (auto it = byName.find(names[i]); it != byName.end()) numbers[i] = it->second;
}

bool IndexedFolders::mayHoldFolders(std::uint32_t folder) const {
    // An ID outside the index cannot be ruled out, so it may hold folders.
    if (folder >= store_->count()) return true;
    // Called only to make sure `holdsFolders_` is built before it is read.
    children();
    return holdsFolders_[folder];
}

} // namespace ulmaro
