#pragma once

#include "UlmaroKit/Platform/InotifyTree.h"
#include "UlmaroKit/Platform/SharedPaths.h"
#include "UlmaroKit/Scanning/FileSystemWatcherSignal.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ulmaro {

/// Watches folder trees (inotify, one watch per folder) and turns their changes into three
/// signals for its owner: changed paths, "must rescan everything", and "history done".
///
/// Delivery: `onSignal` is called on the watcher's own thread, one call at a time, never
/// after `stop()` has returned. It may call `stop()` (or drop the watcher) itself. It must not
/// throw. A batch delivers its signals in this order: `changedPaths` (when any path changed),
/// `mustFullRescan`, `historyDone`.
///
/// Batching: a change that comes after `latency` seconds without any goes out at once; changes
/// that follow closer together are gathered until `latency` has passed since the last delivery,
/// and go out together. While the watches of a large tree are being placed (seconds), changes
/// in the folders watched so far go out after each level of folders.
///
/// Event IDs are a 64-bit count shared by the process that only grows: its first ID, each
/// delivered batch and each stop take max(last + 1, wall-clock nanoseconds). Linux keeps no
/// history. Changes go unseen before the process's first ID and after a stop: a watcher
/// started from an ID older than that (a checkpoint of an earlier run, or of a watcher
/// stopped since) asks its `replay` source, once the watches are in place, what changed
/// since; the answer goes out as `changedPaths` and then `historyDone`, while changes seen
/// meanwhile go out as usual. Without a source, or when it cannot tell, the batch is
/// `mustFullRescan` and then `historyDone`. A start from any later ID (such as
/// `currentEventID()` taken since) has nothing to replay: its first batch is `historyDone`
/// alone. A root that cannot be watched (missing, or not a folder) is `mustFullRescan` too.
///
/// Events are read as they come, on a thread of their own, into a buffer of
/// `Options::readAhead` bytes, so that a burst (`tar x`, `git clone`) does not overflow the
/// kernel's queue while they are handled. When events are lost anyway, the watches that stand
/// are kept and set right by the folders' times, and the `lostEvents` source is asked what
/// changed since, as `replay` is after a restart; its paths go out as `changedPaths` (without
/// `historyDone`). Without a source, or when it cannot tell, the batch is `mustFullRescan`.
///
/// Watches are a budget of the whole user. When they run short (`Options::maxWatches`, or
/// the kernel's refusal), the folders named in `Options::watchFirst` are watched first, then
/// the rest breadth first; the folders left over are listed by `coverage()`. An owner that
/// looks at them by their times (`Options::checksUnwatched`) is asked for no rescan; to any
/// other, a folder left unwatched is `mustFullRescan`, as lost events are.
/// How far a watcher's watches reach.
struct WatchCoverage {
    /// The watches held.
    std::size_t watched = 0;
    /// The highest folders left without a watch for want of watches, sorted; shared by every
    /// copy of the coverage.
    SharedPaths unwatched;
    /// The kernel refused a watch (the user's budget is spent), rather than the cap.
    bool kernelRefused = false;
    /// The watches of the roots have been placed.
    bool placed = false;
    /// The user's budget the watches keep to (`Options::userBudget`, `setUserBudget`).
    std::size_t budget = 0;
    /// The user's watches that other programs held when the kernel last showed it (0: not
    /// shown yet).
    std::size_t othersHold = 0;
    /// No more than this many are other programs', as last measured.
    std::size_t othersAtMost = 0;
};

class FileSystemWatcher {
public:
    using SignalHandler = std::function<void(const FileSystemWatcherSignal&)>;

    /// The paths changed since an event ID (raw bytes), or none when that cannot be told.
    /// Runs on a thread of its own; `cancel` is set when the watcher stops. `watched` holds
    /// every folder the walk put a watch on that changed since the ID less
    /// `Options::replaySlack`, with its times taken once the watch was on, so that the source
    /// need not look at any watched folder again; `known` is what the walk was told by
    /// `Options::knownFolders` (none without it), kept until the replay returns.
    using Replay = std::function<std::optional<std::vector<std::string>>(
        std::uint64_t sinceEventID, const WatchedFolders& watched, const KnownFolders* known,
        const std::atomic<bool>& cancel)>;

