#include "UlmaroKit/Scanning/CatchUpSweep.h"

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/BusyFolders.h"
#include "UlmaroKit/Scanning/IndexedFolders.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/openat2.h>
#include <memory>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace ulmaro {
namespace {

constexpr std::uint32_t noParent = FileRecord::rootParentID;

struct Folder {
    std::uint32_t id = 0;
    std::size_t parent = 0; // slot of the parent folder; the root is its own
    std::string path;
    bool hasChildren = false;
    // Slots of the child folders: [childBegin, childEnd).
    std::size_t childBegin = 0;
    std::size_t childEnd = 0;
};

struct Status {
    bool found = false;
    bool isFolder = false;
    std::uint64_t changedAt = 0; // the later of mtime and ctime, in ns
    std::uint32_t devMajor = 0;
    std::uint32_t devMinor = 0;

    bool sameDevice(const Status& other) const {
        return devMajor == other.devMajor && devMinor == other.devMinor;
    }
};

// On the owner's threads when it gave some, else on the shared pool's.
void inParallel(std::size_t n, const std::function<void(std::size_t)>& fn, WorkerPool* pool) {
    (pool != nullptr ? *pool : WorkerPool::shared()).parallelFor(n, fn);
}

std::string join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

std::uint64_t nanoseconds(const statx_timestamp& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_nsec;
}

// `name` relative to `dirFd`; the empty name stands for the folder open there.
Status statusOf(int dirFd, const char* name) {
    struct statx sx;
    Status status;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name, flags, STATX_TYPE | STATX_MTIME | STATX_CTIME, &sx) != 0)
        return status;
    status.found = true;
    status.isFolder = S_ISDIR(sx.stx_mode);
    status.changedAt = std::max(nanoseconds(sx.stx_mtime), nanoseconds(sx.stx_ctime));
    status.devMajor = sx.stx_dev_major;
    status.devMinor = sx.stx_dev_minor;
    return status;
}

bool entersFolder(const ScanPolicy& policy, const std::string& path) {
    return policy.shouldDescend(path) && !policy.isExcluded(path);
}

struct Entry {
    std::string name;
    bool isFolder = false;
};

// A folder's entries, or none when it cannot be listed.
std::optional<std::vector<Entry>> list(int fd) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder =
                ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode);
        }
        entries.push_back({std::string(name), isFolder});
    }
    return entries;
}

// Whether the walk's children lists are of this very index.
bool sharesChildLists(const IndexStore& store, const CatchUpSweep::Options& options) {
    return options.indexed != nullptr && &options.indexed->store() == &store;
}

class Sweep {
public:
    // A sweep of a plan reads no children lists but those of the folders that changed.
    Sweep(const IndexStore& store, const ScanPolicy& policy, const CatchUpSweep::Options& options,
          const std::atomic<bool>* cancel, bool needsChildLists = true)
        : store_(store), policy_(policy), options_(options), cancel_(cancel),
          ownChildren_(!needsChildLists || sharesChildLists(store, options)
                           ? ChildrenTable{}
                           : ChildrenTable(store.recordSpan(), ChildrenTable::Which::live)),
          children_(needsChildLists && sharesChildLists(store, options)
                        ? options.indexed->children()
                        : ownChildren_) {}

