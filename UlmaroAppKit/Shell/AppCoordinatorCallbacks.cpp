/*
 * Connects the coordinator to its parts by setting their callbacks, and carries out the menu's and
 * the panel's small actions (the tray's items in the panel, rebuild, saved-query toggling, sort
 * changes). Nearly every callback goes through `whileAlive`, so it holds the coordinator weakly:
 * one that fires after the coordinator is gone does nothing and returns a default value.
 * `installMenuSlots`, `installBothCallbacks` and `installPrimaryCallbacks` dereference the panel,
 * the stores, the catalog parts, the index coordinator and the menu bar, so these must exist
 * before any of them runs.
 */
#include "UlmaroAppKit/Catalogs/CatalogCoordinating.h"
#include "UlmaroAppKit/Catalogs/CatalogLibrary.h"
#include "UlmaroAppKit/Catalogs/CatalogPromptQueue.h"
#include "UlmaroAppKit/MenuBar/MenuBarController.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/Panel/OverlayPanelController.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroAppKit/Panel/SavedSearchStore.h"
#include "UlmaroAppKit/Platform/Clock.h"
#include "UlmaroAppKit/Platform/ResultActionPerforming.h"
#include "UlmaroAppKit/Search/FrecencyStore.h"
#include "UlmaroAppKit/Settings/Preferences.h"
#include "UlmaroAppKit/Shell/AppCoordinator.h"
#include "UlmaroAppKit/Shell/WorkspaceOpener.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <algorithm>
#include <filesystem>
#include <type_traits>

