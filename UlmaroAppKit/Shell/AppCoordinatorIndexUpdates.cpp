/*
 * Turns the index coordinator's state and store into the panel's search engine, the panel's
 * displayed state, the first-run model's counts and the menu-bar item's contents.
 * `handleIndexUpdate` is the hub: the coordinator's updates reach it, and so do result-limit,
 * catalog, sort and Search this Mac changes, which re-run it with the current state and store. It
 * gathers an `EngineInputs`, builds a new engine only when that differs from `lastEngineInputs_`,
 * then updates the panel, the first-run model and the menu. With Search this Mac off, an empty
 * base index made once from `indexPath_` serves as the main store, so that catalogs can still be
 * searched. Catalog trigram holders are made lazily and dropped when their catalog leaves the
 * library.
 */
#include "UlmaroAppKit/Catalogs/CatalogCoordinating.h"
#include "UlmaroAppKit/Catalogs/CatalogLibrary.h"
#include "UlmaroAppKit/Indexing/ContentIndexHolder.h"
#include "UlmaroAppKit/Indexing/ContentIndexScope.h"
#include "UlmaroAppKit/Indexing/EmptyIndex.h"
#include "UlmaroAppKit/Indexing/IndexLocation.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/Panel/OverlayPanelController.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroAppKit/Panel/SavedSearchStore.h"
#include "UlmaroAppKit/Search/FrecencyStore.h"
#include "UlmaroAppKit/Search/SearchEngine.h"
#include "UlmaroAppKit/Search/SuggestionSeeder.h"
#include "UlmaroAppKit/Search/TrigramIndexHolder.h"
#include "UlmaroAppKit/Settings/FirstRunStore.h"
#include "UlmaroAppKit/Settings/Preferences.h"
#include "UlmaroAppKit/Shell/AppCoordinator.h"
#include "UlmaroAppKit/Shell/ContentIndexUpkeep.h"
#include "UlmaroKit/Content/ContentIndex.h"
#include "UlmaroKit/Index/IndexStore.h"

#include <syslog.h>

