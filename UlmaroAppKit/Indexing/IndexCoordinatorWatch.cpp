// The coordinator's watching: the change stream into the live delta, the catch-up after a
// restart, and the automatic rescans.
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroAppKit/Indexing/WatchCheckpointStore.h"
#include "UlmaroKit/Catalogs/CatalogLayout.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Scanning/CatchUpSweep.h"
#include "UlmaroKit/Scanning/FileSystemWatcher.h"
#include "UlmaroKit/Scanning/IndexedFolders.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <unordered_set>

namespace ulmaro {

namespace {

// Each fragment carries both slashes, so a file named "Caches.txt" is not noise. The last
// three are Linux's own: the XDG cache and the trash folders.
constexpr std::array<std::string_view, 19> highChurnFragments = {
    "/Caches/",        "/PersistentCache/", "/DerivedData/",
    "/CoreSimulator/", "/Biome/",           "/DuetExpertCenter/",
    "/.build/",        "/node_modules/",    "/.git/",
    "/.gradle/",       "/__pycache__/",     "/Pods/",
    "/.venv/",         "/.next/",           "/.swiftpm/",
    "/.stack-work/",   "/.cache/",          "/.local/share/Trash/",
    "/.Trash-",
};

// Coarse file-system clocks (FAT keeps 2 s) may date a change before it happened.
constexpr double catchUpSlack = 5.0;

constexpr std::array<std::string_view, 4> ownFileNames = {"delta.bin", "content.bin",
                                                          "watch-checkpoint.json", "instance.lock"};

std::string_view withoutPrivate(std::string_view path) {
    constexpr std::string_view prefix = "/private/";
    return path.starts_with(prefix) ? path.substr(prefix.size() - 1) : path;
}

bool isAtOrUnder(std::string_view path, std::string_view folder) {
    return !folder.empty() && path.starts_with(folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// The delivered path's parent folder and last component.
std::pair<std::string_view, std::string_view> split(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {{}, path};
    return {path.substr(0, std::max<std::size_t>(slash, 1)), path.substr(slash + 1)};
}

bool isOwnFile(std::string_view path, std::string_view ownDirectory, std::string_view indexName) {
    const auto [parent, name] = split(path);
    if (parent != ownDirectory && withoutPrivate(parent) != withoutPrivate(ownDirectory))
        return false;
    return (!indexName.empty() && name.starts_with(indexName)) ||
           std::find(ownFileNames.begin(), ownFileNames.end(), name) != ownFileNames.end();
}

// A scan would not hold the path: excluded, or below a folder it would not enter.
bool isLeftOutByPolicy(std::string_view path, const ScanPolicy& policy) {
    return !policy.shouldDescend(path) || policy.isExcluded(path);
}

} // namespace

// The characters that follow a fragment's leading slash: a path is compared with the
// fragments only where a component starts with one of them (the watcher's walk and the
// catch-up ask this of every folder).
constexpr std::array<bool, 256> churnFragmentStarts = [] {
    std::array<bool, 256> starts{};
    for (std::string_view fragment : highChurnFragments)
        starts[static_cast<unsigned char>(fragment[1])] = true;
    return starts;
}();

bool IndexCoordinator::isHighChurnNoise(std::string_view path) {
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        if (slash + 1 >= path.size() ||
            !churnFragmentStarts[static_cast<unsigned char>(path[slash + 1])])
            continue;
        const std::string_view rest = path.substr(slash);
        for (std::string_view fragment : highChurnFragments)
            if (rest.starts_with(fragment)) return true;
    }
    return false;
}

std::optional<FileSystemWatcherSignal>
IndexCoordinator::signalForMainActor(const FileSystemWatcherSignal& signal,
                                     const ScanPolicy& policy, std::string_view ownDirectory,
                                     std::string_view indexName, std::string_view catalogsRoot) {
    if (signal.kind() != FileSystemWatcherSignal::Kind::changedPaths) return signal;
    std::vector<std::string> passing;
    passing.reserve(signal.paths().size());
    // A batch names a folder's entries one after another: once a second entry of one folder
    // comes, the folder is judged once, and an entry of a folder whose inside is kept needs
    // only its own name looked at.
    std::string_view parentFolder;
    enum class Inside { unjudged, kept, judgedApart } inside = Inside::unjudged;
    for (const std::string& path : signal.paths()) {
        const std::string_view parent = split(path).first;
        if (parent != parentFolder) {
            parentFolder = parent;
            inside = Inside::unjudged;
        } else if (inside == Inside::unjudged) {
            inside = keepsChange(parentFolder, policy, ownDirectory, indexName, catalogsRoot) &&
                             !dropsEverythingInside(parentFolder, policy, catalogsRoot)
                         ? Inside::kept
                         : Inside::judgedApart;
        }
        const bool keeps =
            inside == Inside::kept && path.size() > parentFolder.size()
                ? keepsChangeInKeptFolder(path, policy, ownDirectory, indexName, catalogsRoot)
                : keepsChange(path, policy, ownDirectory, indexName, catalogsRoot);
        if (keeps) passing.push_back(path);
    }
    if (passing.empty()) return std::nullopt;
    // A folder whose whole inside would be dropped needs no listing.
    std::vector<std::string> arrived;
    for (const std::string& folder : signal.arrivedFolders())
        if (keepsChange(folder, policy, ownDirectory, indexName, catalogsRoot) &&
            !dropsEverythingInside(folder, policy, catalogsRoot))
            arrived.push_back(folder);
    std::vector<std::pair<std::string, std::string>> renamed;
    for (const auto& rename : signal.renamedFolders())
        if (std::find(arrived.begin(), arrived.end(), rename.second) != arrived.end())
            renamed.push_back(rename);
    std::vector<std::string> beyondWatches;
    for (const std::string& folder : signal.arrivedBeyondWatches())
        if (keepsChange(folder, policy, ownDirectory, indexName, catalogsRoot) &&
            !dropsEverythingInside(folder, policy, catalogsRoot))
            beyondWatches.push_back(folder);
    return FileSystemWatcherSignal::changedPaths(std::move(passing), std::move(arrived),
                                                 std::move(renamed), std::move(beyondWatches));
}

bool IndexCoordinator::keepsChange(std::string_view path, const ScanPolicy& policy,
                                   std::string_view ownDirectory, std::string_view indexName,
                                   std::string_view catalogsRoot) {
    return !isAtOrUnder(withoutPrivate(path), withoutPrivate(catalogsRoot)) &&
           !isOwnFile(path, ownDirectory, indexName) && !isHighChurnNoise(path) &&
           !isLeftOutByPolicy(path, policy);
}

bool IndexCoordinator::keepsChangeInKeptFolder(std::string_view path, const ScanPolicy& policy,
                                               std::string_view ownDirectory,
                                               std::string_view indexName,
                                               std::string_view catalogsRoot) {
    // The folder passed every component and prefix rule and no noise lies in it with a
    // slash after: only the last component, and the path itself as an excluded one, remain.
    const std::size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash);
    const std::string_view name = last.starts_with('/') ? last.substr(1) : last;
    return !isAtOrUnder(withoutPrivate(path), withoutPrivate(catalogsRoot)) &&
           !isOwnFile(path, ownDirectory, indexName) && !isHighChurnNoise(last) &&
           !policy.excluded.contains(path) && !ScanPolicy::isNoIndexName(name) &&
           !ScanPolicy::isBackupOrSystemStoreName(name);
}

bool IndexCoordinator::dropsEverythingInside(std::string_view folder, const ScanPolicy& policy,
                                             std::string_view catalogsRoot) {
    std::string inside(folder);
    inside += '/';
    return isHighChurnNoise(inside) || isLeftOutByPolicy(folder, policy) ||
           isAtOrUnder(withoutPrivate(folder), withoutPrivate(catalogsRoot));
}

void IndexCoordinator::dropAsTheFilterDoes(CatchUpSweep::Options& options, const ScanPolicy& policy,
                                           const std::string& ownDirectory,
                                           const std::string& indexName,
                                           const std::string& catalogsRoot) {
    options.drops = [=](std::string_view path) {
        return !keepsChange(path, policy, ownDirectory, indexName, catalogsRoot);
    };
    options.dropsInside = [=](std::string_view folder) {
        return dropsEverythingInside(folder, policy, catalogsRoot);
    };
}

ScanPolicy IndexCoordinator::effectivePolicy(const std::string& root, ScanPolicy policy) {
    if (root != "/") return policy;
    const auto& others = ScanPolicy::otherVolumeFolders();
    return policy.adding(std::vector<std::string>(others.begin(), others.end()));
}

void IndexCoordinator::startWatchingIfNeeded() {
    if (watcher_ || watchingSuspended_) return;
    const std::string root = scanRoot_();
    if (root.empty()) return;

    const std::uint64_t since = resumeEventID(root);
    if (!indexCurrentAsOf_) indexCurrentAsOf_ = since;
    watchStartEventID_ = since;
    catchingUp_ = true;

    // The filter's inputs, captured once: the watcher's thread touches no field.
    const ScanPolicy policy = effectivePolicy(root, scanPolicy_());
    const std::string ownDirectory = indexPath_.parent_path().string();
    const std::string indexName = indexPath_.filename().string();
    const std::string catalogsRoot = CatalogLayout::forIndex(indexPath_).root().string();

    // A folder that arrives whole is listed as far as the filter would let its changes in.
    liveDelta().setListingRules(
        {[policy, ownDirectory, indexName, catalogsRoot](std::string_view path) {
             return keepsChange(path, policy, ownDirectory, indexName, catalogsRoot);
         },
         [policy, catalogsRoot](std::string_view folder) {
             return !dropsEverythingInside(folder, policy, catalogsRoot);
         },
         [policy, ownDirectory, indexName, catalogsRoot](std::string_view path) {
             return keepsChangeInKeptFolder(path, policy, ownDirectory, indexName, catalogsRoot);
         }});
    // A burst's folder beyond the watches is followed by its times, as far as the filter
    // lets changes in.
    burst_->setFollow({[this](const std::string& folder) { return reachesBeyondWatches(folder); },
                       [policy, catalogsRoot](std::string_view folder) {
                           return dropsEverythingInside(folder, policy, catalogsRoot);
                       }});

    std::weak_ptr<IndexCoordinator*> weak = self_;
    MainQueue* main = &mainQueue_;
    ChangeWatcherRequest request;
    request.root = root;
    request.sinceEventID = since;
    request.latency = watchLatency;
    request.onSignal = [weak, main, policy, ownDirectory, indexName,
                        catalogsRoot](const FileSystemWatcherSignal& signal) {
        auto passed = signalForMainActor(signal, policy, ownDirectory, indexName, catalogsRoot);
        if (!passed) return;
        main->post([weak, passed = std::move(*passed)]() mutable {
            if (auto self = weak.lock()) (*self)->handleSignal(std::move(passed));
        });
    };
    // Linux keeps no history: what changed while nobody watched is told from the served
    // index and the folders' times, as the watcher's walk took them. More than the delta
    // takes path by path, most of it in a few trees (a tree unpacked or removed while the
    // app was down): those trees are listed whole, ahead of the rest of the catch-up, rather
    // than the whole index rescanned.
    auto sweep = [root, policy, ownDirectory, indexName,
                  catalogsRoot](const IndexStore& store, std::uint64_t from,
                                const WatchedFolders& watched, const KnownFolders* known,
                                const std::atomic<bool>& cancel, std::vector<std::string>& whole) {
        CatchUpSweep::Options options;
        options.cap = deltaCap;
        options.slackSeconds = catchUpSlack;
        options.watched = &watched;
        options.indexed = dynamic_cast<const IndexedFolders*>(known);
        options.takenWhole = &whole;
        dropAsTheFilterDoes(options, policy, ownDirectory, indexName, catalogsRoot);
        return CatchUpSweep::changesSince(store, root, policy, from, options, &cancel);
    };
    request.options.replay =
        [store = store_, sweep, weak,
         main](std::uint64_t from, const WatchedFolders& watched, const KnownFolders* known,
               const std::atomic<bool>& cancel) -> std::optional<std::vector<std::string>> {
        if (!store) return std::nullopt;
        std::vector<std::string> whole;
        auto paths = sweep(*store, from, watched, known, cancel, whole);
        if (paths && !whole.empty())
            main->post([weak, whole = std::move(whole)]() mutable {
                if (auto self = weak.lock())
                    (*self)->foundUnwatchedChanges(std::vector<std::string>{}, std::move(whole));
            });
        return paths;
    };
    // Events lost in a burst (the kernel's queue overflowed) are told the same way, from the
    // folders whose times moved since: a burst in one tree costs a listing of that tree, not
    // a rescan of the home.
    request.options.lostEvents =
        [served = servedForWatcher_, sweep, weak,
         main](std::uint64_t from, const WatchedFolders& changed, const KnownFolders*,
               const std::atomic<bool>& cancel) -> std::optional<std::vector<std::string>> {
        Store store;
        {
            std::lock_guard guard(served->lock);
            store = served->store;
        }
        if (!store) return std::nullopt;
        std::vector<std::string> whole;
        auto paths = sweep(*store, from, changed, nullptr, cancel, whole);
        if (!paths) return paths;
        std::vector<std::string> folders;
        folders.reserve(changed.size());
        for (const auto& [folder, times] : changed)
            folders.push_back(folder);
        main->post([weak, folders = std::move(folders), whole = std::move(whole)]() mutable {
            if (auto self = weak.lock()) (*self)->caughtUpLostEvents(folders, std::move(whole));
        });
        return paths;
    };
    request.options.replaySlack = catchUpSlack;
    request.options.skipInside = [policy, catalogsRoot](const std::string& folder) {
        return dropsEverythingInside(folder, policy, catalogsRoot);
    };
    // Folders unchanged since the served index's scan began hold the folders it lists: the
    // walk that places the watches need not read them.
    request.options.knownFolders = [store = store_] { return IndexedFolders::of(store); };
    // The budget is the user's: a quarter of what the other programs leave of it stays
    // free for them. When it cannot hold every folder, the user's own folders come first.
    const std::size_t budget = watchBudget_();
    unwatched_->watchingFrom(since, budget);
    request.options.userBudget = budget;
    request.options.shareOfRoom = watchShare;
    request.options.watchFirst = watchFirst_;
    request.options.checksUnwatched = true;
    watcher_ = makeWatcher_(std::move(request));
    watcher_->start();
    if (refreshScheduler_.isOwed()) checkForRescanDue();
}

void IndexCoordinator::oweRescan(bool lost) {
    if (lost)
        refreshScheduler_.changesLost(clock_.now());
    else
        refreshScheduler_.changed(clock_.now());
    checkForRescanDue();
}

void IndexCoordinator::checkForRescanDue() {
    if (refreshTimer_ || !watcher_ || watchingSuspended_) return;
    std::weak_ptr<IndexCoordinator*> weak = self_;
    refreshTimer_ = timers_.scheduleRepeating(Seconds(automaticRescanCheckInterval), [weak] {
        if (auto self = weak.lock()) (*self)->considerAutomaticRescan();
    });
}

std::uint64_t IndexCoordinator::resumeEventID(const std::string& root) const {
    const std::uint64_t now = FileSystemWatcher::currentEventID();
    // Event IDs are wall-clock times: one ahead of the clock (a clock that ran ahead, a
    // damaged file) would skip every change until then, so it counts as no checkpoint.
    auto sane = [now](std::optional<std::uint64_t> id) {
        return id && *id != 0 && *id <= now ? id : std::nullopt;
    };
    const auto checkpoint = sane(WatchCheckpointStore::resumeEventID(
        WatchCheckpointStore::load(WatchCheckpointStore::defaultURL(indexPath_)),
        FileSystemWatcher::deviceUUID(root)));
    if (checkpoint) return *checkpoint;
    // Without one, the served index's own scan start: whatever changed since may be missing
    // from it. An index written before it kept that time can only start from now.
    if (store_ && !store_->header().volumes.empty())
        if (const auto scanStart = sane(store_->header().volumes.front().lastEventID))
            return *scanStart;
    return now;
}

void IndexCoordinator::handleSignal(FileSystemWatcherSignal signal) {
    switch (signal.kind()) {
    case FileSystemWatcherSignal::Kind::changedPaths:
        applyToLiveDelta(signal.takePaths(), signal.arrivedFolders(), signal.renamedFolders());
        // No event tells what comes into a folder that arrived where the watches end: what
        // was heard of it stays listed, and its times tell when it is done.
        takeWhole(signal.arrivedBeyondWatches(), true);
        // What the watches saw is in the delta as it happened and owes no rescan; one owed
        // for what they could not follow waits for these to be quiet too. Only an index a
        // day old is rebuilt from time to time, as a start would.
        if (isStale())
            oweRescan(false);
        else
            refreshScheduler_.stillChanging(clock_.now());
        break;
    case FileSystemWatcherSignal::Kind::mustFullRescan:
        liveDelta().eventsMissed();
        oweRescan(true);
        // The catch-up could not tell what changed while nobody watched: waiting for quiet
        // would leave those changes unfound for as long as activity goes on.
        if (catchingUp_) rescanForLostHistory();
        break;
    case FileSystemWatcherSignal::Kind::historyDone:
        catchingUp_ = false;
        // What happened while nobody watched comes as one batch: nothing to gather.
        if (deltaStorePacing_->isBuildDue()) {
            lookBuildPending_ = true;
            rebuildDelta();
        }
        unwatched_->start();
        lookAtWatchGapIfDue();
        lookEnded();
        break;
    }
}

void IndexCoordinator::caughtUpLostEvents(const std::vector<std::string>& changedFolders,
                                          std::vector<std::string> takenWhole) {
    // The sweep compares with the served index: a file the delta gained since, and lost
    // while the events were, is known to the delta alone.
    const std::unordered_set<std::string_view> folders(changedFolders.begin(),
                                                       changedFolders.end());
    // What the watches heard inside the trees listed whole is no account of them now: each
    // is listed whole when it next arrives, and one listed from it already is listed again.
    for (std::string& folder : liveDelta().eventsMissed())
        takenWhole.push_back(std::move(folder));
    std::vector<std::string> held;
    for (const auto& [path, sequence] : liveDelta().changed()) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos &&
            folders.contains(std::string_view(path).substr(0, std::max<std::size_t>(slash, 1))))
            held.push_back(path);
    }
    foundUnwatchedChanges(std::move(held), std::move(takenWhole));
}

