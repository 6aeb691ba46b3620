/*
 * Tests how the app coordinator reacts to index states, the search-this-computer switch, catalog
 * reloads and changed document folders. Each test builds an IndexUpdateFixture, which finishes
 * onboarding and writes a main index before any coordinator exists. launch() then makes the
 * coordinator and requires it to serve a store. Tests read fixture.engines as the list of engines
 * built so far, so comparing its size before and after an action tells whether that action built
 * one. The panel, menu and onboarding view models are then read back to see what each change
 * reached.
 */
#include "UlmaroAppKit/Indexing/ContentIndexHolder.h"
#include "UlmaroAppKit/Indexing/EmptyIndex.h"
#include "UlmaroAppKit/Panel/ResultAreaRules.h"
#include "UlmaroAppKit/Panel/SearchFieldCoordinator.h"
#include "UlmaroAppKit/Search/TrigramIndexHolder.h"
#include "UlmaroAppKit/Settings/FirstRunStore.h"
#include "UlmaroAppKit/Shell/AppCoordinatorFixture.h"
#include "UlmaroAppKit/Shell/ContentIndexUpkeep.h"
#include "UlmaroKit/Catalogs/CatalogInfo.h"
#include "UlmaroKit/Content/ContentIndex.h"
#include "UlmaroKit/Index/IndexStore.h"

namespace ulmaro::test {
namespace {

using IndexState = IndexCoordinator::State;
using Menu = MenuBarViewModel;

/// A launched coordinator over a written index, already ready.
struct IndexUpdateFixture : AppFixture {
    // Empty until launch() or an explicit make(). Every helper below dereferences it, so call them
    // only after one of those.
    std::shared_ptr<AppCoordinator> app;