    std::optional<std::vector<std::string>> run(const std::string& root, std::uint64_t threshold) {
        auto rootID = find(root);
        if (!rootID) return std::nullopt;
        if (options_.watched != nullptr) {
            collectChangedWatched(*rootID, root, threshold);
        } else {
            collectFolders(*rootID, root);
            statFolders();
        }
        if (!statuses_[0].found || !statuses_[0].isFolder) return std::nullopt;
        if (options_.unwatchedFolders != nullptr) *options_.unwatchedFolders = 0;

        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < folders_.size(); ++i) {
            const Status& s = statuses_[i];
            if (!s.found || s.changedAt < threshold) continue;
            // A folder the index holds nothing of was entered only when it is on its
            // parent's file system (other mounts there were recorded, not entered).
            if (folders_[i].hasChildren || i == 0 || s.sameDevice(statuses_[folders_[i].parent]))
                changed.push_back(i);
        }
        std::vector<std::vector<std::string>> found(changed.size() + 1);
        if (options_.takenWhole != nullptr) {
            auto paths = takingWhole(
                changed.size(),
                [&](std::size_t k, std::vector<std::string>& out, std::vector<std::string>* whole) {
                    compare(changed[k], out, whole);
                },
                [&](std::size_t k) { return pathOf(folders_[changed[k]]); }, found, root);
            if (paths)
                for (std::string& folder : newChanged_)
                    if (!isTakenWhole(folder)) options_.takenWhole->push_back(std::move(folder));
            return paths;
        }
        inParallel(
            changed.size(), [&](std::size_t k) { compare(changed[k], found[k]); }, options_.pool);
        for (const std::string& folder : newChanged_)
            addNewFolder(folder, found.back());
        return gathered(found);
    }

    // The trees left unwatched as `planUnwatched` laid them out: each run's folder above
    // opened once, every folder of the run looked at by its path relative to it.
    std::optional<std::vector<std::string>> runPlanned(const CatchUpSweep::UnwatchedPlan& plan,
                                                       const std::string& root,
                                                       std::uint64_t threshold) {
        if (!plan.rootFound || plan.store != &store_) return std::nullopt;
        const Status rootStatus = statusOf(AT_FDCWD, root.c_str());
        if (!rootStatus.found || !rootStatus.isFolder) return std::nullopt;
        if (options_.unwatchedFolders != nullptr) *options_.unwatchedFolders = plan.folders();
        std::vector<std::vector<Changed>> byRun(plan.runs.size());
        inParallel(
            plan.runs.size(), [&](std::size_t k) { sweepRun(plan, k, threshold, byRun[k]); },
            options_.pool);
        if (stopped()) return std::nullopt;
        std::vector<Changed> changed;
        for (auto& run : byRun)
            for (auto& folder : run)
                changed.push_back(std::move(folder));
        const auto children = childrenOf(changed);
        std::vector<std::vector<std::string>> found(changed.size() + 1);
        if (options_.takenWhole != nullptr) {
            // The folders new to the index follow the changed ones.
            const std::size_t count = changed.size() + plan.newFolders.size();
            found.resize(count + 1);
            return takingWhole(
                count,
                [&](std::size_t k, std::vector<std::string>& out, std::vector<std::string>* whole) {
                    if (k < changed.size())
                        compare(changed[k].path, children[k], changed[k].status, out, whole);
                    else
                        addNewFolder(plan.newFolders[k - changed.size()], out, whole);
                },
                [&](std::size_t k) {
                    return k < changed.size() ? changed[k].path
                                              : plan.newFolders[k - changed.size()];
                },
                found, root);
        }
        inParallel(
            changed.size(),
            [&](std::size_t k) {
                compare(changed[k].path, children[k], changed[k].status, found[k]);
            },
            options_.pool);
        for (const std::string& folder : plan.newFolders)
            addNewFolder(folder, found.back());
        return gathered(found);
    }

    std::shared_ptr<const CatchUpSweep::UnwatchedPlan> plan(const std::string& root) {
        auto plan = std::make_shared<CatchUpSweep::UnwatchedPlan>();
        plan->store = &store_;
        const auto rootID = find(root);
        plan->rootFound = rootID.has_value();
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
            if (stopped()) return nullptr;
            const auto slash = folder.rfind('/');
            std::optional<std::uint32_t> id;
            Parent* above = nullptr;
            if (slash != std::string::npos && folder != root && isAtOrUnder(folder, root)) {
                const std::string parentPath = folder.substr(0, std::max<std::size_t>(slash, 1));
                auto [at, added] = parents.try_emplace(parentPath);
                above = &at->second;
                if (added) {
                    above->id = parentPath == root ? std::optional(*rootID)
                                                   : findBelow(*rootID, root, parentPath);
                    if (above->id)
                        for (std::uint32_t child : children_.entries(*above->id))
                            if (isFolderRecord(child)) above->folders.emplace(name(child), child);
                    order.push_back(above);
                }
                const std::string_view childName = std::string_view(folder).substr(slash + 1);
                if (auto child = above->folders.find(childName); child != above->folders.end()) {
                    if (!looksInsideChild(folder, childName)) continue;
                    id = child->second;
                }
            }
            if (!id) {
                if (isAtOrUnder(folder, root) && looksInside(folder))
                    plan->newFolders.push_back(folder);
                continue;
            }
            above->tops.emplace_back(*id, &folder);
        }
        // Runs of at most this many folders, so that the threads share the work.
        constexpr std::size_t runFolders = 512;
        std::string path;
        for (const Parent* above : order) {
            std::size_t runStart = std::numeric_limits<std::size_t>::max();
            for (const auto& [id, top] : above->tops) {
                if (runStart == std::numeric_limits<std::size_t>::max() ||
                    plan->ids.size() - runStart >= runFolders) {
                    runStart = plan->ids.size();
                    plan->runs.push_back({*above->id, static_cast<std::uint32_t>(runStart)});
                }
                path = *top;
                layOut(*plan, id, path);
            }
        }
        plan->ids.shrink_to_fit();
        plan->ends.shrink_to_fit();
        return plan;
    }

