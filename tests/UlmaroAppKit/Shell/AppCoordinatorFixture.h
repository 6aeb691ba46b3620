/*
 * Builds a real AppCoordinator over fakes of everything that reaches the system, so a test drives
 * it only through queues, a clock and fields it sets. Most fakes append a short string to the one
 * shared `effects` log, so a test can check both which effects happened and in what order, through
 * indexOf. AppFixture owns each fake through a shared_ptr and hands them out in environment(),
 * whose lambdas capture `this` and read the fixture's fields on every call, so a field changed
 * after make() still counts and the fixture must outlive the coordinator. Nothing runs by itself:
 * posted work waits for `main->drain()` or `queues->drainAll()`, and timers fire only when `clock`
 * is advanced.
 */
#pragma once

#include "UlmaroAppKit/Catalogs/CatalogCoordinating.h"
#include "UlmaroAppKit/Catalogs/CatalogLibrary.h"
#include "UlmaroAppKit/Catalogs/CatalogPromptPresenting.h"
#include "UlmaroAppKit/Catalogs/CatalogPromptQueue.h"
#include "UlmaroAppKit/Catalogs/VolumeEvents.h"
#include "UlmaroAppKit/Fakes/FakeHotKeyBackend.h"
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualChangeWatchers.h"
#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Fakes/RecordingResultActions.h"
#include "UlmaroAppKit/Fakes/RecordingWorkspace.h"
#include "UlmaroAppKit/Fakes/RecordingWorkspaceOpener.h"
#include "UlmaroAppKit/MenuBar/LoginItemProvider.h"
#include "UlmaroAppKit/MenuBar/MenuBarController.h"
#include "UlmaroAppKit/MenuBar/StatusItemView.h"
#include "UlmaroAppKit/Onboarding/OnboardingStore.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/Panel/FrontmostAppTracking.h"
#include "UlmaroAppKit/Panel/OverlayPanelController.h"
#include "UlmaroAppKit/Panel/OverlayPanelWindow.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroAppKit/Panel/SavedSearchStore.h"
#include "UlmaroAppKit/Settings/Preferences.h"
#include "UlmaroAppKit/Shell/AppCoordinator.h"
#include "UlmaroAppKit/Shell/HotKeyCenter.h"
#include "UlmaroAppKit/Shell/SummonChannel.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "support/TempDir.h"
#include "support/VolumeFixtures.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace ulmaro::test {

using Effects = std::vector<std::string>;

// Visibility changes only through makeKeyAndOrderFront and orderOut, each logged, so a test can
// check `visible` or the log; the resign-key handler is stored and never called here, so a test
// may call it itself.
struct FakePanelWindow final : OverlayPanelWindow {
    // Bound at construction to the fixture's log, which is declared before the panel and so exists
    // first.
    Effects& effects;
    bool visible = false;
    // Returned by frame() as it stands; nothing in the fake changes it.
    PanelRect rect{100, 80, 680, 480};
    std::function<void()> onResignKey;

    explicit FakePanelWindow(Effects& log) : effects(log) {}
    bool isVisible() const override { return visible; }
    PanelRect frame() const override { return rect; }
    /// Where the user dragged the panel while it showed.
    std::optional<PanelPoint> dragged;
    // Reports whatever a test put in `dragged`; restorePositionOrCenter ignores the position it is
    // given.
    std::optional<PanelPoint> movedTopLeft() const override { return dragged; }
    void restorePositionOrCenter(std::optional<PanelPoint>) override {}
    // Logged as "panel centred", so a test can order centring against showing.
    void centerOnActiveScreen() override { effects.push_back("panel centred"); }
    void makeKeyAndOrderFront() override {
        visible = true;
        effects.push_back("panel shown");
    }
    void focusSearchField() override {}
    void orderOut() override {
        visible = false;
        effects.push_back("panel hidden");
    }
    void setOnResignKey(std::function<void()> handler) override {
        onResignKey = std::move(handler);
    }
    bool previewIsOnScreen() const override { return false; }
};

// Always reports the same fixed AppReference as the frontmost app, and logs each activation, so a
// test can see the previous app brought back.
struct RecordingFrontmost final : FrontmostAppTracking {
    Effects& effects;
    explicit RecordingFrontmost(Effects& log) : effects(log) {}
    std::optional<AppReference> currentFrontmostApp() override { return AppReference{42, 7}; }
    void activate(const AppReference&) override { effects.push_back("previous app activated"); }
};

