/*
 * Groups an index's records into runs of consecutive entries that share a parent, sorted by folder
 * and then by first record. The runs are used to list a folder's entries, resolve a
 * slash-separated path to a record and count what lies below a folder. Unlike ChildRanges, a
 * folder may have several runs, and top-level entries form runs under the root marker. Unless the
 * table is built for all records, deleted records are left out and break runs. Tables come from a
 * scan of records, from runs adopted after validation, or through of(), which prefers the store's
 * own table and otherwise asks a process-wide StoreKept, handing it a builder over the store's
 * records.
 */
#include "UlmaroKit/Index/ChildrenTable.h"

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/StoreShared.h"

#include <algorithm>
#include <atomic>

namespace ulmaro {
namespace {

constexpr std::uint32_t noRecord = FileRecord::rootParentID;

// Records scanned by the building constructor across all threads; relaxed ordering, since no other
// data is ordered by it.
std::atomic<std::uint64_t> recordsRead{0};

// A strict order: runs with equal folder and first compare false both ways, so adopt rejects
// duplicates.
bool byFolderThenFirst(const ChildrenTable::Run& a, const ChildrenTable::Run& b) {
    return a.folder != b.folder ? a.folder < b.folder : a.first < b.first;
}

StoreKept<ChildrenTable>& kept() {
    static auto* tables =
        new StoreKept<ChildrenTable>; // never destroyed: readers may outlive statics
    return *tables;
}

} // namespace

std::size_t ChildrenTable::Entries::size() const {
    std::size_t n = 0;
    for (const Run& run : runs_)
        n += run.count;
    return n;
}

std::vector<std::uint32_t> ChildrenTable::Entries::ids() const {
    std::vector<std::uint32_t> out;
    out.reserve(size());
    for (const Run& run : runs_)
        for (std::uint32_t id = run.first; id < run.first + run.count; ++id)
            out.push_back(id);
    return out;
}

void ChildrenTable::Builder::note(std::uint32_t id, const FileRecord& record) {
    // A deleted record is no entry unless the table is built for all records.
    const bool entry = which_ == Which::all || !record.flags.contains(RecordFlags::deleted);
    // A run grows only by the very next ID under the same parent; a gap, a new parent or a skipped
    // deleted record starts a new one.
    if (entry && run_.count != 0 && record.parentID == run_.folder &&
        run_.first + run_.count == id) {
        ++run_.count;
        return;
    }
    if (run_.count != 0) runs_.push_back(run_);
    // A non-entry leaves an empty run, so the next record cannot extend anything.
    run_ = entry ? Run{record.parentID, id, 1} : Run{};
}

void ChildrenTable::Builder::note(std::uint32_t firstID, std::span<const FileRecord> records) {
    for (const FileRecord& record : records)
        note(firstID++, record);
}

ChildrenTable ChildrenTable::Builder::finish() && {
    if (run_.count != 0) runs_.push_back(run_);
    run_ = {};
    // Runs come in record order; folders of one level come in record order too, those of a
    // subtree laid out depth-first do not.
    if (!std::is_sorted(runs_.begin(), runs_.end(), byFolderThenFirst))
        std::sort(runs_.begin(), runs_.end(), byFolderThenFirst);
    ChildrenTable table;
    table.own(std::move(runs_));
    return table;
}

ChildrenTable::ChildrenTable(std::span<const FileRecord> records, Which which) {
    recordsRead.fetch_add(records.size(), std::memory_order_relaxed);
    Builder builder(which);
    builder.note(0, records);
    *this = std::move(builder).finish();
}

ChildrenTable::ChildrenTable(std::span<const Run> runs, std::shared_ptr<const void> owner)
    : runs_(runs), owner_(std::move(owner)) {
    // Adopted runs carry no layout flag, so it is worked out from them.
    noteLayout();
}

void ChildrenTable::own(std::vector<Run> runs) {
    // Spare capacity is dropped before the runs are frozen behind the shared owner.
    runs.shrink_to_fit();
    auto owned = std::make_shared<const std::vector<Run>>(std::move(runs));
    runs_ = *owned;
    owner_ = std::move(owned);
    noteLayout();
}

void ChildrenTable::noteLayout() {
    // True when every run's entries come after their folder; root runs are exempt.
    entriesAfterFolders_ = std::all_of(runs_.begin(), runs_.end(), [](const Run& r) {
        return r.folder == noRecord || r.first > r.folder;
    });
}

std::shared_ptr<const ChildrenTable>
ChildrenTable::of(const std::shared_ptr<const IndexStore>& store) {
    // With no store there is nothing to look up; the store's own table, when present, is returned
    // through an aliasing pointer that shares the store's ownership.
    if (!store) return nullptr;
    // The store's own, found by its check: it lives as long as the store does.
    if (const ChildrenTable* found = store->children())
        return std::shared_ptr<const ChildrenTable>(store, found);
    // A dead store's table goes at the next look-up: the application asks again soon after
    // its index changes.
    return kept().of(store,
                     [&] { return std::make_shared<const ChildrenTable>(store->recordSpan()); });
}

std::optional<ChildrenTable> ChildrenTable::adopt(std::span<const Run> runs,
                                                  std::shared_ptr<const void> owner,
                                                  std::size_t recordCount) {
    // Each run must be non-empty, lie inside the store, name a real folder or the root marker, and
    // come strictly after the previous run, so that runsOf and the binary searches hold.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& r = runs[i];
        if (r.count == 0 || std::uint64_t{r.first} + r.count > recordCount ||
            (r.folder != noRecord && r.folder >= recordCount) ||
            (i > 0 && !byFolderThenFirst(runs[i - 1], r)))
            return std::nullopt;
    }
    return ChildrenTable(runs, std::move(owner));
}