void IndexCoordinator::rescanForLostHistory() {
    catchingUp_ = false;
    rescanNow();
}

void IndexCoordinator::rescanNow() {
    const std::uint64_t before = scans_.generation();
    if (const auto* ready = std::get_if<Ready>(&state_))
        setState(Refreshing{ready->count, 0}, store_);
    const bool fill = store_ && store_->header().attrsCompleteness != AttrsCompleteness::none;
    beginRescan(false, std::nullopt, false, fill);
    if (scans_.generation() == before) return; // refused or queued: the changes stay pending
    refreshScheduler_.forget();
    refreshScheduler_.rescanAsked(clock_.now());
}

void IndexCoordinator::applyToLiveDelta(
    std::vector<std::string> paths, const std::vector<std::string>& arrivedFolders,
    const std::vector<std::pair<std::string, std::string>>& renamedFolders) {
    if (paths.empty()) return;
    if (onDocumentsChanged) onDocumentsChanged(paths);
    LiveDelta& delta = liveDelta();
    const std::size_t trimmed = delta.trimmed();
    // Heard before any is taken whole: inside a tree taken whole, these name the folders
    // whose watches heard something, all that its next listing reads again.
    delta.hear(paths, [&](const std::string& path) { return burst_->holds(path); });
    const bool handBack = burst_->takeHandBack(paths);
    // A tree taken whole costs a look at its path per change, nothing more. The batch is
    // the signal's own, so what is left is kept in place rather than copied.
    std::vector<std::string>& single = paths;
    burst_->absorb(single);
    if (single.empty()) return;
    // A tree handed back at its longest wait and still being written is taken whole again
    // at once: path by path, a slow copy would cost a build a turn until the pace or the mark.
    if (!handBack)
        if (auto again = burst_->takenAgain(single); !again.empty()) {
            takeWhole(std::move(again), false);
            burst_->absorb(single);
            if (single.empty()) return;
        }
    auto notHeld = [&](const std::string& folder) { return !burst_->holds(folder); };
    std::vector<std::string> arrived;
    std::copy_if(arrivedFolders.begin(), arrivedFolders.end(), std::back_inserter(arrived),
                 notHeld);
    // The batch tells whether a burst is under way before any of its paths is looked at on
    // disk: the batch that starts one is taken with its tree, not path by path.
    burst_->noteSingles(singlesMade(single, arrived));
    // A batch that cannot reach the mark even if all of it is new is not looked up path by
    // path in the delta: most batches of a slow copy are far below it.
    const bool reachesMark = burst_->overflows(delta.pending() + single.size());
    const std::size_t held = delta.pending() + (reachesMark ? newSingles(single, arrived) : 0);
    const bool took = burst_->overflows(held) ? takeBurst(false, single)
                      : burst_->atBurstPace() ? takeBurst(true, single)
                                              : false;
    if (took) {
        burst_->absorb(single);
        std::erase_if(arrived, [&](const std::string& f) { return !notHeld(f); });
    }
    if (!single.empty()) {
        noteWatchGaps(arrived);
        std::vector<std::pair<std::string, std::string>> renamed;
        std::copy_if(renamedFolders.begin(), renamedFolders.end(), std::back_inserter(renamed),
                     [&](const auto& rename) { return notHeld(rename.second); });
        delta.apply(single, arrived, renamed);
    }
    const std::size_t built = delta.store() ? delta.store()->count() : 0;
    deltaStorePacing_->changed(std::max(delta.pending(), built));
    // Changes the cap dropped are in neither the delta nor the index: lost, as events are,
    // and no burst's listing stands for them.
    if (delta.trimmed() != trimmed) oweRescan(true);
}