/// The tray item: "status item" when the menu-bar controller takes it, "menu" for each
/// update (every update sets the tooltip); the menu's items can be chosen.
struct LoggingStatusItem final : StatusItemView {
    Effects& effects;
    // Set by setListener; choose() calls through it, so a menu item can be chosen only after a
    // listener has been set.
    Listener* listener = nullptr;
    MenuSpec menu;
    std::vector<std::string> toolTips;
    // Counts setToolTip calls, which tests treat as menu updates and compare against a count taken
    // earlier.
    std::size_t updates = 0;
    // When false, desktopShowsTray says there is no tray, and the coordinator words its messages
    // for a desktop without one.
    bool trayShown = true;

    explicit LoggingStatusItem(Effects& log) : effects(log) {}
    bool desktopShowsTray() const override { return trayShown; }
    void setListener(Listener* newListener) override {
        listener = newListener;
        // Only a non-null listener logs "status item", so clearing the listener adds nothing to
        // the log.
        if (listener) effects.push_back("status item");
    }
    void setIcon(MenuBarViewModel::IconState::Glyph, int, const std::string&) override {}
    void setToolTip(const std::string& text) override {
        toolTips.push_back(text);
        ++updates;
        effects.push_back("menu");
    }
    // Only the last menu is kept, so showsItem and the search-item lookups see the most recent
    // update.
    void setMenu(const MenuSpec& newMenu) override { menu = newMenu; }
    void retitleHealthLines(const std::vector<std::string>&) override {}
    void choose(MenuAction action, std::optional<std::string> payload = std::nullopt) {
        listener->perform(action, payload);
    }
    // Matches exact titles among the top-level items of the last menu set.
    bool showsItem(const std::string& title) const {
        return std::any_of(menu.items.begin(), menu.items.end(),
                           [&](const MenuItemSpec& item) { return item.title == title; });
    }
};

/// Stands in for the catalog pipeline, which is built beside this coordinator.
struct FakeCatalogCoordinator final : CatalogCoordinating {
    // Each catalogDrive appends the volume to `catalogued` and logs "catalog <mount path>"; the
    // other queries return the fields below as they stand.
    Effects& effects;
    std::vector<MountedVolume> volumes;
    std::vector<MountedVolume> catalogued;
    std::vector<CatalogInfo> pending;
    std::string scanningID;
    bool wanted = true;

    explicit FakeCatalogCoordinator(Effects& log) : effects(log) {}
    void start() override { effects.push_back("catalogs start"); }
    void startWatchingVolumes() override { effects.push_back("catalogs watch volumes"); }
    void startLiveUpdates() override { effects.push_back("catalogs live updates"); }
    void rescanAllOnline() override { effects.push_back("catalogs rescan online"); }
    CatalogCoordinator::AddResult catalogDrive(const MountedVolume& volume) override {
        catalogued.push_back(volume);
        effects.push_back("catalog " + volume.mountPath);
        // The new catalog's id is "new-" followed by the volume's uuid: for "USB-UUID" it is
        // "new-USB-UUID".
        return CatalogCoordinator::Started{"new-" + volume.uuid};
    }
    bool wantsPrompt(const MountedVolume&) const override { return wanted; }
    std::vector<MountedVolume> mountedVolumes() const override { return volumes; }
    std::vector<CatalogInfo> pendingNew() const override { return pending; }
    // Reports scanning only for the one id held in `scanningID`.
    bool isScanning(const std::string& id) const override { return id == scanningID; }
};

// Each present() appends its title and replaces the two stored callbacks, so a test answers the
// latest prompt by calling catalog() or decline().
struct RecordingPromptPresenter final : CatalogPromptPresenting {
    std::vector<std::string> titles;
    std::function<void()> catalog;
    std::function<void()> decline;
    void present(const std::string& title, std::function<void()> onCatalog,
                 std::function<void()> onDecline) override {
        titles.push_back(title);
        catalog = std::move(onCatalog);
        decline = std::move(onDecline);
    }
    void dismiss() override {}
};

// The handler sits in a shared_ptr that the Subscription's cancel lambda also holds, so cancelling
// empties the stored function even after the fake is gone; a later observe replaces any earlier
// handler.
struct FakeSummonChannel final : SummonChannel {
    Effects& effects;
    std::shared_ptr<std::function<void()>> handler = std::make_shared<std::function<void()>>();
    explicit FakeSummonChannel(Effects& log) : effects(log) {}
    // Posting only logs: it does not call the observed handler, so a test calls `*handler` itself.
    void post() override { effects.push_back("summon posted"); }
    Subscription observe(std::function<void()> h) override {
        *handler = std::move(h);
        effects.push_back("summon observed");
        return Subscription([handler = handler] { *handler = nullptr; });
    }
};

