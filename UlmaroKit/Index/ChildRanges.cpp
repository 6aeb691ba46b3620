/*
 * Finds, in one pass over the records in order, the single contiguous run of entries that each
 * folder holds, and answers look-ups over these ranges sorted by folder. The Builder keeps the
 * current run and a bit per record whose run has ended. A folder seen again after its run ended,
 * or an entry whose folder lies at or after it, makes the layout unsound, and finish then yields
 * none. Ranges built here or adopted from elsewhere are read through a span that a shared owner
 * keeps alive.
 */
#include "UlmaroKit/Index/ChildRanges.h"

#include <algorithm>

namespace ulmaro {

// One bit per record, rounded up to whole words: 100 records take 2 words.
ChildRanges::Builder::Builder(std::size_t recordCount) : closed_((recordCount + 63) / 64, 0) {}

void ChildRanges::Builder::close() {
    if (run_.count == 0) return;
    const std::uint32_t f = run_.folder;
    closed_[f >> 6] |= std::uint64_t{1} << (f & 63);
    ranges_.push_back(run_);
    run_.count = 0;
}

void ChildRanges::Builder::note(std::uint32_t id, std::uint32_t parentID) {
    if (!sound_) return;
    // Consecutive records with the same parent extend the run; their IDs need no check because
    // note is fed in record order.
    if (parentID == run_.folder && run_.count != 0) {
        ++run_.count;
        return;
    }
    close();
    run_.folder = parentID;
    // Top-level entries get no range; the count stays zero, so the next one does not extend a run
    // either.
    if (parentID == FileRecord::rootParentID) return;
    // A folder's entries come after it, all in one run.
    if (parentID >= id || ((closed_[parentID >> 6] >> (parentID & 63)) & 1) != 0) {
        sound_ = false;
        // Once unsound, the ranges found so far are dropped and every later note returns at once.
        ranges_.clear();
        return;
    }
    run_.first = id;
    run_.count = 1;
}

void ChildRanges::Builder::note(std::uint32_t firstID, std::span<const FileRecord> records) {
    for (const FileRecord& record : records)
        note(firstID++, record.parentID);
}

std::optional<ChildRanges> ChildRanges::Builder::finish() && {
    close();
    if (!sound_) return std::nullopt;
    // Runs come in record order; folders of one level come in record order too, those of a
    // subtree laid out depth-first do not.
    std::sort(ranges_.begin(), ranges_.end(),
              [](const Range& a, const Range& b) { return a.folder < b.folder; });
    return ChildRanges(std::move(ranges_));
}

std::optional<ChildRanges> ChildRanges::of(std::span<const FileRecord> records) {
    Builder builder(records.size());
    builder.note(0, records);
    return std::move(builder).finish();
}

ChildRanges::ChildRanges(std::vector<Range> ranges) {
    // The vector sits behind the shared owner, so moving this object leaves the span valid.
    auto owned = std::make_shared<const std::vector<Range>>(std::move(ranges));
    ranges_ = *owned;
    owner_ = std::move(owned);
}

std::optional<ChildRanges> ChildRanges::adopt(std::vector<Range> ranges, std::size_t recordCount) {
    auto owned = std::make_shared<const std::vector<Range>>(std::move(ranges));
    const std::span<const Range> view = *owned;
    return adopt(view, std::move(owned), recordCount);
}

std::optional<ChildRanges> ChildRanges::adopt(std::span<const Range> ranges,
                                              std::shared_ptr<const void> owner,
                                              std::size_t recordCount) {
    std::uint64_t previous = 0;
    bool any = false;
    for (const Range& r : ranges) {
        // Strictly ascending folders rule out duplicates, which the binary search in of() relies
        // on; the end is summed in 64 bits, so a first near the 32-bit limit plus its count cannot
        // wrap past the check.
        if ((any && r.folder <= previous) || r.count == 0 || r.first <= r.folder ||
            std::uint64_t{r.first} + r.count > recordCount)
            return std::nullopt;
        previous = r.folder;
        any = true;
    }
    return ChildRanges(ranges, std::move(owner));
}

std::optional<ChildRanges::Range> ChildRanges::of(std::uint32_t folder) const {
    // The binary search needs ranges_ sorted by folder, which both finish and adopt ensure.
    const auto at = std::lower_bound(ranges_.begin(), ranges_.end(), folder,
                                     [](const Range& r, std::uint32_t f) { return r.folder < f; });
    if (at == ranges_.end() || at->folder != folder) return std::nullopt;
    return *at;
}

std::span<const ChildRanges::Range> ChildRanges::foldersWithin(std::uint32_t first,
                                                               std::uint32_t end) const {
    auto byFolder = [](const Range& r, std::uint32_t f) { return r.folder < f; };
    const auto from = std::lower_bound(ranges_.begin(), ranges_.end(), first, byFolder);
    // The second bound is searched from `from` on, giving the ranges whose folder lies in [first,
    // end).
    const auto to = std::lower_bound(from, ranges_.end(), end, byFolder);
    return {from, to};
}

} // namespace ulmaro
