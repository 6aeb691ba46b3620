/*
 * Tests that the callbacks AppCoordinator wires from menu actions, view models and parts reach the
 * right stores, windows and fakes, and that they do nothing once the coordinator is destroyed.
 * Each test builds a CallbackFixture and sets preferences and settings before launching. It then
 * drives the app through the fake status item, the overlay view model or the fake catalog side,
 * and checks recorded effects, counters and store contents. The last test wires the real system
 * opener over a fake xdg-open script to check that a late failure removes the file from Recently
 * Opened.
 */
#include "../Panel/OverlayViewModelFixture.h"
#include "AppCoordinatorFixture.h"
#include "UlmaroAppKit/Search/FrecencyStore.h"
#include "UlmaroAppKit/Settings/FirstRunStore.h"
#include "UlmaroAppKit/Shell/SystemWorkspaceOpener.h"
#include "support/WaitFor.h"

#include <fstream>

namespace ulmaro::test {
namespace {

using Keys = AppCoordinator::Keys;
using Opened = std::pair<std::optional<std::string>, std::optional<std::string>>;

// Adds to AppFixture the coordinator plus records of the settings and catalog window callbacks, so
// tests can check those calls without real windows.
struct CallbackFixture : AppFixture {
    std::shared_ptr<AppCoordinator> app;
    // One (catalog id, path) pair per onOpenCatalog call, in call order.
    std::vector<Opened> catalogWindow;
    int settingsShown = 0;