namespace ulmaro {

// `store` may be null, for example before the first build has loaded.
void AppCoordinator::handleIndexUpdate(const IndexCoordinator::State& state,
                                       const IndexCoordinator::Store& store) {
    const bool searched = preferences_->searchThisMac();
    IndexCoordinator::Store base = store;
    if (!searched) {
        // Built on the first call only; what it returns, null or not, is kept, so a failure is not
        // retried.
        if (!emptyStore_) emptyStore_ = EmptyIndex::store(EmptyIndex::path(indexPath_));
        base = *emptyStore_;
    }
    // Only what changed is set: a delta rebuilt at every turn of a copy would remake the idle
    // panel each time for nothing.
    overlayViewModel_->attributeDataIncomplete.setIfChanged(
        searched && (!store || store->header().attrsCompleteness == AttrsCompleteness::none));

    // Reached while this computer is searched but no store exists yet, or in catalog-only mode
    // when the empty index could not be made; only the second case is logged. Resetting
    // `lastEngineInputs_` makes the next usable store build an engine.
    if (!base) {
        if (!searched) writeSystemLog(noEmptyIndexLine);
        lastEngineInputs_.reset();
        overlayViewModel_->setEngine(nullptr);
        // Why there is none (a disk too full to build it), when the index coordinator knows.
        const auto* failed = std::get_if<IndexCoordinator::Failed>(&state);
        // The index coordinator's own message is used only for a non-empty failure while this
        // computer is searched; every other case shows `noIndexText`.
        overlayViewModel_->state.set(OverlayResultState::failed(
            failed && searched && !failed->message.empty() ? failed->message : noIndexText));
    } else {
        EngineInputs candidate;
        candidate.store = base;
        if (searched) {
            const LiveDelta& delta = indexCoordinator_->liveDelta();
            candidate.deltaStore = delta.store();
            // Updates come with every scan's progress: the tombstones are read again only
            // when they changed.
            candidate.removedGeneration = delta.tombstonesGeneration();
            // `removed` is a shared pointer, and the defaulted `==` compares it by identity.
            // Making a fresh one on every update would make each candidate differ and rebuild the
            // engine, so the last one is reused while the tombstone generation is unchanged.
            if (lastEngineInputs_ && lastEngineInputs_->removed &&
                lastEngineInputs_->removedGeneration == candidate.removedGeneration)
                candidate.removed = lastEngineInputs_->removed;
            else
                candidate.removed = std::make_shared<const RemovedPaths>(delta.tombstones());
            // Only the folders are kept; their sequence numbers play no part in the inputs.
            for (const auto& [folder, sequence] : delta.arrived())
                candidate.replaced.insert(folder);
            // Reused for the same reason as `removed`, keyed here on the folder set's content
            // instead of a generation.
            if (lastEngineInputs_ && lastEngineInputs_->replaced == candidate.replaced)
                candidate.replacedFolders = lastEngineInputs_->replacedFolders;
            else
                candidate.replacedFolders = std::make_shared<const RemovedPaths>(
                    std::vector<std::string>(candidate.replaced.begin(), candidate.replaced.end()));
        }
        candidate.sortOrder = overlayViewModel_->sortOrder.get();
        candidate.catalogGeneration = catalogLibrary_->generation();
        candidate.resultLimit = preferences_->resultLimit();
        // Every input that differs (a new store, a delta, tombstones, arrived folders, sort,
        // catalog generation or limit) installs a new engine; an identical candidate keeps the
        // current one.
        if (lastEngineInputs_ != candidate) installEngine(candidate);
        // The content index is loaded from disk once each time Search this Mac is on;
        // `applySearchThisMac` clears the flag when it is turned off.
        if (searched && !contentIndexLoadedFromDisk_) {
            contentIndexLoadedFromDisk_ = true;
            contentUpkeep_->loadFromDisk();
        }
        const auto content = contentIndexHolder_->current();
        overlayViewModel_->hasContentIndex.setIfChanged(searched && content && !content->isEmpty());
    }

    applyIndexStateToPanel(state);

    // In catalog-only mode the menu shows the number of catalogs and their total file count, and
    // not the index's state.
    if (searched)
        lastMenuBarIndexState_ = menuBarState(state);
    else
        lastMenuBarIndexState_ = MenuBarViewModel::CatalogOnly{
            static_cast<std::int64_t>(catalogLibrary_->entries().size()), catalogFileCount()};
    refreshMenuBar();

    // The ready handling runs only for a Ready state, while this computer is searched, and with a
    // non-null store; it runs again on every such update.
    if (const auto* ready = std::get_if<IndexCoordinator::Ready>(&state);
        ready && searched && store)
        handleReady(ready->count, store);
}

void AppCoordinator::installEngine(const EngineInputs& inputs) {
    // Judged before `lastEngineInputs_` is overwritten: true only when the main store itself
    // changed, and not for a delta-only change.
    const bool newIndex = !lastEngineInputs_ || lastEngineInputs_->store != inputs.store;
    lastEngineInputs_ = inputs;
    const bool searched = preferences_->searchThisMac();
    SearchEngine::Inputs engineInputs;
    engineInputs.store = inputs.store;
    engineInputs.limit = inputs.resultLimit;
    engineInputs.deltaStore = inputs.deltaStore;
    engineInputs.removedPaths = inputs.removed;
    engineInputs.replacedFolders = inputs.replacedFolders;
    // The frecency boosts are snapshotted now and stay fixed for this engine's life; any path not
    // in the snapshot gets 0.
    engineInputs.frecencyBoost =
        [snapshot = std::make_shared<const FrecencyStore::BoostSnapshot>(
             frecencyStore_->boostSnapshot(env_.clock->now()))](std::string_view path) {
            const auto found = snapshot->find(path);
            return found == snapshot->end() ? 0.0 : found->second;
        };
    engineInputs.sortOrder = inputs.sortOrder;
    // Nothing counts as a system path here: the scan policy already left those out.
    engineInputs.excludeSystemPaths = [] { return false; };
    // The content index is read from the holder on every call, so a later load reaches this engine
    // without building a new one.
    if (searched)
        engineInputs.contentIndex = [holder = contentIndexHolder_] { return holder->current(); };
    engineInputs.catalogs = catalogSearchInputs();
    if (searched) engineInputs.ancestorCache = SearchEngine::ancestorCacheURL(indexPath_);

    // The environment's factory, when set, is used in place of `SearchEngine::make`; either may
    // give a null engine, which the panel is handed as is.
    auto engine = env_.makeSearchEngine
                      ? env_.makeSearchEngine(std::move(engineInputs))
                      : SearchEngine::make(std::move(engineInputs), *env_.queues, env_.clock);
    overlayViewModel_->setEngine(engine);
    engine_ = engine;
    // The answer on screen was the old index's: a scan that landed or changes the delta took
    // in would leave it saying what is no longer true.
    overlayViewModel_->refreshAnswer();
    // No totals are looked up ahead for it: a delta rebuilt at every turn of a copy would
    // look its records up in the main index each time, mostly for nobody. An answer on screen
    // was asked again above, and a search finds them itself; a summon prepares them.
    if (overlayViewModel_->state.get().isFailed())
        overlayViewModel_->state.set(OverlayResultState::idle());
    // With no engine, the trigram indexes and the first-key readying below are skipped.
    if (!engine) return;
    // A panel shown before its index was in readies the first key now. An engine made for a
    // delta build does not: a copy rebuilds the delta every few seconds while the panel waits.
    if (newIndex && panelController_->isVisible()) engine->readyFirstKey(*env_.queues);
    if (searched) engine->useTrigramIndex(trigramHolder_, *env_.queues);
    // Catalog trigram holders are looked up by id whenever the engine asks, through a weak
    // coordinator: null once the coordinator is gone.
    engine->useCatalogTrigramIndexes(
        [weak = weak_from_this()](std::string_view id) -> std::shared_ptr<TrigramIndexHolder> {
            if (auto self = weak.lock()) return self->catalogTrigramHolder(id);
            return nullptr;
        },
        *env_.queues);
}

// Indexing shows its running count in the panel and hides any background-scan count. Any other
// state turns an indexing display back to idle, and shows the refresh's count as a background scan
// once it exceeds 0.
void AppCoordinator::applyIndexStateToPanel(const IndexCoordinator::State& state) {
    auto& panel = *overlayViewModel_;
    const auto clearBackgroundScan = [&panel] {
        if (panel.backgroundScanFiles.get()) panel.backgroundScanFiles.set(std::nullopt);
    };
    if (const auto* indexing = std::get_if<IndexCoordinator::Indexing>(&state)) {
        panel.state.set(OverlayResultState::indexing(indexing->filesSoFar));
        clearBackgroundScan();
        onboardingViewModel_->filesSoFar.set(indexing->filesSoFar);
    } else {
        if (panel.state.get().isIndexing()) panel.state.set(OverlayResultState::idle());
        const auto* refreshing = std::get_if<IndexCoordinator::Refreshing>(&state);
        if (refreshing) onboardingViewModel_->filesSoFar.setIfChanged(refreshing->filesSoFar);
        // A refresh that has counted nothing yet says nothing: "Indexing 0" beside a
        // finished result reads as a search still going.
        if (refreshing && refreshing->filesSoFar > 0) {
            panel.backgroundScanFiles.setIfChanged(refreshing->filesSoFar);
        } else {
            clearBackgroundScan();
        }
    }
    // The total follows the Ready count or the Refreshing count; for other states it keeps its
    // last value.
    if (const auto* ready = std::get_if<IndexCoordinator::Ready>(&state))
        panel.totalIndexedCount.setIfChanged(ready->count);
    else if (const auto* refreshing = std::get_if<IndexCoordinator::Refreshing>(&state))
        panel.totalIndexedCount.setIfChanged(refreshing->count);
    // In catalog-only mode the total is the sum of the catalogs' file counts; for example,
    // catalogs of 1,200 and 300 files show 1,500. Only in search mode does a known total reach
    // `followIndexedCount`.
    if (!preferences_->searchThisMac())
        panel.totalIndexedCount.setIfChanged(catalogFileCount());
    else if (const auto& count = panel.totalIndexedCount.get())
        followIndexedCount(*count);
    showIndexProgress(state);
    // The first run's card says why no index is being built, rather than count on from 0.
    const auto* failed = std::get_if<IndexCoordinator::Failed>(&state);
    // Outside a failure, or in catalog-only mode, the problem is cleared to none.
    std::optional<std::string> problem;
    if (failed && preferences_->searchThisMac()) problem = failed->message;
    onboardingViewModel_->indexingProblem.setIfChanged(std::move(problem));
}

// Before the first build completes, `finalCount` is left to the first-run flow; the panel is told
// of every count.
void AppCoordinator::followIndexedCount(std::int64_t count) {
    // Once the first build is done, the first run's lines count the index as it is when they
    // are read: a rescan or a later build changes what "Ready. N files found." is true of.
    if (onboardingViewModel_->indexComplete.get() &&
        onboardingViewModel_->finalCount.get() != count)
        onboardingViewModel_->finalCount.set(count);
    overlayViewModel_->followIndexedCount(count);
}

// Both scan states show as scanning with their count so far. A look for changes with no scan
// running shows as checking, with a count of 0. In catalog-only mode no progress is shown.
void AppCoordinator::showIndexProgress(const IndexCoordinator::State& state) {
    using Progress = OverlayViewModel::IndexInProgress;
    std::optional<Progress> progress;
    if (preferences_->searchThisMac()) {
        if (const auto* indexing = std::get_if<IndexCoordinator::Indexing>(&state))
            progress = Progress{Progress::Kind::scanning, indexing->filesSoFar};
        else if (const auto* refreshing = std::get_if<IndexCoordinator::Refreshing>(&state))
            progress = Progress{Progress::Kind::scanning, refreshing->filesSoFar};
        else if (indexCoordinator_->isChecking())
            progress = Progress{Progress::Kind::checking, 0};
    }
    overlayViewModel_->indexInProgress.setIfChanged(progress);
}

// Every Ready records whether the scan had full-disk access. The first-run completion runs at most
// once, and only when no scan is running: a Ready that arrives mid-scan leaves it to a later one.
void AppCoordinator::handleReady(std::int64_t count, const IndexCoordinator::Store& store) {
    env_.settings->setBool(Keys::lastScanUsedFullDiskAccess, fullDiskAccess());
    if (isFirstRun_ && !firstRunHandled_ && !indexCoordinator_->isScanning()) {
        firstRunHandled_ = true;
        FirstRunStore::markFirstRunCompleted(*firstRunDefaults_);
        auto suggestions = SuggestionSeeder::seed(*store, env_.homeDirectory.string());
        overlayViewModel_->completeFirstRunIndexing(count, suggestions.rows);
        // With no denied count recorded, 0 folders are reported as denied.
        const auto denied =
            env_.settings->intValue(IndexCoordinator::Keys::lastScanDenied).value_or(0);
        onboardingViewModel_->deniedDirectories.set(denied);
        overlayViewModel_->indexGapFolders.set(denied);
        overlayViewModel_->indexGapPaths.set(
            env_.settings->stringListValue(IndexCoordinator::Keys::lastScanDeniedPaths)
                .value_or(std::vector<std::string>{}));
        onboardingViewModel_->applyIndexingComplete(count, std::move(suggestions.rows));
    }
    contentUpkeep_->buildIfNeeded();
    // Replaced on every Ready. The filtering runs on whatever queue calls this; only the update of
    // the content index is posted to the main queue, which checks the coordinator again.
    indexCoordinator_->onDocumentsChanged =
        [weak = weak_from_this(), main = env_.mainQueue](const std::vector<std::string>& paths) {
            auto self = weak.lock();
            if (!self) return;
            // Only what lies in the content folders is handed on: a batch of a copy elsewhere
            // is thousands of paths the upkeep would look at and drop.
            std::vector<std::string> concerning = self->contentUpkeep_->concerning(paths);
            if (concerning.empty()) return;
            main->post([weak, concerning = std::move(concerning)] {
                if (auto owner = weak.lock()) owner->contentUpkeep_->updateForChanged(concerning);
            });
        };
    // The rescan owed after full-disk access was granted runs once, at the first Ready after the
    // grant.
    if (needsPostFDARescan_) {
        needsPostFDARescan_ = false;
        indexCoordinator_->rebuildNow();
    }
}

// The limit is one of the `EngineInputs`, so re-running the update builds an engine with it.
void AppCoordinator::resultLimitChanged() {
    handleIndexUpdate(indexCoordinator_->state(), indexCoordinator_->store());
}

// Drops the trigram holders of catalogs no longer in the library. The update that follows builds a
// new engine when the library's generation moved.
void AppCoordinator::catalogsChanged() {
    std::set<std::string, std::less<>> ids;
    for (const auto& entry : catalogLibrary_->entries())
        ids.insert(entry.id());
    std::erase_if(catalogTrigramHolders_,
                  [&ids](const auto& item) { return !ids.contains(item.first); });
    handleIndexUpdate(indexCoordinator_->state(), indexCoordinator_->store());
}

// Catalogs without a store are left out of the search. Catalogs of the efu kind carry no root
// record id.
std::vector<CatalogSearchInput> AppCoordinator::catalogSearchInputs() const {
    std::vector<CatalogSearchInput> inputs;
    for (const auto& entry : catalogLibrary_->entries()) {
        if (!entry.store) continue;
        inputs.push_back(
            {entry.info.id, entry.info.name, entry.store, entry.currentRoot, entry.info.rootPath(),
             entry.info.kind == CatalogInfo::Kind::efu ? std::nullopt : entry.info.rootRecordID});
    }
    return inputs;
}

// One holder per catalog id, made on first request and kept until `catalogsChanged` drops it.
std::shared_ptr<TrigramIndexHolder> AppCoordinator::catalogTrigramHolder(std::string_view id) {
    if (const auto found = catalogTrigramHolders_.find(id); found != catalogTrigramHolders_.end())
        return found->second;
    auto holder = std::make_shared<TrigramIndexHolder>(catalogLibrary_->layout().directory(id) /
                                                       "trigram.cache");
    catalogTrigramHolders_.emplace(std::string(id), holder);
    return holder;
}

// Without an environment logger, the line goes to syslog at warning level, passed through "%s" so
// it is never read as a format string.
void AppCoordinator::writeSystemLog(const std::string& line) const {
    if (env_.writeSystemLog)
        env_.writeSystemLog(line);
    else
        ::syslog(LOG_WARNING, "%s", line.c_str());
}

// The folders and the readable subset are asked anew on every call. The readable subset uses the
// full-disk access check of that moment, so a later grant widens it without rebuilding the upkeep.
void AppCoordinator::makeContentUpkeep() {
    contentIndexHolder_ = std::make_shared<ContentIndexHolder>();
    ContentIndexUpkeep::Dependencies dependencies{
        *env_.mainQueue,
        env_.queues->globalUtility(),
        contentIndexHolder_,
        [preferences = env_.preferences] { return preferences->contentIndexFolders(); },
        [preferences = env_.preferences, access = fullDiskAccessCheck_, home = env_.homeDirectory] {
            return ContentIndexScope::readableFolders(preferences->contentIndexFolders(), access(),
                                                      home);
        },
        env_.extractDocumentText};
    contentUpkeep_ = std::make_unique<ContentIndexUpkeep>(
        ContentIndexUpkeep::contentIndexURL(options_.indexPath, IndexLocation::defaultURL()),
        std::move(dependencies));
    // A content index is reported to the panel only while Search this Mac is on.
    contentUpkeep_->onHasContentIndex = [weak = weak_from_this()](bool has) {
        if (auto self = weak.lock())
            self->overlayViewModel_->hasContentIndex.set(has &&
                                                         self->preferences_->searchThisMac());
    };
}

// Clears and applies the Search this Mac preference, then ends with `catalogsChanged`, which runs
// the update that installs the engine.
void AppCoordinator::applySearchThisMac() {
    // Cleared first, so that the update a start publishes builds the engine and the one
    // below finds it current.
    lastEngineInputs_.reset();
    if (preferences_->searchThisMac()) {
        // When no scan is running, watching is resumed if a store exists; a full start follows
        // only when no scan is running after that.
        if (!indexCoordinator_->isScanning()) {
            if (indexCoordinator_->store()) indexCoordinator_->startWatchingIfNeeded();
            if (!indexCoordinator_->isScanning()) indexCoordinator_->start();
        }
        indexingStarted_ = true;
        // Without access, the ask is marked as owed. The panel then shows the banner when the user
        // had already chosen Later, and otherwise the prompt.
        if (fullDiskAccess()) {
            FDAPromptStore::clearAskOwed(*firstRunDefaults_);
        } else {
            FDAPromptStore::markAskOwed(*firstRunDefaults_);
            if (FDAPromptStore::hasTappedLater(*firstRunDefaults_))
                overlayViewModel_->fdaBannerVisible.set(true);
            else
                overlayViewModel_->fdaPromptVisible.set(true);
        }
    } else {
        // Turning it off stops watching, hides both full-disk-access messages and disables the
        // content index; a first run that ends this way is recorded once.
        if (isFirstRun_ && !firstRunEndedWithoutTheMac_) recordFirstRunEndedWithoutTheMac();
        indexCoordinator_->stopWatching();
        overlayViewModel_->fdaPromptVisible.set(false);
        overlayViewModel_->fdaBannerVisible.set(false);
        contentUpkeep_->disable();
        contentIndexLoadedFromDisk_ = false;
        overlayViewModel_->hasContentIndex.set(false);
    }
    catalogsChanged();
}

MenuBarViewModel::IndexAvailability
AppCoordinator::menuBarState(const IndexCoordinator::State& state) const {
    using Menu = MenuBarViewModel;
    // Maps each index state to the menu's matching one; any other alternative shows as Loading.
    return std::visit(
        [](const auto& s) -> Menu::IndexAvailability {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, IndexCoordinator::Indexing>)
                return Menu::Indexing{s.filesSoFar};
            else if constexpr (std::is_same_v<S, IndexCoordinator::Ready>)
                return Menu::Ready{s.count, s.indexedAt};
            else if constexpr (std::is_same_v<S, IndexCoordinator::Refreshing>)
                return Menu::Refreshing{s.count, s.filesSoFar};
            else if constexpr (std::is_same_v<S, IndexCoordinator::Failed>)
                return Menu::Failed{s.message};
            else
                return Menu::Loading{};
        },
        state);
}

