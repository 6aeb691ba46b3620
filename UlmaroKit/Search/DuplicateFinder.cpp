/*
 * Looks for index records that share a name, ignoring ASCII case, and have the same kind (folder
 * or not). Deleted records and the excluded ID are skipped. When the given size is nonzero,
 * matches of that size are listed first and flagged true; the rest follow, flagged false. The
 * whole list is cut at `limit` and at the record count.
 */
#include "UlmaroKit/Search/DuplicateFinder.h"

#include "UlmaroKit/Index/IndexStore.h"

#include <algorithm>
#include <string>

namespace ulmaro::DuplicateFinder {

namespace {

// Only ASCII A–Z are folded. All other bytes, including UTF-8 sequences, must match exactly.
constexpr char foldChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

// The caller must first ensure `candidate` is at least as long as `foldedName`; the `nameLen`
// check does this.
bool equalFolded(std::string_view foldedName, std::string_view candidate) {
    for (std::size_t i = 0; i < foldedName.size(); ++i)
        if (foldChar(candidate[i]) != foldedName[i]) return false;
    return true;
}

} // namespace

std::vector<Copy> copies(std::string_view name, bool isDirectory, std::uint64_t size,
                         const IndexStore& store, std::optional<std::uint32_t> excluding,
                         std::int64_t limit) {
    std::vector<Copy> sameSize, others;
    if (name.empty() || limit < 1) return sameSize;
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), foldChar);
    const auto cap = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(limit), store.count()));

    const FileRecord* records = store.records();
    const std::size_t count = store.count();
    for (std::size_t i = 0; i < count && sameSize.size() < cap; ++i) {
        const auto id = static_cast<std::uint32_t>(i);
        const FileRecord& r = records[i];
        if (r.nameLen != folded.size() || (excluding && *excluding == id)) continue;
        if (r.flags.contains(RecordFlags::deleted)) continue;
        if (r.flags.contains(RecordFlags::isDirectory) != isDirectory) continue;
        if (!equalFolded(folded, store.nameBytes(id))) continue;
        // A size of 0 places every match among the others.
        if (size != 0 && r.size == size)
            sameSize.push_back({id, true});
        else if (others.size() < cap) // more could never be returned
            others.push_back({id, false});
    }
    // For example, cap 5 with 3 same-size matches and 4 others appends the first 2 others.
    const std::size_t room = cap - sameSize.size();
    sameSize.insert(sameSize.end(), others.begin(),
                    others.begin() + static_cast<std::ptrdiff_t>(std::min(room, others.size())));
    return sameSize;
}

// The record itself is excluded. An out-of-range or deleted ID gives an empty list.
std::vector<Copy> copies(std::uint32_t id, const IndexStore& store, std::int64_t limit) {
    if (id >= store.count() || limit < 1) return {};
    const FileRecord& r = store[id];
    if (r.flags.contains(RecordFlags::deleted)) return {};
    return copies(store.nameBytes(id), r.flags.contains(RecordFlags::isDirectory), r.size, store,
                  id, limit);
}

} // namespace ulmaro::DuplicateFinder
