/*
 * Finds which folders below a root changed since a threshold time and compares each of them with
 * its children in the index to gather the changed paths. The candidates are chosen in one of two
 * ways. Given the watcher's times, only entries changed at or after the threshold are looked up in
 * the index (`collectChangedWatched`). Otherwise every folder record below the root is gathered
 * breadth first into `folders_` and stat'ed (`collectFolders`, then `statFolders`). `statuses_`
 * runs parallel to `folders_` by slot, with the root at slot 0. `run` filters the slots by time
 * and device, compares them in parallel and merges the results, handling changed folders the index
 * lacks (`newChanged_`) last.
 */
#include "UlmaroKit/Scanning/CatchUpWalk.h"

#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Scanning/TakenWholeTrees.h"

#include <algorithm>
#include <fcntl.h>

namespace ulmaro {

// `options_` is kept as a reference, so the options must outlive the walk.
CatchUpWalk::CatchUpWalk(const IndexStore& store, const ScanPolicy& policy,
                         const CatchUpSweep::Options& options, const std::atomic<bool>* cancel,
                         const std::string& root, std::uint64_t threshold)
    : options_(options), compare_(store, policy, options, cancel, root, threshold) {}

std::optional<std::vector<std::string>> CatchUpWalk::run() {
    const std::string& root = compare_.root();
    const std::uint64_t threshold = compare_.threshold();
    // When the index holds no record for the root, the run ends with no answer.
    auto rootID = compare_.find(root);
    if (!rootID) return std::nullopt;
    if (options_.watched != nullptr) {
        collectChangedWatched(*rootID, root, threshold);
    } else {
        collectFolders(*rootID, root);
        statFolders();
    }
    // Both collection paths put the root at slot 0, so a root that is gone or is not a folder
    // gives no answer.
    if (!statuses_[0].found || !statuses_[0].isFolder) return std::nullopt;
    if (options_.unwatchedFolders != nullptr) *options_.unwatchedFolders = 0;

    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        const Status& s = statuses_[i];
        // A slot counts as changed when its time is at or after the threshold; folders not found
        // on disk are skipped.
        if (!s.found || s.changedAt < threshold) continue;
        // A folder the index holds nothing of was entered only when it is on its
        // parent's file system (other mounts there were recorded, not entered).
        if (folders_[i].hasChildren || i == 0 || s.sameDevice(statuses_[folders_[i].parent]))
            changed.push_back(i);
    }
    // One slot more than there are changed folders: the last one receives the listings of new
    // folders (`addNewFolder` below).
    std::vector<std::vector<std::string>> found(changed.size() + 1);
    // With a `takenWhole` list, the sweep drives the comparison by position k in `changed`, and
    // new folders go to the owner's list instead of into `found`.
    if (options_.takenWhole != nullptr) {
        auto paths = TakenWholeTrees::sweep(
            compare_, changed.size(),
            [&](std::size_t k, std::vector<std::string>& out, std::vector<std::string>* whole) {
                compare(changed[k], out, whole);
            },
            [&](std::size_t k) { return pathOf(folders_[changed[k]]); }, found, root);
        // New folders are handed over only when the sweep gave an answer, and not when `compare_`
        // already takes them whole.
        if (paths)
            for (std::string& folder : newChanged_)
                if (!compare_.isTakenWhole(folder))
                    options_.takenWhole->push_back(std::move(folder));
        return paths;
    }
    // Each task writes only its own `found[k]`, so the parallel compare needs no lock on the
    // results.
    compare_.inParallel(changed.size(), [&](std::size_t k) { compare(changed[k], found[k]); });
    // New folders are listed after the parallel compare, all into the shared last slot.
    for (const std::string& folder : newChanged_)
        compare_.addNewFolder(folder, found.back());
    return compare_.gathered(found);
}

void CatchUpWalk::collectFolders(std::uint32_t rootID, const std::string& root) {
    // The root is its own parent (slot 0) and keeps its path.
    folders_.push_back({rootID, 0, root, !compare_.children(rootID).empty()});
    collectBelow(0);
}

void CatchUpWalk::collectBelow(std::size_t top) {
    // `folders_` is its own queue: the loop reaches slots as they are appended, giving
    // breadth-first order. Entries are indexed each time rather than held by reference, because
    // `push_back` may reallocate.
    for (std::size_t i = top; i < folders_.size(); ++i) {
        folders_[i].childBegin = folders_.size();
        const std::uint32_t id = folders_[i].id;
        // The root was not asked itself; every folder below it was, by this loop.
        const bool parentLookedInside = i != 0;
        // A folder stored with an empty path has no children in the index, so this loop never runs
        // for it.
        for (std::uint32_t child : compare_.children(id)) {
            if (!compare_.isFolderRecord(child)) continue;
            const std::string_view childName = compare_.name(child);
            scratch_.assign(folders_[i].path);
            // The slash is skipped when the parent path already ends in one: the root "/" and
            // child "usr" give "/usr", not "//usr".
            if (scratch_.empty() || scratch_.back() != '/') scratch_.push_back('/');
            scratch_.append(childName);
            if (parentLookedInside ? !compare_.looksInsideChild(scratch_, childName)
                                   : !compare_.looksInside(scratch_))
                continue;
            // Most folders hold nothing in the index: their path is made again only when
            // they changed (`pathOf`).
            const bool hasChildren = !compare_.children(child).empty();
            folders_.push_back({child, i, hasChildren ? scratch_ : std::string(), hasChildren});
        }
        folders_[i].childEnd = folders_.size();
    }
}

