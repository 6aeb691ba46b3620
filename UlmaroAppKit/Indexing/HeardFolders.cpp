/*
 * Follows folders listed whole, keyed by path, each with the arrival sequence whose listing stands
 * and the folders heard changing inside since then. `arrived` starts following a folder, returns
 * its earlier record and takes over any followed folders inside it. `hear` files each reported
 * path under the deepest followed folder above it, while `missedIn` and `missedEverywhere` mark
 * records as incomplete and empty their folder sets. `keepOnly` drops folders no longer arrived.
 */
#include "UlmaroAppKit/Indexing/HeardFolders.h"

#include <algorithm>
#include <utility>

namespace ulmaro {

HeardFolders::Since* HeardFolders::followedAbove(std::string_view path) {
    // Strips one component at a time: "/a/b/c" tries "/a/b/c", "/a/b" and "/a", then "/" after the
    // loop, since the loop stops before an empty prefix.
    for (std::string_view at = path;;) {
        if (const auto found = byFolder_.find(at); found != byFolder_.end()) return &found->second;
        const std::size_t slash = at.rfind('/');
        if (slash == std::string_view::npos || slash == 0) break;
        at = at.substr(0, slash);
    }
    if (const auto root = byFolder_.find(std::string_view("/")); root != byFolder_.end())
        return &root->second;
    return nullptr;
}

void HeardFolders::hear(std::span<const std::string> paths,
                        const std::function<bool(const std::string&)>& namesFolder) {
    if (byFolder_.empty()) return;
    for (const std::string& path : paths) {
        Since* since = followedAbove(path);
        // A record marked missed is listed whole anyway, so nothing is collected for it.
        if (since == nullptr || since->missed) continue;
        if (namesFolder && namesFolder(path)) since->folders.insert(path);
        const std::size_t slash = path.rfind('/');
        // Also notes the path's own folder: "/a/b" adds "/a", and "/a" adds "/" through the
        // minimum length of 1.
        if (slash != std::string::npos)
            since->folders.emplace(path, 0, std::max<std::size_t>(slash, 1));
    }
}

std::shared_ptr<const HeardFolders::Since> HeardFolders::arrived(const std::string& folder,
                                                                 std::uint64_t sequence) {
    std::shared_ptr<const Since> before;
    if (auto found = byFolder_.find(folder); found != byFolder_.end())
        before = std::make_shared<const Since>(std::move(found->second));
    // Folders followed inside it are its own now: its listing stands for them.
    std::erase_if(byFolder_, [&](const auto& entry) {
        return entry.first.size() > folder.size() && entry.first.starts_with(folder) &&
               (folder == "/" || entry.first[folder.size()] == '/');
    });
    // insert_or_assign resets an existing record: empty folder set, not missed, new sequence.
    byFolder_.insert_or_assign(folder, Since{sequence, {}, false});
    return before;
}

void HeardFolders::missedIn(std::string_view folder) {
    for (auto& [followed, since] : byFolder_)
        if (followed.starts_with(folder) || folder.starts_with(followed)) {
            since.missed = true;
            since.folders.clear();
        }
}

void HeardFolders::missedEverywhere() {
    for (auto& [followed, since] : byFolder_) {
        since.missed = true;
        since.folders.clear();
    }
}

void HeardFolders::keepOnly(const std::function<bool(const std::string&)>& stillArrived) {
    std::erase_if(byFolder_, [&](const auto& entry) { return !stillArrived(entry.first); });
}

} // namespace ulmaro