bool IndexCoordinator::isSingle(const std::string& path,
                                const std::vector<std::string>& arrivedFolders) {
    // What a folder moved in brings is listed with it: a move is no burst of changes.
    return arrivedFolders.size() <= 64 &&
           std::none_of(
               arrivedFolders.begin(), arrivedFolders.end(),
               [&](const std::string& folder) { return LiveDelta::isAtOrUnder(path, folder); });
}

std::size_t IndexCoordinator::singlesMade(const std::vector<std::string>& paths,
                                          const std::vector<std::string>& arrivedFolders) {
    if (arrivedFolders.empty()) return paths.size();
    return static_cast<std::size_t>(
        std::count_if(paths.begin(), paths.end(),
                      [&](const auto& path) { return isSingle(path, arrivedFolders); }));
}

std::size_t IndexCoordinator::newSingles(const std::vector<std::string>& paths,
                                         const std::vector<std::string>& arrivedFolders) const {
    const LiveDelta& delta = *liveDelta_;
    return static_cast<std::size_t>(
        std::count_if(paths.begin(), paths.end(), [&](const auto& path) {
            return !delta.changed().contains(path) && !delta.tombstones().contains(path) &&
                   isSingle(path, arrivedFolders);
        }));
}

bool IndexCoordinator::takeBurst(bool early, const std::vector<std::string>& batch) {
    LiveDelta& delta = liveDelta();
    std::vector<std::string_view> pending;
    pending.reserve(delta.pending() + batch.size());
    for (const auto* table : {&delta.changed(), &delta.tombstones()})
        for (const auto& [path, sequence] : *table)
            pending.push_back(path);
    for (const std::string& path : batch)
        if (!delta.changed().contains(path) && !delta.tombstones().contains(path))
            pending.push_back(path);
    const std::string root = scanRoot_();
    std::vector<std::string> folders =
        ChangeBurst::burstFolders(pending, root, burst_->highWaterMark());
    pending.clear();
    burst_->paceCounted();
    const bool spread = folders.size() == 1 && folders.front().size() <= root.size();
    // Before the mark, only a burst in a tree of its own is taken: changes spread over the
    // root at that pace go on one by one until the mark says whether to rescan everything.
    if (early && spread) return false;
    if (!spread) {
        // Taken early, the busiest folder of a copy is one of its first subfolders; the rest
        // would each come path by path until its own turn.
        auto seen = [&](std::string_view path) {
            return delta.changed().contains(std::string(path)) ||
                   std::find(batch.begin(), batch.end(), path) != batch.end();
        };
        for (std::string& folder : folders)
            folder = ChangeBurst::madeTogether(std::move(folder), root, seen);
        std::vector<std::string> tops;
        for (std::string& folder : folders)
            if (std::none_of(folders.begin(), folders.end(), [&](const std::string& other) {
                    return &other != &folder && !other.empty() &&
                           (other == folder ? &other < &folder
                                            : LiveDelta::isAtOrUnder(folder, other));
                }))
                tops.push_back(folder);
        folders = std::move(tops);
    }
    burst_->begin(folders);
    // Spread over the root: what the delta holds, and this batch, stay shown until the
    // rescan replaces them.
    if (spread) return false;
    // A folder taken whole is listed again once quiet; its single changes are of no use,
    // and the watcher stops reading and reporting them one by one.
    for (const std::string& folder : folders)
        delta.forget(folder);
    delta.returnMemoryAfterBuild();
    if (watcher_) watcher_->absorb(folders);
    // Nothing but the burst was waiting: its listing once quiet is the rescan that follows,
    // not one of the whole index.
    if (delta.holdsOnlyListingsIn(folders) && !refreshScheduler_.lostChanges())
        refreshScheduler_.changesTaken();
    return true;
}

