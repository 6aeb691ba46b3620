#pragma once

#include "UlmaroAppKit/Indexing/ChangeBurst.h"
#include "UlmaroAppKit/Indexing/ChangeWatcher.h"
#include "UlmaroAppKit/Indexing/DeltaStorePacing.h"
#include "UlmaroAppKit/Indexing/IndexCoverage.h"
#include "UlmaroAppKit/Indexing/IndexHealth.h"
#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroAppKit/Indexing/RefreshScheduler.h"
#include "UlmaroAppKit/Indexing/ScanRequests.h"
#include "UlmaroAppKit/Indexing/ScanWatchGap.h"
#include "UlmaroAppKit/Indexing/UnwatchedCheck.h"
#include "UlmaroAppKit/Platform/Clock.h"
#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Platform/SerialQueue.h"
#include "UlmaroAppKit/Platform/SettingsStore.h"
#include "UlmaroAppKit/Platform/TimerService.h"
#include "UlmaroKit/Index/IndexLoadOutcome.h"
#include "UlmaroKit/Index/RebuildReason.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Scanning/AttributeFiller.h"
#include "UlmaroKit/Scanning/CatchUpSweep.h"
#include "UlmaroKit/Scanning/FileSystemWatcherSignal.h"
#include "UlmaroKit/Scanning/ScanPolicy.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

