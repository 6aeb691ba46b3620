#include "UlmaroKit/Index/FolderTable.h"

#include <algorithm>
#include <numeric>

namespace ulmaro {

void FolderTable::Builder::noteFolder(std::uint32_t id, const FileRecord& record) {
    folders_.push_back({id, record.parentID, record.nameOffset, record.nameLen});
}

void FolderTable::Builder::noteNames(std::size_t offset, std::span<const unsigned char> bytes) {
    if (offset != noted_) sound_ = false;
    if (!sound_) return;
    if (noted_ == 0 && byOffset_.empty()) {
        // The folders' names, each at its place in one string, in the order of their records.
        byOffset_.resize(folders_.size());
        std::iota(byOffset_.begin(), byOffset_.end(), std::size_t{0});
        std::sort(byOffset_.begin(), byOffset_.end(), [&](std::size_t a, std::size_t b) {
            return folders_[a].nameOffset < folders_[b].nameOffset;
        });
        nameAt_.resize(folders_.size());
        std::size_t at = 0;
        for (std::size_t i = 0; i < folders_.size(); ++i) {
            nameAt_[i] = static_cast<std::uint32_t>(at);
            at += folders_[i].nameLen;
        }
        names_.resize(at);
    }
    const std::size_t end = offset + bytes.size();
    // Names may overlap or repeat: each is copied from every piece it shares with the bytes.
    for (std::size_t k = next_; k < byOffset_.size(); ++k) {
        const Pending& f = folders_[byOffset_[k]];
        if (f.nameOffset >= end) break;
        const std::size_t from = std::max<std::size_t>(f.nameOffset, offset);
        const std::size_t to = std::min<std::size_t>(std::size_t{f.nameOffset} + f.nameLen, end);
        if (from < to)
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from - offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(to - offset),
                      names_.begin() +
                          static_cast<std::ptrdiff_t>(nameAt_[byOffset_[k]] + from - f.nameOffset));
        if (k == next_ && std::size_t{f.nameOffset} + f.nameLen <= end) ++next_;
    }
    noted_ = end;
}

std::optional<FolderTable> FolderTable::Builder::finish(const ChildRanges& ranges) && {
    if (!sound_ || next_ != byOffset_.size() || byOffset_.size() != folders_.size())
        return std::nullopt;
    // Only folders holding entries are climbed through; both lists ascend by folder.
    auto owned = std::make_shared<std::pair<std::vector<Entry>, std::string>>();
    auto& [entries, names] = *owned;
    std::size_t i = 0;
    for (const ChildRanges::Range& r : ranges.ranges()) {
        while (i < folders_.size() && folders_[i].folder < r.folder)
            ++i;
        if (i == folders_.size()) break;
        if (folders_[i].folder != r.folder) continue;
        const Pending& f = folders_[i];
        entries.push_back(
            {f.folder, f.parent, static_cast<std::uint32_t>(names.size()), f.nameLen});
        names.append(names_, nameAt_[i], f.nameLen);
    }
    const std::span<const Entry> view = entries;
    const std::string_view text = names;
    return FolderTable(view, text, std::move(owned));
}

std::optional<FolderTable> FolderTable::adopt(std::span<const Entry> entries,
                                              std::string_view names,
                                              std::shared_ptr<const void> owner,
                                              std::size_t recordCount) {
    bool any = false;
    std::uint32_t previous = 0;
    for (const Entry& e : entries) {
        // A parent before its folder: every chain ends.
        if ((any && e.folder <= previous) || e.folder >= recordCount ||
            (e.parent != FileRecord::rootParentID && e.parent >= e.folder) || e.nameLen > 255 ||
            std::size_t{e.nameAt} + e.nameLen > names.size())
            return std::nullopt;
        previous = e.folder;
        any = true;
    }
    return FolderTable(entries, names, std::move(owner));
}

const FolderTable::Entry* FolderTable::find(std::uint32_t folder) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), folder,
                                     [](const Entry& e, std::uint32_t f) { return e.folder < f; });
    return at != entries_.end() && at->folder == folder ? &*at : nullptr;
}

bool operator==(const FolderTable& a, const FolderTable& b) {
    if (a.entries_.size() != b.entries_.size()) return false;
    for (std::size_t i = 0; i < a.entries_.size(); ++i) {
        const FolderTable::Entry &x = a.entries_[i], &y = b.entries_[i];
        if (x.folder != y.folder || x.parent != y.parent || a.name(x) != b.name(y)) return false;
    }
    return true;
}

} // namespace ulmaro
