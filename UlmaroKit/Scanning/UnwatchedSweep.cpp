/*
 * Catches up folders that no watch reached by statting the index's folder records under each
 * unwatched top, rather than listing the folders. `plan` lays out, under each parent of a top, the
 * folder ids below it depth first, with where each subtree ends, cut into runs that threads share.
 * `run` checks that the plan belongs to this store and stats each run's folders in parallel
 * through `sweepRun`, keeping those changed at or after the threshold. It finds their index
 * children in one pass with `childrenOf`, then hands the changed and new folders to the compare,
 * directly or through `TakenWholeTrees` when trees are taken whole.
 */
#include "UlmaroKit/Scanning/UnwatchedSweep.h"

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Scanning/TakenWholeTrees.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <linux/openat2.h>
#include <span>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

namespace ulmaro {
namespace {

// Only whole components count: "/a/b" is under "/a" but "/ab" is not, and every absolute path is
// under "/".
bool isAtOrUnderRoot(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// A path relative to a folder is followed through links on the way; what changed behind one
// is not the folder the index holds. Asked only of folders that changed.
bool reachedWithoutLinks(int base, const char* relative) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, base, relative, &how, sizeof how);
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        return true;
    }
    return errno != ELOOP && errno != EXDEV; // a kernel without openat2 cannot tell
}

} // namespace

UnwatchedSweep::UnwatchedSweep(const IndexStore& store, const ScanPolicy& policy,
                               const CatchUpSweep::Options& options,
                               const std::atomic<bool>* cancel, const std::string& root,
                               std::uint64_t threshold, bool laysOut)
    : options_(options), compare_(store, policy, options, cancel, root, threshold, laysOut) {}

std::optional<std::vector<std::string>>
UnwatchedSweep::run(const CatchUpSweep::UnwatchedPlan& plan) {
    const std::string& root = compare_.root();
    const std::uint64_t threshold = compare_.threshold();
    // The plan's ids are records of the store it was made from. A plan of another store, or one
    // made without the root, tells nothing.
    if (!plan.rootFound || plan.store != &compare_.store()) return std::nullopt;
    const Status rootStatus = CatchUpCompare::statusOf(AT_FDCWD, root.c_str());
    if (!rootStatus.found || !rootStatus.isFolder) return std::nullopt;
    if (options_.unwatchedFolders != nullptr) *options_.unwatchedFolders = plan.folders();
    // There is one vector per run, so threads write apart; the vectors are joined in run order
    // afterwards.
    std::vector<std::vector<Changed>> byRun(plan.runs.size());
    compare_.inParallel(plan.runs.size(),
                        [&](std::size_t k) { sweepRun(plan, k, threshold, byRun[k]); });
    if (compare_.stopped()) return std::nullopt;
    std::vector<Changed> changed;
    for (auto& run : byRun)
        for (auto& folder : run)
            changed.push_back(std::move(folder));
    const auto children = childrenOf(changed);
    // There is a part for each changed folder, plus one at the end for the folders new to the
    // index.
    std::vector<std::vector<std::string>> found(changed.size() + 1);
    if (options_.takenWhole != nullptr) {
        // The folders new to the index follow the changed ones.
        const std::size_t count = changed.size() + plan.newFolders.size();
        // Index k names a changed folder first, then a new folder. The extra last part stays
        // unused here, since each new folder has its own k.
        found.resize(count + 1);
        return TakenWholeTrees::sweep(
            compare_, count,
            [&](std::size_t k, std::vector<std::string>& out, std::vector<std::string>* whole) {
                if (k < changed.size())
                    compare_.compare(changed[k].path, children[k], changed[k].status, out, whole);
                else
                    compare_.addNewFolder(plan.newFolders[k - changed.size()], out, whole);
            },
            [&](std::size_t k) {
                return k < changed.size() ? changed[k].path : plan.newFolders[k - changed.size()];
            },
            found, root);
    }
    // Without trees taken whole, each changed folder is compared in parallel, then the new folders
    // are added one by one into the last part.
    compare_.inParallel(changed.size(), [&](std::size_t k) {
        compare_.compare(changed[k].path, children[k], changed[k].status, found[k]);
    });
    for (const std::string& folder : plan.newFolders)
        compare_.addNewFolder(folder, found.back());
    return compare_.gathered(found);
}