    struct Options {
        /// Most watches this watcher may hold, on top of the kernel's budget (0: no cap).
        std::size_t maxWatches = 0;
        /// What changed while nobody watched; see the class comment.
        Replay replay = {};
        /// What changed since events were lost (the kernel's queue overflowed): asked as
        /// `replay` is, with the folders whose times moved since then, once the watches are
        /// set right, and no known folders. Unset: lost events are `mustFullRescan`.
        Replay lostEvents = {};
        /// The bytes of events read ahead of their handling (`InotifyReader`).
        std::size_t readAhead = InotifyReader::defaultCapacity;
        /// Seconds before the replay's ID from which it looks at folders' times (coarse
        /// file-system clocks): the walk hands it the watched folders changed since then.
        double replaySlack = 5.0;
        /// Folders below a root whose inside is not watched: their owner drops those
        /// changes anyway, and watches are a budget of the whole user.
        std::function<bool(const std::string& folderPath)> skipInside = {};
        /// Makes, once per start, what spares the walk reading folders whose child folders
        /// are known (`KnownFolders`); it is dropped once the watches are in place.
        std::function<std::shared_ptr<const KnownFolders>()> knownFolders = {};
        /// Folders below the roots watched before all others, in this order, each with its
        /// whole tree, when the watches may not reach every folder.
        std::vector<std::string> watchFirst = {};
        /// The owner looks at the folders left without a watch itself (`coverage()`).
        bool checksUnwatched = false;
        /// Of the watches the kernel lets the user place (the budget less what other programs
        /// hold), the share this watcher takes at most (0: no such rule); the rest stays free
        /// for the others. Measured whenever watches are placed: by the kernel's refusal, or
        /// by trying the room beyond in an instance of its own; the watches placed last go
        /// first when they are too many.
        double shareOfRoom = 0;
        /// The user's budget (fs.inotify.max_user_watches) as its owner reads it; 0: unknown.
        std::size_t userBudget = 0;
    };

    FileSystemWatcher(std::vector<std::string> paths, std::uint64_t sinceEventID, double latency,
                      SignalHandler onSignal, Options options);
    FileSystemWatcher(std::vector<std::string> paths, std::uint64_t sinceEventID, double latency,
                      SignalHandler onSignal)
        : FileSystemWatcher(std::move(paths), sinceEventID, latency, std::move(onSignal),
                            Options{}) {}
    ~FileSystemWatcher();
    FileSystemWatcher(const FileSystemWatcher&) = delete;
    FileSystemWatcher& operator=(const FileSystemWatcher&) = delete;

    /// Starts watching unless running. Returns at once; the watches are put in place on the
    /// watcher's thread. When the kernel refuses an inotify instance or a thread, the watcher
    /// stays stopped and reports nothing.
    void start();
    /// Stops watching and waits for a delivery in progress, unless called from `onSignal`.
    /// Does nothing when stopped. A stopped watcher may be started again, from the same
    /// `sinceEventID`.
    void stop();

    /// The highest event ID delivered so far; 0 before the first delivery. Survives stop and
    /// start. Safe from any thread.
    std::uint64_t lastKnownEventID() const;
    /// How far the watches reach, as of the last round of events. Safe from any thread.
    WatchCoverage coverage() const;
    /// The user's budget as read again: on its own thread, the watcher lets go of watches
    /// when its share shrank, or watches folders left without one when room appeared. Safe
    /// from any thread; `coverage()` tells the outcome.
    void setUserBudget(std::size_t budget);
    /// Other programs may have let go of watches: on its own thread, the watcher tries the
    /// room beyond its share and watches folders left without one, within the share of the
    /// room it finds. Safe from any thread; `coverage()` tells the outcome.
    void lookForRoom();

    /// Bulk change: the owner takes these folders whole for a while (it lists each once
    /// quiet). Inside them, folders that appear are neither watched nor read, and a batch
    /// names each such folder once for whatever changed inside, instead of every path. Safe
    /// from any thread; does nothing while stopped.
    void absorb(std::vector<std::string> folders);
    /// Ends the taking of folders named to `absorb`: every folder inside gets its watch, then
    /// the folders go out as arrived (`changedPaths` with each in both lists, where it was and
    /// where it is now), so the owner lists them and misses nothing made meanwhile. Safe from
    /// any thread; false while stopped (nothing will come).
    bool release(std::vector<std::string> folders);

    /// The present event ID, a start point when there is no usable checkpoint. The clock
    /// alone does not move it on.
    static std::uint64_t currentEventID();

    /// An identifier of the file system holding `path`: its UUID (/dev/disk/by-uuid), else its
    /// statvfs file-system ID in hex. Absent when `path` cannot be reached or the file system
    /// has neither. `deviceRoot`, `sysRoot` and `mountTable` stand for /dev, /sys and the
    /// mount table, for tests.
    static std::optional<std::string>
    deviceUUID(const std::string& path, const std::filesystem::path& deviceRoot = "/dev",
               const std::filesystem::path& sysRoot = "/sys",
               const std::filesystem::path& mountTable = "/proc/self/mountinfo");

private:
    struct EventIDs {
        mutable std::mutex lock;
        std::uint64_t lastKnown = 0;
        WatchCoverage coverage;
    };
    struct Stream;

    // Guards `stream_` alone, so a handler's stop() and its owner's cannot race.
    std::mutex streamLock_;
    std::shared_ptr<Stream> stream_;
    std::vector<std::string> paths_;
    std::uint64_t sinceEventID_;
    double latency_;
    SignalHandler onSignal_;
    Options options_;
    std::shared_ptr<EventIDs> eventIDs_;
    // The owner's bulk-change requests: true to absorb a folder, false to release it.
    bool ask(std::vector<std::string> folders, bool absorb);
};

} // namespace ulmaro