private:
    // For an owner that takes trees whole: a new tree, or a changed folder, that alone holds
    // more than a quarter of the cap is taken whole rather than told path by path. Still past
    // the cap, the folders that hold most of what was found are taken whole too and the
    // changed folders outside them compared again, a few rounds at most.
    // `compareOne(k, out, whole)` compares the k-th of `count` changed folders; `pathAt(k)`
    // is its path.
    template <class CompareOne, class PathAt>
    std::optional<std::vector<std::string>>
    takingWhole(std::size_t count, const CompareOne& compareOne, const PathAt& pathAt,
                std::vector<std::vector<std::string>>& found, const std::string& root) {
        constexpr int rounds = 3;
        constexpr std::size_t mostFolders = 8;
        std::vector<std::string>& whole = *options_.takenWhole;
        auto takeAlso = [&](std::string folder) {
            if (isTakenWhole(folder)) return;
            std::erase_if(whole, [&](const std::string& taken) {
                return BusyFolders::isAtOrUnder(taken, folder);
            });
            whole.push_back(std::move(folder));
        };
        for (int round = 0; round <= rounds && !stopped(); ++round) {
            if (round > 0 && overflowed()) {
                std::vector<std::string_view> sample;
                for (const auto& part : found)
                    sample.insert(sample.end(), part.begin(), part.end());
                const std::size_t room = mostFolders - std::min(mostFolders, whole.size());
                auto busy = BusyFolders::of(sample, root, options_.cap / 4, room);
                sample.clear();
                // Spread over the root, or no room for more folders: only a rescan can tell.
                if (busy.empty() || busy.front().size() <= root.size()) break;
                for (std::string& folder : busy)
                    takeAlso(std::move(folder));
            }
            total_ = 0;
            cutShort_ = false;
            std::vector<std::vector<std::string>> wholeFound(count);
            for (auto& part : found)
                part.clear();
            inParallel(
                count,
                [&](std::size_t k) {
                    if (!isTakenWhole(pathAt(k))) compareOne(k, found[k], &wholeFound[k]);
                },
                options_.pool);
            for (auto& part : wholeFound)
                for (std::string& folder : part) {
                    if (folder.size() <= root.size()) return failed();
                    takeAlso(std::move(folder));
                }
            // What changed folders inside one taken whole found is told by its listing.
            std::size_t total = 0;
            for (auto& part : found) {
                std::erase_if(part, [&](const std::string& path) { return isTakenWhole(path); });
                total += part.size();
            }
            total_ = total;
            if (whole.size() > mostFolders) break;
            // A compare cut short while others' trees, taken whole since, still counted is
            // done again.
            if (!overflowed() && !cutShort_) {
                auto paths = gathered(found);
                if (!paths) failed();
                return paths;
            }
        }
        return failed();
    }

    std::nullopt_t failed() const {
        options_.takenWhole->clear();
        return std::nullopt;
    }

    bool isTakenWhole(std::string_view path) const {
        if (options_.takenWhole == nullptr) return false;
        return std::any_of(
            options_.takenWhole->begin(), options_.takenWhole->end(),
            [&](const std::string& folder) { return BusyFolders::isAtOrUnder(path, folder); });
    }

    // Each part's paths in turn; none when they are too many or the sweep was cancelled.
    std::optional<std::vector<std::string>> gathered(std::vector<std::vector<std::string>>& found) {
        if (overflowed() || stopped()) return std::nullopt;
        std::vector<std::string> paths;
        paths.reserve(total_.load());
        for (auto& part : found)
            for (auto& path : part)
                paths.push_back(std::move(path));
        return paths;
    }

    struct Changed {
        std::string path;
        std::uint32_t id = 0;
        Status status;
    };

    // A folder and all below it that a scan enters and the owner keeps, depth first.
    void layOut(CatchUpSweep::UnwatchedPlan& plan, std::uint32_t top, std::string& path) const {
        struct Frame {
            std::uint32_t slot;
            ChildrenTable::Entries::iterator next, end;
            std::size_t pathLength;
        };
        auto add = [&](std::uint32_t id) {
            const auto children = children_.entries(id);
            plan.ids.push_back(id |
                               (children.empty() ? 0 : CatchUpSweep::UnwatchedPlan::holdsChildren));
            plan.ends.push_back(0);
            return Frame{static_cast<std::uint32_t>(plan.ids.size() - 1), children.begin(),
                         children.end(), path.size()};
        };
        std::vector<Frame> stack{add(top)};
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.end) {
                plan.ends[frame.slot] = static_cast<std::uint32_t>(plan.ids.size());
                stack.pop_back();
                continue;
            }
            const std::uint32_t child = *frame.next++;
            if (!isFolderRecord(child)) continue;
            path.resize(frame.pathLength);
            path += '/';
            path += name(child);
            if (!looksInsideChild(path, name(child))) continue;
            stack.push_back(add(child));
        }
    }

    // One run of a plan: the changed folders, each with its absolute path.
    void sweepRun(const CatchUpSweep::UnwatchedPlan& plan, std::size_t k, std::uint64_t threshold,
                  std::vector<Changed>& out) const {
        using Plan = CatchUpSweep::UnwatchedPlan;
        const Plan::Run& run = plan.runs[k];
        const std::size_t end = k + 1 < plan.runs.size() ? plan.runs[k + 1].begin : plan.ids.size();
        const auto above = PathResolver(store_).rawAbsolutePath(run.parent);
        if (!above || stopped()) return;
        UniqueFd top(LongPath::open(*above, O_PATH | O_DIRECTORY | O_CLOEXEC));
        const Status aboveStatus = statusOf(top.get(), "");
        if (!top || !aboveStatus.found) return;
        // The folders on the way down: where their subtree ends, their path's length in
        // `relative`, and the folder the paths are relative to (opened anew when they grow
        // long).
        struct Frame {
            std::size_t end;
            std::size_t length;
            Status status;
            int base;
            std::size_t baseLength;
            UniqueFd own;
        };
        std::vector<Frame> stack;
        stack.push_back({end, 0, aboveStatus, top.get(), 0, {}});
        thread_local std::string relative;
        for (std::size_t s = run.begin; s < end && !stopped();) {
            while (stack.back().end <= s)
                stack.pop_back();
            Frame& up = stack.back();
            const std::uint32_t id = plan.ids[s] & ~Plan::holdsChildren;
            const std::string_view folderName = name(id);
            if (up.length - up.baseLength + folderName.size() > 2048 && up.length > up.baseLength) {
                // Kept well below PATH_MAX: the folder above becomes the start.
                UniqueFd base(::openat(up.base, relative.c_str() + up.baseLength,
                                       O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (!base) {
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
            const Status status = statusOf(up.base, relative.c_str() + up.baseLength);
            if (!status.found || !status.isFolder) {
                s = plan.ends[s]; // gone, or no folder now: its parent tells
                continue;
            }
            // A folder the index holds nothing of was entered only when it is on its
            // parent's file system (other mounts there were recorded, not entered).
            if (status.changedAt >= threshold &&
                ((plan.ids[s] & Plan::holdsChildren) != 0 || status.sameDevice(up.status)) &&
                reachedWithoutLinks(up.base, relative.c_str() + up.baseLength))
                out.push_back({join(*above, relative), id, status});
            if (plan.ends[s] > s + 1)
                stack.push_back(
                    {plan.ends[s], relative.size(), status, up.base, up.baseLength, {}});
            ++s;
        }
    }

    // A path relative to a folder is followed through links on the way; what changed behind
    // one is not the folder the index holds. Asked only of folders that changed.
    static bool reachedWithoutLinks(int base, const char* relative) {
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

    // The index's children of each changed folder, from one pass over the records.
    std::vector<std::vector<std::uint32_t>> childrenOf(const std::vector<Changed>& changed) const {
        std::vector<std::vector<std::uint32_t>> children(changed.size());
        if (changed.empty()) return children;
        std::vector<std::pair<std::uint32_t, std::size_t>> byID;
        for (std::size_t k = 0; k < changed.size(); ++k)
            byID.emplace_back(changed[k].id, k);
        std::sort(byID.begin(), byID.end());
        const auto records = store_.recordSpan();
        for (std::uint32_t id = 0; id < records.size(); ++id) {
            if (records[id].flags.contains(RecordFlags::deleted)) continue;
            const std::uint32_t parent = records[id].parentID;
            auto at = std::lower_bound(byID.begin(), byID.end(),
                                       std::pair<std::uint32_t, std::size_t>(parent, 0));
            for (; at != byID.end() && at->first == parent; ++at)
                children[at->second].push_back(id);
        }
        return children;
    }

    std::string_view name(std::uint32_t id) const { return store_.nameBytes(id); }
    bool isFolderRecord(std::uint32_t id) const {
        RecordFlags flags = store_[id].flags;
        return flags.contains(RecordFlags::isDirectory) && !flags.contains(RecordFlags::isSymlink);
    }
    bool stopped() const {
        if (options_.pause) options_.pause();
        return cancel_ != nullptr && cancel_->load();
    }
    bool overflowed() const { return total_.load() > options_.cap; }
    // `overflowed`, noting that a listing was cut short by it.
    bool full() {
        if (!overflowed()) return false;
        cutShort_ = true;
        return true;
    }
    bool drops(std::string_view path) const { return options_.drops && options_.drops(path); }
    // Whether a folder's inside is worth a look: a scan enters it and the owner keeps it.
    bool looksInside(const std::string& path) const {
        return entersFolder(policy_, path) && !(options_.dropsInside && options_.dropsInside(path));
    }
    // The same for a folder whose parent the sweep looks inside: no exclusion or name rule
    // above it applies, only its own path's and name's (a lookup, not a pass over the
    // exclusions and every component).
    bool looksInsideChild(std::string_view path, std::string_view name) const {
        return !policy_.excluded.contains(path) && !ScanPolicy::isNoIndexName(name) &&
               !ScanPolicy::isBackupOrSystemStoreName(name) &&
               !(options_.dropsInside && options_.dropsInside(path));
    }

    // The root's record, found from the root record (empty name, no parent) down by names.
    std::optional<std::uint32_t> find(const std::string& root) const {
        std::optional<std::uint32_t> at;
        for (std::uint32_t id = 0; id < store_.count() && !at; ++id)
            if (store_[id].parentID == noParent && name(id).empty()) at = id;
        std::string_view rest = root;
        while (at && !rest.empty()) {
            rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
            if (rest.empty()) break;
            std::string_view part = rest.substr(0, rest.find('/'));
            rest.remove_prefix(part.size());
            std::optional<std::uint32_t> next;
            for (std::uint32_t child : children_.entries(*at))
                if (name(child) == part) next = child;
            at = next;
        }
        if (at && !isFolderRecord(*at)) return std::nullopt;
        return at;
    }

    // Breadth first, so each folder's child folders take consecutive slots.
    void collectFolders(std::uint32_t rootID, const std::string& root) {
        folders_.push_back({rootID, 0, root, !children_.entries(rootID).empty()});
        collectBelow(0);
    }

    static bool isAtOrUnder(const std::string& path, const std::string& folder) {
        if (folder == "/") return path.starts_with('/');
        return path.starts_with(folder) &&
               (path.size() == folder.size() || path[folder.size()] == '/');
    }

    // A folder left unwatched that the index does not hold: all of it is new.
    // With `whole`, a tree past a quarter of the cap is named there instead.
    void addNewFolder(const std::string& folder, std::vector<std::string>& out,
                      std::vector<std::string>* whole = nullptr) {
        if (overflowed() || stopped()) return;
        const std::string parent = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1));
        const Status parentStatus = statusOf(AT_FDCWD, parent.c_str());
        const Status status = statusOf(AT_FDCWD, folder.c_str());
        if (!parentStatus.found || !status.found || !status.isFolder) return;
        const std::size_t before = out.size();
        if (!addTree(folder, parentStatus, out,
                     whole != nullptr ? options_.cap / 4
                                      : std::numeric_limits<std::size_t>::max()) &&
            whole != nullptr) {
            total_.fetch_sub(out.size() - before);
            out.resize(before);
            whole->push_back(folder);
            return;
        }
        add(out, folder);
    }

    void collectBelow(std::size_t top) {
        for (std::size_t i = top; i < folders_.size(); ++i) {
            folders_[i].childBegin = folders_.size();
            const std::uint32_t id = folders_[i].id;
            // The root was not asked itself; every folder below it was, by this loop.
            const bool parentLookedInside = i != 0;
            for (std::uint32_t child : children_.entries(id)) {
                if (!isFolderRecord(child)) continue;
                joinInto(scratch_, folders_[i].path, name(child));
                if (parentLookedInside ? !looksInsideChild(scratch_, name(child))
                                       : !looksInside(scratch_))
                    continue;
                // Most folders hold nothing in the index: their path is made again only
                // when they changed (`pathOf`).
                const bool hasChildren = !children_.entries(child).empty();
                folders_.push_back({child, i, hasChildren ? scratch_ : std::string(), hasChildren});
            }
            folders_[i].childEnd = folders_.size();
        }
    }

    // The record of a folder below the root, found by names, as far as a scan would go.
    std::optional<std::uint32_t> findBelow(std::uint32_t rootID, const std::string& root,
                                           const std::string& path) const {
        const std::size_t skip = root == "/" ? 1 : root.size() + 1;
        if (path.size() <= skip || !path.starts_with(root) || path[skip - 1] != '/')
            return std::nullopt;
        std::uint32_t at = rootID;
        for (std::size_t from = skip; from < path.size();) {
            const std::size_t slash = std::min(path.find('/', from), path.size());
            const std::string_view part = std::string_view(path).substr(from, slash - from);
            std::optional<std::uint32_t> next;
            for (std::uint32_t child : children_.entries(at))
                if (name(child) == part && isFolderRecord(child)) next = child;
            if (!next || !looksInside(path.substr(0, slash))) return std::nullopt;
            at = *next;
            from = slash + 1;
        }
        return at;
    }

    // With the times the watcher's walk took, only the folders changed since are looked up
    // in the index: the root first, then each changed folder the index holds.
    void collectChangedWatched(std::uint32_t rootID, const std::string& root,
                               std::uint64_t threshold) {
        folders_.push_back({rootID, 0, root, true});
        statuses_.push_back(statusOf(AT_FDCWD, root.c_str()));
        std::vector<const std::string*> newToIndex;
        for (const auto& [path, seen] : *options_.watched) {
            if (seen.changedAt < threshold || stopped()) continue;
            const auto id = findBelow(rootID, root, path);
            if (!id) {
                newToIndex.push_back(&path);
                continue;
            }
            const Status status{true, true, seen.changedAt, seen.devMajor, seen.devMinor};
            if (children_.entries(*id).empty()) {
                const std::string parent =
                    path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
                auto parentStatus = watchedStatus(parent);
                if (!parentStatus) parentStatus = statusOf(AT_FDCWD, parent.c_str());
                if (!status.sameDevice(*parentStatus)) continue;
            }
            folders_.push_back({*id, 0, path, true});
            statuses_.push_back(status);
        }
        for (const std::string* path : newToIndex)
            if (isNewChangedTop(rootID, root, *path, threshold)) newChanged_.push_back(*path);
    }

    // A changed folder the index does not hold: the listing of the nearest changed folder
    // above it brings it, new, up to the first folder the index holds; when none above it
    // changed, it came before `since` (the owner was told of it) and changed after: it is
    // listed whole.
    bool isNewChangedTop(std::uint32_t rootID, const std::string& root, const std::string& path,
                         std::uint64_t threshold) const {
        std::string above = path;
        while (above.size() > root.size()) {
            above.resize(std::max<std::size_t>(above.rfind('/'), 1));
            const auto seen = options_.watched->find(above);
            if (seen != options_.watched->end() && seen->second.changedAt >= threshold)
                return false;
            if (above.size() <= root.size() || findBelow(rootID, root, above)) return true;
        }
        return false;
    }

    // How the watcher's walk found a folder, when it did.
    std::optional<Status> watchedStatus(const std::string& path) const {
        if (options_.watched == nullptr) return std::nullopt;
        auto it = options_.watched->find(path);
        if (it == options_.watched->end()) return std::nullopt;
        return Status{true, true, it->second.changedAt, it->second.devMajor, it->second.devMinor};
    }

    void statFolders() {
        statuses_.assign(folders_.size(), Status{});
        statuses_[0] = statusOf(AT_FDCWD, folders_[0].path.c_str());
        inParallel(
            folders_.size(),
            [&](std::size_t i) {
                const Folder& folder = folders_[i];
                if (folder.childBegin == folder.childEnd || stopped()) return;
                UniqueFd dir(LongPath::open(folder.path, O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!dir) return;
                for (std::size_t c = folder.childBegin; c < folder.childEnd; ++c)
                    statuses_[c] = statusOf(dir.get(), std::string(name(folders_[c].id)).c_str());
            },
            options_.pool);
    }

    void add(std::vector<std::string>& out, std::string path) {
        if (drops(path)) return;
        out.push_back(std::move(path));
        total_.fetch_add(1);
    }

    std::string pathOf(const Folder& folder) const {
        return folder.path.empty() ? join(folders_[folder.parent].path, name(folder.id))
                                   : folder.path;
    }

    static void joinInto(std::string& path, const std::string& folder, std::string_view name) {
        path.assign(folder);
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(name);
    }

    // Lists one changed folder and compares it with its children in the index.
    void compare(std::size_t slot, std::vector<std::string>& out,
                 std::vector<std::string>* whole = nullptr) {
        if (full() || stopped()) return;
        const Folder& folder = folders_[slot];
        compare(pathOf(folder), children_.entries(folder.id), statuses_[slot], out, whole);
    }

    // With `whole`, a new tree or the folder itself that alone holds more than a quarter of
    // the cap is named there instead of told path by path.
    template <class Children>
    void compare(const std::string& folderPath, const Children& children, const Status& status,
                 std::vector<std::string>& out, std::vector<std::string>* whole = nullptr) {
        if (full() || stopped()) return;
        const std::size_t most =
            whole != nullptr ? options_.cap / 4 : std::numeric_limits<std::size_t>::max();
        const std::size_t start = out.size();
        // Takes back what `out` holds from `from` on.
        auto takeBack = [&](std::size_t from) {
            total_.fetch_sub(out.size() - from);
            out.resize(from);
        };
        int fd = LongPath::open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return; // gone (its parent reports it) or unreadable
        auto entries = list(fd);
        if (!entries) return;

        std::unordered_map<std::string_view, bool> known; // name → whether a folder
        for (std::uint32_t child : children)
            known.emplace(name(child), isFolderRecord(child));
        for (const Entry& entry : *entries) {
            auto it = known.find(entry.name);
            const bool isNew = it == known.end();
            const bool retyped = !isNew && it->second != entry.isFolder;
            if (!isNew) known.erase(it);
            if (!isNew && !retyped) continue;
            std::string path = join(folderPath, entry.name);
            if (isTakenWhole(path)) continue; // its listing tells it
            if (entry.isFolder) {
                const std::size_t before = out.size();
                if (!addTree(path, status, out, most) && whole != nullptr) {
                    takeBack(before);
                    whole->push_back(std::move(path));
                    continue;
                }
            }
            add(out, std::move(path));
        }
        for (const auto& [vanished, wasFolder] : known)
            if (std::string path = join(folderPath, vanished); !isTakenWhole(path))
                add(out, std::move(path));
        if (out.size() - start > most && whole != nullptr) {
            takeBack(start);
            whole->push_back(folderPath);
            return;
        }
        std::sort(out.begin(), out.end());
    }

    // Every path below a folder that is new to the index, as far as a scan would go; false
    // when they are more than `most`.
    bool addTree(const std::string& top, const Status& parent, std::vector<std::string>& out,
                 std::size_t most = std::numeric_limits<std::size_t>::max()) {
        const std::size_t start = out.size();
        std::vector<std::string> pending{top};
        while (!pending.empty() && !full() && !stopped()) {
            if (out.size() - start > most) return false;
            std::string path = std::move(pending.back());
            pending.pop_back();
            if (!looksInside(path)) continue;
            int fd = LongPath::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0) continue;
            // Another file system mounted there is left to the next full scan.
            struct stat st {};
            if (::fstat(fd, &st) != 0 || ::major(st.st_dev) != parent.devMajor ||
                ::minor(st.st_dev) != parent.devMinor) {
                ::close(fd);
                continue;
            }
            auto entries = list(fd);
            if (!entries) continue;
            for (const Entry& entry : *entries) {
                std::string child = join(path, entry.name);
                if (isTakenWhole(child)) continue;
                if (entry.isFolder) pending.push_back(child);
                add(out, std::move(child));
            }
        }
        return out.size() - start <= most;
    }

    const IndexStore& store_;
    const ScanPolicy& policy_;
    const CatchUpSweep::Options& options_;
    const std::atomic<bool>* cancel_;
    ChildrenTable ownChildren_;
    const ChildrenTable& children_;
    std::vector<Folder> folders_;
    std::vector<Status> statuses_;
    // Changed folders the index does not hold, under no changed folder: listed whole.
    std::vector<std::string> newChanged_;
    std::string scratch_;
    std::atomic<std::size_t> total_{0};
    std::atomic<bool> cutShort_{false};
};

std::uint64_t wallClockNanoseconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

} // namespace

std::optional<std::vector<std::string>>
CatchUpSweep::changesSince(const IndexStore& store, const std::string& root,
                           const ScanPolicy& policy, std::uint64_t sinceEventID,
                           const Options& options, const std::atomic<bool>* cancel) {
    if (options.takenWhole != nullptr) options.takenWhole->clear();
    const std::uint64_t now =
        options.nowNanoseconds != 0 ? options.nowNanoseconds : wallClockNanoseconds();
    if (sinceEventID > now || root.empty() || root.front() != '/') return std::nullopt;
    const double slack = std::clamp(options.slackSeconds, 0.0, 86400.0);
    const auto slackNs = static_cast<std::uint64_t>(slack * 1e9);
    const std::uint64_t threshold = sinceEventID > slackNs ? sinceEventID - slackNs : 0;
    std::string top = root;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    if (options.plan != nullptr)
        return Sweep(store, policy, options, cancel, false)
            .runPlanned(*options.plan, top, threshold);
    if (options.unwatched != nullptr && options.watched == nullptr) {
        const auto plan = planUnwatched(store, top, policy, options, cancel);
        if (!plan) return std::nullopt;
        return Sweep(store, policy, options, cancel, false).runPlanned(*plan, top, threshold);
    }
    return Sweep(store, policy, options, cancel).run(top, threshold);
}

std::shared_ptr<const CatchUpSweep::UnwatchedPlan>
CatchUpSweep::planUnwatched(const IndexStore& store, const std::string& root,
                            const ScanPolicy& policy, const Options& options,
                            const std::atomic<bool>* cancel) {
    std::string top = root;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    auto plan = Sweep(store, policy, options, cancel).plan(top);
    if (plan && !plan->rootFound) return nullptr;
    return plan;
}

} // namespace ulmaro
