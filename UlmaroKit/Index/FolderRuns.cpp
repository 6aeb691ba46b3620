/*
 * Groups consecutive records with one parent into runs, sorted by folder then first record, and
 * answers look-ups through them. runsOf finds a folder's runs by binary search; forEachEntry,
 * recordAt and countBelow all go through it. FolderRuns::of shares one table per store through a
 * process-wide StoreKept.
 */
#include "UlmaroKit/Index/FolderRuns.h"

#include "UlmaroKit/Index/ChildrenTables.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/StoreShared.h"

#include <algorithm>

namespace ulmaro {
namespace {

// Both the parent of a root and the answer for no record.
constexpr std::uint32_t noRecord = FileRecord::rootParentID;

// Ties broken by first record keep a folder's runs in record order after the sort.
bool byFolder(const FolderRuns::Run& a, const FolderRuns::Run& b) {
    return a.folder != b.folder ? a.folder < b.folder : a.first < b.first;
}

StoreKept<FolderRuns>& kept() {
    static auto* tables = new StoreKept<FolderRuns>; // never destroyed: readers may outlive statics
    return *tables;
}

} // namespace

FolderRuns::FolderRuns(std::span<const FileRecord> records) {
    ChildrenTables::noteBuilt(records.size());
    Run run;
    for (std::uint32_t id = 0; id < records.size(); ++id) {
        const std::uint32_t parent = records[id].parentID;
        // A Run starts with count 0, so the first record always opens a run.
        if (run.count != 0 && parent == run.folder) {
            ++run.count;
            continue;
        }
        if (run.count != 0) runs_.push_back(run);
        run = {parent, id, 1};
    }
    if (run.count != 0) runs_.push_back(run);
    // Parents 7, 7, 3, 3, 7 give runs {7,0,2}, {3,2,2}, {7,4,1}, sorted to {3,2,2}, {7,0,2},
    // {7,4,1}.
    if (!std::is_sorted(runs_.begin(), runs_.end(), byFolder))
        std::sort(runs_.begin(), runs_.end(), byFolder);
    runs_.shrink_to_fit();
}

std::shared_ptr<const FolderRuns> FolderRuns::of(const std::shared_ptr<const IndexStore>& store) {
    if (!store) return nullptr;
    // A dead store's table goes at the next look-up: the application asks again soon after
    // its index changes.
    return kept().of(store,
                     [&] { return std::make_shared<const FolderRuns>(store->recordSpan()); });
}

std::span<const FolderRuns::Run> FolderRuns::runsOf(std::uint32_t folder) const {
    const auto from = std::lower_bound(runs_.begin(), runs_.end(), folder,
                                       [](const Run& r, std::uint32_t f) { return r.folder < f; });
    // After the sort a folder's runs are adjacent, so the walk from the first finds them all.
    auto to = from;
    while (to != runs_.end() && to->folder == folder)
        ++to;
    return {from, to};
}

std::uint32_t FolderRuns::recordAt(const IndexStore& store, std::string_view path) const {
    if (!path.starts_with('/')) return noRecord;
    std::uint32_t at = noRecord;
    // Of several roots with an empty name, the last in record order wins.
    forEachEntry(noRecord, [&](std::uint32_t root) {
        if (store.nameBytes(root).empty()) at = root;
    });
    for (std::size_t begin = 1; at != noRecord && begin < path.size();) {
        std::size_t end = path.find('/', begin);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view name = path.substr(begin, end - begin);
        begin = end + 1;
        // Empty names from doubled or trailing slashes are skipped: "/a//b/" reads a, then b.
        if (name.empty()) continue;
        std::uint32_t found = noRecord;
        forEachEntry(at, [&](std::uint32_t child) {
            if (store.nameBytes(child) == name) found = child;
        });
        at = found;
    }
    return at;
}

std::size_t FolderRuns::countBelow(const IndexStore& store, std::uint32_t folder,
                                   std::size_t limit) const {
    // The folder itself counts 1; the limit is checked between folders, so the result may pass
    // limit + 1.
    std::size_t count = 1;
    std::vector<std::uint32_t> folders{folder};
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

} // namespace ulmaro
