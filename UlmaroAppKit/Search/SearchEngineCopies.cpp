/*
 * Answers a copies request for a row of the latest results. `findCopies` queues `copies` on the
 * engine's queue. `copiesItem` checks that the row ID still names the given path, first as a
 * catalog row, then as a main record. `copies` then asks `DuplicateFinder` in the main store and
 * in every catalog, and keeps the copies that are not hidden, not replaced and not already seen.
 * Equal-size copies come first, and the rows are cut to the limit.
 */
#include "UlmaroAppKit/Search/RowBuilding.h"
#include "UlmaroAppKit/Search/SearchEngine.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Search/DuplicateFinder.h"

#include <unordered_set>
#include <utility>

namespace ulmaro {

void SearchEngine::findCopies(std::uint32_t id, std::string path, CopiesCompletion completion) {
    // The engine is held weakly: if it is released before the work runs, the completion is never
    // called.
    queue_->async(
        [weak = weak_from_this(), id, path = std::move(path), completion = std::move(completion)] {
            if (const std::shared_ptr<SearchEngine> self = weak.lock())
                completion(self->copies(id, path));
        });
}

std::optional<SearchEngine::CopiesItem> SearchEngine::copiesItem(std::uint32_t id,
                                                                 std::string_view path) {
    // The catalog lookup is tried first, so an ID present there resolves as a catalog row even if
    // it is also a valid main record number.
    if (const auto found = catalogRowLookup_.find(id); found != catalogRowLookup_.end()) {
        const CatalogRecord record = found->second;
        CatalogSource& source = *catalogSources_[record.source];
        const std::optional<CatalogLocation> location = source.location(record.record);
        // The catalog row counts only while its record still sits at the path the caller shows.
        if (!location || location->path != path) return std::nullopt;
        return CopiesItem{record.source, record.record, source.input().store.get()};
    }
    // The ID may come from an older engine's list (engines are rebuilt after a rescan
    // without the query being run again): it counts only while it still names this path.
    if (id >= store_->count()) return std::nullopt;
    const std::optional<std::string> own = paths_.path(id);
    if (!own || *own != path) return std::nullopt;
    return CopiesItem{std::nullopt, id, store_.get()};
}

SearchOutcome SearchEngine::copies(std::uint32_t id, std::string_view path) {
    const MonotonicTime start = clock_->monotonicNow();
    // Asked once per request, as for a search; no function means system paths stay.
    const bool excludingSystemPaths = excludeSystemPaths_ && excludeSystemPaths_();
    const std::optional<CopiesItem> item = copiesItem(id, path);
    if (!item) return SearchOutcome::noMatches();

    const FileRecord& record = (*item->store)[item->record];
    const bool isDirectory = record.flags.contains(RecordFlags::isDirectory);
    const std::string name(item->store->nameBytes(item->record));
    const auto nameLength = static_cast<std::int64_t>(name.size());

    // Seeded with the item's own path, so the item never lists itself, even through another
    // record.
    std::unordered_set<std::string> seen{std::string(path)};
    std::vector<RankedRow> sameSize;
    std::vector<RankedRow> otherSize;
    // The first row to claim a path wins, and main-index copies are considered before catalog
    // ones.
    auto consider = [&](RankedRow row, bool equalSize) {
        if (hides(row.path, excludingSystemPaths) || !seen.insert(row.path).second) return;
        (equalSize ? sameSize : otherSize).push_back(std::move(row));
    };

    // The item's own record is excluded only in the store it came from.
    const auto mainExcluded = item->source ? std::nullopt : std::optional(item->record);
    for (const DuplicateFinder::Copy& copy :
         DuplicateFinder::copies(name, isDirectory, record.size, *store_, mainExcluded, limit_)) {
        std::optional<std::string> copyPath = paths_.path(copy.id);
        // A main-index copy at or under a folder that arrived whole is the old folder's entry, so
        // it is skipped.
        if (!copyPath || isReplaced(*copyPath)) continue;
        RankedRow row = RowBuilding::recordRow(*store_, copy.id, copy.id, std::move(*copyPath));
        row.matchByteLength = (*store_)[copy.id].nameLen;
        consider(std::move(row), copy.sameSize);
    }

    for (std::size_t j = 0; j < catalogSources_.size(); ++j) {
        CatalogSource& source = *catalogSources_[j];
        const CatalogSearchInput& input = source.input();
        const auto excluded = item->source == j ? std::optional(item->record) : std::nullopt;
        for (const DuplicateFinder::Copy& copy : DuplicateFinder::copies(
                 name, isDirectory, record.size, *input.store, excluded, limit_)) {
            std::optional<CatalogLocation> location = source.location(copy.id);
            if (!location) continue;
            const std::uint32_t rowID = CatalogSource::rowID(input.id, location->path);
            RankedRow row =
                RowBuilding::recordRow(*input.store, copy.id, rowID, std::move(location->path));
            // Names match with ASCII letters folded, so the item's name length spans the copy's
            // name too.
            row.matchByteLength = nameLength;
            row.origin = RowOrigin::fromCatalog(input.id, input.name, location->isOnline);
            // A copy listed here may be asked for its own copies in turn.
            catalogRowLookup_[rowID] = {j, copy.id};
            consider(std::move(row), copy.sameSize);
        }
    }

    std::vector<RankedRow> rows = std::move(sameSize);
    // Other-size copies only fill the room left; equal-size ones alone may exceed the limit, hence
    // the cut below. E.g. with a limit of 3, 5 equal-size and 2 other-size copies, the loop adds
    // none and the resize keeps 3.
    for (RankedRow& row : otherSize) {
        if (std::cmp_greater_equal(rows.size(), limit_)) break;
        rows.push_back(std::move(row));
    }
    // A negative limit clamps to zero, which empties the rows and answers no matches.
    if (std::cmp_greater(rows.size(), std::max<std::int64_t>(limit_, 0)))
        rows.resize(static_cast<std::size_t>(std::max<std::int64_t>(limit_, 0)));
    const double took = Seconds(clock_->monotonicNow() - start).count();
    if (rows.empty()) return SearchOutcome::noMatches();
    // The total is the rows kept after the cut, not every copy found.
    const auto total = static_cast<std::int64_t>(rows.size());
    return SearchOutcome::results(std::move(rows), total, took);
}

} // namespace ulmaro
