/*
 * Builds the app's parts and wires them together: `create` makes the coordinator, then `construct`
 * calls the make steps in a fixed order, sets up the trigram holder and hot-key status, and goes
 * on as the primary or a secondary instance. The steps share state through members: `makeStores`
 * sets `isFirstRun_` and the access check that later steps read, and `makeCatalogs` sets
 * `preferences_` and `indexPath_` that `construct` uses afterwards. The menu bar is built early,
 * and its actions reach the rest through `menuSlots_`, which is filled later. Only the primary
 * instance starts volumes, catalogs, indexing and the summon observer.
 */
#include "UlmaroAppKit/Shell/AppCoordinator.h"

#include "UlmaroAppKit/Catalogs/CatalogCoordinating.h"
#include "UlmaroAppKit/Catalogs/CatalogLibrary.h"
#include "UlmaroAppKit/Catalogs/CatalogMigration.h"
#include "UlmaroAppKit/Catalogs/CatalogPromptQueue.h"
#include "UlmaroAppKit/Catalogs/VolumeEvents.h"
#include "UlmaroAppKit/Indexing/ContentIndexHolder.h"
#include "UlmaroAppKit/Indexing/FullDiskAccess.h"
#include "UlmaroAppKit/MenuBar/MenuBarController.h"
#include "UlmaroAppKit/Onboarding/OnboardingStore.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/Panel/DispatchSettleScheduler.h"
#include "UlmaroAppKit/Panel/OverlayPanelController.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroAppKit/Panel/SavedSearchStore.h"
#include "UlmaroAppKit/Panel/SettingsPanelPositionStore.h"
#include "UlmaroAppKit/Platform/SerialQueue.h"
#include "UlmaroAppKit/Search/FrecencyStore.h"
#include "UlmaroAppKit/Search/TrigramIndexHolder.h"
#include "UlmaroAppKit/Settings/FirstRunStore.h"
#include "UlmaroAppKit/Settings/Preferences.h"
#include "UlmaroAppKit/Settings/XdgUserDirs.h"
#include "UlmaroAppKit/Shell/ContentIndexUpkeep.h"
#include "UlmaroAppKit/Shell/HotKey.h"
#include "UlmaroAppKit/Shell/SummonChannel.h"
#include "UlmaroAppKit/Shell/WorkspaceOpener.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/DataLocations.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <system_error>