std::int64_t AppCoordinator::catalogFileCount() const {
    std::int64_t total = 0;
    for (const auto& info : catalogLibrary_->infos())
        total += static_cast<std::int64_t>(info.fileCount);
    return total;
}

// Catalogs still being added are listed as online and scanning, never as damaged.
std::vector<MenuBarViewModel::CatalogStatus> AppCoordinator::catalogStatuses() const {
    std::vector<MenuBarViewModel::CatalogStatus> statuses;
    for (const auto& entry : catalogLibrary_->entries())
        statuses.push_back({entry.info.id, entry.info.name, entry.isOnline(),
                            catalogCoordinator_->isScanning(entry.info.id),
                            entry.health.isDamaged()});
    for (const auto& info : catalogCoordinator_->pendingNew())
        statuses.push_back({info.id, info.name, true, true, false});
    return statuses;
}

// The denied folders and the index health are filled in only while this computer is searched, so
// the menu shows none of them in catalog-only mode.
void AppCoordinator::refreshMenuBar() {
    const bool searched = preferences_->searchThisMac();
    MenuBarViewModel content;
    content.indexState = lastMenuBarIndexState_;
    content.recentSearches = recentsStore_->recentSearches();
    content.recentFiles = recentsStore_->recentFiles();
    content.startAtLogin = loginItem_.displayState();
    content.savedSearches = savedSearchStore_->searches.get();
    if (searched) {
        content.deniedDirectories =
            env_.settings->intValue(IndexCoordinator::Keys::lastScanDenied).value_or(0);
        content.deniedPaths =
            env_.settings->stringListValue(IndexCoordinator::Keys::lastScanDeniedPaths)
                .value_or(std::vector<std::string>{});
        content.health = indexCoordinator_->health();
    }
    content.catalogs = catalogStatuses();
    content.hotKeyUnavailable = hotKeyUnavailable.get();
    content.hotKey = hotKeyStatus.get();
    showInMenuBar(std::move(content));
}

} // namespace ulmaro
