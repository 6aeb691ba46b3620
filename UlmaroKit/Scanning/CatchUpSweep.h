#pragma once

#include "UlmaroKit/Platform/InotifyTree.h"
#include "UlmaroKit/Scanning/ScanPolicy.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

class IndexStore;
class IndexedFolders;
class WorkerPool;

/// What changed below a scanned root since an event ID (wall-clock nanoseconds), told from
/// the index and the file system alone, since Linux keeps no history of changes.
///
/// Every folder the scan entered is looked at with `statx` relative to its parent's
/// descriptor, in parallel; given the times a watcher's walk took (`Options::watched`), only
/// the folders changed since are looked up in the index instead. One whose later of mtime and
/// ctime (ctime also moves when a tree is unpacked with old mtimes) is not before the ID less
/// `slack` is listed and compared by name bytes with its children in the index. New and
/// vanished entries are changed paths; a new folder brings every path below it, as far as the
/// policy lets a scan in. A file rewritten in place leaves its folder's times alone and is not
/// found. What the owner drops (`Options::drops`, `Options::dropsInside`) is left out before
/// anything is counted.
struct CatchUpSweep {
    /// The folders a watcher left without a watch (its `unwatched`), as the index holds them,
    /// laid out once for sweeps of their times again and again: record IDs in depth-first
    /// order with the end of each subtree, in runs under the folder above their highest ones
    /// (opened once a run, every folder of the run looked at relative to it). A few bytes a
    /// folder; no paths but those of folders the index does not hold.
    struct UnwatchedPlan {
        /// Folders of a run: from `begin` to the next run's.
        struct Run {
            std::uint32_t parent = 0; // record ID
            std::uint32_t begin = 0;
        };
        static constexpr std::uint32_t holdsChildren = 0x80000000u;
        const IndexStore* store = nullptr;
        bool rootFound = false;
        std::vector<Run> runs;
        /// Record ID, with `holdsChildren` when the index holds anything in the folder.
        std::vector<std::uint32_t> ids;
        /// One past the last slot of each folder's subtree.
        std::vector<std::uint32_t> ends;
        /// Left unwatched, not in the index: all of each is new.
        std::vector<std::string> newFolders;

        std::size_t folders() const { return ids.size(); }
    };

    struct Options {
        /// Coarse file-system clocks (FAT keeps 2 s) may date a change before it happened.
        double slackSeconds = 5.0;
        /// More changed paths than this cannot be told (the live delta would not hold them).
        std::size_t cap = 20000;
        /// The wall clock now, in nanoseconds; 0 means the system's.
        std::uint64_t nowNanoseconds = 0;
        /// Paths the owner drops anyway (caches, build products, its own files): neither
        /// listed nor counted against `cap`, since a busy cache would otherwise hide the
        /// few changes that matter.
        std::function<bool(std::string_view path)> drops = {};
        /// Folders whose whole inside the owner drops: never listed or walked into.
        std::function<bool(std::string_view folder)> dropsInside = {};
        /// Every folder a watcher's walk watched, with its times taken once its watch was on
        /// (`InotifyTree::addRoot`): no folder is looked at again.
        const WatchedFolders* watched = nullptr;
        /// The walk's view of the same index, whose children lists serve here too.
        const IndexedFolders* indexed = nullptr;
        /// Without `watched`: only the trees of these folders (a watcher's `unwatched`) are
        /// looked at, every folder in them by its times; one the index does not hold brings
        /// every path below it.
        const std::vector<std::string>* unwatched = nullptr;
        /// The same folders laid out by `planUnwatched` for this index: spares laying them
        /// out again (`unwatched` is not read then).
        const UnwatchedPlan* plan = nullptr;
        /// Receives how many folders of the index lie in the trees of `unwatched`.
        std::size_t* unwatchedFolders = nullptr;
        /// The threads the sweep runs on (none: the shared pool's). A sweep that runs while
        /// the user types and waits for the searches (`pause`) gets threads of its own: one
        /// of the shared pool waiting in it would be one helper fewer for the search.
        WorkerPool* pool = nullptr;
        /// Asked between folders: may hold the sweep back (while the user's search runs).
        std::function<void()> pause = {};
        /// When given, a sweep past `cap` does not give up at once: a new tree or a changed
        /// folder holding more than a quarter of the cap, then the few folders below the root
        /// that hold most of what it found (`BusyFolders`), are named here, to be taken
        /// whole, and the paths outside them are told as usual. Still none when what is left
        /// outside them is past `cap` or the changes are spread over the root.
        std::vector<std::string>* takenWhole = nullptr;
    };

    /// The changed paths (raw bytes, each folder's in index order, sorted within it), or
    /// none when they cannot be told: the root is not in the index, the ID lies ahead of the
    /// clock (it was set back since), more than `cap` are kept, or `cancel` was set.
    static std::optional<std::vector<std::string>>
    changesSince(const IndexStore& store, const std::string& root, const ScanPolicy& policy,
                 std::uint64_t sinceEventID, const Options& options,
                 const std::atomic<bool>* cancel = nullptr);

    /// Lays out the trees of `options.unwatched` as the index holds them, through the policy
    /// and `options.dropsInside`; none when the root is not in the index or on `cancel`.
    static std::shared_ptr<const UnwatchedPlan>
    planUnwatched(const IndexStore& store, const std::string& root, const ScanPolicy& policy,
                  const Options& options, const std::atomic<bool>* cancel = nullptr);
};

} // namespace ulmaro
