#include "UlmaroKit/Search/RecordsBelow.h"

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/RecordReader.h"

#include <algorithm>

namespace ulmaro {

std::optional<RecordsBelow> RecordsBelow::find(const IndexStore& store,
                                               const ChildrenTable& children,
                                               std::span<const Match> hits, std::size_t reach,
                                               std::size_t most) {
    using Run = ChildrenTable::Run;
    // Read down a table whose entries may come before their folders, a chain could return.
    if (!children.entriesAfterFolders()) return std::nullopt;
    // A folder's entries lie side by side: a store read through copies them a piece at a time.
    RecordReader records(store);
    // The hits are few beside the store: looked up among themselves (a range's records meet them
    // in order), not marked in a bit per record, whose fresh pages would cost a one-off search
    // more than the look-ups.
    auto firstHitFrom = [&](std::uint32_t id) {
        return std::lower_bound(hits.begin(), hits.end(), id,
                                [](const Match& m, std::uint32_t v) { return m.id < v; });
    };
    auto holds = [&](std::uint32_t id) {
        const auto at = firstHitFrom(id);
        return at != hits.end() && at->id == id;
    };
    // A hit met below another one is taken from there, with its depth counted from itself.
    std::vector<bool> expanded(hits.size(), false);

    RecordsBelow below;
    struct Step {
        Run range;
        std::size_t depth; // folder links from the nearest hit above the range's folder
    };
    std::vector<Step> stack;
    for (std::size_t h = 0; h < hits.size(); ++h) {
        if (expanded[h]) continue;
        for (const Run& own : children.runsOf(hits[h].id))
            stack.push_back({own, 0});
        while (!stack.empty()) {
            const Step step = stack.back();
            stack.pop_back();
            const std::size_t depth = step.depth + 1;
            const std::uint32_t end = step.range.first + step.range.count;
            below.recordsRead += step.range.count;
            auto hit = firstHitFrom(step.range.first);
            for (std::uint32_t c = step.range.first; c < end; ++c) {
                if (records.record(c).parentID != step.range.folder) return std::nullopt;
                while (hit != hits.end() && hit->id < c)
                    ++hit;
                if (hit != hits.end() && hit->id == c)
                    expanded[static_cast<std::size_t>(hit - hits.begin())] = true;
                else if (depth <= reach)
                    below.ids.push_back(c);
            }
            if (below.ids.size() > most) {
                below.ids.clear();
                below.overMost = true;
                below.piecesCopied = records.copies();
                return below;
            }
            for (const Run& child : children.foldersWithin(step.range.first, end)) {
                const bool holdsWord = holds(child.folder);
                if (holdsWord || depth < reach) stack.push_back({child, holdsWord ? 0 : depth});
            }
        }
    }
    std::sort(below.ids.begin(), below.ids.end());
    below.piecesCopied = records.copies();
    return below;
}

bool RecordsBelow::moreThan(const ChildrenTable& children, std::span<const std::uint32_t> folders,
                            std::size_t reach, std::size_t most) {
    using Run = ChildrenTable::Run;
    if (!children.entriesAfterFolders()) return false;
    auto holds = [&](std::uint32_t id) {
        return std::binary_search(folders.begin(), folders.end(), id);
    };
    std::size_t below = 0;
    std::vector<std::pair<Run, std::size_t>> stack; // a run, and its folder's links from one held
    for (const std::uint32_t folder : folders) {
        for (const Run& own : children.runsOf(folder))
            stack.emplace_back(own, 0);
        while (!stack.empty()) {
            const auto [run, links] = stack.back();
            stack.pop_back();
            const std::size_t depth = links + 1;
            if (depth <= reach) below += run.count;
            if (below > most) return true;
            // A folder held is counted from itself, where it comes in turn.
            for (const Run& child : children.foldersWithin(run.first, run.first + run.count))
                if (!holds(child.folder) && depth < reach) stack.emplace_back(child, depth);
        }
    }
    return false;
}

} // namespace ulmaro
