/*
 * Keeps the catalog library in step with the drives and folders it describes while the app runs.
 * At start it clears leftovers, loads every catalog, matches it to the mounted volumes and rescans
 * each one that is marked, never catalogued or older than the stale limit. Mount and unmount
 * events refresh the library and its per-catalog file watchers. A mount rescans that volume's
 * catalogs after a settle delay, and a coming unmount cancels the scan and the queued jobs on it.
 * Watcher signals are posted to the main queue and gathered per catalog, and a repeating timer
 * rescans each catalog once its changes go quiet or have lasted too long.
 */
#include "UlmaroAppKit/Catalogs/CatalogCoordinator.h"
#include "UlmaroKit/Scanning/VolumeEnumerator.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace ulmaro {
// The sweeps run before reloadAll so that half-made or temporary folders are never loaded as
// catalogs. updateMounted follows the reload so that each fresh entry is placed against the
// current volumes before the watchers are synced.
void CatalogCoordinator::start() {
    sweepTemporary();
    sweepUnfinishedCatalogs();
    library_.reloadAll();
    library_.updateMounted(mountedVolumes_());
    syncWatchers();
    const WallTime now = clock_.now();
    std::vector<std::string> stale;
    // Only online catalogs that scan files are considered. One is stale if its marker file exists,
    // if it was never catalogued, or if it was last catalogued at least staleAfter_ ago. The ids
    // are gathered first, so no rescan starts while the loop still walks the entries.
    for (const auto& entry : library_.entries()) {
        if (!entry.isOnline() || !scansFiles(entry.info)) continue;
        const auto& catalogued = entry.info.lastCatalogued;
        if (CatalogLibrary::fileExists(library_.layout().markerURL(entry.id())) || !catalogued ||
            Seconds(now - *catalogued) >= Seconds(staleAfter_))
            stale.push_back(entry.id());
    }
    for (const auto& id : stale)
        rescan(id);
    promptForAttachedDrives();
}

void CatalogCoordinator::startWatchingVolumes() {
    // A second call keeps the existing watcher. An injected maker wins; without one, volumeEvents_
    // is required, and its absence is a logic_error.
    if (volumeWatcher_) return;
    if (makeVolumeWatcher_) {
        volumeWatcher_ = makeVolumeWatcher_();
    } else {
        if (!volumeEvents_) throw std::logic_error("watching volumes needs their events");
        VolumeEvents& events = *volumeEvents_;
        volumeWatcher_ =
            std::make_unique<VolumeWatcher>(events, [&events] { return events.volumes(); });
    }
    // Each callback holds only a weak pointer to self_, so an event that arrives after the
    // coordinator is gone does nothing. Mount and unmount clear the enumerator's cached probes
    // before they are handled.
    std::weak_ptr<CatalogCoordinator*> weak = self_;
    volumeWatcher_->onMount = [weak](const MountedVolume& volume) {
        if (auto self = weak.lock()) {
            VolumeEnumerator::forgetProbes();
            (*self)->handleMount(volume);
        }
    };
    volumeWatcher_->onWillUnmount = [weak](const std::string& path) {
        if (auto self = weak.lock()) (*self)->handleWillUnmount(path);
    };
    volumeWatcher_->onUnmount = [weak](const std::string& path) {
        if (auto self = weak.lock()) {
            VolumeEnumerator::forgetProbes();
            (*self)->handleUnmount(path);
        }
    };
    volumeWatcher_->start();
}

// Returns the ids of the file-scanning catalogs on the volume with this UUID, in library order, or
// an empty list when none match.
std::vector<std::string> CatalogCoordinator::scannedCatalogsOf(const std::string& uuid) const {
    std::vector<std::string> ids;
    for (const auto& entry : library_.entries())
        if (entry.info.volumeUUID == uuid && scansFiles(entry.info)) ids.push_back(entry.id());
    return ids;
}

void CatalogCoordinator::handleMount(const MountedVolume& volume) {
    library_.updateMounted(mountedVolumes_());
    syncWatchers();
    // A volume with no scanned catalogs is offered as a prompt instead, but only when it wants one
    // and a listener is set.
    if (scannedCatalogsOf(volume.uuid).empty()) {
        if (wantsPrompt(volume) && onPromptForDrive) onPromptForDrive(volume);
        return;
    }
    // Without a timer service the rescan runs at once.
    if (!timers_) return mountSettled(volume.uuid);
    // A drive plugged in and ejected at once must never meet a scan: its catalogs are
    // rescanned once it has stayed a moment, and leaving before drops the rescan.
    std::weak_ptr<CatalogCoordinator*> weak = self_;
    // Assigning replaces, and so drops, any rescan still pending for the same UUID, so two quick
    // mounts lead to a single rescan.
    mountRescans_[volume.uuid] =
        timers_->scheduleOnce(mountSettleDelay, [weak, uuid = volume.uuid] {
            if (auto self = weak.lock()) (*self)->mountSettled(uuid);
        });
}

void CatalogCoordinator::mountSettled(const std::string& uuid) {
    // Erasing first drops the handle of the timer that has just fired.
    mountRescans_.erase(uuid);
    for (const auto& id : scannedCatalogsOf(uuid))
        rescan(id);
}

