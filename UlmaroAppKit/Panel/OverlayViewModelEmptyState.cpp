// The empty panel, the offers for a query without matches, and the notices.

#include "UlmaroAppKit/Indexing/IndexCoverage.h"
#include "UlmaroAppKit/Indexing/IndexHealth.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroKit/Platform/DataLocations.h"
#include "UlmaroKit/Platform/UnicodeText.h"

namespace ulmaro {

// Before any count is known the plain hint is shown; the count is formatted by IndexHealth::count,
// as in "Type to search 12,000 files".
std::string OverlayViewModel::emptyStateHint() const {
    const auto& count = totalIndexedCount.get();
    if (!count) return "Type to search…";
    if (nothingIndexed()) return std::string(nothingIndexedTitle);
    return "Type to search " + IndexHealth::count(*count) + " files";
}

std::vector<RecentSearchEntry> OverlayViewModel::recentSearches() const {
    return recentsStore_ ? recentsStore_->recentSearches() : std::vector<RecentSearchEntry>{};
}

std::vector<RecentFileEntry> OverlayViewModel::recentFiles() const {
    return recentsStore_ ? recentsStore_->recentFiles() : std::vector<RecentFileEntry>{};
}

// Recent searches come before recent files, each in the store's order; with no store the list is
// empty.
std::vector<OverlayViewModel::EmptySelection> OverlayViewModel::emptyItems() const {
    std::vector<EmptySelection> items;
    if (!recentsStore_) return items;
    for (const auto& entry : recentsStore_->recentSearches())
        items.push_back(EmptySelection::search(entry.query));
    for (const auto& entry : recentsStore_->recentFiles())
        items.push_back(EmptySelection::file(entry.path));
    return items;
}

void OverlayViewModel::selectRecentSearch(const std::string& query) {
    updateQuery(query, std::nullopt);
}

void OverlayViewModel::selectRecentFile(const RecentFileEntry& entry) {
    assertMainThread();
    openPath(entry.path, entry.name);
}

void OverlayViewModel::openSuggestion(const RankedRow& row) {
    // A suggestion opens through the same path as a recent file, so it is recorded in the recents
    // when it opens.
    selectRecentFile(RecentFileEntry{row.path, row.name, {}});
}

std::vector<OverlayViewModel::Rescue> OverlayViewModel::rescues() const {
    // Offers appear only for a query without matches while something is indexed.
    if (!state.get().isNoMatches() || nothingIndexed()) return {};
    const std::string_view query = trimmedBlanks(queryText.get());
    // Counted in graphemes after trimming blanks, so " a " is too short while "ab" qualifies.
    if (UnicodeText::graphemeCount(query) < 2) return {};
    // A query starting with "/" or holding ":", "|" or "!" is left as written, with no offers.
    if (query.starts_with('/') || query.find_first_of(":|!") != std::string_view::npos) return {};
    std::vector<Rescue> offers;
    const auto& filter = activeFilter.get();
    // For "ab" with no filter and a content index both offers appear; for "a b" only searching
    // inside files does, since a path search needs a single word.
    if (!(filter && filter->rewritesQuery()) && hasContentIndex.get())
        offers.push_back(Rescue::searchInsideFiles);
    if (!filter && query.find(' ') == std::string_view::npos)
        offers.push_back(Rescue::searchFolderPaths);
    return offers;
}

void OverlayViewModel::applyRescue(Rescue rescue) {
    assertMainThread();
    switch (rescue) {
    case Rescue::searchInsideFiles:
        activeFilter.set(QuickFilter(QuickFilter::contents));
        break;
    case Rescue::searchFolderPaths:
        // "notes" becomes "path:notes", run through updateQuery like typed text.
        updateQuery("path:" + std::string(trimmedBlanks(queryText.get())), std::nullopt);
        break;
    }
}

std::optional<std::string> OverlayViewModel::coverageWarning() const {
    // Only a no-match answer with at least one folder missing from the index gets a warning.
    if (!state.get().isNoMatches() || indexGapFolders.get() < 1) return std::nullopt;
    return IndexCoverage{0, indexGapFolders.get()}.gapDescription();
}

std::optional<std::string> OverlayViewModel::coverageExamples() const {
    // Examples are given only alongside a warning, so they follow its conditions.
    if (!coverageWarning()) return std::nullopt;
    return IndexCoverage::gapExamples(indexGapPaths.get(), DataLocations::homeDirectory().string(),
                                      2);
}

std::string OverlayViewModel::offlineNoticeText(const RankedRow& row) {
    const auto name = row.catalogName();
    // Without a catalog name the line reads "Connect the drive to open this."
    return "Connect " + (name ? *name : std::string("the drive")) + " to open this.";
}

} // namespace ulmaro
