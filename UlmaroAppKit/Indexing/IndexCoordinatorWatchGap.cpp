// Scans that ran before their folders' watches were in place: once every watch is, the
// folders changed since such a scan began are looked at again, as the catch-up does.
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroKit/Catalogs/CatalogLayout.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Scanning/CatchUpSweep.h"

namespace ulmaro {

void IndexCoordinator::lookAtWatchGapIfDue() {
    // A running scan lists every folder after the changes owed a look: its own end decides.
    if (!watcher_ || catchingUp_ || scans_.isInFlight() || watchingSuspended_ || !store_) return;
    const std::string root = scanRoot_();
    // The fast first pass's index holds one folder: the full pass that follows is looked at.
    const auto& volumes = store_->header().volumes;
    if (!volumes.empty() && volumes.front().mountPath != root) return;
    const auto look = watchGap_.startLook();
    if (!look) return;
    const ScanPolicy policy = effectivePolicy(root, scanPolicy_());
    const std::string ownDirectory = indexPath_.parent_path().string();
    const std::string indexName = indexPath_.filename().string();
    const std::string catalogsRoot = CatalogLayout::forIndex(indexPath_).root().string();
    std::weak_ptr<IndexCoordinator*> weak = self_;
    // On the scan queue: a scan asked for meanwhile lists every folder after it anyway.
    scanQueue_->async([weak, main = &mainQueue_, store = store_, root, policy, ownDirectory,
                       indexName, catalogsRoot, look = *look] {
        CatchUpSweep::Options options;
        options.cap = deltaCap;
        dropAsTheFilterDoes(options, policy, ownDirectory, indexName, catalogsRoot);
        // A burst made meanwhile is past what the delta takes path by path: its trees are
        // named instead, and listed whole rather than the whole root rescanned.
        std::vector<std::string> whole;
        options.takenWhole = &whole;
        auto paths = CatchUpSweep::changesSince(*store, root, policy, look.since, options);
        main->post([weak, paths = std::move(paths), whole = std::move(whole),
                    number = look.number]() mutable {
            if (auto self = weak.lock())
                (*self)->finishWatchGapLook(std::move(paths), std::move(whole), number);
        });
    });
}

void IndexCoordinator::finishWatchGapLook(std::optional<std::vector<std::string>> paths,
                                          std::vector<std::string> takenWhole, std::uint64_t look) {
    // Found by the folders' times, as a check of the unwatched folders finds its changes.
    if (watchGap_.lookEnded(look)) foundUnwatchedChanges(std::move(paths), std::move(takenWhole));
    lookEnded();
}

} // namespace ulmaro
