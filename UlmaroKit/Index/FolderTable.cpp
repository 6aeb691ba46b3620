#include "UlmaroKit/Index/FolderTable.h"

#include <algorithm>

namespace ulmaro {

FolderTable::Builder::Builder(std::size_t recordCount) {
    // Room for the folders of a common tree at once: pages never written cost nothing, and
    // growing would write each entry again into fresh ones.
    folders_.reserve(recordCount / 4);
}

void FolderTable::Builder::noteFolder(std::uint32_t id, const FileRecord& record) {
    // Their names one after another in the blob, so that one pass over it gathers them.
    if (record.nameOffset < nameEnd_) sound_ = false;
    if (!sound_) return;
    nameEnd_ = std::uint64_t{record.nameOffset} + record.nameLen;
    folders_.push_back({id, record.parentID, record.nameOffset, record.nameLen});
}

void FolderTable::Builder::noteNames(std::size_t offset, std::span<const unsigned char> bytes) {
    if (offset != noted_) sound_ = false;
    if (!sound_) return;
    if (noted_ == 0 && names_.empty()) {
        std::size_t total = 0;
        for (const Entry& f : folders_)
            total += f.nameLen;
        names_.resize(total);
    }
    const std::size_t end = offset + bytes.size();
    for (; next_ < folders_.size(); ++next_) {
        const Entry& f = folders_[next_];
        if (f.nameAt >= end) break;
        const std::size_t from = std::max<std::size_t>(f.nameAt, offset);
        const std::size_t to = std::min<std::size_t>(std::size_t{f.nameAt} + f.nameLen, end);
        if (from < to)
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from - offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(to - offset),
                      names_.begin() + static_cast<std::ptrdiff_t>(written_ + from - f.nameAt));
        if (std::size_t{f.nameAt} + f.nameLen > end) break; // the rest comes with the next bytes
        written_ += f.nameLen;
    }
    noted_ = end;
}

std::optional<FolderTable> FolderTable::Builder::finish(const ChildrenTable& children) && {
    if (!sound_ || next_ != folders_.size()) return std::nullopt;
    // Only folders holding entries are climbed through; both lists ascend by folder. The kept
    // ones move down in place, their names with them.
    std::size_t kept = 0, read = 0, at = 0;
    const std::span<const ChildrenTable::Run> runs = children.runs();
    auto run = runs.begin();
    for (Entry f : folders_) {
        const std::size_t name = read;
        read += f.nameLen;
        while (run != runs.end() && run->folder < f.folder)
            ++run;
        if (run == runs.end() || run->folder != f.folder) continue;
        // A chain climbed from the table ends: each parent comes before its folder.
        if (f.parent != FileRecord::rootParentID && f.parent >= f.folder) return std::nullopt;
        std::copy_n(names_.begin() + static_cast<std::ptrdiff_t>(name), f.nameLen,
                    names_.begin() + static_cast<std::ptrdiff_t>(at));
        f.nameAt = static_cast<std::uint32_t>(at);
        at += f.nameLen;
        folders_[kept++] = f;
    }
    folders_.resize(kept);
    names_.resize(at);
    auto owned = std::make_shared<std::pair<std::vector<Entry>, std::string>>(std::move(folders_),
                                                                              std::move(names_));
    const std::span<const Entry> view = owned->first;
    const std::string_view text = owned->second;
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