    // Tests change preferences and settings before calling this, so the coordinator starts from
    // them. The window callbacks are attached only after make() returns.
    void launch() {
        app = make();
        app->onOpenCatalog = [this](const std::optional<std::string>& id,
                                    const std::optional<std::string>& path) {
            catalogWindow.emplace_back(id, path);
        };
        app->onOpenSettings = [this] { ++settingsShown; };
    }
    // Sends the action through the fake status item, the same route a user's menu choice takes.
    void choose(MenuAction action, std::optional<std::string> payload = std::nullopt) {
        statusItem->choose(action, std::move(payload));
    }
};

// With this computer off, a rebuild rescans the online catalogs. With it on and onboarding
// completed, the rebuild starts an index scan instead. With onboarding not completed, it does
// neither.
TEST(AppCoordinatorCallbacks, RebuildRescansCatalogsWithoutThisComputerAndTheIndexOnceStarted) {
    struct Case {
        const char* name;
        bool searchThisMac;
        bool onboardingCompleted;
        bool expectCatalogRescan;
        bool expectIndexScan;
    } cases[] = {
        {"this computer off", false, true, true, false},
        {"on and started", true, true, false, true},
        {"on, not started", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CallbackFixture fixture;
        fixture.preferences->setSearchThisMac(c.searchThisMac);
        if (c.onboardingCompleted) fixture.completeOnboarding();
        // Writing an index first and asserting no scan runs after launch means any scan seen later
        // was started by the rebuild.
        writeIndex(fixture.options.indexPath, 1);
        fixture.launch();
        ASSERT_FALSE(fixture.app->indexCoordinator().isScanning());
        fixture.choose(MenuAction::rebuild);
        // indexOf returns effects.size() when the effect was never recorded, so this comparison is
        // true only if the rescan happened.
        EXPECT_EQ(fixture.indexOf("catalogs rescan online") < fixture.effects.size(),
                  c.expectCatalogRescan);
        EXPECT_EQ(fixture.app->indexCoordinator().isScanning(), c.expectIndexScan);
    }
}

// Walks the menu actions in turn against one launched app; later steps rely on the panel and
// stores left by earlier ones.
TEST(AppCoordinatorCallbacks, MenuItemsReachThePanelStoresAndWindows) {
    CallbackFixture fixture;
    fixture.completeOnboarding();
    fixture.launch();
    auto& app = *fixture.app;

    fixture.choose(MenuAction::search);
    EXPECT_TRUE(fixture.panel->visible);
    fixture.choose(MenuAction::resetPosition);
    EXPECT_EQ(fixture.effects.back(), "panel centred");
    // A second search action toggles the visible panel off again.
    fixture.choose(MenuAction::search);
    EXPECT_FALSE(fixture.panel->visible);

    fixture.choose(MenuAction::searchHelp);
    EXPECT_TRUE(fixture.panel->visible);
    EXPECT_TRUE(app.overlayViewModel().showingCheatSheet.get());
    // The overlay is dismissed before the recent-search step, which then checks the panel is
    // visible again.
    app.dismissOverlay();

    // A recent search shows the panel activated and runs the query.
    auto engine = std::make_shared<FakeSearchEngine>();
    app.overlayViewModel().setEngine(engine);
    fixture.choose(MenuAction::recentSearch, "kind:pdf invoice");
    EXPECT_TRUE(fixture.panel->visible);
    EXPECT_EQ(app.overlayViewModel().queryText.get(), "kind:pdf invoice");
    EXPECT_EQ(engine->texts().back(), "kind:pdf invoice");

    // A search is recorded so the clear has something to remove, and the update count is taken
    // first so the clear can be shown to refresh the menu.
    app.recentsStore().recordSearch("old", 3, fixture.clock->now());
    const auto menus = fixture.statusItem->updates;
    fixture.choose(MenuAction::clearRecents);
    EXPECT_TRUE(app.recentsStore().recentSearches().empty());
    EXPECT_GT(fixture.statusItem->updates, menus);

    fixture.choose(MenuAction::toggleStartAtLogin);
    EXPECT_EQ(fixture.login->registrations, 1);
    EXPECT_EQ(fixture.app->menuBarViewModel().startAtLogin, LoginItemViewModel::DisplayState::on);

    fixture.choose(MenuAction::openSettings);
    EXPECT_EQ(fixture.settingsShown, 1);
    // With a payload the callback gets the catalog id; without one it gets nullopt. The path is
    // nullopt in both cases.
    fixture.choose(MenuAction::openCatalog, "cat-1");
    fixture.choose(MenuAction::openCatalog);
    EXPECT_EQ(fixture.catalogWindow,
              (std::vector<Opened>{{"cat-1", std::nullopt}, {std::nullopt, std::nullopt}}));

    // The health provider follows the search-this-computer preference live: turning it off removes
    // the provider without a relaunch.
    EXPECT_TRUE(app.menuBar().menuBuilder().healthProvider().has_value());
    fixture.preferences->setSearchThisMac(false);
    EXPECT_FALSE(app.menuBar().menuBuilder().healthProvider().has_value());

    fixture.choose(MenuAction::quit);
    EXPECT_EQ(fixture.terminations, 1);
}

// With access denied and the ask owed, the prompt shows at launch. Fixing permissions hides the
// prompt, deletes the owed key and shows the settings window, and nothing goes through the system
// opener.
TEST(AppCoordinatorCallbacks, FixingPermissionsAnswersTheAskAndOpensSettings) {
    CallbackFixture fixture;
    fixture.access = false;
    fixture.completeOnboarding();
    fixture.settings->setBool(Keys::fdaAskOwed, true);
    fixture.launch();
    ASSERT_TRUE(fixture.app->overlayViewModel().fdaPromptVisible.get());
    fixture.choose(MenuAction::fixPermissions);
    EXPECT_FALSE(fixture.app->overlayViewModel().fdaPromptVisible.get());
    EXPECT_FALSE(fixture.settings->contains(Keys::fdaAskOwed));
    EXPECT_EQ(fixture.settingsShown, 1);
    EXPECT_TRUE(fixture.opener->opened.empty());
}

// Two saved entries share the query "x". One toggle removes both. Toggling again adds a single
// entry named after its query, appended after "b".
TEST(AppCoordinatorCallbacks, AQuerySavedTwiceIsRemovedAtOnce) {
    CallbackFixture fixture;
    fixture.settings->setData(
        Keys::savedSearches,
        R"([{"name":"a","query":"x"},{"name":"b","query":"y"},{"name":"c","query":"x"}])");
    fixture.launch();
    auto& model = fixture.app->overlayViewModel();
    EXPECT_TRUE(model.isQuerySaved("x"));
    EXPECT_FALSE(model.isQuerySaved("z"));

    model.onToggleSavedQuery("x");
    EXPECT_EQ(fixture.app->savedSearchStore().searches.get(),
              (std::vector<SavedSearch>{{"b", "y"}}));
    EXPECT_EQ(fixture.app->menuBarViewModel().savedSearches,
              (std::vector<SavedSearch>{{"b", "y"}}));
    EXPECT_FALSE(model.isQuerySaved("x"));

    model.onToggleSavedQuery("x");
    EXPECT_EQ(fixture.app->savedSearchStore().searches.get(),
              (std::vector<SavedSearch>{{"b", "y"}, {"x", "x"}}));
    // Written through: a new store reads the same list.
    EXPECT_EQ(SavedSearchStore(fixture.settings, Keys::savedSearches).searches.get(),
              fixture.app->savedSearchStore().searches.get());
}

// With this computer on, the index has not loaded in this fixture, so the sort change neither
// searches nor updates the menu. With it off, the sort change causes one search and one menu
// update at once.
TEST(AppCoordinatorCallbacks, ASortChangeWaitsForTheIndexUnlessThisComputerIsOff) {
    for (const bool searchThisMac : {true, false}) {
        SCOPED_TRACE(searchThisMac);
        CallbackFixture fixture;
        fixture.preferences->setSearchThisMac(searchThisMac);
        fixture.launch();
        auto& model = fixture.app->overlayViewModel();
        auto engine = std::make_shared<FakeSearchEngine>();
        model.setEngine(engine);
        model.updateQuery("report");
        const auto searches = engine->searchCount();
        // Counts are taken after the first query so that only the sort change's effects are
        // compared.
        const auto menus = fixture.statusItem->updates;

        model.onSortChanged(SortOrder::size);
        // Before the index loads nothing runs; without this computer the update and the
        // query run again at once.
        EXPECT_EQ(engine->searchCount(), searches + (searchThisMac ? 0 : 1));
        EXPECT_EQ(fixture.statusItem->updates, menus + (searchThisMac ? 0 : 1));
        EXPECT_EQ(model.queryText.get(), "report");
    }
}

// The local row has no catalog origin and is ignored. Only the catalogued row opens the window,
// with both its catalog id and its path.
TEST(AppCoordinatorCallbacks, OnlyACatalogRowIsRevealedInTheCatalogWindow) {
    CallbackFixture fixture;
    fixture.launch();
    RankedRow local;
    local.path = "/home/me/a.txt";
    RankedRow catalogued;
    catalogued.path = "/media/me/USB/b.txt";
    catalogued.origin = RowOrigin::fromCatalog("cat-7", "USB", false);
    auto& model = fixture.app->overlayViewModel();
    model.onRevealInCatalog(local);
    model.onRevealInCatalog(catalogued);
    EXPECT_EQ(fixture.catalogWindow, (std::vector<Opened>{{"cat-7", "/media/me/USB/b.txt"}}));
}

// Onboarding is never completed here, so the first checks see it showing.
TEST(AppCoordinatorCallbacks, PartsReportToTheMenuPromptsAndOnboarding) {
    CallbackFixture fixture;
    // Marks this mount path as loop-backed, which is what makes the ISO volume count as a disk
    // image below.
    fixture.loopBacked = {"/media/me/ISO"};
    fixture.launch();
    auto& app = *fixture.app;
    auto& catalogs = *fixture.catalogs;

    // Onboarding shows (never completed): the panel stays on losing focus, prompts wait.
    EXPECT_FALSE(app.panelController().shouldDismissOnResignKey());
    EXPECT_TRUE(catalogs.isOnboardingShowing());
    app.onboardingViewModel().skip();
    EXPECT_TRUE(app.panelController().shouldDismissOnResignKey());
    EXPECT_FALSE(catalogs.isOnboardingShowing());

    EXPECT_TRUE(catalogs.isDiskImage(volume("ISO", "/media/me/ISO")));
    EXPECT_FALSE(catalogs.isDiskImage(volume("USB-UUID", "/media/me/USB")));

    auto menus = fixture.statusItem->updates;
    // A new pending catalog plus onChange refreshes the menu exactly once and lists the catalog in
    // the menu-bar model.
    catalogs.pending = {CatalogInfo{}};
    catalogs.pending[0].id = "new-1";
    catalogs.pending[0].name = "Photos";
    catalogs.onChange();
    EXPECT_EQ(fixture.statusItem->updates, menus + 1);
    EXPECT_EQ(
        fixture.app->menuBarViewModel().catalogs,
        (std::vector<MenuBarViewModel::CatalogStatus>{{"new-1", "Photos", true, true, false}}));

    menus = fixture.statusItem->updates;
    // Recording an opened file refreshes the menu once and adds one entry to the recent files.
    app.recentsStore().recordOpened("/home/me/a.txt", "a.txt", fixture.clock->now());
    EXPECT_EQ(fixture.statusItem->updates, menus + 1);
    EXPECT_EQ(fixture.app->menuBarViewModel().recentFiles.size(), 1u);

    // Drive offers go through the prompt queue; its answers reach the catalog side.
    const auto usb = volume("USB-UUID", "/media/me/USB");
    const auto other = volume("OTHER", "/media/me/Other");
    // Only the first offer is presented while the second waits. Answering the first presents the
    // second, and declining it stores that drive's UUID.
    catalogs.onPromptForDrive(usb);
    catalogs.onPromptForDrive(other);
    EXPECT_EQ(fixture.presenter->titles, (std::vector<std::string>{"Catalog “/media/me/USB”?"}));
    fixture.presenter->catalog();
    EXPECT_EQ(catalogs.catalogued, (std::vector<MountedVolume>{usb}));
    EXPECT_EQ(fixture.presenter->titles.back(), "Catalog “/media/me/Other”?");
    fixture.presenter->decline();
    EXPECT_EQ(fixture.preferences->declinedDriveUUIDs(), (std::vector<std::string>{"OTHER"}));

    // A withdrawn drive leaves the queue; one no longer wanted is dropped at its turn.
    catalogs.onPromptForDrive(usb);
    catalogs.onVolumeUnmounted("/media/me/USB");
    EXPECT_FALSE(app.promptQueue().current().has_value());
    catalogs.wanted = false;
    catalogs.onPromptForDrive(other);
    EXPECT_FALSE(app.promptQueue().current().has_value());
}

TEST(AppCoordinatorCallbacks, OpeningHidesThePanelWithoutActivatingAndRecordsFrecency) {
    CallbackFixture fixture;
    fixture.launch();
    auto& app = *fixture.app;
    // The panel is summoned and then moved by a simulated drag to (100, 80) before the dismissal.
    app.summon();
    ASSERT_TRUE(fixture.panel->visible);
    fixture.panel->dragged = PanelPoint{100, 80};
    app.overlayViewModel().dismissAfterAction();
    EXPECT_FALSE(fixture.panel->visible);
    // An index equal to effects.size() means the previous app was never activated.
    EXPECT_EQ(fixture.indexOf("previous app activated"), fixture.effects.size());
    EXPECT_FALSE(app.panelController().capturedFrontmost().has_value());
    // The place the user dragged the panel to is kept: its top-left, y downwards.
    EXPECT_EQ(fixture.settings->doubleValue("app.ulmaro.panelOriginX"), 100.0);
    EXPECT_EQ(fixture.settings->doubleValue("app.ulmaro.panelOriginY"), 80.0);

    app.overlayViewModel().onOpenedPath("/home/me/a.txt");
    EXPECT_TRUE(app.frecencyStore().frecency("/home/me/a.txt").has_value());

    // Fill progress from the index coordinator is copied into the onboarding model as a count of 5
    // and a total of 9.
    app.indexCoordinator().onFillProgress(5, 9);
    EXPECT_EQ(app.onboardingViewModel().fillProgress.get(), 5);
    EXPECT_EQ(app.onboardingViewModel().fillTotal.get(), 9);
}

TEST(AppCoordinatorCallbacks, OnceTheCoordinatorIsGoneWeakCallbacksGiveTheirDefaults) {
    CallbackFixture fixture;
    // The recents store and index coordinator are supplied through the options, so the test keeps
    // its own references and can call them after the coordinator is destroyed.
    fixture.options.recentsStore =
        std::make_shared<RecentsStore>(fixture.settings, Keys::recentSearches, Keys::recentFiles);
    fixture.options.indexCoordinator = std::make_shared<IndexCoordinator>(
        fixture.options.indexPath, [] { return std::string("/"); },
        [] { return ScanPolicy::fullDisk("/home/me", true); }, 86400,
        IndexCoordinator::Dependencies{*fixture.main,
                                       *fixture.clock,
                                       *fixture.clock,
                                       *fixture.settings,
                                       *fixture.queues,
                                       fixture.queues->makeQueue("delta", QueueQuality::utility),
                                       {},
                                       {},
                                       fixture.indexWatchers.factory()});
    fixture.launch();
    // shared_from_this keeps the overlay model and the prompt queue alive past the coordinator.
    const auto model = fixture.app->overlayViewModel().shared_from_this();
    const auto promptQueue = fixture.app->promptQueue().shared_from_this();
    // weak.expired() after the reset shows nothing else held the coordinator strongly, so later
    // callbacks really find it gone.
    std::weak_ptr<AppCoordinator> weak = fixture.app;
    fixture.app.reset();
    ASSERT_TRUE(weak.expired());

    // Snapshots taken here are compared after the calls below, which must leave them unchanged.
    const auto effects = fixture.effects;
    const auto menus = fixture.statusItem->updates;
    // The menu-bar item went with the coordinator; every other part that outlives it
    // calls back into nothing.
    EXPECT_EQ(fixture.statusItem->listener, nullptr);
    EXPECT_FALSE(model->isQuerySaved("x"));
    model->onToggleSavedQuery("x");
    model->onSortChanged(SortOrder::name);
    model->dismissAfterAction();
    model->onActionFailed("Ulmaro: could not open /a: gone");
    model->onOpenedPath("/a");
    model->onRevealInCatalog(RankedRow{});
    fixture.options.recentsStore->recordOpened("/home/me/b", "b", fixture.clock->now());
    fixture.options.indexCoordinator->onUpdate(IndexCoordinator::Loading{}, nullptr);
    fixture.options.indexCoordinator->onFillProgress(1, 2);
    EXPECT_FALSE(fixture.catalogs->isOnboardingShowing());
    fixture.catalogs->onChange();
    fixture.catalogs->onPromptForDrive(volume("V", "/media/me/V"));
    fixture.catalogs->onVolumeUnmounted("/media/me/V");
    // The summon handler has been emptied, so a summon hotkey would do nothing.
    ASSERT_FALSE(*fixture.summon->handler);

    EXPECT_EQ(fixture.effects, effects);
    EXPECT_EQ(fixture.statusItem->updates, menus);
    EXPECT_EQ(fixture.login->registrations, 0);
    EXPECT_TRUE(fixture.presenter->titles.empty());
    EXPECT_EQ(fixture.terminations, 0);

    // The prompt queue's answers hold the catalog side strongly: an offer outlives us.
    promptQueue->enqueue(volume("V", "/media/me/V"));
    fixture.presenter->catalog();
    EXPECT_EQ(fixture.catalogs->catalogued.size(), 1u);
}

// The opener the program wires, over an xdg-open that gives up only after its watch (it
// tries a dozen browsers first) the first time and opens at once after that: the file
// that looked opened leaves Recently Opened once the failure comes, unless a later opening
// of it went well meanwhile.
TEST(AppCoordinatorCallbacks, AnOpeningThatFailsLateLeavesRecentlyOpenedUnlessOpenedSince) {
    // The first run of the script creates the marker file, sleeps 1.5 seconds and exits with 3.
    // Any later run finds the marker and exits 0 at once.
    for (const bool openedAgain : {false, true}) {
        SCOPED_TRACE(openedAgain ? "opened again before the failure" : "opened once");
        CallbackFixture fixture;
        fixture.completeOnboarding();
        const auto bin = fixture.dir / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin / "xdg-open")
            << "#!/bin/sh\n[ -e '" << (fixture.dir / "tried").string() << "' ] && exit 0\n"
            << "touch '" << (fixture.dir / "tried").string() << "'\nsleep 1.5\nexit 3\n";
        // owner_all makes the script executable.
        std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
        // Putting the fake bin first on PATH makes the opener launch the script instead of a real
        // xdg-open for this case.
        ScopedEnv path("PATH", bin.string() + ":/bin:/usr/bin");
        // A manual queue, so the launch runs only when the test drains it.
        auto background =
            std::make_shared<ManualSerialQueue>("app.ulmaro.opener", QueueQuality::utility);
        auto env = fixture.environment();
        env.opener = std::make_shared<SystemWorkspaceOpener>(
            fixture.main, background, std::make_shared<SystemOpenLauncher>(), env.writeError);
        // The coordinator is created directly with the real opener instead of through launch(), so
        // the window callbacks are not attached.
        fixture.app = AppCoordinator::create(env, fixture.options);
        auto& model = fixture.app->overlayViewModel();
        auto& recents = fixture.app->recentsStore();
        recents.recordOpened("/home/me/notes.txt", "notes.txt", fixture.clock->now());

        // Selecting the recent file queues the launch. Draining the background queue runs
        // xdg-open, and draining the main queue delivers what the opener reports.
        auto open = [&] {
            model.selectRecentFile({"/etc/hostname", "hostname", {}});
            background->drain();
            fixture.main->drain();
        };
        auto listed = [&] {
            std::vector<std::string> paths;
            for (const auto& entry : recents.recentFiles())
                paths.push_back(entry.path);
            return paths;
        };
        // After the first open the script is still sleeping, so the file already heads the list.
        open();
        ASSERT_EQ(listed(), (std::vector<std::string>{"/etc/hostname", "/home/me/notes.txt"}))
            << "still running when its watch ended: it looks opened";
        // The second open finds the marker and succeeds at once, before the first run's failure
        // arrives.
        if (openedAgain) open();
        const std::string said =
            "Ulmaro: could not open /etc/hostname: no application is set up to open it\n";
        // Polls the main queue for up to ten seconds until the failure message has been written
        // exactly once.
        ASSERT_TRUE(waitFor(
            [&] {
                fixture.main->drain();
                return std::count(fixture.errors.begin(), fixture.errors.end(), said) == 1;
            },
            std::chrono::seconds(10)));
        // Without a second opening the failure removes /etc/hostname; with one it stays listed.
        EXPECT_EQ(listed(), openedAgain
                                ? (std::vector<std::string>{"/etc/hostname", "/home/me/notes.txt"})
                                : std::vector<std::string>{"/home/me/notes.txt"});
    }
}

} // namespace
} // namespace ulmaro::test