void IndexCoordinator::takeWhole(std::vector<std::string> folders, bool arrivedBeyondWatches) {
    std::erase_if(folders, [&](const std::string& folder) { return burst_->holds(folder); });
    if (folders.empty() || !watcher_ || watchingSuspended_) return;
    burst_->begin(folders, arrivedBeyondWatches);
    if (!arrivedBeyondWatches)
        for (const std::string& folder : folders)
            liveDelta().forget(folder);
    watcher_->absorb(std::move(folders));
}

bool IndexCoordinator::reachesBeyondWatches(const std::string& folder) const {
    if (!watcher_) return false;
    const WatchCoverage coverage = watcher_->coverage();
    const SharedPaths& unwatched = coverage.unwatched;
    // Sorted: the folders inside `folder` follow it; one holding it is one of its parents.
    const auto from = std::lower_bound(unwatched.begin(), unwatched.end(), folder);
    if (from != unwatched.end() && LiveDelta::isAtOrUnder(*from, folder)) return true;
    for (std::size_t slash = folder.rfind('/'); slash != std::string::npos && slash > 0;
         slash = folder.rfind('/', slash - 1))
        if (std::binary_search(unwatched.begin(), from, std::string_view(folder).substr(0, slash)))
            return true;
    return false;
}

void IndexCoordinator::burstSettled(std::vector<std::string> folders) {
    std::string root = scanRoot_();
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (std::erase(folders, root) != 0) rescanNow();
    if (folders.empty()) return;
    noteWatchGaps(folders);
    liveDelta().returnMemoryAfterBuild();
    // The watcher hands them back as arrived once every folder inside is watched, so that
    // the listing misses nothing made meanwhile.
    if (watcher_ && watcher_->release(folders)) {
        burst_->awaitHandBack(folders);
        return;
    }
    // Gone, the folder hides what it held; there, it is listed as a folder that arrived.
    liveDelta().apply(folders, folders);
    rebuildDelta();
}