// registerItem counts each call and reports enabled from then on; unregisterItem sets it back to
// not registered.
struct FakeLoginItemProvider final : LoginItemProvider {
    LoginItemStatus current = LoginItemStatus::notRegistered;
    int registrations = 0;
    LoginItemStatus status() const override { return current; }
    void registerItem() override {
        ++registrations;
        current = LoginItemStatus::enabled;
    }
    void unregisterItem() override { current = LoginItemStatus::notRegistered; }
};

/// A fresh, fully attributed index listing `volumes` volumes: loading it starts no rescan.
inline void writeIndex(const std::filesystem::path& path, std::size_t volumes) {
    IndexBuilder builder;
    const auto root = builder.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    builder.setAttributes(root, 0, 1700000000);
    std::vector<VolumeEntry> entries;
    for (std::size_t i = 0; i < volumes; ++i)
        entries.push_back(
            {"UUID-" + std::to_string(i), i == 0 ? "/" : "/media/v" + std::to_string(i), 0, true});
    // The writer is given a path inside a folder that may not exist yet, so the folder is made
    // first.
    std::filesystem::create_directories(path.parent_path());
    IndexWriter::write(builder, entries, path);
}

/// A real coordinator over fakes of everything that reaches the system; every effect a
/// test may order lands in `effects`.
struct AppFixture {
    // Declared first so that `home` and the index path, both built from it, find it already made.
    TempDir dir;
    Effects effects;
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    // Starts at the real time but moves only by advance(); it also serves as the timer source, so
    // retries and delays fire only when a test advances it.
    std::shared_ptr<ManualClock> clock =
        std::make_shared<ManualClock>(std::chrono::system_clock::now());
    std::shared_ptr<ManualSerialQueueFactory> queues = std::make_shared<ManualSerialQueueFactory>();
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<Preferences> preferences = std::make_shared<Preferences>(settings);
    std::shared_ptr<FakeHotKeyBackend> hotKeyBackend = std::make_shared<FakeHotKeyBackend>();
    // Built over the fake backend and the main queue: a simulated key press reaches the
    // coordinator only when a test drains `main`.
    std::shared_ptr<HotKeyCenter> hotKeys = HotKeyCenter::create(hotKeyBackend, *main);
    std::shared_ptr<FakePanelWindow> panel = std::make_shared<FakePanelWindow>(effects);
    std::shared_ptr<RecordingWorkspaceOpener> opener = std::make_shared<RecordingWorkspaceOpener>();
    std::shared_ptr<RecordingResultActions> actions = std::make_shared<RecordingResultActions>();
    std::shared_ptr<RecordingPromptPresenter> presenter =
        std::make_shared<RecordingPromptPresenter>();
    std::shared_ptr<FakeSummonChannel> summon = std::make_shared<FakeSummonChannel>(effects);
    std::shared_ptr<FakeLoginItemProvider> login = std::make_shared<FakeLoginItemProvider>();
    std::shared_ptr<FakeCatalogCoordinator> catalogs =
        std::make_shared<FakeCatalogCoordinator>(effects);
    std::shared_ptr<LoggingStatusItem> statusItem = std::make_shared<LoggingStatusItem>(effects);
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    // Returned by the volume events at each call, so a test may change the list before it is read.
    std::vector<MountedVolume> volumes = {volume("ROOT-UUID", "/"),
                                          volume("USB-UUID", "/media/me/USB")};
    // Mount paths that isDiskImage reports as disk images; every other path is reported as not
    // one.
    std::vector<std::string> loopBacked;
    std::vector<MountedVolume> external;
    // Returned by usedInodes; a test may set it to nullopt to report no count.
    std::optional<std::int64_t> usedInodes = 812'345;
    std::filesystem::path home = dir / "home";
    // Read each time the coordinator asks whether full disk access is granted.
    bool access = true;
    // Returned by the instance lock, which also logs "lock" on every call.
    bool primary = true;
    // Every line passed to writeError, kept as passed, trailing newline included.
    std::vector<std::string> errors;
    std::vector<std::string> systemLog;
    /// The inputs of every engine built, in order.
    std::vector<SearchEngine::Inputs> engines;
    /// The engine built last, as the coordinator holds it.
    std::weak_ptr<SearchEngine> engine;
    // Counts calls to terminate; the fake never ends the process.
    int terminations = 0;
    /// The index's watchers: nothing watches this machine's disk either.
    ManualChangeWatchers indexWatchers;
    // Set before make(), which passes it to the coordinator; the constructor fills in the index
    // path under `dir`.
    AppCoordinator::Options options;