std::shared_ptr<const CatchUpSweep::UnwatchedPlan> UnwatchedSweep::plan() {
    const std::string& root = compare_.root();
    auto plan = std::make_shared<CatchUpSweep::UnwatchedPlan>();
    plan->store = &compare_.store();
    const auto rootID = compare_.find(root);
    plan->rootFound = rootID.has_value();
    // With no unwatched folders, the plan has no runs and no new folders.
    if (!rootID || options_.unwatched == nullptr) return plan;
    // Each top under the folder above it: found once for all the tops it holds.
    struct Parent {
        std::optional<std::uint32_t> id;
        std::unordered_map<std::string_view, std::uint32_t> folders;
        std::vector<std::pair<std::uint32_t, const std::string*>> tops;
    };
    std::unordered_map<std::string, Parent> parents;
    std::vector<Parent*> order;
    for (const std::string& folder : *options_.unwatched) {
        // Once stopped, there is no plan at all, unlike the empty one above.
        if (compare_.stopped()) return nullptr;
        const auto slash = folder.rfind('/');
        std::optional<std::uint32_t> id;
        Parent* above = nullptr;
        // Only a folder whose parent is at or under the root is looked up; the root itself, or a
        // folder outside it, goes on with no id.
        if (slash != std::string::npos && folder != root && isAtOrUnderRoot(folder, root)) {
            // `max` keeps the slash for a top right under "/": "/x" has parent "/".
            const std::string parentPath = folder.substr(0, std::max<std::size_t>(slash, 1));
            auto [at, added] = parents.try_emplace(parentPath);
            above = &at->second;
            // Each parent is found once, and its folder children are mapped by name for all the
            // tops under it. `order` keeps first-seen order, and its pointers stay valid as the
            // map grows, because map nodes do not move.
            if (added) {
                above->id = parentPath == root ? std::optional(*rootID)
                                               : compare_.findBelow(*rootID, root, parentPath);
                if (above->id)
                    for (std::uint32_t child : compare_.children(*above->id))
                        if (compare_.isFolderRecord(child))
                            above->folders.emplace(compare_.name(child), child);
                order.push_back(above);
            }
            const std::string_view childName = std::string_view(folder).substr(slash + 1);
            if (auto child = above->folders.find(childName); child != above->folders.end()) {
                // An indexed folder not looked inside is left out whole rather than treated as
                // new.
                if (!compare_.looksInsideChild(folder, childName)) continue;
                id = child->second;
            }
        }
        // A folder with no record is added as new only when it is under the root and looked
        // inside; any other is dropped.
        if (!id) {
            if (isAtOrUnderRoot(folder, root) && compare_.looksInside(folder))
                plan->newFolders.push_back(folder);
            continue;
        }
        above->tops.emplace_back(*id, &folder);
    }
    // Runs of at most this many folders, so that the threads share the work.
    constexpr std::size_t runFolders = 512;
    std::string path;
    for (const Parent* above : order) {
        // The max sentinel starts a new run for each parent, since a run carries one parent id.
        std::size_t runStart = std::numeric_limits<std::size_t>::max();
        for (const auto& [id, top] : above->tops) {
            // Runs are cut only between tops. With tops of 300, 300 and 10 folders, the first two
            // share a run (300 is under 512 at the second), and the third starts a run at 600.
            if (runStart == std::numeric_limits<std::size_t>::max() ||
                plan->ids.size() - runStart >= runFolders) {
                runStart = plan->ids.size();
                plan->runs.push_back({*above->id, static_cast<std::uint32_t>(runStart)});
            }
            // The path grows as `layOut` descends; it is reused across tops.
            path = *top;
            layOut(*plan, id, path);
        }
    }
    plan->ids.shrink_to_fit();
    plan->ends.shrink_to_fit();
    return plan;
}

void UnwatchedSweep::layOut(CatchUpSweep::UnwatchedPlan& plan, std::uint32_t top,
                            std::string& path) const {
    struct Frame {
        std::uint32_t slot;
        ChildrenTable::Entries::iterator next, end;
        std::size_t pathLength;
    };
    // Each slot holds the id, with `holdsChildren` set when the record has any children at all,
    // files included. The slot's end is filled when its frame finishes.
    auto add = [&](std::uint32_t id) {
        const auto children = compare_.children(id);
        plan.ids.push_back(id |
                           (children.empty() ? 0 : CatchUpSweep::UnwatchedPlan::holdsChildren));
        plan.ends.push_back(0);
        return Frame{static_cast<std::uint32_t>(plan.ids.size() - 1), children.begin(),
                     children.end(), path.size()};
    };
    // Depth first, parents before children. ends[slot] becomes one past the slot's last
    // descendant, so a gone folder's whole subtree can be skipped in one step.
    std::vector<Frame> stack{add(top)};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.end) {
            plan.ends[frame.slot] = static_cast<std::uint32_t>(plan.ids.size());
            stack.pop_back();
            continue;
        }
        const std::uint32_t child = *frame.next++;
        if (!compare_.isFolderRecord(child)) continue;
        // The path goes back to the parent's before each child, because siblings replace one
        // another's names.
        path.resize(frame.pathLength);
        path += '/';
        path += compare_.name(child);
        // A folder not looked inside is left out along with everything under it.
        if (!compare_.looksInsideChild(path, compare_.name(child))) continue;
        stack.push_back(add(child));
    }
}

