// Folders taken whole by the owner during a burst of changes: what happens inside them costs
// a few lookups per event, not a path, a walk of each new folder and a report per change.
#include "UlmaroKit/Platform/InotifyTree.h"

#include <algorithm>
#include <sys/inotify.h>
#include <utility>

namespace ulmaro {

int InotifyTree::absorbedAbove(int wd) const {
    if (absorbed_.empty()) return -1;
    for (int at = wd; at >= 0 && nodes_.contains(at); at = nodes_.parent(at))
        if (absorbed_.contains(at)) return at;
    return -1;
}

bool InotifyTree::isWithin(int wd, int top) const {
    for (int at = wd; at >= 0 && nodes_.contains(at); at = nodes_.parent(at))
        if (at == top) return true;
    return false;
}

bool InotifyTree::leadsToAbsorbed(int wd) const {
    return std::any_of(absorbed_.begin(), absorbed_.end(),
                       [&](const auto& entry) { return isWithin(entry.first, wd); });
}

void InotifyTree::absorb(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const int wd = wdOf(path);
    if (wd < 0 || absorbedAbove(wd) >= 0) return;
    if (nodes_.parent(wd) < 0) return; // a root's loss is a rescan anyway
    // Folders taken inside it are covered by it from now on.
    std::erase_if(absorbed_, [&](const auto& entry) { return isWithin(entry.first, wd); });
    absorbed_.emplace(wd, Absorbed{folder, 0, {}});
}

std::vector<std::string> InotifyTree::absorbed() const {
    std::vector<std::string> folders;
    for (const auto& [wd, entry] : absorbed_)
        folders.push_back(entry.path);
    return folders;
}

void InotifyTree::handBack(const std::string& folder, InotifyChanges& changes) {
    changes.paths.push_back(folder);
    changes.arrivedFolders.push_back(folder);
    auto taken = std::find_if(absorbed_.begin(), absorbed_.end(),
                              [&](const auto& entry) { return entry.second.path == folder; });
    if (taken == absorbed_.end()) return;
    const int wd = taken->first;
    absorbed_.erase(taken);
    bool known = false;
    const std::string path = pathOf(wd, known);
    if (!known) return; // moved out of the trees: its old path tells it went
    const int parent = nodes_.parent(wd);
    const std::string name(nodes_.name(wd));
    // Events are read between the levels (the queue must not overflow), and lost ones are
    // dealt with once the walk is done.
    const bool adding = std::exchange(addingRoot_, true);
    walk(parent, name, path, changes, false, [&] { readEvents(changes); });
    addingRoot_ = adding;
    settleLost(changes);
    if (path != folder) {
        changes.paths.push_back(path);
        changes.arrivedFolders.push_back(path);
    }
}

bool InotifyTree::handleAbsorbed(int taken, int wd, std::uint32_t mask, std::uint32_t cookie,
                                 std::string_view name, InotifyChanges& changes) {
    if (mask & IN_IGNORED) {
        if (wd == taken) return false; // the taken folder went: its parent reports it
        forget(wd);
    } else if ((mask & IN_ISDIR) && !name.empty()) {
        // The watches held stay right; folders that come are watched and read once quiet.
        const int child = nodes_.child(wd, name);
        if (mask & IN_MOVED_FROM) {
            if (child >= 0) {
                bool known = false;
                std::string from = pathOf(child, known); // a move out of the tree names it
                unlink(child);
                nodes_.setDetached(child);
                moves_.push_back({child, cookie, round_, std::move(from), true});
            }
        } else if (mask & IN_DELETE) {
            if (child >= 0) forget(child);
        } else if (mask & IN_MOVED_TO) {
            if (const auto move = takeMove(cookie)) link(move->wd, wd, std::string(name));
        }
    }
    // The folder whose watch heard it, once a round: its owner lists again only such folders
    // when it lists the tree anew. A watch that went tells through its parent's.
    auto entry = absorbed_.find(taken);
    if (entry == absorbed_.end() || !nodes_.contains(wd) || nodes_.isDetached(wd)) return true;
    Absorbed& absorbed = entry->second;
    if (absorbed.reportedRound != round_) {
        absorbed.reportedRound = round_;
        absorbed.reported.clear();
    }
    if (std::find(absorbed.reported.begin(), absorbed.reported.end(), wd) !=
        absorbed.reported.end())
        return true;
    absorbed.reported.push_back(wd);
    bool known = false;
    std::string path = pathOf(wd, known);
    if (known) changes.paths.push_back(std::move(path));
    return true;
}

} // namespace ulmaro
