// The coordinator's side of the folders without a watch: what a check looks at and what it
// found (the check itself is `UnwatchedCheck`'s).
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroKit/Catalogs/CatalogLayout.h"
#include "UlmaroKit/Index/IndexStore.h"

#include <sys/stat.h>

namespace ulmaro {

std::unique_ptr<UnwatchedCheck> IndexCoordinator::makeUnwatchedCheck(SerialQueueFactory& queues) {
    std::weak_ptr<IndexCoordinator*> weak = self_;
    UnwatchedCheck::Hooks hooks;
    hooks.round = [weak]() -> std::optional<UnwatchedCheck::Round> {
        auto self = weak.lock();
        return self ? (*self)->unwatchedRound() : std::nullopt;
    };
    hooks.coverage = [weak] {
        auto self = weak.lock();
        return self && (*self)->watcher_ ? (*self)->watcher_->coverage() : WatchCoverage{};
    };
    hooks.readBudget = [weak] {
        auto self = weak.lock();
        return self ? (*self)->watchBudget_() : std::size_t(0);
    };
    hooks.budgetChanged = [weak](std::size_t budget) {
        if (auto self = weak.lock(); self && (*self)->watcher_)
            (*self)->watcher_->setUserBudget(budget);
    };
    hooks.lookForRoom = [weak] {
        if (auto self = weak.lock(); self && (*self)->watcher_) (*self)->watcher_->lookForRoom();
    };
    hooks.found = [weak](std::optional<std::vector<std::string>> paths,
                         std::vector<std::string> takenWhole) {
        auto self = weak.lock();
        if (!self) return;
        IndexCoordinator& coordinator = **self;
        // What stands where a folder of the index stood is no tree to follow: it arrives now.
        std::vector<std::string> replaced;
        std::erase_if(takenWhole, [&](const std::string& path) {
            struct stat status {};
            if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return false;
            replaced.push_back(path);
            return true;
        });
        // A tree past what the delta takes path by path may still be in the making: it is
        // taken whole as a burst's is, followed by its times and listed once they stand
        // still (or hidden, gone).
        coordinator.takeWhole(std::move(takenWhole));
        coordinator.foundUnwatchedChanges(std::move(paths), std::move(replaced));
        coordinator.lookEnded();
    };
    hooks.wordsChanged = [weak] {
        if (auto self = weak.lock(); self && (*self)->onUpdate)
            (*self)->onUpdate((*self)->state_, (*self)->store_);
    };
    hooks.writeError = writeError_;
    return std::make_unique<UnwatchedCheck>(
        mainQueue_, timers_, clock_,
        queues.makeQueue("app.ulmaro.unwatched-folders", QueueQuality::utility), std::move(hooks));
}

std::optional<UnwatchedCheck::Round> IndexCoordinator::unwatchedRound() const {
    if (!watcher_ || watchingSuspended_ || !store_ || catchingUp_) return std::nullopt;
    const std::string root = scanRoot_();
    // The fast first pass of a first build holds one folder: the full pass's index comes
    // soon, and is checked then.
    const auto& volumes = store_->header().volumes;
    if (!volumes.empty() && volumes.front().mountPath != root) return std::nullopt;
    UnwatchedCheck::Round round;
    round.store = store_;
    round.root = root;
    round.policy = effectivePolicy(root, scanPolicy_());
    round.ownDirectory = indexPath_.parent_path().string();
    round.indexName = indexPath_.filename().string();
    round.catalogsRoot = CatalogLayout::forIndex(indexPath_).root().string();
    round.coverage = watcher_->coverage();
    round.cap = deltaCap;
    return round;
}

void IndexCoordinator::checkUnwatchedFolders() {
    unwatched_->summoned();
}

std::optional<std::string> IndexCoordinator::watchShortage() const {
    return watcher_ ? unwatched_->shortage(watcher_->coverage()) : std::nullopt;
}

void IndexCoordinator::foundUnwatchedChanges(std::optional<std::vector<std::string>> paths,
                                             std::vector<std::string> takenWhole) {
    if (!watcher_ || watchingSuspended_) return;
    if (!paths) {
        // More changes than the delta holds: only a rescan can tell them.
        oweRescan(true);
        if (!scans_.isInFlight()) rescanForLostHistory();
        return;
    }
    // A tree a burst holds is listed when it is handed back; each other is listed now as a
    // folder that arrived (or, gone, hides what it held), and that is the rescan of it.
    std::erase_if(takenWhole, [&](const std::string& folder) { return burst_->holds(folder); });
    if (!takenWhole.empty()) liveDelta().apply(takenWhole, takenWhole);
    // Found by the folders' times, they are reconciled: no rescan is owed for them.
    if (!paths->empty()) applyToLiveDelta(*paths);
    if (paths->empty() && takenWhole.empty()) return;
    // The user is searching: what was found goes out at once, not after the delay.
    lookBuildPending_ = true;
    rebuildDelta();
}

bool IndexCoordinator::isChecking() const {
    return watcher_ && (catchingUp_ || unwatched_->isRunning() || watchGap_.isOpen() ||
                        burst_->isAbsorbing() || lookBuildPending_);
}

void IndexCoordinator::lookEnded() {
    if (!isChecking() && onUpdate) onUpdate(state_, store_);
}

} // namespace ulmaro