namespace ulmaro {
namespace {

/// A callback that runs `body` on the coordinator while it exists, and otherwise does
/// nothing and answers a value-initialised result (false, none).
template <class Body>
auto whileAlive(std::weak_ptr<AppCoordinator> weak, Body body) {
    // Takes whatever arguments the caller passes, by const reference, and hands them on to `body`
    // after the coordinator; `Result` is what `body` returns for exactly those arguments.
    return [weak = std::move(weak), body = std::move(body)](const auto&... args) {
        using Result = std::invoke_result_t<Body&, AppCoordinator&, decltype(args)...>;
        if (auto self = weak.lock()) return body(*self, args...);
        // When the coordinator is gone, a non-void callback answers `Result{}`: false for a bool,
        // `std::nullopt` for an optional. A void one simply returns.
        if constexpr (!std::is_void_v<Result>) return Result{};
    };
}

} // namespace

// Assigns each slot inside the existing shared `Callbacks` object instead of replacing the
// pointer, so anything that already holds `menuSlots_` sees the filled slots.
void AppCoordinator::installMenuSlots() {
    const auto weak = weak_from_this();
    MenuBarMenuBuilder::Callbacks& slots = *menuSlots_;
    slots.onSearch = whileAlive(weak, [](AppCoordinator& self) { self.summon(); });
    slots.onRebuild = whileAlive(weak, [](AppCoordinator& self) { self.rebuild(); });
    slots.onOpenSettings = whileAlive(weak, [](AppCoordinator& self) {
        if (self.onOpenSettings) self.onOpenSettings();
    });
    // Grants full-disk access first, then opens Settings when the application has set that
    // callback.
    slots.onFixPermissions = whileAlive(weak, [](AppCoordinator& self) {
        self.grantFullDiskAccess();
        // No permission pane to open here: Settings is where unreadable folders are skipped.
        if (self.onOpenSettings) self.onOpenSettings();
    });
    // Shows the panel before setting the query, so the chosen recent search is run in a visible
    // panel.
    slots.onSelectRecentSearch = whileAlive(weak, [](AppCoordinator& self, const std::string& q) {
        self.panelController_->show(true);
        self.overlayViewModel_->updateQuery(q);
    });
    slots.onSelectRecentFile = whileAlive(
        weak, [](AppCoordinator& self, const std::string& path) { self.openRecentFile(path); });
    slots.onClearRecents =
        whileAlive(weak, [](AppCoordinator& self) { self.recentsStore_->clearAll(); });
    slots.onResetPosition =
        whileAlive(weak, [](AppCoordinator& self) { self.panelController_->resetPosition(); });
    // Refreshes right after toggling, so the menu's login-item line shows the new state.
    slots.onToggleStartAtLogin = whileAlive(weak, [](AppCoordinator& self) {
        self.loginItem_.toggle();
        self.refreshMenuBar();
    });
    // Summons first, so the cheat sheet is turned on in a panel that is already showing.
    slots.onSearchHelp = whileAlive(weak, [](AppCoordinator& self) {
        self.summon();
        self.overlayViewModel_->showingCheatSheet.set(true);
    });
    // Opens the catalog window at the chosen catalog (or none) with nothing to reveal.
    slots.onOpenCatalog =
        whileAlive(weak, [](AppCoordinator& self, const std::optional<std::string>& id) {
            if (self.onOpenCatalog) self.onOpenCatalog(id, std::nullopt);
        });
    // `trayMenu` checks this slot to know whether the slots have been installed yet.
    slots.onWillOpen = whileAlive(weak, [](AppCoordinator& self) { self.refreshMenuBar(); });
    // The menu shows no index health while Search this Mac is off, or once the coordinator is
    // gone.
    menuBar_->setHealthProvider(
        whileAlive(weak, [](AppCoordinator& self) -> std::optional<IndexHealth> {
            if (!self.preferences_->searchThisMac()) return std::nullopt;
            return self.indexCoordinator_->health();
        }));
}

void AppCoordinator::installBothCallbacks() {
    const auto weak = weak_from_this();
    // Not wrapped in `whileAlive`: a dead coordinator must answer true so the panel dismisses,
    // where `whileAlive` would answer false. While the first-run flow shows, the panel stays up
    // when it loses the keyboard.
    panelController_->shouldDismissOnResignKey = [weak] {
        auto self = weak.lock();
        return !self || !self->onboardingViewModel_->isShowing();
    };
    recentsStore_->onChange = whileAlive(weak, [](AppCoordinator& self) { self.refreshMenuBar(); });
    catalogLibrary_->onChange =
        whileAlive(weak, [](AppCoordinator& self) { self.catalogsChanged(); });
    catalogCoordinator_->onChange =
        whileAlive(weak, [](AppCoordinator& self) { self.refreshMenuBar(); });
    // Drives to prompt for are queued, and a drive unmounted before its prompt is answered is
    // withdrawn by its mount path.
    catalogCoordinator_->onPromptForDrive =
        whileAlive(weak, [](AppCoordinator& self, const MountedVolume& volume) {
            self.promptQueue_->enqueue(volume);
        });
    catalogCoordinator_->onVolumeUnmounted =
        whileAlive(weak, [](AppCoordinator& self, const std::string& mountPath) {
            self.promptQueue_->withdraw(mountPath);
        });
    // Captures the environment's function by value rather than the coordinator, so no weak
    // reference is needed; with no such function every volume counts as not a disk image.
    catalogCoordinator_->isDiskImage = [isDiskImage = env_.isDiskImage](const MountedVolume& v) {
        return isDiskImage && isDiskImage(v.mountPath);
    };
    catalogCoordinator_->isOnboardingShowing = whileAlive(
        weak, [](AppCoordinator& self) { return self.onboardingViewModel_->isShowing(); });
    // Only rows that came from a catalog can be revealed there; the row's path is handed on as the
    // path to reveal.
    overlayViewModel_->onRevealInCatalog =
        whileAlive(weak, [](AppCoordinator& self, const RankedRow& row) {
            if (row.origin.catalog && self.onOpenCatalog)
                self.onOpenCatalog(row.origin.catalog->id, row.path);
        });
}

void AppCoordinator::installPrimaryCallbacks() {
    const auto weak = weak_from_this();
    // Hides the panel without activating the application it came over, then resets the panel's
    // model for the next summon.
    overlayViewModel_->dismissAfterAction = whileAlive(weak, [](AppCoordinator& self) {
        self.hidePanelBeforeOpen();
        self.overlayViewModel_->reset();
    });
    overlayViewModel_->onActionFailed =
        whileAlive(weak, [](AppCoordinator& self, const std::string& line) {
            if (self.env_.writeError) self.env_.writeError(line);
        });
    // An opening or a reveal given up after the panel hid is said when the panel next shows
    // (standard error has had it already).
    const auto tellLate = [](AppCoordinator& self, const std::string& action,
                             const std::string& failure) {
        // Adds a full stop only when the failure lacks one. For example, action "open a.txt" with
        // failure "Permission denied" gives "Could not open a.txt: Permission denied.". Whether
        // the panel is visible now is passed along with the text.
        self.overlayViewModel_->tellLateFailure("Could not " + action + ": " + failure +
                                                    (failure.ends_with('.') ? "" : "."),
                                                self.panelController_->isVisible());
    };
    if (env_.opener)
        env_.opener->setOnLateFailure(whileAlive(weak, [tellLate](AppCoordinator& self,
                                                                  const std::string& path,
                                                                  const std::string& failure) {
            // Names only the file's last path component, with any invalid UTF-8 in it repaired.
            tellLate(self, "open " + repairUtf8(std::filesystem::path(path).filename().string()),
                     failure);
        }));
    if (env_.actions)
        env_.actions->setOnLateFailure(
            whileAlive(weak, [tellLate](AppCoordinator& self, const std::vector<std::string>& paths,
                                        const std::string& failure) {
                // One path is named by its file name; several are counted, as "3 items".
                tellLate(
                    self,
                    "reveal " +
                        (paths.size() == 1
                             ? repairUtf8(std::filesystem::path(paths.front()).filename().string())
                             : std::to_string(paths.size()) + " items"),
                    failure);
            }));
    // On each show, any failure held back is shown first. Then the first-key timer is set again,
    // and the new `Timer` takes the place of any earlier one in `firstKeyTimer_`.
    panelController_->willShow = whileAlive(weak, [weak](AppCoordinator& self) {
        self.overlayViewModel_->showLateFailure();
        self.firstKeyTimer_ = self.env_.timers->scheduleOnce(
            firstKeyDelay, whileAlive(weak, [](AppCoordinator& later) {
                // A panel hidden again before the delay ran out needs nothing readied.
                if (!later.panelController_->isVisible()) return;
                // `engine_` is weak: with no engine installed, or one already replaced and
                // released, nothing is readied.
                if (const auto engine = later.engine_.lock())
                    engine->readyFirstKey(*later.env_.queues);
            }));
    });
    // Each opened path is recorded with the current time; the boost it earns reaches the ranking
    // only when `installEngine` next takes a snapshot.
    overlayViewModel_->onOpenedPath =
        whileAlive(weak, [](AppCoordinator& self, const std::string& path) {
            self.frecencyStore_->recordOpen(path, self.env_.clock->now());
        });
    // A query counts as saved only when a saved search holds exactly the same text.
    overlayViewModel_->isQuerySaved =
        whileAlive(weak, [](AppCoordinator& self, const std::string& query) {
            const auto& searches = self.savedSearchStore_->searches.get();
            return std::any_of(searches.begin(), searches.end(),
                               [&](const SavedSearch& s) { return s.query == query; });
        });
    overlayViewModel_->onToggleSavedQuery = whileAlive(
        weak, [](AppCoordinator& self, const std::string& query) { self.toggleSavedQuery(query); });
    // The new order itself is ignored here: `sortOrderChanged` reads it back from the model.
    overlayViewModel_->onSortChanged =
        whileAlive(weak, [](AppCoordinator& self, SortOrder) { self.sortOrderChanged(); });
    indexCoordinator_->onUpdate = whileAlive(
        weak, [](AppCoordinator& self, const IndexCoordinator::State& state,
                 const IndexCoordinator::Store& store) { self.handleIndexUpdate(state, store); });
    // Fill progress goes to the first-run model as two separate values, done and then total.
    indexCoordinator_->onFillProgress =
        whileAlive(weak, [](AppCoordinator& self, std::int64_t done, std::int64_t total) {
            self.onboardingViewModel_->fillProgress.set(done);
            self.onboardingViewModel_->fillTotal.set(total);
        });
}

// With no status item at all, this answers true.
bool AppCoordinator::desktopShowsTray() const {
    return !env_.statusItem || env_.statusItem->desktopShowsTray();
}

// Refreshes only after `installMenuSlots` has run, which is when the tray's own opening would
// refresh too.
const MenuSpec& AppCoordinator::trayMenu() {
    // Built as it is shown, as the tray's own menu is.
    if (menuSlots_->onWillOpen) refreshMenuBar();
    return menuBar_->shownMenu();
}

// Search and help are handled here and return early, so the menu builder's own handling of them
// (which would hide the panel) never runs.
void AppCoordinator::performTrayItem(MenuAction action, const std::optional<std::string>& payload) {
    switch (action) {
    case MenuAction::search:
        panelController_->show(true);
        return;
    case MenuAction::searchHelp:
        panelController_->show(true);
        overlayViewModel_->showCheatSheet();
        return;
    // These items dismiss the panel without activating anything, then fall through to the builder,
    // which carries them out as it would from the tray.
    case MenuAction::openSettings:
    case MenuAction::fixPermissions:
    case MenuAction::openCatalog:
    case MenuAction::revealDeniedPath:
    case MenuAction::support:
    case MenuAction::checkForUpdates:
        // Given back, the keyboard would go to the window the panel came over, not to the
        // window that opens now.
        panelController_->dismiss(false);
        break;
    default:
        break;
    }
    menuBar_->menuBuilder().perform(action, payload);
}

// With Search this Mac off, every online catalog is rescanned. Otherwise the index is rebuilt, but
// only once indexing has started; before that, the request does nothing.
void AppCoordinator::rebuild() {
    if (!preferences_->searchThisMac())
        catalogCoordinator_->rescanAllOnline();
    else if (indexingStarted_)
        indexCoordinator_->rebuildNow();
}

void AppCoordinator::hidePanelBeforeOpen() {
    // Saves the position and forgets the application captured at show; nothing is
    // activated: what opens comes to the front.
    panelController_->dismiss(false);
}

// Saving and unsaving share one action: a query already saved is removed; otherwise it is added,
// with the query passed as both arguments. The refresh after either keeps the menu's saved
// searches current.
void AppCoordinator::toggleSavedQuery(const std::string& query) {
    const auto& searches = savedSearchStore_->searches.get();
    if (std::any_of(searches.begin(), searches.end(),
                    [&](const SavedSearch& s) { return s.query == query; }))
        savedSearchStore_->remove(query);
    else
        savedSearchStore_->add(query, query);
    refreshMenuBar();
}

// While this computer is searched but has no store yet, no engine can be made, so nothing is done.
// Otherwise the update builds a new engine, because the sort order is one of the `EngineInputs`.
void AppCoordinator::sortOrderChanged() {
    if (preferences_->searchThisMac() && !indexCoordinator_->store()) return;
    handleIndexUpdate(indexCoordinator_->state(), indexCoordinator_->store());
    // The query is emptied and then given back, so that it is asked again of the engine just
    // installed.
    const std::string query = overlayViewModel_->queryText.get();
    overlayViewModel_->queryText.set(std::string());
    overlayViewModel_->updateQuery(query);
}

} // namespace ulmaro