std::span<const ChildrenTable::Run> ChildrenTable::runsOf(std::uint32_t folder) const {
    const auto from = std::lower_bound(runs_.begin(), runs_.end(), folder,
                                       [](const Run& r, std::uint32_t f) { return r.folder < f; });
    // After the sort a folder's runs lie side by side, so stepping on from the first one collects
    // them all.
    auto to = from;
    while (to != runs_.end() && to->folder == folder)
        ++to;
    return {from, to};
}

std::span<const ChildrenTable::Run> ChildrenTable::foldersWithin(std::uint32_t first,
                                                                 std::uint32_t end) const {
    auto byFolder = [](const Run& r, std::uint32_t f) { return r.folder < f; };
    const auto from = std::lower_bound(runs_.begin(), runs_.end(), first, byFolder);
    const auto to = std::lower_bound(from, runs_.end(), end, byFolder);
    return {from, to};
}

std::uint32_t ChildrenTable::recordAt(std::span<const FileRecord> records, std::string_view blob,
                                      std::string_view path) const {
    auto name = [&](std::uint32_t id) -> std::string_view {
        const FileRecord& r = records[id];
        if (std::uint64_t{r.nameOffset} + r.nameLen > blob.size()) return {};
        return blob.substr(r.nameOffset, r.nameLen);
    };
    // Only paths that start with a slash resolve.
    if (!path.starts_with('/')) return noRecord;
    std::uint32_t at = noRecord;
    // The root is the top-level record with an empty name, and of several the last wins; the index
    // checks keep a table that does not match `records` from reading past it.
    for (const std::uint32_t root : roots())
        if (root < records.size() && name(root).empty()) at = root;
    for (std::size_t begin = 1; at != noRecord && begin < path.size();) {
        std::size_t end = path.find('/', begin);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(begin, end - begin);
        begin = end + 1;
        // Repeated or trailing slashes give empty parts, which are skipped: "/a//b/" resolves like
        // "/a/b".
        if (part.empty()) continue;
        std::uint32_t found = noRecord;
        // Of two children with one name the last wins; finding none leaves noRecord, which ends
        // the loop.
        for (const std::uint32_t child : entries(at))
            if (child < records.size() && name(child) == part) found = child;
        at = found;
    }
    return at;
}

std::uint32_t ChildrenTable::recordAt(const IndexStore& store, std::string_view path) const {
    return recordAt(store.recordSpan(), store.nameBlob(), path);
}

std::size_t ChildrenTable::countBelow(const IndexStore& store, std::uint32_t folder,
                                      std::size_t limit) const {
    // The folder itself is counted, hence the start at 1 and the limit + 1 in the test.
    std::size_t count = 1;
    std::vector<std::uint32_t> folders{folder};
    // Stops once the count passes limit + 1, so a larger result is only a lower bound, while one
    // at or below it is exact; with limit 10, a first run of 20 entries gives 21 and stops.
    while (!folders.empty() && count <= limit + 1) {
        const std::uint32_t at = folders.back();
        folders.pop_back();
        for (const Run& run : runsOf(at)) {
            count += run.count;
            for (std::uint32_t id = run.first, end = run.first + run.count; id < end; ++id)
                if (store[id].flags.contains(RecordFlags::isDirectory)) folders.push_back(id);
        }
    }
    return count;
}

std::uint64_t ChildrenTable::recordsReadByBuilds() {
    return recordsRead.load(std::memory_order_relaxed);
}

bool operator==(const ChildrenTable& a, const ChildrenTable& b) {
    // Only the runs are compared; the owner plays no part.
    return std::equal(a.runs_.begin(), a.runs_.end(), b.runs_.begin(), b.runs_.end());
}

} // namespace ulmaro
