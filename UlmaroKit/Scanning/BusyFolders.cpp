/*
 * Picks the few deepest folders below a root that hold most of a set of changed paths. Each round
 * counts, for each remaining path, every folder strictly between the root and it, takes the
 * deepest folder holding more than half of what is left, and drops the paths under it.
 */
#include "UlmaroKit/Scanning/BusyFolders.h"

#include <algorithm>
#include <unordered_map>

namespace ulmaro {

std::vector<std::string> BusyFolders::of(std::span<const std::string_view> paths,
                                         std::string_view root, std::size_t leave,
                                         std::size_t most) {
    std::string_view top = root;
    // Trailing slashes go, but "/" stays, so "/a//" gives "/a".
    while (top.size() > 1 && top.back() == '/')
        top.remove_suffix(1);
    std::vector<std::string_view> left;
    for (std::string_view path : paths)
        if (isAtOrUnder(path, top) && path.size() > top.size()) left.push_back(path);
    const std::size_t total = left.size();
    std::vector<std::string> chosen;
    while (chosen.size() < most && left.size() > leave) {
        // Every folder strictly between the root and the path, with how many paths it holds.
        std::unordered_map<std::string_view, std::size_t> counts;
        // With root "/a", path "/a/b/c/d" counts "/a/b" and "/a/b/c": the search starts past the
        // root's own slash, and the path itself is never counted.
        for (std::string_view path : left)
            for (std::size_t slash = path.find('/', top.size() + 1);
                 slash != std::string_view::npos; slash = path.find('/', slash + 1))
                ++counts[path.substr(0, slash)];
        std::string_view best;
        std::size_t bestDepth = 0;
        for (const auto& [folder, count] : counts) {
            if (count * 2 <= left.size()) continue; // more than half: one folder a level
            const auto depth =
                static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
            if (best.empty() || depth > bestDepth) {
                best = folder;
                bestDepth = depth;
            }
        }
        if (best.empty()) break;
        chosen.emplace_back(best);
        std::erase_if(left, [&](std::string_view path) { return isAtOrUnder(path, best); });
    }
    // With 10 paths of which the chosen folders cover 4, 8 < 10 and the root alone is returned;
    // with no paths at all, 0 < 0 fails and the empty list comes back.
    if ((total - left.size()) * 2 < total) return {std::string(top)};
    return chosen;
}

} // namespace ulmaro