void IndexCoordinator::noteWatchGaps(const std::vector<std::string>& arrived) {
    if (arrived.empty() || !watcher_) return;
    // A folder without a watch (or one let go of meanwhile) told nothing of what changed in
    // it: what was heard is no account of the tree.
    const WatchCoverage coverage = watcher_->coverage();
    const bool short_ =
        coverage.kernelRefused || !coverage.unwatched.empty() || unwatched_->isShort();
    for (const std::string& folder : arrived)
        if (short_ || reachesBeyondWatches(folder)) liveDelta().missedIn(folder);
}

std::size_t IndexCoordinator::listingLimit() const {
    return std::max(listingLimitFloor, store_ ? store_->count() / 4 : 0);
}

void IndexCoordinator::rebuildDelta() {
    deltaStorePacing_->buildStarts();
    liveDelta().setListingLimit(listingLimit());
    liveDelta().setServedIndex(store_);
    std::weak_ptr<IndexCoordinator*> weak = self_;
    liveDelta().rebuildInBackground(
        [weak] {
            if (auto self = weak.lock()) (*self)->deltaRebuilt();
        },
        deltaStorePacing_->storageForBuild());
}

void IndexCoordinator::deltaRebuilt() {
    if (const std::error_code error = liveDelta().writeError()) {
        const std::string state = dataFolderState(error);
        dataFolderNotice_ = "Data folder " + state + " — live changes kept in memory";
        if (!std::exchange(dataFolderProblemSaid_, true))
            writeError_("Ulmaro: the data folder " + indexPath_.parent_path().string() + " is " +
                        state + " (" + error.message() + "); live changes are kept in memory.");
    } else if (liveDelta().store() && !liveDelta().isHeldInMemory()) {
        // Held in memory by choice, it says nothing of the data folder.
        dataFolderNotice_.reset();
    }
    takeTooLargeToList(liveDelta().takeTooLarge());
    lookBuildPending_ = false;
    if (onUpdate) onUpdate(state_, store_);
}