namespace ulmaro {

std::shared_ptr<AppCoordinator> AppCoordinator::create(AppEnvironment environment,
                                                       Options options) {
    // The work is done in `construct`, not the constructor, because the setup hands out
    // `weak_from_this()`, which stays empty until a `shared_ptr` owns the object.
    auto coordinator =
        std::make_shared<AppCoordinator>(Passkey{}, std::move(environment), std::move(options));
    coordinator->construct();
    return coordinator;
}

// `loginItem_` reads the member `env_`, so `env_` must be declared before `loginItem_`: members
// are initialised in declaration order, not in the order this list gives.
AppCoordinator::AppCoordinator(Passkey, AppEnvironment environment, Options options)
    : env_(std::move(environment)), options_(std::move(options)),
      loginItem_(env_.loginItemProvider) {}

AppCoordinator::~AppCoordinator() = default;

void AppCoordinator::construct() {
    // The order matters: `makePanel` reads `isFirstRun_` from `makeStores`, `makeIndexCoordinator`
    // reads the access check it sets, and `makeCatalogs` sets the `indexPath_` and `preferences_`
    // read below.
    makeStores();
    makePanel();
    makeIndexCoordinator();
    makeCatalogs();
    makeContentUpkeep();
    trigramHolder_ =
        std::make_shared<TrigramIndexHolder>(TrigramIndexHolder::defaultCacheURL(indexPath_));
    // With no lock hook, the instance counts as primary.
    isPrimaryInstance_ = env_.acquireInstanceLock ? env_.acquireInstanceLock() : true;
    // The saved shortcut until a registration says otherwise.
    hotKeyStatus.set(hotKeyStatusOf(HotKeyStatus::State::registered, preferences_->hotKey()));
    // Until `installMenuSlots` runs, the menu's forwarded actions find empty slots and do nothing.
    makeMenuBar();
    installMenuSlots();
    installBothCallbacks();
    if (isPrimaryInstance_)
        continueAsPrimary();
    else
        continueAsSecondary();
}

void AppCoordinator::makeStores() {
    // Until the real flow is set up: startCatalogs runs first and asks whether onboarding
    // shows, so the placeholder reads the completion flag too.
    onboardingViewModel_ = std::make_shared<OnboardingViewModel>(
        false, env_.settings, true, std::vector<MountedVolume>{}, OnboardingViewModel::Callbacks{});
    // Frecency and saved searches persist under their own keys in `env_.settings`.
    frecencyStore_ =
        std::make_shared<FrecencyStore>(env_.settings, Keys::frecency, env_.timers, env_.clock);
    savedSearchStore_ = std::make_shared<SavedSearchStore>(env_.settings, Keys::savedSearches);

    // An injected check replaces the system probe, and it is asked again on each call to
    // `fullDiskAccess()`.
    fullDiskAccessCheck_ =
        env_.fullDiskAccessGranted ? env_.fullDiskAccessGranted : FullDiskAccess::systemProbe();
    firstRunDefaults_ = env_.firstRunSettings ? env_.firstRunSettings : env_.settings;
    // An explicit option wins over the stored first-run flag.
    isFirstRun_ =
        options_.isFirstRun.value_or(!FirstRunStore::hasCompletedFirstRun(*firstRunDefaults_));

    // With an error code, `exists` reports false instead of throwing, so an unreadable index path
    // counts as absent.
    std::error_code ignored;
    // True only when access is granted now, the last scan did not use it, and an index exists. For
    // example: granted, flag unset (read as false), file present, so a rescan is needed. With no
    // index there is nothing to redo.
    needsPostFDARescan_ =
        fullDiskAccess() &&
        !env_.settings->boolValue(Keys::lastScanUsedFullDiskAccess).value_or(false) &&
        std::filesystem::exists(options_.indexPath, ignored);
}

void AppCoordinator::makePanel() {
    panelController_ = std::make_unique<OverlayPanelController>(
        env_.panel, env_.frontmostTracker,
        std::make_shared<SettingsPanelPositionStore>(*env_.settings), *env_.mainQueue);
    // An injected recents store is used as is; otherwise one is made over the settings keys.
    recentsStore_ = options_.recentsStore
                        ? options_.recentsStore
                        : std::make_shared<RecentsStore>(env_.settings, Keys::recentSearches,
                                                         Keys::recentFiles);
    // The lambda captures this copy of the opener, not `this`.
    auto opener = env_.opener;
    overlayViewModel_ = OverlayViewModel::create(
        nullptr,
        [opener](const std::string& path, ActionDone done, LateFailure failedLater) {
            opener->open(path, std::move(done), std::move(failedLater));
        },
        isFirstRun_, recentsStore_, std::make_shared<DispatchSettleScheduler>(env_.timers),
        settleDelay, env_.actions, env_.mainQueue, env_.clock);
}

ScanPolicy AppCoordinator::scanPolicy(bool fullDiskAccess, const std::filesystem::path& home,
                                      const Preferences& preferences) {
    // The base policy depends on access; `preferences.scanPolicy` then applies the user's settings
    // to it.
    return preferences.scanPolicy(fullDiskAccess ? ScanPolicy::fullDisk(home.string(), true)
                                                 : ScanPolicy::excludingTCCProtectedPaths(home));
}

std::vector<std::string> AppCoordinator::watchFirst(const std::filesystem::path& home) {
    // Where the user makes files comes first: the well-known folders whole, then the rest of
    // the home folder, then the XDG folders that lie elsewhere.
    // Without "user-dirs.dirs" (a desktop that never ran xdg-user-dirs-update) the folders
    // still go by XDG's default names.
    constexpr std::pair<const char*, const char*> wellKnown[] = {
        {"DESKTOP", "Desktop"},    {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},
        {"PICTURES", "Pictures"},  {"MUSIC", "Music"},         {"VIDEOS", "Videos"},
        {"PUBLICSHARE", "Public"}, {"TEMPLATES", "Templates"}};
    std::vector<std::string> folders;
    // Each well-known folder comes from the XDG user dirs lookup, or else from its default name
    // under home. With an empty home and no XDG entry, that folder is skipped.
    for (const auto& [name, defaultName] : wellKnown) {
        auto folder = XdgUserDirs::find(name);
        if (!folder && !home.empty()) folder = (home / defaultName).string();
        if (folder) folders.push_back(*folder);
    }
    // The whole home folder follows the well-known ones, so they are watched first.
    if (!home.empty()) folders.push_back(home.string());
    // The parents of the app's data and config directories come last.
    folders.push_back(DataLocations::dataDirectory().parent_path().string());
    folders.push_back(DataLocations::configDirectory().parent_path().string());
    return folders;
}

void AppCoordinator::makeIndexCoordinator() {
    // An injected coordinator is used untouched; the steps below still run for it.
    indexCoordinator_ = options_.indexCoordinator;
    if (!indexCoordinator_) {
        // Asked anew for every scan: access granted or revoked, and folders excluded in
        // Settings, take effect at the next scan.
        auto policy = [access = fullDiskAccessCheck_, home = env_.homeDirectory,
                       preferences = env_.preferences] {
            return scanPolicy(access(), home, *preferences);
        };
        // The scan root is fixed at launch, and the lambda returns the same value on every call.
        indexCoordinator_ = std::make_shared<IndexCoordinator>(
            options_.indexPath, [root = options_.scanRoot] { return root; }, std::move(policy),
            staleAfter,
            IndexCoordinator::Dependencies{
                *env_.mainQueue,
                *env_.clock,
                *env_.timers,
                *env_.settings,
                *env_.queues,
                env_.queues->makeQueue("app.ulmaro.live-delta", QueueQuality::utility),
                {},
                {},
                env_.indexWatchers,
                env_.writeError,
                env_.watchBudget,
                watchFirst(env_.homeDirectory)});
    }
    if (env_.setProbesVolumeRoots) env_.setProbesVolumeRoots(fullDiskAccess());
    // The probes are warmed on the global utility queue, off the main queue.
    if (env_.warmVolumeProbes) env_.queues->globalUtility()->async(env_.warmVolumeProbes);
}

void AppCoordinator::makeCatalogs() {
    // The one list of volumes: a leaving drive is still in it while its will-unmount runs.
    volumeEvents_ = env_.makeVolumeEvents(*env_.mainQueue);
    // The closure holds a raw pointer, so it must not be called after `volumeEvents_` is gone.
    mountedVolumes_ = [events = volumeEvents_.get()] { return events->volumes(); };
    catalogLibrary_ = std::make_shared<CatalogLibrary>(CatalogLayout::forIndex(options_.indexPath));
    preferences_ = env_.preferences;
    indexPath_ = options_.indexPath;
    // `preferences_` is assigned first because it is passed in here.
    catalogCoordinator_ = env_.makeCatalogCoordinator(*catalogLibrary_, preferences_,
                                                      *volumeEvents_, mountedVolumes_);

    // The prompt's answers keep the catalog side alive: an offer on screen can outlast
    // anything else that holds it.
    auto catalogs = catalogCoordinator_;
    auto preferences = preferences_;
    // Each callback holds its own `shared_ptr`, so a prompt still on screen keeps what it calls
    // alive.
    promptQueue_ = CatalogPromptQueue::create(
        env_.catalogPromptPresenter,
        [catalogs](const MountedVolume& volume) { catalogs->catalogDrive(volume); },
        [preferences](const MountedVolume& volume) { preferences->declineDrive(volume.uuid); },
        [catalogs](const MountedVolume& volume) { return catalogs->wantsPrompt(volume); });
}

void AppCoordinator::makeMenuBar() {
    // The item is made before the coordinator is complete: its actions forward to slots
    // that are filled once every part exists.
    using Callbacks = MenuBarMenuBuilder::Callbacks;
    const auto slots = menuSlots_;
    // Each forwarder reads its slot through a member pointer at call time, so a slot filled after
    // the menu is built still takes effect.
    auto forward = [slots](auto member) {
        return [slots, member](const auto&... args) {
            if (const auto& action = (*slots).*member) action(args...);
        };
    };
    Callbacks callbacks;
    // Quit goes straight to `terminate`, without a slot.
    callbacks.onQuit = env_.terminate;
    callbacks.onSearch = forward(&Callbacks::onSearch);
    callbacks.onRebuild = forward(&Callbacks::onRebuild);
    callbacks.onOpenSettings = forward(&Callbacks::onOpenSettings);
    callbacks.onFixPermissions = forward(&Callbacks::onFixPermissions);
    callbacks.onSelectRecentSearch = forward(&Callbacks::onSelectRecentSearch);
    callbacks.onSelectRecentFile = forward(&Callbacks::onSelectRecentFile);
    callbacks.onClearRecents = forward(&Callbacks::onClearRecents);
    callbacks.onResetPosition = forward(&Callbacks::onResetPosition);
    callbacks.onToggleStartAtLogin = forward(&Callbacks::onToggleStartAtLogin);
    callbacks.onSearchHelp = forward(&Callbacks::onSearchHelp);
    callbacks.onOpenCatalog = forward(&Callbacks::onOpenCatalog);
    callbacks.onWillOpen = forward(&Callbacks::onWillOpen);
    MenuBarMenuBuilder::Environment menuEnvironment;
    menuEnvironment.timers = env_.timers;
    menuEnvironment.clock = env_.clock;
    menuEnvironment.workspace = env_.workspace;
    menuEnvironment.homeFolder = env_.homeDirectory.string();
    menuBar_ = std::make_unique<MenuBarController>(env_.statusItem, std::move(menuEnvironment),
                                                   std::move(callbacks));
    showInMenuBar(MenuBarController::initialViewModel());
}

void AppCoordinator::showInMenuBar(MenuBarViewModel viewModel) {
    // The last model shown is kept in the member as well as sent to the controller.
    menuBarViewModel_ = std::move(viewModel);
    menuBar_->update(menuBarViewModel_);
}

void AppCoordinator::continueAsSecondary() {
    // The post goes on the summon channel, which a primary instance observes in
    // `continueAsPrimary`.
    if (env_.summonChannel) env_.summonChannel->post();
    MenuBarViewModel viewModel = MenuBarController::initialViewModel();
    viewModel.indexState = MenuBarViewModel::Unavailable{anotherInstanceText};
    showInMenuBar(std::move(viewModel));
}

void AppCoordinator::continueAsPrimary() {
    // Volume events start before the library is told what is mounted, so `mountedVolumes_()`
    // returns the current list.
    volumeEvents_->start();
    catalogLibrary_->reloadAll();
    catalogLibrary_->updateMounted(mountedVolumes_());
    installPrimaryCallbacks();
    refreshMenuBar();

    const bool searchThisMac = preferences_->searchThisMac();
    // A first run that finished onboarding without searching this Mac is recorded once;
    // `firstRunEndedWithoutTheMac_` guards against repeating it.
    if (!searchThisMac && OnboardingStore::hasCompleted(*firstRunDefaults_) && isFirstRun_ &&
        !firstRunEndedWithoutTheMac_)
        recordFirstRunEndedWithoutTheMac();

    if (searchThisMac) {
        // Once access is granted, any owed request is cleared. Without access, the prompt shows on
        // a first run, or when a request is owed and Later was never tapped.
        if (fullDiskAccess())
            FDAPromptStore::clearAskOwed(*firstRunDefaults_);
        else if ((FDAPromptStore::isAskOwed(*firstRunDefaults_) &&
                  !FDAPromptStore::hasTappedLater(*firstRunDefaults_)) ||
                 overlayViewModel_->isFirstRun.get())
            overlayViewModel_->fdaPromptVisible.set(true);
    }

    // By default indexing starts only once onboarding is complete; the option can force it either
    // way.
    if (options_.startIndexingImmediately.value_or(
            OnboardingStore::hasCompleted(*firstRunDefaults_)))
        startIndexingOnce();

    // After Later was tapped, a banner replaces the prompt.
    if (searchThisMac && !fullDiskAccess() && FDAPromptStore::hasTappedLater(*firstRunDefaults_))
        overlayViewModel_->fdaBannerVisible.set(true);

    if (env_.summonChannel)
        summonObserver_ = env_.summonChannel->observe([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->summon();
        });
}

void AppCoordinator::startIndexingOnce() {
    // Calling this again, or calling it with this Mac not searched, does nothing, so `start` runs
    // at most once.
    if (!preferences_->searchThisMac() || indexingStarted_) return;
    indexingStarted_ = true;
    indexCoordinator_->start();
}

void AppCoordinator::recordFirstRunEndedWithoutTheMac() {
    firstRunEndedWithoutTheMac_ = true;
    FirstRunStore::markFirstRunCompleted(*firstRunDefaults_);
    overlayViewModel_->isFirstRun.set(false);
}

bool AppCoordinator::fullDiskAccess() const {
    return fullDiskAccessCheck_();
}

void AppCoordinator::startCatalogs() {
    if (!isPrimaryInstance_ || catalogsStarted_) return;
    catalogsStarted_ = true;
    // Migration runs first; the catalog side starts only in `catalogsMigrated`, and only if the
    // coordinator still exists.
    CatalogMigration::runInBackground(indexPath_, catalogLibrary_->layout(), *preferences_,
                                      mountedVolumes_(), env_.clock->now(), *env_.mainQueue,
                                      *env_.queues->globalUtility(),
                                      [weak = weak_from_this()](const CatalogMigration::Outcome&) {
                                          if (auto self = weak.lock()) self->catalogsMigrated();
                                      });
}

void AppCoordinator::stopExports() {
    // Each stopped destination gets its own message; `repairUtf8` makes a path that is not valid
    // UTF-8 printable.
    for (const auto& destination : catalogCoordinator_->stopExports())
        if (env_.writeError)
            env_.writeError("Ulmaro: the export to " + repairUtf8(destination.string()) +
                            " was stopped by the quit; nothing was written.");
}

void AppCoordinator::catalogsMigrated() {
    // Catalogs start, then volume watching, then live updates.
    catalogCoordinator_->start();
    catalogCoordinator_->startWatchingVolumes();
    catalogCoordinator_->startLiveUpdates();
    // Volumes catalogued now leave an index from before catalogs.
    const auto& store = indexCoordinator_->store();
    // A rebuild runs only when this Mac is searched, no scan is running, and the current index
    // header lists more than one volume.
    if (preferences_->searchThisMac() && !indexCoordinator_->isScanning() && store &&
        store->header().volumes.size() > 1)
        indexCoordinator_->rebuildNow();
}

} // namespace ulmaro
