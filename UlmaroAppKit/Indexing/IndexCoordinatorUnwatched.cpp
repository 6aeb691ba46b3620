// The coordinator's folders without a watch: when the user's watch budget cannot hold every
// folder, those left over are looked at by their times, as the catch-up does.
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroAppKit/Indexing/WatchShortage.h"
#include "UlmaroKit/Catalogs/CatalogLayout.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Scanning/CatchUpSweep.h"

#include <algorithm>
#include <chrono>

namespace ulmaro {
namespace {

std::uint64_t wallClockNanoseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

} // namespace

void IndexCoordinator::beginUnwatchedChecks() {
    if (!watcher_) return;
    watchesShort_ = !watcher_->coverage().unwatched.empty();
    if (!watchesShort_) return;
    if (!unwatchedTimer_) {
        std::weak_ptr<IndexCoordinator*> weak = self_;
        unwatchedTimer_ = timers_.scheduleRepeating(Seconds(unwatchedCheckInterval), [weak] {
            if (auto self = weak.lock()) (*self)->checkUnwatchedFolders();
        });
    }
    // What changed there while nobody watched, and the count the notice gives.
    checkUnwatchedFolders();
}

void IndexCoordinator::checkUnwatchedFolders() {
    if (!watcher_ || !watchesShort_ || unwatchedCheckInFlight_ || !store_ || catchingUp_) return;
    WatchCoverage coverage = watcher_->coverage();
    if (coverage.unwatched.empty()) return;
    const std::string root = scanRoot_();
    // The fast first pass of a first build holds one folder: the full pass's index comes
    // soon, and is checked then.
    const auto& volumes = store_->header().volumes;
    if (!volumes.empty() && volumes.front().mountPath != root) return;
    unwatchedCheckInFlight_ = true;
    const std::uint64_t startedAt = wallClockNanoseconds();
    const ScanPolicy policy = effectivePolicy(root, scanPolicy_());
    const std::string ownDirectory = indexPath_.parent_path().string();
    const std::string indexName = indexPath_.filename().string();
    const std::string catalogsRoot = CatalogLayout::forIndex(indexPath_).root().string();
    std::weak_ptr<IndexCoordinator*> weak = self_;
    unwatchedQueue_->async([weak, main = &mainQueue_, store = store_, root, policy, ownDirectory,
                            indexName, catalogsRoot, since = unwatchedSeenUntil_, startedAt,
                            unwatched = std::move(coverage.unwatched)] {
        std::size_t folders = 0;
        CatchUpSweep::Options options;
        options.cap = deltaCap;
        options.unwatched = &unwatched;
        options.unwatchedFolders = &folders;
        // It runs as the panel is summoned: the searches typed meanwhile keep the pool.
        options.maxThreads = unwatchedCheckThreads;
        options.drops = [&](std::string_view path) {
            return !keepsChange(path, policy, ownDirectory, indexName, catalogsRoot);
        };
        options.dropsInside = [&](std::string_view folder) {
            return dropsEverythingInside(folder, policy, catalogsRoot);
        };
        auto paths = CatchUpSweep::changesSince(*store, root, policy, since, options);
        main->post([weak, paths = std::move(paths), folders, startedAt]() mutable {
            if (auto self = weak.lock())
                (*self)->finishUnwatchedCheck(std::move(paths), folders, startedAt);
        });
    });
}

void IndexCoordinator::finishUnwatchedCheck(std::optional<std::vector<std::string>> paths,
                                            std::size_t unwatchedFolders, std::uint64_t startedAt) {
    unwatchedCheckInFlight_ = false;
    if (!watcher_ || watchingSuspended_) return;
    if (!paths) {
        // More changes than the delta holds: only a rescan can tell them.
        noteChange();
        if (!isScanInFlight_) rescanForLostHistory();
    } else if (!paths->empty()) {
        applyToLiveDelta(*paths);
        noteChange();
        // The user is searching: what was found goes out at once, not after the delay.
        deltaTimer_.reset();
        rebuildDelta();
    }
    unwatchedSeenUntil_ = startedAt;
    if (watchShortage_) return;
    const WatchCoverage coverage = watcher_->coverage();
    // Folders new since the index are counted once each, as the highest left out.
    const std::size_t unwatched = std::max(unwatchedFolders, coverage.unwatched.size());
    const std::string sentence =
        WatchShortage::sentence(coverage.watched, coverage.watched + unwatched, watchBudgetInUse_);
    writeError_("Ulmaro: " + sentence);
    watchShortage_ = sentence;
    watchShortage_->front() = 'L';
    if (onUpdate) onUpdate(state_, store_);
}

} // namespace ulmaro