bool IndexCoordinator::isStale() const {
    const auto date = indexModificationDate();
    return date && std::chrono::duration<double>(clock_.now() - *date).count() >= staleAfter_;
}

void IndexCoordinator::considerAutomaticRescan() {
    if (watchingSuspended_) return;
    // Taken otherwise (a rescan began, a burst's trees were listed): nothing to look at.
    if (!refreshScheduler_.isOwed()) {
        refreshTimer_.reset();
        return;
    }
    const WallTime now = clock_.now();
    const auto pending = static_cast<std::int64_t>(liveDelta().changed().size());
    if (!refreshScheduler_.isDue(pending, now)) return;
    if (std::holds_alternative<Indexing>(state_) || std::holds_alternative<Refreshing>(state_))
        return;
    // A refusal is asked again after the floor, not at every tick.
    refreshScheduler_.rescanAsked(now);
    if (const auto* ready = std::get_if<Ready>(&state_))
        setState(Refreshing{ready->count, 0}, store_);
    const bool fill = store_ && store_->header().attrsCompleteness != AttrsCompleteness::none;
    // Refused (no disk space), the changes still wait for a rescan, and the checkpoint stays
    // where the index may miss them from.
    if (!beginRescan(false, std::nullopt, false, fill)) return;
    refreshScheduler_.forget();
    checkpointWatchState();
}