void CatalogCoordinator::handleWillUnmount(const std::string& mountPath) {
    // Gathers the UUID of every volume at this mount path, plus the volume of a running job there,
    // whose scan is cancelled. Pending mount rescans and queued jobs on those volumes are then
    // dropped, and each dropped job's id goes through dropNew.
    std::set<std::string> leaving;
    for (const auto& volume : mountedVolumes_())
        if (volume.mountPath == mountPath) leaving.insert(volume.uuid);
    if (running_ && running_->volume.mountPath == mountPath) {
        leaving.insert(running_->volume.uuid);
        running_->flag->cancel();
    }
    for (const auto& uuid : leaving)
        mountRescans_.erase(uuid);
    std::vector<std::string> dropped;
    std::erase_if(pending_, [&](const Job& job) {
        if (!leaving.contains(job.info.volumeUUID)) return false;
        dropped.push_back(job.info.id);
        return true;
    });
    for (const auto& id : dropped)
        dropNew(id);
    changed();
}

void CatalogCoordinator::handleUnmount(const std::string& mountPath) {
    // A pending mount rescan survives only for a volume still in the fresh list, so an eject
    // before the settle delay cancels it. The library and the watchers are then updated from that
    // same list.
    const auto volumes = mountedVolumes_();
    std::erase_if(mountRescans_, [&](const auto& waiting) {
        return std::none_of(volumes.begin(), volumes.end(),
                            [&](const MountedVolume& v) { return v.uuid == waiting.first; });
    });
    library_.updateMounted(volumes);
    syncWatchers();
    if (onVolumeUnmounted) onVolumeUnmounted(mountPath);
}

void CatalogCoordinator::startLiveUpdates() {
    // The timer is required because noteChange schedules its refresh timer through it.
    if (!timers_) throw std::logic_error("live updates need a timer service");
    if (!makeWatcher) makeWatcher = defaultWatcherMaker();
    syncWatchers();
}

CatalogCoordinator::WatcherMaker CatalogCoordinator::defaultWatcherMaker() {
    // The maker captures this, so it must not outlive the coordinator.
    return [this](const std::string& root, CatalogWatching::Handler handler) {
        return CatalogWatching::fileSystem(root, std::move(handler),
                                           CatalogWatching::watchShare(onlineRoots_));
    };
}

// Without a maker there is no live watching. wanted maps each entry that has a current root to
// that root. A watcher is kept only while its id is still wanted at the same root; otherwise it is
// stopped and its gathered changes are dropped. One watcher is then made for each wanted id that
// still lacks one.
void CatalogCoordinator::syncWatchers() {
    if (!makeWatcher) return;
    std::map<std::string, std::string> wanted;
    for (const auto& entry : library_.entries())
        if (entry.currentRoot) wanted.emplace(entry.id(), *entry.currentRoot);
    for (auto it = watchers_.begin(); it != watchers_.end();) {
        auto want = wanted.find(it->first);
        if (want != wanted.end() && want->second == it->second.root) {
            ++it;
            continue;
        }
        it->second.watcher->stop();
        changes_.erase(it->first);
        it = watchers_.erase(it);
    }
    // Updated before the new watchers are made below.
    onlineRoots_ = wanted.size();
    const std::string catalogsRoot = library_.layout().root().string();
    std::weak_ptr<CatalogCoordinator*> weak = self_;
    for (const auto& [id, root] : wanted) {
        if (watchers_.contains(id)) continue;
        // The handler filters the signal where it arrives and sends only the note to the main
        // queue, guarded by the weak pointer.
        auto handler = [weak, &mainQueue = mainQueue_, id = id,
                        catalogsRoot](const FileSystemWatcherSignal& signal) {
            if (!isRelevant(signal, catalogsRoot)) return;
            mainQueue.post([weak, id] {
                if (auto self = weak.lock()) (*self)->noteChange(id);
            });
        };
        auto watcher = makeWatcher(root, std::move(handler));
        watcher->start();
        watchers_.emplace(id, Watched{root, std::move(watcher)});
    }
}

void CatalogCoordinator::noteChange(const std::string& id) {
    if (!watchers_.contains(id)) return; // a late signal of a watcher already dropped
    const WallTime now = clock_.now();
    // since keeps the time of the first change in an unbroken run and last keeps the newest. For
    // example, changes at 10 s and 14 s give since 10 and last 14.
    auto found = changes_.find(id);
    changes_[id] = Change{now, found == changes_.end() ? now : found->second.since};
    // Checked only while changes wait: drives at rest wake nothing.
    if (refreshTimer_) return;
    // A single repeating timer serves every catalog.
    std::weak_ptr<CatalogCoordinator*> weak = self_;
    refreshTimer_ = timers_->scheduleRepeating(checkInterval, [weak] {
        if (auto self = weak.lock()) (*self)->considerRescans();
    });
}

void CatalogCoordinator::considerRescans() {
    const WallTime now = clock_.now();
    // The loop walks a copy because entries are erased from changes_ inside it.
    const auto snapshot = changes_;
    for (const auto& [id, change] : snapshot) {
        auto last = lastAutoRescan_.find(id);
        // A catalog rescanned automatically less than floor ago waits and keeps its change.
        // Otherwise it is rescanned once quiet for quietPeriod, or once its changes have gone on
        // for ceiling. With a quietPeriod of 5 s and a ceiling of 60 s, changes arriving nonstop
        // from 0 s trigger a rescan at 60 s.
        if (last != lastAutoRescan_.end() && Seconds(now - last->second) < floor) continue;
        if (Seconds(now - change.last) < quietPeriod && Seconds(now - change.since) < ceiling)
            continue;
        changes_.erase(id);
        lastAutoRescan_[id] = now;
        rescan(id);
    }
    // The timer stops once nothing waits, and the next change starts it again.
    if (changes_.empty()) refreshTimer_.reset();
}

} // namespace ulmaro