namespace ulmaro {

class IndexStore;

/// Owns the application's index of this machine: loads it at start, builds it when it is
/// missing, old or damaged, rescans it in the background under the disk-space guard, and
/// publishes its state and the mapped store. Every member runs on the main queue; scan jobs
/// run on a utility serial queue over captured values and report back through main-queue
/// tasks carrying their scan generation, so stale reports are dropped.
class IndexCoordinator {
public:
    struct Indexing {
        std::int64_t filesSoFar = 0;
        friend bool operator==(const Indexing&, const Indexing&) = default;
    };
    struct Ready {
        std::int64_t count = 0;
        WallTime indexedAt;
        friend bool operator==(const Ready&, const Ready&) = default;
    };
    struct Refreshing {
        std::int64_t count = 0;
        std::int64_t filesSoFar = 0;
        friend bool operator==(const Refreshing&, const Refreshing&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Loading {
        friend bool operator==(const Loading&, const Loading&) = default;
    };
    using State = std::variant<Indexing, Ready, Refreshing, Failed, Loading>;
    using Store = std::shared_ptr<const IndexStore>;

    using FreeBytes = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;
    /// Reads sizes and dates into a scanned builder: (builder, only missing ones, appetite,
    /// progress).
    using FillAttributes = std::function<void(IndexBuilder&, bool, AttributeFiller::Appetite,
                                              const std::function<void(std::int64_t)>&)>;

    struct Dependencies {
        MainQueue& mainQueue;
        const Clock& clock;
        /// The automatic-rescan check and the delayed delta rebuild.
        TimerService& timers;
        SettingsStore& settings;
        /// Makes the coordinator's own scan queue.
        SerialQueueFactory& queues;
        /// The one queue on which every live delta builds.
        std::shared_ptr<SerialQueue> deltaQueue;
        /// Free space of the index's volume; `ResourceGuard::freeBytes` unless a test says.
        FreeBytes freeBytes = {};
        /// `AttributeFiller::fill` unless a test says.
        FillAttributes fillAttributes = {};
        /// `fileSystemChangeWatchers()` unless a test says.
        ChangeWatcherFactory makeWatcher = {};
        /// One line for the user's log (a failed scan's cause); standard error when empty.
        std::function<void(const std::string& line)> writeError = {};
        /// The user's inotify watch budget, shared with every program of the user; the
        /// kernel's (fs.inotify.max_user_watches) when empty. Read again at each check of the
        /// folders left without a watch. Watching takes at most `watchShare` of what other
        /// programs leave of it.
        std::function<std::size_t()> watchBudget = {};
        /// Folders whose trees are watched before the rest of the root's (the home folder
        /// and its XDG folders), in this order.
        std::vector<std::string> watchFirst = {};
    };

    IndexCoordinator(std::filesystem::path indexPath, std::function<std::string()> scanRoot,
                     std::function<ScanPolicy()> scanPolicy, double staleAfter,
                     Dependencies dependencies);
    ~IndexCoordinator();
    IndexCoordinator(const IndexCoordinator&) = delete;
    IndexCoordinator& operator=(const IndexCoordinator&) = delete;

    /// Serves the index file, or starts building it; rescans in the background when it is
    /// old, has no sizes and dates, or an earlier scan was cut short.
    void start();
    /// The explicit refresh: one scan now, or one queued behind the running scan.
    void rebuildNow();

    const State& state() const { return state_; }
    const Store& store() const { return store_; }

    std::function<void(const State&, const Store&)> onUpdate;
    std::function<void(std::int64_t done, std::int64_t total)> onFillProgress;
    std::function<void(const std::vector<std::string>&)> onDocumentsChanged;

    bool isScanning() const { return scans_.isInFlight(); }
    std::int64_t currentScanProgress() const { return currentScanProgress_; }
    std::int64_t currentFillProgress() const { return currentFillProgress_; }
    const std::optional<std::string>& lastRescanFailure() const { return lastRescanFailure_; }
    const std::optional<std::string>& scanBlockedReason() const { return scanBlockedReason_; }
    LiveDelta& liveDelta();
    /// The bulk changes being taken whole rather than one by one.
    const ChangeBurst& changeBurst() const { return *burst_; }
    const std::filesystem::path& indexPath() const { return indexPath_; }

    /// Must be called on the main queue.
    IndexHealth health();
    IndexCoverage coverage() const;
    std::int64_t lastDeniedDirectories() const;
    std::vector<std::string> lastDeniedPaths() const;
    std::optional<std::int64_t> expectedTotal() const;
    bool expectedTotalIsEstimate() const;
    /// Only a whole-disk scan's duration (an empty "lastScanVolumes" stands for one).
    std::optional<double> lastScanDuration() const;

    /// Follows the scan root's changes into the live delta, catching up from the saved
    /// checkpoint when it was taken on the same device; checks every 15 s whether an
    /// automatic rescan is due. Does nothing while watching or suspended.
    void startWatchingIfNeeded();
    /// Suspends watching until the next `start()`; running scans finish, none follows.
    void stopWatching();
    /// Saves where watching stands, so the next run catches up from there. While changes are
    /// held only in the live delta (or wait for a rescan) that is where "index.bin" may miss
    /// changes from, since the delta does not outlive the process. A save that fails is told
    /// on the user's log.
    void checkpointWatchState(Durability durability = Durability::synced);
    bool isWatching() const { return watcher_ != nullptr; }
    /// Changes may be waiting unfound: the catch-up, a check of the folders without a watch
    /// or a look at those a scan passed before their watches is under way, a burst is taken
    /// whole, or what a look found is still being built into the delta. `onUpdate` is told
    /// when a look ends with nothing to build.
    bool isChecking() const;
    /// The panel's summon: the user's budget read again, and the folders left without a
    /// watch (the budget ran short) looked at by their times (`UnwatchedCheck`); what changed
    /// goes into the live delta.
    void checkUnwatchedFolders();
    /// "Live updates watch 48,000 of 199,022 folders (…)", once a check has counted the
    /// folders left without a watch; none while every folder is watched.
    std::optional<std::string> watchShortage() const;

    /// Caches, build products, package folders and trash: changes there are never worth a
    /// delta entry or a rescan. Used by the catalogs' watchers too.
    static bool isHighChurnNoise(std::string_view path);

    /// What the watcher's thread passes on to the main queue: none when every changed path
    /// is dropped (the coordinator's own files, the catalogs, high-churn noise, paths a scan
    /// would leave out); the other signals unchanged.
    static std::optional<FileSystemWatcherSignal>
    signalForMainActor(const FileSystemWatcherSignal& signal, const ScanPolicy& policy,
                       std::string_view ownDirectory, std::string_view indexName,
                       std::string_view catalogsRoot);
    /// Whether the filter lets one changed path through.
    static bool keepsChange(std::string_view path, const ScanPolicy& policy,
                            std::string_view ownDirectory, std::string_view indexName,
                            std::string_view catalogsRoot);
    /// `keepsChange` of a path whose folder the filter keeps and enters: only what lies in
    /// its last component is asked (a listing asks it of every entry).
    static bool keepsChangeInKeptFolder(std::string_view path, const ScanPolicy& policy,
                                        std::string_view ownDirectory, std::string_view indexName,
                                        std::string_view catalogsRoot);
    /// Whether the filter drops everything inside a folder, which then needs no watch.
    static bool dropsEverythingInside(std::string_view folder, const ScanPolicy& policy,
                                      std::string_view catalogsRoot);
    /// Leaves out of a sweep over the served index what the live filter drops: a cache or a
    /// build folder busy meanwhile must not count against the sweep's cap.
    static void dropAsTheFilterDoes(CatchUpSweep::Options& options, const ScanPolicy& policy,
                                    const std::string& ownDirectory, const std::string& indexName,
                                    const std::string& catalogsRoot);
    /// The policy a scan of `root` runs with: a whole-disk scan also leaves other volumes out.
    static ScanPolicy effectivePolicy(const std::string& root, ScanPolicy policy);

    static bool shouldSplitIntoTwoPasses(const std::string& fullRoot, const std::string& fastRoot);
    /// The files and folders a scan found that `store` holds: its records less the root's
    /// own and those of the folders leading to it, which a scan does not count. Every count
    /// of the index this publishes is this one, so that it reads as the scan's did.
    static std::int64_t entriesIn(const IndexStore& store);
    static std::string message(const RebuildReason& reason);
    /// What a start says of an index file it must rebuild: "Index file is corrupt;
    /// rebuilding."; none for a first start (no file).
    static std::optional<std::string> repairMessage(const RebuildReason& reason);
    /// "full", "read-only" or "not writable": a data folder that refused a write with `error`.
    static std::string dataFolderState(std::error_code error);

    /// The fast first pass of a first build of "/".
    static constexpr const char* fastRoot = "/usr/share/applications";
    static constexpr std::size_t deltaCap = 20000;
    /// An arrived folder is listed into the delta up to this many entries, or a quarter of
    /// the index when that is more; a larger one goes to the rescan that follows anyway.
    static constexpr std::size_t listingLimitFloor = 4 * deltaCap;
    static constexpr double healInterval = 300.0;
    /// A file created is searchable within about the sum of these two while the delta is
    /// small; a large one waits longer for its build (`DeltaStorePacing`, up to 3 s).
    static constexpr double watchLatency = 1.0;
    static constexpr double deltaRebuildDelay = 0.5;
    /// Builds that follow one another within this keep the delta in memory; this long after
    /// the last change it is stored in "delta.bin" (`DeltaStorePacing`).
    static constexpr double deltaStoreQuiet = 10.0;
    static constexpr double automaticRescanCheckInterval = 15.0;
    static constexpr double unwatchedCheckInterval = UnwatchedCheck::interval;
    /// What watching takes at most of the watches the kernel would still let the user place:
    /// the rest is left to the other programs (editors, sync clients, file managers).
    static constexpr double watchShare = 0.75;

    struct Keys {
        static constexpr const char* lastScanDuration = "app.ulmaro.lastScanDuration";
        static constexpr const char* lastScanVolumes = "app.ulmaro.lastScanVolumes";
        static constexpr const char* lastScanTotal = "app.ulmaro.lastScanTotal";
        static constexpr const char* lastScanDenied = "app.ulmaro.lastScanDenied";
        static constexpr const char* lastScanDeniedPaths = "app.ulmaro.lastScanDeniedPaths";
        static constexpr const char* lastScanDeniedTotal = "app.ulmaro.lastScanDeniedTotal";
    };

private:
    struct ScanJob;
    /// What a finished scan job hands back.
    struct ScanOutcome {
        IndexLoadOutcome load;
        /// What went wrong before the index could be read back: the path and the system's
        /// reason. A reason of `load` is worded only when this is empty.
        std::optional<std::string> failure;
        /// Written only for a whole-disk scan, on the main queue in the stated order.
        struct Statistics {
            double duration = 0;
            std::int64_t total = 0;
            std::int64_t denied = 0;
            std::vector<std::string> deniedPaths;
            std::int64_t deniedTotal = 0;
        };
        std::optional<Statistics> statistics;
    };

    void setState(State state, Store store);
    /// False when the disk-space guard refused it; true when it started or waits behind
    /// the running scan.
    bool beginRescan(bool foreground, std::optional<std::string> overrideRoot,
                     bool followedByFullPass, bool fillAttributes);
    void reportProgress(std::int64_t scanned, std::uint64_t generation);
    void reportFillProgress(std::int64_t done, std::uint64_t generation);
    void finishScan(ScanOutcome outcome, std::uint64_t generation);
    void scheduleAttributeHealIfNeeded();
    void honourQueuedExplicitRefresh();
    void trimAndRebuildDelta();
    void handleSignal(FileSystemWatcherSignal signal);
    void applyToLiveDelta(std::vector<std::string> paths,
                          const std::vector<std::string>& arrivedFolders = {},
                          const std::vector<std::pair<std::string, std::string>>& renamed = {});
    void rebuildDelta();
    /// The delta's single changes with `batch` (not yet applied) passed the high-water mark
    /// (or, `early`, came at a burst's pace): the folders holding them are taken whole from
    /// now on (the root alone: everything is rescanned once quiet; never so early). Nothing
    /// but the burst waiting, no rescan of the whole index stays owed. True when trees short
    /// of the root were taken.
    bool takeBurst(bool early, const std::vector<std::string>& batch);
    /// Whether a change of a batch counts towards a burst: what arrived folders bring does not.
    static bool isSingle(const std::string& path, const std::vector<std::string>& arrivedFolders);
    /// The changes of a batch that count towards a burst's pace.
    static std::size_t singlesMade(const std::vector<std::string>& paths,
                                   const std::vector<std::string>& arrivedFolders);
    /// Of those, the ones the delta holds no single change of yet: at most what applying
    /// the batch adds to it.
    std::size_t newSingles(const std::vector<std::string>& paths,
                           const std::vector<std::string>& arrivedFolders) const;
    /// Absorbed folders gone quiet: each is a tombstone when gone, else listed whole.
    void burstSettled(std::vector<std::string> folders);
    /// Takes these folders whole as a burst's (those a burst holds aside): their changes
    /// are absorbed until they are quiet, then each is listed whole. `arrivedBeyondWatches`:
    /// the watcher heard them come but watches not all they hold; what the delta lists of
    /// them stays shown meanwhile.
    void takeWhole(std::vector<std::string> folders, bool arrivedBeyondWatches = false);
    /// Whether some of `folder` lies beyond the watches: its quiet is told by its times.
    bool reachesBeyondWatches(const std::string& folder) const;
    /// Folders arriving while some folder lacks a watch are listed whole when listed again:
    /// what was heard inside them may be short.
    void noteWatchGaps(const std::vector<std::string>& arrived);
    /// Arrived folders past what the delta lists: when each was renamed inside the tree, the
    /// index takes the renames itself on the scan queue, reading nothing of the folders
    /// again (`RerootedIndex`); otherwise they go to a rescan.
    void takeTooLargeToList(const std::vector<std::string>& folders);
    void movesTaken(IndexLoadOutcome outcome, std::uint64_t generation,
                    const std::vector<FolderMoves::Move>& moves, std::uint64_t before);
    /// A background rescan of everything at once (the checkpoint and the quiet rules aside),
    /// for changes the delta cannot take; one in flight makes it wait behind.
    void rescanNow();
    std::size_t listingLimit() const;
    /// After an installed delta build: says once when "delta.bin" could not be written, then
    /// tells `onUpdate`.
    void deltaRebuilt();
    /// The served index is as old as a start would rescan.
    bool isStale() const;
    void considerAutomaticRescan();
    /// Owes a rescan, for changes the watches could not follow (`lost`) or an index as old as a
    /// start would rescan, and looks at its due time until it runs.
    void oweRescan(bool lost);
    /// A rescan is owed: its due time is looked at every `automaticRescanCheckInterval` until
    /// it runs or nothing is owed (an index at rest is woken by nothing).
    void checkForRescanDue();
    std::unique_ptr<UnwatchedCheck> makeUnwatchedCheck(SerialQueueFactory& queues);
    std::optional<UnwatchedCheck::Round> unwatchedRound() const;
    /// What a look by the folders' times found: changed paths, or none when only a rescan of
    /// everything can tell; `takenWhole`, trees past what the delta takes path by path.
    void foundUnwatchedChanges(std::optional<std::vector<std::string>> paths,
                               std::vector<std::string> takenWhole = {});
    /// Where watching starts: the checkpoint of this device, else the served index's scan
    /// start, else now; never an ID ahead of the clock.
    std::uint64_t resumeEventID(const std::string& root) const;
    /// A full rescan at once, for changes the catch-up could not tell.
    void rescanForLostHistory();
    /// Events were lost while watching: what the delta holds directly in `changedFolders`
    /// (whose times moved since) is looked at again, as a look by the times found it, with
    /// the trees `takenWhole`.
    void caughtUpLostEvents(const std::vector<std::string>& changedFolders,
                            std::vector<std::string> takenWhole);
    /// Once every watch is in place and no scan runs: the folders changed since a scan that
    /// ran before their watches began, looked at on the scan queue.
    void lookAtWatchGapIfDue();
    void finishWatchGapLook(std::optional<std::vector<std::string>> paths,
                            std::vector<std::string> takenWhole, std::uint64_t look);
    /// A look ended: when nothing more is being checked or built, `onUpdate` hears of it.
    void lookEnded();
    /// The ID a checkpoint saved now should hold.
    std::uint64_t checkpointEventID() const;
    /// `ready` with the served store, else `failed(explanation)`.
    void publishServedOr(const std::string& explanation);
    std::optional<WallTime> indexModificationDate() const;
    std::int64_t indexFileBytes() const;
    static ScanOutcome runScanJob(const ScanJob& job);

    std::filesystem::path indexPath_;
    std::function<std::string()> scanRoot_;
    std::function<ScanPolicy()> scanPolicy_;
    double staleAfter_;
    MainQueue& mainQueue_;
    const Clock& clock_;
    TimerService& timers_;
    SettingsStore& settings_;
    std::shared_ptr<SerialQueue> scanQueue_;
    FreeBytes freeBytes_;
    FillAttributes fillAttributes_;
    ChangeWatcherFactory makeWatcher_;
    std::function<void(const std::string&)> writeError_;
    std::function<std::size_t()> watchBudget_;
    std::vector<std::string> watchFirst_;

    State state_ = Loading{};
    Store store_;
    /// `store_`, for the watcher's thread: lost events are told against the index served
    /// when they are asked about.
    struct ServedStore {
        std::mutex lock;
        Store store;
    };
    std::shared_ptr<ServedStore> servedForWatcher_ = std::make_shared<ServedStore>();
    /// The jobs on the scan queue: their generations, what waits behind the one under way.
    ScanRequests scans_;
    std::unique_ptr<LiveDelta> liveDelta_;
    std::unique_ptr<ChangeBurst> burst_;
    /// When the delta builds, and whether into "delta.bin" or memory.
    std::unique_ptr<DeltaStorePacing> deltaStorePacing_;
    std::int64_t currentScanProgress_ = 0;
    std::int64_t currentFillProgress_ = 0;
    std::uint64_t deltaSequenceAtScanStart_ = 0;
    std::optional<std::string> lastRescanFailure_;
    std::optional<WallTime> lastHealAttempt_;
    /// The changes that owe a rescan of the whole index, and when it is due.
    RefreshScheduler refreshScheduler_;
    bool watchingSuspended_ = false;
    std::unique_ptr<ChangeWatcher> watcher_;
    std::uint64_t watchStartEventID_ = 0;
    /// Watching started and its history (the catch-up) has not come yet.
    bool catchingUp_ = false;
    /// A look by the folders' times found changes that the delta's build has yet to take.
    bool lookBuildPending_ = false;
    ScanWatchGap watchGap_;
    std::unique_ptr<Timer> refreshTimer_;
    /// The event ID from which "index.bin" may miss changes: when its scan began, or the ID
    /// watching resumed from after it was loaded.
    std::optional<std::uint64_t> indexCurrentAsOf_;
    std::uint64_t scanStartEventID_ = 0;
    std::optional<std::string> scanBlockedReason_;
    /// "Index file is corrupt; rebuilding.": the index found at start was damaged and the
    /// build that replaces it has not finished.
    std::optional<std::string> repairNotice_;
    /// The data folder refused the delta file; the delta is held in memory.
    std::optional<std::string> dataFolderNotice_;
    bool dataFolderProblemSaid_ = false;
    // Tasks and callbacks hold this weakly: a coordinator that is gone receives nothing.
    std::shared_ptr<IndexCoordinator*> self_;
    /// The folders a short budget leaves without a watch; made after `self_`.
    std::unique_ptr<UnwatchedCheck> unwatched_;
};

/// The identifier of the file system that holds `root` (its UUID where it has one), else
/// "local".
std::string bootVolumeUUID(const std::string& root);

} // namespace ulmaro