    IndexUpdateFixture() {
        completeOnboarding();
        // Written in the constructor so the index file already exists when launch() makes the
        // coordinator.
        writeIndex(options.indexPath, 1);
    }
    void launch() {
        app = make();
        // Every test that launches relies on the coordinator serving a store from the written
        // index.
        ASSERT_TRUE(app->indexCoordinator().store());
    }
    IndexCoordinator::Store store() const { return app->indexCoordinator().store(); }
    // Passes the store already being served, so only the state differs between calls and can be
    // what triggers work.
    void update(const IndexState& state) { app->handleIndexUpdate(state, store()); }
    // Makes a catalog folder in the library's layout. It holds an index with a single root
    // directory on volume "V-<id>" and an info.json that claims `files` files. The library sees
    // the catalog only after reloadAll().
    void writeCatalog(const std::string& id, std::int64_t files) {
        const auto folder = app->catalogLibrary().layout().directory(id);
        IndexBuilder builder;
        // The root entry: an empty name under rootParentID, flagged as a directory, which is the
        // only record in the catalog's index.
        builder.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
        std::filesystem::create_directories(folder);
        IndexWriter::write(builder, std::vector<VolumeEntry>{{"V-" + id, "/", 0, true}},
                           folder / "index.bin");
        CatalogInfo info;
        info.id = id;
        info.name = "Drive " + id;
        info.volumeUUID = "V-" + id;
        // Totals shown for a catalog come from this count, e.g. 40 in later tests, not from the
        // one record in index.bin.
        info.fileCount = files;
        info.write(folder / "info.json");
    }
};

TEST(AppCoordinatorIndexUpdates, TheEngineIsBuiltOnlyWhenItsInputsChange) {
    IndexUpdateFixture fixture;
    fixture.launch();
    // Launch builds exactly one engine with the served store, the preference's result limit, a
    // content index and a system-path callback that answers false.
    ASSERT_EQ(fixture.engines.size(), 1u);
    EXPECT_EQ(fixture.engines[0].store, fixture.store());
    EXPECT_EQ(fixture.engines[0].limit, fixture.preferences->resultLimit());
    EXPECT_TRUE(fixture.engines[0].contentIndex);
    ASSERT_TRUE(fixture.engines[0].excludeSystemPaths);
    EXPECT_FALSE(fixture.engines[0].excludeSystemPaths());

    // Each step names itself for the trace, acts, and says whether exactly one engine build must
    // follow.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool builds;
    };
    auto& f = fixture;
    // Steps run in order and share state. "the same sort order" builds nothing only because the
    // step before already chose name. The last step opens a second store object for the same file,
    // and that alone triggers a build.
    const Step steps[] = {
        {"the same ready state again",
         [&] {
             f.update(IndexCoordinator::Ready{1, f.clock->now()});
         },
         false},
        {"a progress tick",
         [&] {
             f.update(IndexCoordinator::Refreshing{1, 500});
         },
         false},
        {"another sort order", [&] { f.app->overlayViewModel().sortOrder.set(SortOrder::name); },
         true},
        {"the same sort order", [&] { f.app->overlayViewModel().sortOrder.set(SortOrder::name); },
         false},
        {"a new result limit",
         [&] {
             f.preferences->setResultLimit(500);
             f.app->resultLimitChanged();
         },
         true},
        {"the catalog library reloaded", [&] { f.app->catalogLibrary().reloadAll(); }, true},
        {"another store object of the same file",
         [&] {
             f.app->handleIndexUpdate(IndexCoordinator::Ready{1, f.clock->now()},
                                      IndexStore::open(f.options.indexPath));
         },
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto before = fixture.engines.size();
        step.act();
        // The difference must be exactly 1 or 0, so a step that builds twice also fails.
        EXPECT_EQ(fixture.engines.size() - before, step.builds ? 1u : 0u);
    }
    // The final engine carries both the sort order and the limit of 500 set by earlier steps.
    EXPECT_EQ(fixture.engines.back().sortOrder, SortOrder::name);
    EXPECT_EQ(fixture.engines.back().limit, 500);
}

TEST(AppCoordinatorIndexUpdates, SwitchingThisComputerOffAndOnAlwaysBuildsAnew) {
    IndexUpdateFixture fixture;
    fixture.launch();
    fixture.writeCatalog("cat-1", 40);
    fixture.app->catalogLibrary().reloadAll();
    auto& panel = fixture.app->overlayViewModel();

    struct Step {
        bool searched;
        bool engineOnMainStore;
    } steps[] = {{false, false}, {false, false}, {true, true}, {false, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.searched);
        const auto before = fixture.engines.size();
        fixture.preferences->setSearchThisMac(step.searched);
        fixture.app->applySearchThisMac();
        ASSERT_EQ(fixture.engines.size(), before + 1);
        const auto& built = fixture.engines.back();
        ASSERT_TRUE(built.store);
        // Off, the engine runs on a different store, which the check below requires to hold zero
        // records, so only catalogs are searched.
        EXPECT_EQ(built.store == fixture.store(), step.engineOnMainStore);
        EXPECT_EQ(static_cast<bool>(built.contentIndex), step.searched);
        ASSERT_EQ(built.catalogs.size(), 1u);
        EXPECT_EQ(built.catalogs[0].id, "cat-1");
        if (!step.searched) {
            EXPECT_EQ(built.store->count(), 0u);
            EXPECT_FALSE(panel.attributeDataIncomplete.get());
            // With the main index off, the total is the catalog's claimed 40 files, and the menu
            // reports the catalog-only state.
            EXPECT_EQ(panel.totalIndexedCount.get(), 40);
            EXPECT_EQ(fixture.app->menuBarViewModel().indexState,
                      Menu::IndexAvailability(Menu::CatalogOnly{1, 40}));
            EXPECT_FALSE(panel.hasContentIndex.get());
        }
    }
    // Building the empty base index on each switch logs nothing.
    EXPECT_TRUE(fixture.systemLog.empty());
}

// Catalogs only, and none yet: the panel says there is nothing to search and where files
// come from, rather than promising a search of 0 files.
TEST(AppCoordinatorIndexUpdates, WithNothingIndexedThePanelSaysSo) {
    IndexUpdateFixture fixture;
    fixture.launch();
    auto& panel = fixture.app->overlayViewModel();
    // Returns the search field's placeholder and the first status line's text. The
    // OverlayViewModel pointer aliases `panel` with an empty owner, so the coordinator never
    // deletes the fixture's view model.
    const auto shown = [&] {
        const auto lines = ResultAreaRules::statusLines(panel);
        return std::pair(SearchFieldCoordinator(
                             std::shared_ptr<OverlayViewModel>(std::shared_ptr<void>(), &panel), {})
                             .placeholder(),
                         lines.empty() ? std::string() : lines.front().text);
    };
    fixture.preferences->setSearchThisMac(false);
    fixture.app->applySearchThisMac();
    using Shown = std::pair<std::string, std::string>;
    EXPECT_EQ(shown(), Shown("Nothing indexed yet", "Nothing indexed yet"));
    // The first status line also carries a non-empty detail beside its text.
    ASSERT_FALSE(ResultAreaRules::statusLines(panel).front().detail.value_or("").empty());

    fixture.writeCatalog("cat-1", 40);
    fixture.app->catalogLibrary().reloadAll();
    fixture.app->applySearchThisMac();
    // One catalog of 40 files turns both texts into an invitation to search that count.
    EXPECT_EQ(shown(), Shown("Search your computer\u2026", "Type to search 40 files"));
}

TEST(AppCoordinatorIndexUpdates, NoEmptyBaseIndexFailsThePanelAndLogsOnce) {
    IndexUpdateFixture fixture;
    // A folder where the empty index would be written: it can be neither read nor made.
    std::filesystem::create_directories(EmptyIndex::path(fixture.options.indexPath) / "x");
    fixture.launch();
    // Counted after launch, so any build caused by switching off would show below.
    const auto built = fixture.engines.size();
    fixture.preferences->setSearchThisMac(false);
    fixture.app->applySearchThisMac();
    auto& panel = fixture.app->overlayViewModel();
    // With no empty base index, no engine is built. Search is disabled, the panel fails with
    // noIndexText, the system log holds exactly one line and the last engine inputs are cleared.
    EXPECT_EQ(fixture.engines.size(), built);
    EXPECT_FALSE(panel.isSearchEnabled());
    EXPECT_EQ(panel.state.get(), OverlayResultState::failed(AppCoordinator::noIndexText));
    EXPECT_EQ(fixture.systemLog, std::vector<std::string>{AppCoordinator::noEmptyIndexLine});
    EXPECT_FALSE(fixture.app->lastEngineInputs());

    // Back on: the main index serves again and the failure clears.
    fixture.preferences->setSearchThisMac(true);
    fixture.app->applySearchThisMac();
    // Switching back on builds one engine on the main index and returns the panel to idle.
    EXPECT_EQ(fixture.engines.size(), built + 1);
    EXPECT_TRUE(panel.state.get().isIdle());
}

TEST(AppCoordinatorIndexUpdates, StateSequencesReachThePanelAndTheMenu) {
    IndexUpdateFixture fixture;
    fixture.launch();
    auto& panel = fixture.app->overlayViewModel();
    const auto now = fixture.clock->now();
    struct Step {
        const char* name;
        IndexState state;
        OverlayResultState panelState;
        // Empty where no background scan count should be shown.
        std::optional<std::int64_t> background;
        std::optional<std::int64_t> total;
        Menu::IndexAvailability menu;
    } steps[] = {
        // The launch's index holds "/" alone: no file.
        {"first scan", IndexCoordinator::Indexing{10}, OverlayResultState::indexing(10),
         std::nullopt, 0, Menu::Indexing{10}},
        {"refresh takes over", IndexCoordinator::Refreshing{7, 3}, OverlayResultState::idle(), 3, 7,
         Menu::Refreshing{7, 3}},
        {"refresh moves on", IndexCoordinator::Refreshing{7, 9}, OverlayResultState::idle(), 9, 7,
         Menu::Refreshing{7, 9}},
        {"ready", IndexCoordinator::Ready{12, now}, OverlayResultState::idle(), std::nullopt, 12,
         Menu::Ready{12, now}},
        {"a refresh that has counted nothing yet", IndexCoordinator::Refreshing{12, 0},
         OverlayResultState::idle(), std::nullopt, 12, Menu::Refreshing{12, 0}},
        {"scan again", IndexCoordinator::Indexing{2}, OverlayResultState::indexing(2), std::nullopt,
         12, Menu::Indexing{2}},
        {"failure", IndexCoordinator::Failed{"Disk full"}, OverlayResultState::idle(), std::nullopt,
         12, Menu::Failed{"Disk full"}},
    };
    // Applied in order. Indexing puts the panel in its indexing state and keeps the previous
    // total. Refreshing{total, scanned} keeps the panel idle and shows scanned only when it is
    // above zero. Failed keeps the last total (12) and leaves the panel idle.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        fixture.update(step.state);
        EXPECT_EQ(panel.state.get(), step.panelState);
        EXPECT_EQ(panel.backgroundScanFiles.get(), step.background);
        EXPECT_EQ(panel.totalIndexedCount.get(), step.total);
        EXPECT_EQ(fixture.app->menuBarViewModel().indexState, step.menu);
    }
    // Onboarding's count ends at 2, the count of the last Indexing state in the sequence.
    EXPECT_EQ(fixture.app->onboardingViewModel().filesSoFar.get(), 2);
}

TEST(AppCoordinatorIndexUpdates, TheFirstRunCompletesOnceAndOnlyWithoutAScanInFlight) {
    {
        IndexUpdateFixture fixture;
        // Set before launch so the coordinator is made knowing it is a first run.
        fixture.options.isFirstRun = true;
        fixture.launch();
        // The launch's own ready state completed it; a later one does not again.
        EXPECT_TRUE(FirstRunStore::hasCompletedFirstRun(*fixture.settings));
        auto& message = fixture.app->overlayViewModel().firstRunCompletionMessage;
        EXPECT_TRUE(message.get());
        // Cleared so a second posting of the message would be seen.
        message.set(std::nullopt);
        fixture.update(IndexCoordinator::Ready{1, fixture.clock->now()});
        EXPECT_FALSE(message.get());
    }
    {
        IndexUpdateFixture fixture;
        fixture.options.isFirstRun = true;
        // Without an immediate scan, rebuildNow starts one, so a scan is in flight when the Ready
        // state arrives. The run must then neither complete nor show its message.
        fixture.options.startIndexingImmediately = false;
        fixture.app = fixture.make();
        fixture.app->indexCoordinator().rebuildNow();
        ASSERT_TRUE(fixture.app->indexCoordinator().isScanning());
        fixture.app->handleIndexUpdate(IndexCoordinator::Ready{1, fixture.clock->now()},
                                       IndexStore::open(fixture.options.indexPath));
        EXPECT_FALSE(FirstRunStore::hasCompletedFirstRun(*fixture.settings));
        EXPECT_FALSE(fixture.app->overlayViewModel().firstRunCompletionMessage.get());
    }
}

TEST(AppCoordinatorIndexUpdates, TheRescanOwedForAccessRunsOnceTheIndexIsReady) {
    IndexUpdateFixture fixture;
    // False records that the last scan ran without full disk access. Once the launch's index is
    // ready, the coordinator owes and starts a rescan, clears the debt and stores true.
    fixture.settings->setBool(AppCoordinator::Keys::lastScanUsedFullDiskAccess, false);
    fixture.launch();
    EXPECT_FALSE(fixture.app->needsPostFDARescan());
    EXPECT_TRUE(fixture.app->indexCoordinator().isScanning());
    EXPECT_EQ(fixture.settings->boolValue(AppCoordinator::Keys::lastScanUsedFullDiskAccess), true);
}

// Trigram holders are cached per catalog id: the same object on repeated lookups and across
// reloads while the catalog stays. The cache file sits in the catalog's folder. A catalog dropped
// by a reload loses its holder, so a later lookup yields a new one.
TEST(AppCoordinatorIndexUpdates, CatalogTrigramHoldersFollowTheLibrary) {
    IndexUpdateFixture fixture;
    fixture.launch();
    fixture.writeCatalog("kept", 1);
    fixture.writeCatalog("forgotten", 1);
    auto& library = fixture.app->catalogLibrary();
    library.reloadAll();
    const auto kept = fixture.app->catalogTrigramHolder("kept");
    const auto forgotten = fixture.app->catalogTrigramHolder("forgotten");
    EXPECT_EQ(fixture.app->catalogTrigramHolder("kept"), kept);
    EXPECT_EQ(kept->cacheURL(), library.layout().directory("kept") / "trigram.cache");

    std::filesystem::remove_all(library.layout().directory("forgotten"));
    library.reloadAll();
    EXPECT_EQ(fixture.app->catalogTrigramHolder("kept"), kept);
    const auto again = fixture.app->catalogTrigramHolder("forgotten");
    EXPECT_NE(again, forgotten);
}

TEST(AppCoordinatorIndexUpdates, SwitchingOffDropsTheContentIndexAndOnReadsItAgain) {
    IndexUpdateFixture fixture;
    fixture.launch();
    auto& holder = fixture.app->contentIndexHolder();
    // Written after launch, so only the reread on switching back on can bring it into the holder.
    ContentIndex index;
    index.upsert("/home/me/a.txt", 1.0, "quarterly numbers");
    index.write(fixture.app->contentIndexUpkeep().path());

    fixture.preferences->setSearchThisMac(false);
    fixture.app->applySearchThisMac();
    EXPECT_FALSE(holder.current());
    EXPECT_FALSE(fixture.app->overlayViewModel().hasContentIndex.get());

    fixture.preferences->setSearchThisMac(true);
    fixture.app->applySearchThisMac();
    ASSERT_TRUE(holder.current());
    // Non-empty shows the holder read the file written above, not a fresh empty index.
    EXPECT_FALSE(holder.current()->isEmpty());
    EXPECT_TRUE(fixture.app->overlayViewModel().hasContentIndex.get());
}

TEST(AppCoordinatorIndexUpdates, OnlyChangesInTheContentFoldersReachTheContentUpkeep) {
    IndexUpdateFixture fixture;
    const std::string documents = (fixture.home / "Documents").string();
    fixture.preferences->setContentIndexFolders({documents});
    fixture.launch();
    // Drained so that work queued by launch is not counted in pending() below.
    fixture.main->drain();
    const auto& changed = fixture.app->indexCoordinator().onDocumentsChanged;
    ASSERT_TRUE(changed);

    // A copy elsewhere in the home: nothing is handed on, not even for later.
    const std::string elsewhere = (fixture.home / "src").string();
    std::vector<std::string> copy;
    for (int i = 0; i < 1000; ++i)
        copy.push_back(elsewhere + "/f" + std::to_string(i) + ".txt");
    // Shares "Documents" as a string prefix but is a different folder, so matching must stop at
    // folder boundaries.
    copy.push_back(documents + "x/look-alike.txt");
    changed(copy);
    // Nothing is queued at all, so unmatched paths are not held back for a later batch either.
    EXPECT_EQ(fixture.main->pending(), 0u);

    // A document inside, and the folder itself (trashed, it takes its documents along).
    changed({elsewhere + "/a.txt", documents + "/report.txt", documents});
    // Two paths qualify, yet the batch is handed on as a single queued task.
    EXPECT_EQ(fixture.main->pending(), 1u);
}

} // namespace
} // namespace ulmaro::test
