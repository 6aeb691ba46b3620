/*
 * Tests that building an AppCoordinator through AppFixture leaves the right state and the right
 * ordered side effects in fixture.effects. A primary instance locks, shows its status item and
 * menu, loads, starts and listens for summons last, while a secondary only posts a summon.
 * Table-driven cases check how stored flags (onboarding, first run, searching this computer, the
 * access-ask keys, whether the last scan had access) decide first-run state, indexing start, the
 * access prompt and banner, and an owed rescan. Other tests cover when catalogs start, the scan
 * policy's exclusions, and EngineInputs equality by store identity.
 */
#include "AppCoordinatorFixture.h"
#include "UlmaroAppKit/Settings/FirstRunStore.h"
#include "UlmaroKit/Index/IndexStore.h"

namespace ulmaro::test {
namespace {

using Keys = AppCoordinator::Keys;

TEST(AppCoordinatorConstruction, APrimaryLocksBeforeItsItemThenLoadsStartsAndListensLast) {
    AppFixture fixture;
    // With onboarding completed and no startIndexingImmediately override, the coordinator starts
    // indexing during construction, as the "onboarding done" case in the flags table also expects.
    fixture.completeOnboarding();
    auto app = fixture.make();

    // ASSERT rather than EXPECT, so the primary-only checks below never run against a secondary.
    ASSERT_TRUE(app->isPrimaryInstance());
    const Effects& e = fixture.effects;
    EXPECT_EQ(e.front(), "probes roots");
    // The single-instance lock must come before the status item.
    EXPECT_LT(fixture.indexOf("lock"), fixture.indexOf("status item"));
    // The menu is drawn in the very next effect after the status item appears.
    EXPECT_EQ(e[fixture.indexOf("status item") + 1], "menu");
    // Installing the summon observer is the final construction effect.
    EXPECT_EQ(e.back(), "summon observed");

    // The initial menu, before anything is known, then the primary's own refresh with the
    // index's health while this computer is searched.
    EXPECT_EQ(fixture.statusItem->toolTips.front(),
              MenuBarController::initialViewModel().summaryLine(fixture.clock->now()));
    // The primary's own refresh fills in index health, which the initial view model leaves empty.
    EXPECT_TRUE(app->menuBarViewModel().health.has_value());
    EXPECT_FALSE(app->menuBarViewModel().hotKeyUnavailable);

    // Catalogs are read, then told which volumes are mounted: the one list of VolumeEvents.
    EXPECT_EQ(app->catalogLibrary().mounted(), fixture.volumes);
    EXPECT_EQ(fixture.mountedList(), fixture.volumes);

    // Onboarding was completed: indexing starts, once.
    EXPECT_TRUE(app->indexingStarted());
    EXPECT_TRUE(app->indexCoordinator().isScanning());
    EXPECT_TRUE(
        std::holds_alternative<IndexCoordinator::Indexing>(app->indexCoordinator().state()));

    // The volume probes are warmed off the main thread.
    EXPECT_EQ(fixture.indexOf("probes warmed"), e.size());
    // The empty block makes sure the utility queue has work, and drainAll runs everything queued,
    // the probe warm-up included.
    fixture.queues->globalUtility()->async([] {});
    fixture.queues->drainAll();
    EXPECT_LT(fixture.indexOf("probes warmed"), e.size());

    // Callbacks of both copies and of the primary are in place.
    EXPECT_TRUE(app->overlayViewModel().dismissAfterAction);
    EXPECT_TRUE(app->indexCoordinator().onUpdate);
    EXPECT_TRUE(fixture.catalogs->onPromptForDrive);

    // A later copy's summon shows the panel without activating.
    (*fixture.summon->handler)();
    EXPECT_TRUE(fixture.panel->visible);
}

TEST(AppCoordinatorConstruction, ASecondaryOnlySummonsTheFirstAndSaysSo) {
    AppFixture fixture;
    fixture.completeOnboarding();
    // The fixture then reports this instance as not primary, though the lock is still attempted,
    // as the effect list below shows.
    fixture.primary = false;
    auto app = fixture.make();

    EXPECT_FALSE(app->isPrimaryInstance());
    // The controller shows its first state as it is made, then the coordinator its own.
    EXPECT_EQ(fixture.effects, (Effects{"probes roots", "lock", "status item", "menu", "menu",
                                        "summon posted", "menu"}));
    EXPECT_EQ(app->menuBarViewModel().indexState,
              MenuBarViewModel::IndexAvailability(
                  MenuBarViewModel::Unavailable{"Another instance is running."}));
    // The tooltip carries the unavailable state set just above.
    EXPECT_EQ(fixture.statusItem->toolTips.back(), "Ulmaro — index unavailable · Rebuild");

    // Nothing started: no index, no catalogs, no volumes, no summon observer.
    EXPECT_FALSE(app->indexingStarted());
    EXPECT_FALSE(app->indexCoordinator().isScanning());
    EXPECT_TRUE(app->catalogLibrary().mounted().empty());
    EXPECT_FALSE(app->overlayViewModel().dismissAfterAction);
    // The handler exists but is empty, because a secondary installs no observer.
    EXPECT_FALSE(*fixture.summon->handler);
    // Calling startCatalogs on a secondary records no "catalogs start", so indexOf still equals
    // the size.
    app->startCatalogs();
    EXPECT_EQ(fixture.indexOf("catalogs start"), fixture.effects.size());

    // The callbacks of both copies are installed all the same.
    EXPECT_TRUE(fixture.catalogs->onPromptForDrive);
    EXPECT_TRUE(app->recentsStore().onChange);
}

TEST(AppCoordinatorConstruction, FirstRunAndIndexingStartFollowTheStoredFlags) {
    // Each row gives the stored settings, an optional override for starting indexing, and the four
    // outcomes expected after construction.
    struct Case {
        const char* name;
        bool searchThisMac;
        bool onboardingCompleted;
        bool firstRunCompleted;
        std::optional<bool> startImmediately;
        bool expectFirstRun;
        bool expectPanelFirstRun;
        bool expectEndedWithout;
        bool expectStarted;
    } cases[] = {
        {"first launch", true, false, false, {}, true, true, false, false},
        {"first launch, start asked", true, false, false, true, true, true, false, true},
        {"onboarding done", true, true, true, {}, false, false, false, true},
        {"onboarding done, start refused", true, true, true, false, false, false, false, false},
        {"first run ended without this computer", false, true, false, {}, true, false, true, false},
        {"this computer off, onboarding pending",
         false,
         false,
         false,
         {},
         true,
         true,
         false,
         false},
    };
    // A fresh fixture for each case keeps settings from leaking between rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fixture;
        fixture.preferences->setSearchThisMac(c.searchThisMac);
        if (c.onboardingCompleted) fixture.completeOnboarding();
        if (c.firstRunCompleted) FirstRunStore::markFirstRunCompleted(*fixture.settings);
        // An empty optional keeps the default behaviour. true starts indexing even with onboarding
        // pending, and false stops it even after onboarding.
        fixture.options.startIndexingImmediately = c.startImmediately;
        auto app = fixture.make();
        EXPECT_EQ(app->isFirstRun(), c.expectFirstRun);
        EXPECT_EQ(app->overlayViewModel().isFirstRun.get(), c.expectPanelFirstRun);
        EXPECT_EQ(app->firstRunEndedWithoutTheMac(), c.expectEndedWithout);
        // The completion flag is stored only when it was already marked or when the run ended
        // without this computer.
        EXPECT_EQ(FirstRunStore::hasCompletedFirstRun(*fixture.settings),
                  c.firstRunCompleted || c.expectEndedWithout);
        EXPECT_EQ(app->indexingStarted(), c.expectStarted);
        EXPECT_EQ(app->indexCoordinator().isScanning(), c.expectStarted);
    }