void IndexCoordinator::stopWatching() {
    watchingSuspended_ = true;
    if (watcher_) watcher_->stop();
    watcher_.reset();
    refreshTimer_.reset();
    unwatched_->stop();
    burst_->reset();
    refreshScheduler_.forget();
    catchingUp_ = false;
    lookBuildPending_ = false;
    watchGap_.forget();
}

std::uint64_t IndexCoordinator::checkpointEventID() const {
    // A scan under way has not replaced "index.bin" yet, and until the catch-up is in, what
    // happened while nobody watched is known to no one.
    const bool holdsChanges = !liveDelta_->isEmpty() || refreshScheduler_.isOwed() ||
                              scans_.isInFlight() || catchingUp_ || watchGap_.isOpen();
    if (holdsChanges && indexCurrentAsOf_) return *indexCurrentAsOf_;
    const std::uint64_t delivered = watcher_ ? watcher_->lastKnownEventID() : 0;
    // Nothing delivered yet: the watches may not even be in place.
    const std::uint64_t watched = delivered != 0 ? delivered : watchStartEventID_;
    // Folders without a watch are known only as of their last check.
    const bool short_ =
        unwatched_->isShort() || (watcher_ && !watcher_->coverage().unwatched.empty());
    return short_ ? std::min(watched, unwatched_->seenUntil()) : watched;
}

void IndexCoordinator::checkpointWatchState(Durability durability) {
    if (!watcher_) return;
    const auto uuid = FileSystemWatcher::deviceUUID(scanRoot_());
    if (!uuid) return;
    const auto path = WatchCheckpointStore::defaultURL(indexPath_);
    if (const auto problem =
            WatchCheckpointStore::save({checkpointEventID(), *uuid}, path, durability))
        writeError_("Ulmaro: cannot save where watching stands to " + path.string() + ": " +
                    *problem);
}

} // namespace ulmaro
