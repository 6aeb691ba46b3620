/*
 * Drives the index's life: the constructor wires injected dependencies, putting defaults in place
 * of empty ones, and creates the burst and delta-store pacers. `start` loads the index or begins a
 * full scan, and queues a rescan when a loaded index is too old, has no attributes or a scan
 * marker was left behind. `setState` publishes state and store to the watcher's copy and to
 * `onUpdate`, and `rebuildNow` queues behind a scan in flight or starts one. The rest reports
 * health, coverage and messages from settings, the store header and the index file's metadata.
 */
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"

#include "UlmaroAppKit/Indexing/ResourceGuard.h"
#include "UlmaroAppKit/Indexing/ScanMarker.h"
#include "UlmaroAppKit/Indexing/WatchShortage.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/InotifyTree.h"
#include "UlmaroKit/Scanning/FileSystemWatcher.h"
#include "UlmaroKit/Scanning/FilesystemEstimate.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <iostream>
#include <sys/stat.h>
#include <system_error>

namespace ulmaro {

IndexCoordinator::IndexCoordinator(std::filesystem::path indexPath,
                                   std::function<std::string()> scanRoot,
                                   std::function<ScanPolicy()> scanPolicy, double staleAfter,
                                   Dependencies dependencies)
    : indexPath_(std::move(indexPath)), scanRoot_(std::move(scanRoot)),
      scanPolicy_(std::move(scanPolicy)), staleAfter_(staleAfter),
      mainQueue_(dependencies.mainQueue), clock_(dependencies.clock), timers_(dependencies.timers),
      settings_(dependencies.settings), scanQueue_(dependencies.queues.makeQueue(
                                            "app.ulmaro.index-coordinator", QueueQuality::utility)),
      freeBytes_(dependencies.freeBytes ? std::move(dependencies.freeBytes)
                                        : FreeBytes([](const std::filesystem::path& p) {
                                              return ResourceGuard::freeBytes(p);
                                          })),
      fillAttributes_(dependencies.fillAttributes
                          ? std::move(dependencies.fillAttributes)
                          : FillAttributes([](IndexBuilder& builder, bool onlyMissing,
                                              AttributeFiller::Appetite appetite,
                                              const std::function<void(std::int64_t)>& progress) {
                                AttributeFiller::fill(
                                    builder, [] { return true; }, onlyMissing, appetite, progress);
                            })),
      makeWatcher_(dependencies.makeWatcher ? std::move(dependencies.makeWatcher)
                                            : fileSystemChangeWatchers()),
      writeError_(dependencies.writeError
                      ? std::move(dependencies.writeError)
                      : [](const std::string& line) { std::cerr << line << '\n'; }),
      watchBudget_(dependencies.watchBudget ? std::move(dependencies.watchBudget)
                                            : std::function<std::size_t()>(
                                                  [] { return InotifyTree::userWatchBudget(); })),
      watchFirst_(std::move(dependencies.watchFirst)),
      liveDelta_(std::make_unique<LiveDelta>(indexPath_, deltaCap,
                                             std::move(dependencies.deltaQueue), mainQueue_)),
      self_(std::make_shared<IndexCoordinator*>(this)),
      unwatched_(makeUnwatchedCheck(dependencies.queues)) {
    // The callbacks hold only a weak pointer to `self_`, so once the coordinator and `self_` are
    // destroyed, a late timer or settled burst finds nothing to lock and does nothing.
    burst_ = std::make_unique<ChangeBurst>(
        static_cast<std::size_t>(RefreshScheduler::deltaHighWaterMark), ChangeBurst::Timing{},
        clock_, timers_, mainQueue_,
        dependencies.queues.makeQueue("app.ulmaro.burst-times", QueueQuality::utility),
        [weak = std::weak_ptr<IndexCoordinator*>(self_)](auto folders) {
            if (auto self = weak.lock()) (*self)->burstSettled(std::move(folders));
        });
    deltaStorePacing_ = std::make_unique<DeltaStorePacing>(
        Seconds(deltaRebuildDelay), Seconds(deltaStoreQuiet), clock_, timers_,
        [weak = std::weak_ptr<IndexCoordinator*>(self_)] {
            if (auto self = weak.lock()) (*self)->rebuildDelta();
        });
}

IndexCoordinator::~IndexCoordinator() {
    // No signal may be on its way while the rest goes.
    if (watcher_) watcher_->stop();
}

LiveDelta& IndexCoordinator::liveDelta() {
    return *liveDelta_;
}

void IndexCoordinator::setState(State state, Store store) {
    state_ = std::move(state);
    store_ = std::move(store);
    {
        std::lock_guard guard(servedForWatcher_->lock);
        // The watcher's copy of the store is written under its lock; `onUpdate` runs after, once
        // state and store both hold the new values.
        servedForWatcher_->store = store_;
    }
    if (onUpdate) onUpdate(state_, store_);
}

void IndexCoordinator::start() {
    watchingSuspended_ = false;
    // What writers that died left in the data folder ("index.bin.tmp.…", "delta.bin.tmp.…").
    removeLeftoverTemporaries(indexPath_.parent_path());
    std::error_code ignored;
    // Checked before loading; the marker being there is enough to queue a rescan below.
    const bool markerExisted = std::filesystem::exists(ScanMarker::path(indexPath_), ignored);
    IndexLoadOutcome outcome = loadIndex(indexPath_);
    if (!outcome.isLoaded()) {
        // A file that was there and is thrown away is worth a word; a first start is not,
        // nor anything else in the file's place (the scan's failure tells of that).
        struct stat st {};
        // lstat does not follow a symlink, so only a regular file at the index path yields a
        // repair notice.
        const bool wasAFile = ::lstat(indexPath_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        repairNotice_ = wasAFile ? repairMessage(outcome.reason) : std::nullopt;
        if (repairNotice_) writeError_("Ulmaro: " + *repairNotice_);
        setState(Indexing{0}, nullptr);
        // A first scan runs in two passes only when the whole tree "/" is scanned and the fast
        // root is another absolute path that exists.
        if (shouldSplitIntoTwoPasses(scanRoot_(), fastRoot))
            beginRescan(true, std::string(fastRoot), true, false);
        else
            beginRescan(true, std::nullopt, false, true);
        return;
    }
    const WallTime now = clock_.now();
    // An index file whose date can't be read counts as made now, giving an age of 0.
    const WallTime indexedAt = indexModificationDate().value_or(now);
    const double age = std::chrono::duration<double>(now - indexedAt).count();
    const auto& header = outcome.store->header();
    setState(Ready{entriesIn(*outcome.store), indexedAt}, outcome.store);
    startWatchingIfNeeded();
    if (age >= staleAfter_ || header.attrsCompleteness == AttrsCompleteness::none || markerExisted)
        beginRescan(false, std::nullopt, false, true);
}

std::int64_t IndexCoordinator::entriesIn(const IndexStore& store) {
    // "/" itself, then one record for each folder of the root's path.
    std::int64_t chain = 1;
    if (const auto& volumes = store.header().volumes; !volumes.empty()) {
        const std::string_view root = volumes.front().mountPath;
        for (std::size_t at = 0; at < root.size(); ++at)
            if (root[at] != '/' && (at == 0 || root[at - 1] == '/')) ++chain;
    }
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(store.count()) - chain);
}

bool IndexCoordinator::shouldSplitIntoTwoPasses(const std::string& fullRoot,
                                                const std::string& fastRoot) {
    if (fullRoot != "/" || fastRoot == "/" || !fastRoot.starts_with('/')) return false;
    struct stat st;
    return ::lstat(fastRoot.c_str(), &st) == 0;
}

void IndexCoordinator::rebuildNow() {
    if (scans_.isInFlight()) {
        // A request during a scan is queued rather than starting a second scan.
        scans_.queueRefresh();
        return;
    }
    // A ready index keeps serving its count while refreshing; otherwise the state restarts
    // indexing at 0.
    if (const auto* ready = std::get_if<Ready>(&state_))
        setState(Refreshing{ready->count, 0}, store_);
    else
        setState(Indexing{0}, store_);
    beginRescan(false, std::nullopt, false, true);
}

std::string IndexCoordinator::message(const RebuildReason& reason) {
    switch (reason.kind) {
    case RebuildReason::Kind::versionMismatch:
        return "Index format v" + std::to_string(reason.found) + " doesn't match this build (v" +
               std::to_string(reason.expected) + ").";
    case RebuildReason::Kind::missing:
        return "No index found.";
    case RebuildReason::Kind::corrupt:
        return "Index file is corrupt.";
    case RebuildReason::Kind::truncated:
        return "Index file is incomplete.";
    case RebuildReason::Kind::badMagic:
        return "Index file is not a valid Ulmaro index.";
    case RebuildReason::Kind::tooManyVolumes:
        return "Index references more volumes than this build supports.";
    }
    // Reached only for a kind value none of the cases name.
    return "Index file is corrupt.";
}

std::optional<std::string> IndexCoordinator::repairMessage(const RebuildReason& reason) {
    if (reason.kind == RebuildReason::Kind::missing) return std::nullopt;
    std::string text = message(reason);
    // "Index file is corrupt." becomes "Index file is corrupt; rebuilding."; a missing index gives
    // no notice.
    if (text.ends_with('.')) text.pop_back();
    return text + "; rebuilding.";
}

std::string IndexCoordinator::dataFolderState(std::error_code error) {
    const auto code = static_cast<std::errc>(error.value());
    // EDQUOT is compared as a raw value since std::errc has no quota code; full disks and quotas
    // both read as "full".
    if (code == std::errc::no_space_on_device || error.value() == EDQUOT) return "full";
    if (code == std::errc::read_only_file_system || code == std::errc::permission_denied ||
        code == std::errc::operation_not_permitted)
        return "read-only";
    return "not writable";
}

std::optional<WallTime> IndexCoordinator::indexModificationDate() const {
    struct stat st;
    if (::stat(indexPath_.c_str(), &st) != 0) return std::nullopt;
    // Seconds and nanoseconds of the modification time are combined, keeping sub-second precision.
    return WallTime(std::chrono::duration_cast<WallTime::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::int64_t IndexCoordinator::indexFileBytes() const {
    struct stat st;
    // A file that can't be stat'ed reports 0 bytes.
    if (::stat(indexPath_.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

IndexHealth IndexCoordinator::health() {
    // Reads store_ and state owned by the main queue.
    assert(mainQueue_.isCurrent());
    IndexHealth h;
    const std::int64_t count = store_ ? entriesIn(*store_) : 0;
    h.fileCount = count;
    h.indexBytes = static_cast<std::uint64_t>(indexFileBytes());
    h.footprintBytes = IndexHealth::currentFootprint();
    h.lastIndexed = indexModificationDate();
    h.deniedDirectories = lastDeniedDirectories();
    h.attrs = store_ ? store_->header().attrsCompleteness : AttrsCompleteness::none;
    h.pendingLiveChanges = static_cast<std::int64_t>(liveDelta().changed().size());
    h.isLoaded = store_ != nullptr;
    h.lastFailure = lastRescanFailure_;
    h.scanBlocked = scanBlockedReason_;
    h.isScanning = scans_.isInFlight();
    h.scannedSoFar = currentScanProgress_;
    // The file system's estimate reads the mount table and every mount's counts: only a
    // scan's progress tells it, and an index at rest takes this at every batch of changes.
    if (h.isScanning || !expectedTotalIsEstimate()) h.expectedTotal = expectedTotal();
    h.expectedTotalIsEstimate = expectedTotalIsEstimate();
    h.lastScanDuration = lastScanDuration();
    h.stalledFor = 0;
    h.fillProgress = currentFillProgress_;
    // The fill total never falls below what the current scan has counted so far.
    h.fillTotal = std::max(count, currentScanProgress_);
    if (const auto shortage = watchShortage()) {
        h.notices = WatchShortage::lines(*shortage);
        h.limitation = WatchShortage::limitation;
    }
    if (repairNotice_) h.notices.push_back(*repairNotice_);
    if (dataFolderNotice_) {
        h.notices.push_back(*dataFolderNotice_);
        // "Data folder full — live changes kept in memory": the status takes its first part.
        std::string limitation = dataFolderNotice_->substr(0, dataFolderNotice_->find(" — "));
        // The part before " — " becomes the limitation with its first letter lowered: "Data folder
        // full" gives "data folder full".
        limitation.front() = 'd';
        h.limitation = std::move(limitation);
    }
    return h;
}

IndexCoverage IndexCoordinator::coverage() const {
    return {store_ ? entriesIn(*store_) : 0, lastDeniedDirectories()};
}

std::int64_t IndexCoordinator::lastDeniedDirectories() const {
    return settings_.intValue(Keys::lastScanDenied).value_or(0);
}

std::vector<std::string> IndexCoordinator::lastDeniedPaths() const {
    return settings_.stringListValue(Keys::lastScanDeniedPaths)
        .value_or(std::vector<std::string>{});
}

std::optional<std::int64_t> IndexCoordinator::expectedTotal() const {
    // A total recorded by the last scan (1 or more) is used as is; without one, the file system's
    // used-inode count stands in.
    if (!expectedTotalIsEstimate()) return settings_.intValue(Keys::lastScanTotal);
    return FilesystemEstimate::usedInodes();
}

bool IndexCoordinator::expectedTotalIsEstimate() const {
    // A total that is absent, 0 or negative counts as no total.
    return settings_.intValue(Keys::lastScanTotal).value_or(0) < 1;
}

std::optional<double> IndexCoordinator::lastScanDuration() const {
    const auto duration = settings_.doubleValue(Keys::lastScanDuration);
    const auto volumes = settings_.stringListValue(Keys::lastScanVolumes);
    // A duration is reported only when positive and the last scan recorded an empty volume list.
    if (!duration || *duration <= 0 || !volumes || !volumes->empty()) return std::nullopt;
    return duration;
}

std::string bootVolumeUUID(const std::string& root) {
    auto uuid = FileSystemWatcher::deviceUUID(root);
    // "local" stands in when the device has no UUID or an empty one.
    return uuid && !uuid->empty() ? *uuid : std::string("local");
}

} // namespace ulmaro
