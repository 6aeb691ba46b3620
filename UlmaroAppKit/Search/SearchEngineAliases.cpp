#include "UlmaroAppKit/Search/MatchHighlight.h"
#include "UlmaroAppKit/Search/RowBuilding.h"
#include "UlmaroAppKit/Search/SearchEngine.h"

namespace ulmaro {

std::vector<RankedRow> SearchEngine::appAliasRows(std::string_view text) {
    const std::string key = AppDirectory::aliasKey(text);
    if (key.empty()) return {};
    // Asked by the first search that could use it; built once per main index.
    if (!appDirectory_) appDirectory_ = AppDirectory::of(store_);
    std::vector<RankedRow> rows;
    for (std::uint32_t id : appDirectory_->aliases(key)) {
        std::optional<std::string> path = paths_.path(id);
        if (!path) continue;
        RankedRow row = RowBuilding::recordRow(*store_, id, id, std::move(*path));
        row.isApp = true;
        // Bold where the text stands in the name, as on every other row; an alias by
        // initials ("tte") marks nothing.
        row.matchRanges = MatchHighlight::ranges(row.name, text);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace ulmaro