void CatchUpWalk::collectChangedWatched(std::uint32_t rootID, const std::string& root,
                                        std::uint64_t threshold) {
    folders_.push_back({rootID, 0, root, true});
    // The root is stat'ed by its path, and not read from the watcher's map.
    statuses_.push_back(CatchUpCompare::statusOf(AT_FDCWD, root.c_str()));
    std::vector<const std::string*> newToIndex;
    for (const auto& [path, seen] : *options_.watched) {
        // Once the comparison is stopped, the remaining entries are skipped, leaving a shorter
        // list.
        if (seen.changedAt < threshold || compare_.stopped()) continue;
        const auto id = compare_.findBelow(rootID, root, path);
        if (!id) {
            // The pointer is to the map's key, valid while the map is left unchanged.
            newToIndex.push_back(&path);
            continue;
        }
        const Status status{true, true, seen.changedAt, seen.devMajor, seen.devMinor};
        // A folder the index holds nothing of is kept only when it is on its parent's device, as
        // in `run`. The parent of "/a" is "/": `rfind` gives 0, raised to 1, and `substr(0, 1)` is
        // "/".
        if (compare_.children(*id).empty()) {
            const std::string parent = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
            auto parentStatus = watchedStatus(parent);
            if (!parentStatus) parentStatus = CatchUpCompare::statusOf(AT_FDCWD, parent.c_str());
            if (!status.sameDevice(*parentStatus)) continue;
        }
        // Each of these slots names the root as its parent, but `hasChildren` is true, so `run`
        // never consults that parent's device.
        folders_.push_back({*id, 0, path, true});
        statuses_.push_back(status);
    }
    for (const std::string* path : newToIndex)
        if (isNewChangedTop(rootID, root, *path, threshold)) newChanged_.push_back(*path);
}

// Walks up one component at a time. It returns false at the first ancestor the watcher saw
// changing at or after the threshold, whose listing covers the path. It returns true on reaching
// the root's length or an ancestor the index holds. For root "/r" and path "/r/a/b": "/r/a" is
// checked first; if the index lacks it, "/r" is checked in the watcher's map, then true.
bool CatchUpWalk::isNewChangedTop(std::uint32_t rootID, const std::string& root,
                                  const std::string& path, std::uint64_t threshold) const {
    std::string above = path;
    while (above.size() > root.size()) {
        above.resize(std::max<std::size_t>(above.rfind('/'), 1));
        const auto seen = options_.watched->find(above);
        if (seen != options_.watched->end() && seen->second.changedAt >= threshold) return false;
        if (above.size() <= root.size() || compare_.findBelow(rootID, root, above)) return true;
    }
    // Reached only when the path is no longer than the root to begin with.
    return false;
}

std::optional<CatchUpWalk::Status> CatchUpWalk::watchedStatus(const std::string& path) const {
    if (options_.watched == nullptr) return std::nullopt;
    auto it = options_.watched->find(path);
    if (it == options_.watched->end()) return std::nullopt;
    return Status{true, true, it->second.changedAt, it->second.devMajor, it->second.devMinor};
}

void CatchUpWalk::statFolders() {
    // Each slot starts as the default status, so children whose parent cannot be opened stay
    // unfound and are skipped by `run`.
    statuses_.assign(folders_.size(), Status{});
    statuses_[0] = CatchUpCompare::statusOf(AT_FDCWD, folders_[0].path.c_str());
    // Each folder opens itself once and stats its children relative to that descriptor. The child
    // ranges of different folders do not overlap, so each status slot is written by one task only.
    compare_.inParallel(folders_.size(), [&](std::size_t i) {
        const Folder& folder = folders_[i];
        if (folder.childBegin == folder.childEnd || compare_.stopped()) return;
        // An `O_PATH` descriptor is enough for the `*at` calls on the children.
        UniqueFd dir(LongPath::open(folder.path, O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return;
        for (std::size_t c = folder.childBegin; c < folder.childEnd; ++c)
            statuses_[c] = CatchUpCompare::statusOf(
                dir.get(), std::string(compare_.name(folders_[c].id)).c_str());
    });
}

std::string CatchUpWalk::pathOf(const Folder& folder) const {
    // A folder with an empty path is rebuilt from its parent's path, which is stored because the
    // parent has children in the index.
    return folder.path.empty()
               ? CatchUpCompare::join(folders_[folder.parent].path, compare_.name(folder.id))
               : folder.path;
}

void CatchUpWalk::compare(std::size_t slot, std::vector<std::string>& out,
                          std::vector<std::string>* whole) {
    // Once `compare_` is full or stopped, `out` is left untouched.
    if (compare_.full() || compare_.stopped()) return;
    const Folder& folder = folders_[slot];
    compare_.compare(pathOf(folder), compare_.children(folder.id), statuses_[slot], out, whole);
}

} // namespace ulmaro
