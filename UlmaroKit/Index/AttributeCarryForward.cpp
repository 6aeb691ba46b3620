/*
 * Carries size, date and the attrsFilled flag from an old index's records to the records of a new
 * scan that have the same path. Child tables are built over both record sets. A breadth-first
 * queue of paired folders feeds LevelMatcher, which pairs each folder's entries by name and calls
 * back `pair`; `pair` copies attributes and queues pairs of folders to descend into. When renamed
 * folders are given, the path pass skips their new records. Each move then clears its
 * destination's subtree, pairs it with the old record at its old path, drains the queue again and
 * clears the entries that changed inside it.
 */
#include "UlmaroKit/Index/AttributeCarryForward.h"

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexStore.h"

#include <bit>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace ulmaro {
namespace {

// Marks both a missing record and an empty hash slot, so the code treats it as never being a real
// record ID.
constexpr std::uint32_t noID = FileRecord::rootParentID;

// One side of the pairing: records and name blob, read in place.
struct Side {
    std::span<const FileRecord> records;
    std::string_view blob;

    std::string_view name(std::uint32_t id) const {
        const FileRecord& r = records[id];
        // An offset outside the blob gives an empty name instead of reading past it; the sum is
        // taken in 64 bits so a large offset plus a length cannot wrap.
        if (std::uint64_t{r.nameOffset} + r.nameLen > blob.size()) return {};
        return blob.substr(r.nameOffset, r.nameLen);
    }
};

// Pairs one group of old siblings with one group of new siblings by exact name bytes; of
// two old siblings with one name the later wins. Small groups are searched from the end,
// large ones through an open-addressing table that is reused from group to group.
class LevelMatcher {
public:
    LevelMatcher(const Side& oldSide, const Side& newSide) : old_(oldSide), new_(newSide) {}

    template <typename Pair>
    void match(std::span<const std::uint32_t> olds, std::span<const std::uint32_t> news,
               Pair&& pair) {
        if (olds.empty() || news.empty()) return;
        if (olds.size() <= smallGroup) {
            for (std::uint32_t n : news) {
                std::string_view name = new_.name(n);
                // Scanning from the end makes the last old sibling with a name win, as fillTable's
                // overwrite does: olds named a, b, a pair a new "a" with the third.
                for (std::size_t i = olds.size(); i-- > 0;) {
                    if (old_.name(olds[i]) == name) {
                        pair(olds[i], n);
                        break;
                    }
                }
            }
            return;
        }
        fillTable(olds);
        for (std::uint32_t n : news) {
            std::string_view name = new_.name(n);
            std::uint64_t h = FastHash64::hash(name);
            // Linear probing stops at an empty slot (the name is absent) or at the first slot
            // whose hash and bytes both match; the table is at most half full, so an empty slot is
            // always reached.
            for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
                const Slot& slot = slots_[s];
                if (slot.id == noID) break;
                if (slot.hash == h && old_.name(slot.id) == name) {
                    pair(slot.id, n);
                    break;
                }
            }
        }
        // Only the slots this group touched are emptied, so the next group reuses the table
        // without clearing it whole; the stale hash left behind does no harm because id alone
        // marks a slot empty.
        for (std::size_t s : used_)
            slots_[s].id = noID;
        used_.clear();
    }

private:
    static constexpr std::size_t smallGroup = 16;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t id = noID;
    };

    void fillTable(std::span<const std::uint32_t> olds) {
        // At least twice the group size, rounded up to a power of two so that mask_ can stand in
        // for a modulo: 17 olds give 34, then 64 slots and mask 63. The vector only grows, and a
        // smaller group uses only its first capacity slots, which the previous group left empty.
        std::size_t capacity = std::bit_ceil(olds.size() * 2);
        if (slots_.size() < capacity) {
            slots_.assign(capacity, Slot{});
        }
        mask_ = capacity - 1;
        for (std::uint32_t o : olds) {
            std::string_view name = old_.name(o);
            std::uint64_t h = FastHash64::hash(name);
            for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
                Slot& slot = slots_[s];
                if (slot.id == noID) {
                    slot = {h, o};
                    used_.push_back(s);
                    break;
                }
                if (slot.hash == h && old_.name(slot.id) == name) {
                    slot.id = o; // the later sibling wins
                    break;
                }
            }
        }
    }

    Side old_;
    Side new_;
    std::vector<Slot> slots_;
    // Slots filled for the current group, emptied again at the end of match.
    std::vector<std::size_t> used_;
    std::size_t mask_ = 0;
};

// The entries of a folder as IDs, in `into`: the matcher reads them from either end.
std::span<const std::uint32_t> idsOf(ChildrenTable::Entries entries,
                                     std::vector<std::uint32_t>& into) {
    // A folder's entries may span several runs; copying them gives the matcher one contiguous
    // span, which stays valid only until `into` is filled again.
    into.assign(entries.begin(), entries.end());
    return into;
}

} // namespace

