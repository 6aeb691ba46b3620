// The coordinator's renamed folders too large for the delta: the index takes the renames
// itself, so a large rename costs a rewrite of the index, not a scan of the tree.
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroAppKit/Indexing/ResourceGuard.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Platform/FreeMemory.h"
#include "UlmaroKit/Scanning/RerootedIndex.h"

#include <algorithm>
#include <exception>

namespace ulmaro {

void IndexCoordinator::takeTooLargeToList(const std::vector<std::string>& folders) {
    if (folders.empty()) return;
    LiveDelta& delta = liveDelta();
    const bool renamed = std::all_of(folders.begin(), folders.end(), [&](const std::string& f) {
        const auto origin = delta.moves().origin(f);
        return origin && !origin->path.empty();
    });
    // Anything else, or a scan already under way, goes to the rescan that follows anyway.
    if (!renamed || !store_ || scans_.isInFlight() || watchingSuspended_ ||
        !ResourceGuard::evaluate(freeBytes_(indexPath_), indexFileBytes()).canScan)
        return rescanNow();

    std::vector<FolderMoves::Move> moves = delta.moves().moves();
    std::vector<RerootedIndex::Move> taken;
    for (const FolderMoves::Move& move : moves)
        if (!move.from.empty()) taken.push_back({move.from, move.to});
    const std::uint64_t generation = scans_.jobStarted();
    std::weak_ptr<IndexCoordinator*> weak = self_;
    MainQueue* main = &mainQueue_;
    scanQueue_->async([store = store_, taken = std::move(taken), path = indexPath_, weak, main,
                       generation, moves = std::move(moves), before = delta.nextSequence()] {
        IndexLoadOutcome outcome;
        try {
            if (auto builder = RerootedIndex::of(store, taken)) {
                IndexWriter::write(*builder, store->header().volumes, path);
                builder.reset();
                outcome = loadIndex(path);
            }
        } catch (const std::exception&) {
            // Not written: the rescan takes the folders instead.
        }
        returnFreeMemory();
        main->post([weak, outcome = std::move(outcome), generation, moves = std::move(moves),
                    before]() mutable {
            if (auto self = weak.lock())
                (*self)->movesTaken(std::move(outcome), generation, moves, before);
        });
    });
}

void IndexCoordinator::movesTaken(IndexLoadOutcome outcome, std::uint64_t generation,
                                  const std::vector<FolderMoves::Move>& moves,
                                  std::uint64_t before) {
    scans_.ended();
    if (scans_.isCurrent(generation) && !watchingSuspended_) {
        // Moved again meanwhile, the index just written is one step behind: a rescan
        // catches up, as it would have without it.
        if (outcome.isLoaded() && liveDelta().takeMoves(moves, before)) {
            const auto* ready = std::get_if<Ready>(&state_);
            const WallTime indexedAt = ready ? ready->indexedAt : clock_.now();
            setState(Ready{entriesIn(*outcome.store), indexedAt}, outcome.store);
            rebuildDelta();
            // Nothing else changed: the index holds the tree as a rescan would.
            if (liveDelta().isEmpty()) refreshScheduler_.changesTaken();
        } else {
            rescanNow();
        }
    }
    honourQueuedExplicitRefresh();
    lookAtWatchGapIfDue();
}

} // namespace ulmaro