    AppFixture() {
        options.indexPath = dir / "data" / "index.bin";
        // The scan queues are never drained: nothing reads this machine's disk.
        preferences->setSearchThisMac(true);
        // No rescan owed for access: tests that want one clear it.
        settings->setBool(AppCoordinator::Keys::lastScanUsedFullDiskAccess, true);
    }

    void completeOnboarding() { OnboardingStore::markCompleted(*settings); }

    // Builds a fresh environment on each call; every lambda captures `this`, so it must not
    // outlive the fixture.
    AppEnvironment environment() {
        AppEnvironment env;
        env.mainQueue = main;
        env.clock = clock;
        env.timers = clock;
        env.indexWatchers = indexWatchers.factory();
        env.queues = queues;
        env.settings = settings;
        // First-run settings and ordinary settings share one in-memory store, so a value written
        // through either is seen by both.
        env.firstRunSettings = settings;
        env.preferences = preferences;
        env.homeDirectory = home;
        env.fullDiskAccessGranted = [this] { return access; };
        env.acquireInstanceLock = [this] {
            effects.push_back("lock");
            return primary;
        };
        env.summonChannel = summon;
        env.hotKeys = hotKeys;
        env.loginItemProvider = login;
        env.panel = panel;
        env.frontmostTracker = std::make_shared<RecordingFrontmost>(effects);
        env.statusItem = statusItem;
        env.workspace = workspace;
        env.opener = opener;
        env.actions = actions;
        env.catalogPromptPresenter = presenter;
        // The volume events are made with the mount table and relist options emptied, and take
        // their volume list from the `volumes` field.
        env.makeVolumeEvents = [this](MainQueue& queue) {
            VolumeEvents::Options none;
            none.mountTable.clear();
            none.relistAfter.clear();
            return std::make_unique<VolumeEvents>(
                queue, [this] { return volumes; }, none);
        };
        env.warmVolumeProbes = [this] { effects.push_back("probes warmed"); };
        env.setProbesVolumeRoots = [this](bool allowed) {
            effects.push_back(allowed ? "probes roots" : "probes no roots");
        };
        // Keeps the mounted-volume list the coordinator hands over in `mountedList` and returns
        // the one fake; the library, preferences and events passed in are not used.
        env.makeCatalogCoordinator = [this](CatalogLibrary&, std::shared_ptr<Preferences>,
                                            VolumeEvents&, AppEnvironment::MountedVolumes list) {
            mountedList = std::move(list);
            return catalogs;
        };
        env.isDiskImage = [this](const std::string& mountPath) {
            return std::find(loopBacked.begin(), loopBacked.end(), mountPath) != loopBacked.end();
        };
        env.externalVolumes = [this] { return external; };
        env.usedInodes = [this] { return usedInodes; };
        env.terminate = [this] { ++terminations; };
        env.writeError = [this](const std::string& line) { errors.push_back(line); };
        env.writeSystemLog = [this](const std::string& line) { systemLog.push_back(line); };
        // Each build is recorded in `engines`, so `engines.size()` counts the engines built; the
        // real engine runs on the fixture's queues and clock, and only a weak_ptr is kept, so the
        // coordinator alone keeps it alive.
        env.makeSearchEngine = [this](SearchEngine::Inputs inputs) {
            engines.push_back(inputs);
            auto made = SearchEngine::make(std::move(inputs), *queues, clock);
            engine = made;
            return made;
        };
        // Every document yields no text.
        env.extractDocumentText = [](const std::string&) -> std::optional<std::string> {
            return std::nullopt;
        };
        return env;
    }

    // Each call builds a new environment and a new coordinator over the same fakes.
    std::shared_ptr<AppCoordinator> make() {
        return AppCoordinator::create(environment(), options);
    }

    AppEnvironment::MountedVolumes mountedList;

    // The index of the first matching effect, or `effects.size()` when it never happened, so
    // comparing two indexes checks order and a missing effect sorts last.
    std::size_t indexOf(const std::string& effect) const {
        return static_cast<std::size_t>(std::find(effects.begin(), effects.end(), effect) -
                                        effects.begin());
    }
};

} // namespace ulmaro::test