std::int64_t AttributeCarryForward::carry(const IndexStore& previous, IndexBuilder& builder,
                                          std::span<const Moved> moved) {
    // With either side empty there is nothing to pair.
    if (previous.count() == 0 || builder.records.empty()) return 0;
    Side oldSide{previous.recordSpan(), previous.nameBlob()};
    Side newSide{builder.records,
                 {reinterpret_cast<const char*>(builder.nameBlob.data()), builder.nameBlob.size()}};
    const ChildrenTable oldChildren(oldSide.records);
    const ChildrenTable newChildren(newSide.records);
    auto recordAt = [](const Side& side, const ChildrenTable& children, std::string_view path) {
        return children.recordAt(side.records, side.blob, path);
    };
    std::vector<std::uint32_t> olds, news;
    FileRecord* records = builder.records.data();
    auto filled = [&] {
        std::int64_t count = 0;
        for (const FileRecord& r : builder.records)
            count += r.flags.contains(RecordFlags::attrsFilled) ? 1 : 0;
        return count;
    };
    // With moves a record may be paired, cleared and paired again, which would count it more than
    // once in `carried`; the result is then the change in filled records instead.
    const std::int64_t filledBefore = moved.empty() ? 0 : filled();

    // The renamed folders as the scan holds them: their old paths say nothing of them.
    std::vector<std::uint32_t> destinations;
    for (const Moved& move : moved)
        destinations.push_back(recordAt(newSide, newChildren, move.to));
    std::vector<bool> isDestination;
    if (!moved.empty()) {
        isDestination.assign(builder.records.size(), false);
        for (std::uint32_t id : destinations)
            if (id != noID) isDestination[id] = true;
    }

    std::int64_t carried = 0;
    bool byPath = true;
    std::deque<std::pair<std::uint32_t, std::uint32_t>> queue;
    auto pair = [&](std::uint32_t o, std::uint32_t n) {
        // During the path pass a renamed folder's new record is not paired with whatever lay at
        // that path before, and since it is never queued, nothing below it is paired by path
        // either.
        if (byPath && !isDestination.empty() && isDestination[n]) return;
        const FileRecord& from = oldSide.records[o];
        FileRecord& to = records[n];
        // Only attributes the old index held are copied; an unfilled old record leaves the new one
        // as it was, though folders are still descended.
        if (from.flags.contains(RecordFlags::attrsFilled)) {
            to.size = from.size;
            to.mtime = from.mtime;
            to.flags.insert(RecordFlags::attrsFilled);
            ++carried;
        }
        // Descends only where both sides are folders, so a folder replaced by a file at the same
        // path ends the walk there.
        if (from.flags.contains(RecordFlags::isDirectory) &&
            to.flags.contains(RecordFlags::isDirectory))
            queue.emplace_back(o, n);
    };
    LevelMatcher matcher(oldSide, newSide);
    auto drain = [&] {
        while (!queue.empty()) {
            auto [o, n] = queue.front();
            queue.pop_front();
            // Each match overwrites olds and news; that holds because pair only queues and never
            // calls match again.
            matcher.match(idsOf(oldChildren.entries(o), olds), idsOf(newChildren.entries(n), news),
                          pair);
        }
    };
    // Top-level entries first: their folder pairs seed the queue.
    matcher.match(idsOf(oldChildren.roots(), olds), idsOf(newChildren.roots(), news), pair);
    drain();
    // Without moves each new record is paired at most once, so `carried` is exact.
    if (moved.empty()) return carried;

    // From here on, destination records are paired too.
    byPath = false;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const std::uint32_t n = destinations[i];
        if (n == noID) continue;
        // A shallower move (or the path) may have paired what lies here: it is this one's.
        std::vector<std::uint32_t> below{n};
        // `below` grows while it is read, giving a breadth-first walk of the destination's
        // subtree; clearing it first drops what an outer move or the path pass paired there, so
        // names absent from the old folder end up unfilled.
        for (std::size_t k = 0; k < below.size(); ++k) {
            FileRecord& r = records[below[k]];
            r.flags.remove(RecordFlags::attrsFilled);
            r.size = 0;
            r.mtime = 0;
            for (const std::uint32_t child : newChildren.entries(below[k]))
                below.push_back(child);
        }
        const std::uint32_t o = recordAt(oldSide, oldChildren, moved[i].from);
        // The old path is not in `previous`: the subtree stays cleared for the filler to read.
        if (o == noID) continue;
        pair(o, n);
        drain();
        // Cleared after the pairing so old values are not kept for them; a move to "/b" with "/x"
        // changed looks up "/b/x".
        for (const std::string& changed : moved[i].changedInside) {
            const std::string path = std::string(moved[i].to) + changed;
            const std::uint32_t stale = recordAt(newSide, newChildren, path);
            if (stale == noID) continue;
            records[stale].flags.remove(RecordFlags::attrsFilled);
            records[stale].size = 0;
            records[stale].mtime = 0;
        }
    }
    return filled() - filledBefore;
}

} // namespace ulmaro
