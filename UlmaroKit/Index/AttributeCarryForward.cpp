#include "UlmaroKit/Index/AttributeCarryForward.h"

#include "UlmaroKit/Index/ChildrenTables.h"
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

constexpr std::uint32_t noID = FileRecord::rootParentID;

// One side of the pairing: records and name blob, read in place.
struct Side {
    std::span<const FileRecord> records;
    std::string_view blob;

    std::string_view name(std::uint32_t id) const {
        const FileRecord& r = records[id];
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
            for (std::size_t s = h & mask_;; s = (s + 1) & mask_) {
                const Slot& slot = slots_[s];
                if (slot.id == noID) break;
                if (slot.hash == h && old_.name(slot.id) == name) {
                    pair(slot.id, n);
                    break;
                }
            }
        }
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
    std::vector<std::size_t> used_;
    std::size_t mask_ = 0;
};

std::vector<std::uint32_t> rootsOf(std::span<const FileRecord> records) {
    std::vector<std::uint32_t> roots;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i].parentID == noID) roots.push_back(static_cast<std::uint32_t>(i));
    return roots;
}

} // namespace

AttributeCarryForward::CSR AttributeCarryForward::CSR::build(std::span<const FileRecord> records,
                                                             bool skipDeleted) {
    const std::size_t n = records.size();
    ChildrenTables::noteBuilt(n);
    CSR csr;
    csr.offsets.assign(n + 1, 0);
    auto isChild = [&](const FileRecord& r) {
        return r.parentID < n && !(skipDeleted && r.flags.contains(RecordFlags::deleted));
    };
    // Each parent's count lands in its own slot; after the running sums the slot holds the end
    // of its list, and placing the children from the last one down leaves it at the start, in
    // ID order, with no cursor array (a million records would take 4 MB more).
    for (const FileRecord& r : records)
        if (isChild(r)) ++csr.offsets[r.parentID];
    for (std::size_t i = 1; i <= n; ++i)
        csr.offsets[i] += csr.offsets[i - 1];
    csr.childIDs.resize(csr.offsets[n]);
    for (std::size_t i = n; i-- > 0;)
        if (isChild(records[i]))
            csr.childIDs[--csr.offsets[records[i].parentID]] = static_cast<std::uint32_t>(i);
    return csr;
}

std::span<const std::uint32_t> AttributeCarryForward::CSR::ids(std::uint32_t id) const {
    if (std::uint64_t{id} + 1 >= offsets.size()) return {};
    return std::span(childIDs).subspan(offsets[id], offsets[id + 1] - offsets[id]);
}

std::uint32_t AttributeCarryForward::recordAt(std::span<const FileRecord> records,
                                              std::string_view blob, const CSR& children,
                                              std::string_view path) {
    const Side side{records, blob};
    if (!path.starts_with('/')) return noID;
    std::uint32_t at = noID;
    for (std::uint32_t root : rootsOf(records))
        if (side.name(root).empty()) at = root;
    for (std::size_t begin = 1; at != noID && begin < path.size();) {
        std::size_t end = path.find('/', begin);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(begin, end - begin);
        begin = end + 1;
        if (name.empty()) continue;
        std::uint32_t found = noID;
        for (std::uint32_t child : children.ids(at))
            if (side.name(child) == name) found = child;
        at = found;
    }
    return at;
}

std::int64_t AttributeCarryForward::carry(const IndexStore& previous, IndexBuilder& builder,
                                          std::span<const Moved> moved) {
    if (previous.count() == 0 || builder.records.empty()) return 0;
    Side oldSide{previous.recordSpan(), previous.nameBlob()};
    Side newSide{builder.records,
                 {reinterpret_cast<const char*>(builder.nameBlob.data()), builder.nameBlob.size()}};
    CSR oldChildren = CSR::build(oldSide.records);
    CSR newChildren = CSR::build(newSide.records);
    FileRecord* records = builder.records.data();
    auto filled = [&] {
        std::int64_t count = 0;
        for (const FileRecord& r : builder.records)
            count += r.flags.contains(RecordFlags::attrsFilled) ? 1 : 0;
        return count;
    };
    const std::int64_t filledBefore = moved.empty() ? 0 : filled();

    // The renamed folders as the scan holds them: their old paths say nothing of them.
    std::vector<std::uint32_t> destinations;
    for (const Moved& move : moved)
        destinations.push_back(recordAt(newSide.records, newSide.blob, newChildren, move.to));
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
        if (byPath && !isDestination.empty() && isDestination[n]) return;
        const FileRecord& from = oldSide.records[o];
        FileRecord& to = records[n];
        if (from.flags.contains(RecordFlags::attrsFilled)) {
            to.size = from.size;
            to.mtime = from.mtime;
            to.flags.insert(RecordFlags::attrsFilled);
            ++carried;
        }
        if (from.flags.contains(RecordFlags::isDirectory) &&
            to.flags.contains(RecordFlags::isDirectory))
            queue.emplace_back(o, n);
    };
    LevelMatcher matcher(oldSide, newSide);
    auto drain = [&] {
        while (!queue.empty()) {
            auto [o, n] = queue.front();
            queue.pop_front();
            matcher.match(oldChildren.ids(o), newChildren.ids(n), pair);
        }
    };
    matcher.match(rootsOf(oldSide.records), rootsOf(newSide.records), pair);
    drain();
    if (moved.empty()) return carried;

    byPath = false;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        const std::uint32_t n = destinations[i];
        if (n == noID) continue;
        // A shallower move (or the path) may have paired what lies here: it is this one's.
        std::vector<std::uint32_t> below{n};
        for (std::size_t k = 0; k < below.size(); ++k) {
            FileRecord& r = records[below[k]];
            r.flags.remove(RecordFlags::attrsFilled);
            r.size = 0;
            r.mtime = 0;
            for (std::uint32_t child : newChildren.ids(below[k]))
                below.push_back(child);
        }
        const std::uint32_t o = recordAt(oldSide.records, oldSide.blob, oldChildren, moved[i].from);
        if (o == noID) continue;
        pair(o, n);
        drain();
        for (const std::string& changed : moved[i].changedInside) {
            const std::string path = std::string(moved[i].to) + changed;
            const std::uint32_t stale = recordAt(newSide.records, newSide.blob, newChildren, path);
            if (stale == noID) continue;
            records[stale].flags.remove(RecordFlags::attrsFilled);
            records[stale].size = 0;
            records[stale].mtime = 0;
        }
    }
    return filled() - filledBefore;
}

} // namespace ulmaro