    // The launch after a first run that ended without this computer is no first run.
    AppFixture fixture;
    fixture.preferences->setSearchThisMac(false);
    fixture.completeOnboarding();
    // The first make writes the completion flag into the fixture's settings, so the second
    // coordinator built on the same settings sees no first run.
    fixture.make();
    EXPECT_FALSE(fixture.make()->isFirstRun());
}

TEST(AppCoordinatorConstruction, TheAccessAskFollowsItsFlags) {
    // Each row gives the stored access-ask flags, whether access is granted and whether this is a
    // first run, then the expected prompt, banner and stored owed flag.
    struct Case {
        const char* name;
        bool searchThisMac;
        bool access;
        bool askOwed;
        bool laterTapped;
        bool firstRun;
        bool expectPrompt;
        bool expectBanner;
        bool expectAskOwed;
    } cases[] = {
        {"granted clears the owed ask", true, true, true, false, false, false, false, false},
        {"owed and not deferred", true, false, true, false, false, true, false, true},
        {"owed but deferred", true, false, true, true, false, false, true, true},
        {"a first run asks", true, false, false, false, true, true, false, false},
        {"nothing owed", true, false, false, false, false, false, false, false},
        {"this computer off", false, false, true, true, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fixture;
        fixture.preferences->setSearchThisMac(c.searchThisMac);
        fixture.access = c.access;
        fixture.completeOnboarding();
        if (!c.firstRun) FirstRunStore::markFirstRunCompleted(*fixture.settings);
        // This flag is left unset rather than set false when the case does not owe an ask.
        if (c.askOwed) fixture.settings->setBool(Keys::fdaAskOwed, true);
        if (c.laterTapped) fixture.settings->setBool(Keys::fdaLaterTapped, true);
        auto app = fixture.make();
        EXPECT_EQ(app->overlayViewModel().fdaPromptVisible.get(), c.expectPrompt);
        EXPECT_EQ(app->overlayViewModel().fdaBannerVisible.get(), c.expectBanner);
        EXPECT_EQ(fixture.settings->boolValue(Keys::fdaAskOwed).value_or(false), c.expectAskOwed);
        // Without access the root probe runs with no roots, and it is still the first effect.
        EXPECT_EQ(fixture.effects.front(), c.access ? "probes roots" : "probes no roots");
    }
}

TEST(AppCoordinatorConstruction, ARescanIsOwedWhenAccessCameSinceTheLastScan) {
    // A rescan is owed only when an index exists, access is granted now and the last scan ran
    // without it.
    struct Case {
        const char* name;
        bool indexExists;
        bool access;
        bool lastScanUsedAccess;
        bool expect;
    } cases[] = {
        {"access arrived", true, true, false, true},
        {"the last scan had it", true, true, true, false},
        {"no index yet", false, true, false, false},
        {"still no access", true, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fixture;
        // A one-volume index on disk, so the "no index yet" row differs only in lacking it.
        if (c.indexExists) writeIndex(fixture.options.indexPath, 1);
        fixture.access = c.access;
        fixture.settings->setBool(Keys::lastScanUsedFullDiskAccess, c.lastScanUsedAccess);
        EXPECT_EQ(fixture.make()->needsPostFDARescan(), c.expect);
    }
}

TEST(AppCoordinatorConstruction, CatalogsStartOnceInlineAndRebuildAnIndexOfSeveralVolumes) {
    // With one volume the loaded index is kept. With two or three, starting catalogs rebuilds it,
    // which the scanning check below shows.
    for (const std::size_t volumes : {1u, 2u, 3u}) {
        SCOPED_TRACE(volumes);
        AppFixture fixture;
        fixture.completeOnboarding();
        // Marking the migration done lets startCatalogs start the catalogs inline instead of after
        // a queued migration.
        fixture.preferences->setCatalogMigrationDone(true);
        writeIndex(fixture.options.indexPath, volumes);
        auto app = fixture.make();
        // A loaded index leaves the coordinator Ready and idle before the catalogs start.
        ASSERT_TRUE(
            std::holds_alternative<IndexCoordinator::Ready>(app->indexCoordinator().state()));
        ASSERT_FALSE(app->indexCoordinator().isScanning());

        const auto before = fixture.effects.size();
        app->startCatalogs();
        // No migration pending: the catalogs started before startCatalogs returned.
        const auto started = fixture.effects.begin() + static_cast<std::ptrdiff_t>(before);
        EXPECT_EQ(Effects(started, started + 3),
                  (Effects{"catalogs start", "catalogs watch volumes", "catalogs live updates"}));
        // Only an index of more than one volume begins scanning when the catalogs start.
        EXPECT_EQ(app->indexCoordinator().isScanning(), volumes > 1);

        const auto after = fixture.effects.size();
        // A second call records nothing, so the catalogs start at most once.
        app->startCatalogs();
        EXPECT_EQ(fixture.effects.size(), after);
    }
}

TEST(AppCoordinatorConstruction, APendingMigrationStartsTheCatalogsWhenItEnds) {
    AppFixture fixture;
    fixture.preferences->setSearchThisMac(false);
    fixture.completeOnboarding();
    writeIndex(fixture.options.indexPath, 2);
    auto app = fixture.make();
    // The migration was never marked done, so starting is deferred and nothing is recorded yet.
    app->startCatalogs();
    EXPECT_EQ(fixture.indexOf("catalogs start"), fixture.effects.size());
    // The migration runs on the background queues and then hands back to the main queue, so both
    // must be drained before the catalogs start.
    fixture.queues->drainAll();
    fixture.main->drain();
    EXPECT_LT(fixture.indexOf("catalogs start"), fixture.effects.size());
    // This computer is not searched: its index is left alone.
    EXPECT_FALSE(app->indexCoordinator().isScanning());
}

TEST(AppCoordinatorConstruction, TheScanPolicyFollowsAccessAndTheExclusionsOfTheMoment) {
    AppFixture fixture;
    const std::filesystem::path home = "/home/me";
    // Each call builds a new policy from the preferences, so exclusions added later are seen.
    auto excludes = [&](bool access, const std::string& path) {
        return AppCoordinator::scanPolicy(access, home, *fixture.preferences)
            .excluded.contains(path);
    };
    EXPECT_FALSE(excludes(true, "/home/me/Documents"));
    // Without access, paths such as Documents under home are excluded.
    EXPECT_TRUE(excludes(false, "/home/me/Documents"));
    EXPECT_FALSE(excludes(true, "/home/me/Videos/raw"));
    fixture.preferences->addExclusion("/home/me/Videos/raw");
    // A user exclusion applies whether or not access is granted.
    EXPECT_TRUE(excludes(true, "/home/me/Videos/raw"));
    EXPECT_TRUE(excludes(false, "/home/me/Videos/raw"));
}

TEST(AppCoordinatorConstruction, EngineInputsCompareStoresByIdentity) {
    TempDir dir;
    writeIndex(dir / "index.bin", 1);
    // Two loads of the same file give two separate store objects with equal content.
    const IndexCoordinator::Store one = loadIndex(dir / "index.bin").store;
    const IndexCoordinator::Store same = loadIndex(dir / "index.bin").store;
    ASSERT_TRUE(one && same);
    using Inputs = AppCoordinator::EngineInputs;
    const auto gone = std::make_shared<const RemovedPaths>(std::vector<std::string>{"/gone"});
    const auto goneAgain = std::make_shared<const RemovedPaths>(std::vector<std::string>{"/gone"});
    // Each following comparison changes base in a slot or two, and any change makes the inputs
    // unequal.
    const Inputs base{one, nullptr, gone, 1, SortOrder::relevance, 3};
    EXPECT_EQ(base, (Inputs{one, nullptr, gone, 1, SortOrder::relevance, 3}));
    // Equal bytes are not the same store: a reloaded index builds a new engine.
    EXPECT_NE(base, (Inputs{same, nullptr, gone, 1, SortOrder::relevance, 3}));
    // A store in the second slot where base has none is a difference.
    EXPECT_NE(base, (Inputs{one, one, gone, 1, SortOrder::relevance, 3}));
    // Tombstones read again are new ones, even when they hold the same paths.
    EXPECT_NE(base, (Inputs{one, nullptr, goneAgain, 2, SortOrder::relevance, 3}));
    // A different sort order alone also makes the inputs unequal.
    EXPECT_NE(base, (Inputs{one, nullptr, gone, 1, SortOrder::size, 3}));
    EXPECT_NE(base, (Inputs{one, nullptr, gone, 1, SortOrder::relevance, 4}));
}

} // namespace
} // namespace ulmaro::test
