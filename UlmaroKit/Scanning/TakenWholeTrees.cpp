/*
 * Runs the catch-up compare for changed folders in rounds, growing the options' list of trees
 * taken whole until the paths told fit the cap. Each round clears `found`, compares every folder
 * not under a taken tree, takes whole the trees those compares named, and drops found paths under
 * taken trees. Every way out without paths clears that list, so no tree stays named.
 */
#include "UlmaroKit/Scanning/TakenWholeTrees.h"

#include "UlmaroKit/Scanning/BusyFolders.h"
#include "UlmaroKit/Scanning/CatchUpCompare.h"

#include <algorithm>
#include <string_view>

namespace ulmaro {

std::optional<std::vector<std::string>>
TakenWholeTrees::sweep(CatchUpCompare& compare, std::size_t count, const CompareOne& compareOne,
                       const PathAt& pathAt, std::vector<std::vector<std::string>>& found,
                       const std::string& root) {
    constexpr int rounds = 3;
    std::vector<std::string>& whole = *compare.options().takenWhole;
    auto failed = [&]() -> std::nullopt_t {
        whole.clear();
        return std::nullopt;
    };
    // Keeps the list free of nesting: a folder already counted as taken is skipped, and taken
    // folders at or under a new one are dropped before it is added.
    auto takeAlso = [&](std::string folder) {
        if (compare.isTakenWhole(folder)) return;
        std::erase_if(whole, [&](const std::string& taken) {
            return BusyFolders::isAtOrUnder(taken, folder);
        });
        whole.push_back(std::move(folder));
    };
    const std::size_t cap = compare.options().cap;
    // Round 0 compares as asked, and rounds 1 to 3 first take the busiest folders whole when the
    // round before overflowed, so there are four compares at most.
    for (int round = 0; round <= rounds && !compare.stopped(); ++round) {
        if (round > 0 && compare.overflowed()) {
            // The views point into `found`, so the busy folders are picked before the parts are
            // cleared below.
            std::vector<std::string_view> sample;
            for (const auto& part : found)
                sample.insert(sample.end(), part.begin(), part.end());
            // Folders still allowed: with 8 the most and 6 taken, room is 2; with 9 taken, the min
            // keeps it at 0 rather than wrapping.
            const std::size_t room = mostFolders - std::min(mostFolders, whole.size());
            auto busy = BusyFolders::of(sample, root, cap / 4, room);
            sample.clear();
            // Spread over the root, or no room for more folders: only a rescan can tell.
            if (busy.empty() || busy.front().size() <= root.size()) break;
            for (std::string& folder : busy)
                takeAlso(std::move(folder));
        }
        compare.countAfresh();
        std::vector<std::vector<std::string>> wholeFound(count);
        for (auto& part : found)
            part.clear();
        compare.inParallel(count, [&](std::size_t k) {
            if (!compare.isTakenWhole(pathAt(k))) compareOne(k, found[k], &wholeFound[k]);
        });
        for (auto& part : wholeFound)
            for (std::string& folder : part) {
                // The root, or a folder above it, cannot be taken whole.
                if (folder.size() <= root.size()) return failed();
                takeAlso(std::move(folder));
            }
        // What changed folders inside one taken whole found is told by its listing.
        std::size_t total = 0;
        for (auto& part : found) {
            std::erase_if(part,
                          [&](const std::string& path) { return compare.isTakenWhole(path); });
            total += part.size();
        }
        compare.setCount(total);
        if (whole.size() > mostFolders) break;
        // A compare cut short while others' trees, taken whole since, still counted is done
        // again.
        if (!compare.overflowed() && !compare.wasCutShort()) {
            auto paths = compare.gathered(found);
            if (!paths) failed();
            return paths;
        }
    }
    return failed();
}

} // namespace ulmaro