void UnwatchedSweep::sweepRun(const CatchUpSweep::UnwatchedPlan& plan, std::size_t k,
                              std::uint64_t threshold, std::vector<Changed>& out) const {
    using Plan = CatchUpSweep::UnwatchedPlan;
    const Plan::Run& run = plan.runs[k];
    // A run ends where the next one begins, or at the end of the ids.
    const std::size_t end = k + 1 < plan.runs.size() ? plan.runs[k + 1].begin : plan.ids.size();
    const auto above = PathResolver(compare_.store()).rawAbsolutePath(run.parent);
    if (!above || compare_.stopped()) return;
    // The parent is opened once by its absolute path; every path below is taken relative to it.
    UniqueFd top(LongPath::open(*above, O_PATH | O_DIRECTORY | O_CLOEXEC));
    const Status aboveStatus = CatchUpCompare::statusOf(top.get(), "");
    if (!top || !aboveStatus.found) return;
    // The folders on the way down: where their subtree ends, their path's length in
    // `relative`, and the folder the paths are relative to (opened anew when they grow long).
    struct Frame {
        std::size_t end;
        std::size_t length;
        Status status;
        int base;
        std::size_t baseLength;
        UniqueFd own;
    };
    std::vector<Frame> stack;
    // The bottom frame spans the whole run with an empty path, so it is never popped, and the
    // parent's status serves its tops.
    stack.push_back({end, 0, aboveStatus, top.get(), 0, {}});
    // Reused across runs on a thread. Each folder first resizes it to its parent's length, so
    // whatever a run left behind does not matter.
    thread_local std::string relative;
    for (std::size_t s = run.begin; s < end && !compare_.stopped();) {
        while (stack.back().end <= s)
            stack.pop_back();
        Frame& up = stack.back();
        const std::uint32_t id = plan.ids[s] & ~Plan::holdsChildren;
        const std::string_view folderName = compare_.name(id);
        // For example, with the parent at length 2040 from base 0 and a name of 20, 2060 is over
        // the limit. The parent is then opened and paths start after its slash, at 2041. The new
        // descriptor lives in this frame, and its children's frames borrow it, since their
        // subtrees end first.
        if (up.length - up.baseLength + folderName.size() > 2048 && up.length > up.baseLength) {
            // Kept well below PATH_MAX: the folder above becomes the start.
            UniqueFd base(::openat(up.base, relative.c_str() + up.baseLength,
                                   O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!base) {
                // When the parent cannot be opened, the rest of its subtree is skipped.
                s = up.end;
                continue;
            }
            up.base = base.get();
            up.baseLength = up.length + 1;
            up.own = std::move(base);
        }
        relative.resize(up.length);
        if (!relative.empty()) relative += '/';
        relative += folderName;
        const Status status = CatchUpCompare::statusOf(up.base, relative.c_str() + up.baseLength);
        if (!status.found || !status.isFolder) {
            s = plan.ends[s]; // gone, or no folder now: its parent tells
            continue;
        }
        // A folder the index holds nothing of was entered only when it is on its parent's
        // file system (other mounts there were recorded, not entered).
        if (status.changedAt >= threshold &&
            ((plan.ids[s] & Plan::holdsChildren) != 0 || status.sameDevice(up.status)) &&
            reachedWithoutLinks(up.base, relative.c_str() + up.baseLength))
            out.push_back({CatchUpCompare::join(*above, relative), id, status});
        // Only a folder with folders laid out below it gets a frame. The frame carries its status,
        // so its children's devices are checked against it.
        if (plan.ends[s] > s + 1)
            stack.push_back({plan.ends[s], relative.size(), status, up.base, up.baseLength, {}});
        ++s;
    }
}

std::vector<std::vector<std::uint32_t>>
UnwatchedSweep::childrenOf(const std::vector<Changed>& changed) const {
    std::vector<std::vector<std::uint32_t>> children(changed.size());
    if (changed.empty()) return children;
    // Changed folders are sorted by id, so one pass over all records finds each record's changed
    // parent by binary search. Every changed entry with that id gets the child.
    std::vector<std::pair<std::uint32_t, std::size_t>> byID;
    for (std::size_t k = 0; k < changed.size(); ++k)
        byID.emplace_back(changed[k].id, k);
    std::sort(byID.begin(), byID.end());
    const auto records = compare_.store().recordSpan();
    for (std::uint32_t id = 0; id < records.size(); ++id) {
        // Children come out in id order.
        if (records[id].flags.contains(RecordFlags::deleted)) continue;
        const std::uint32_t parent = records[id].parentID;
        auto at = std::lower_bound(byID.begin(), byID.end(),
                                   std::pair<std::uint32_t, std::size_t>(parent, 0));
        for (; at != byID.end() && at->first == parent; ++at)
            children[at->second].push_back(id);
    }
    return children;
}

} // namespace ulmaro
