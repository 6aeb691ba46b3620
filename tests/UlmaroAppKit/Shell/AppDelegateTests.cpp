/*
 * Tests AppDelegate's launch and quit against an AppCoordinator built by the fixture.
 * DelegateFixture hands the delegate factories that each push a label into the shared effects log,
 * and delegateSteps reads back only those labels in order. The cases check how the first copy and
 * a later copy launch, and which quits save. They also check the order of the quit's saves: watch
 * checkpoint, then frecency, then settings flush. The last two cases check that an unchanged quit
 * leaves the settings file alone, and that a quit stops a running export without leaving files.
 */
#include "AppCoordinatorFixture.h"
#include "UlmaroAppKit/Catalogs/CatalogCoordinatorAdapter.h"
#include "UlmaroAppKit/Indexing/WatchCheckpointStore.h"
#include "UlmaroAppKit/Platform/JsonFileSettingsStore.h"
#include "UlmaroAppKit/Platform/ThreadSerialQueueFactory.h"
#include "UlmaroAppKit/Search/FrecencyStore.h"
#include "UlmaroAppKit/Settings/FirstRunStore.h"
#include "UlmaroAppKit/Shell/AppDelegate.h"
#include "support/WaitFor.h"

#include <atomic>
#include <random>
#include <sys/stat.h>

namespace ulmaro::test {
namespace {

// Fixture whose factories log every step of the delegate's launch and quit into effects, so a test
// can compare the order of steps with a fixed list.
struct DelegateFixture : AppFixture {
    // Counts calls of the flushSettings factory; the save tests expect 0 or exactly 1.
    int settingsFlushes = 0;
    /// Runs inside the launch, once the panel's view is built.
    std::function<void()> duringLaunch;

    // Marks onboarding and the first run as done before any delegate is made, so each case starts
    // from a completed setup.
    DelegateFixture() {
        completeOnboarding();
        FirstRunStore::markFirstRunCompleted(*settings);
    }

    AppDelegate::Factories factories() {
        AppDelegate::Factories made;
        // The label is pushed after make() returns, so anything logged while the coordinator is
        // being created comes before "coordinator".
        made.makeCoordinator = [this] {
            auto app = make();
            effects.push_back("coordinator");
            return app;
        };
        made.attachWindows = [this](const std::shared_ptr<AppCoordinator>&) {
            effects.push_back("windows");
        };
        made.installPanelKeys = [this](const std::shared_ptr<AppCoordinator>&) {
            effects.push_back("panel keys");
        };
        made.buildPanelContent = [this](const std::shared_ptr<AppCoordinator>& app) {
            // The label records whether the hot key backend already held a key, so the expected
            // lists show that the key is taken before the panel's view is built.
            effects.push_back(hotKeyBackend->held().empty() ? "panel view, no hot key"
                                                            : "panel view after hot key");
            // Only the first copy should reach this step; a later copy would fail here as well as
            // in its list of steps.
            EXPECT_TRUE(app->isPrimaryInstance());
            if (duringLaunch) duringLaunch();
        };
        // terminations comes from AppFixture; the label puts the terminate call in order among the
        // other steps.
        made.terminate = [this] {
            ++terminations;
            effects.push_back("terminate");
        };
        made.flushSettings = [this] { ++settingsFlushes; };
        return made;
    }

    // Keeps only the labels logged by this fixture's factories plus "panel shown", in the order
    // logged, because effects also holds entries from other parts such as "summon posted".
    std::vector<std::string> delegateSteps() const {
        static const std::set<std::string> mine = {"coordinator",
                                                   "windows",
                                                   "panel keys",
                                                   "panel view after hot key",
                                                   "panel view, no hot key",
                                                   "terminate",
                                                   "panel shown"};
        std::vector<std::string> steps;
        for (const auto& effect : effects)
            if (mine.count(effect)) steps.push_back(effect);
        return steps;
    }
};

TEST(AppDelegateTest, LaunchOrderOfAFirstAndALaterCopy) {
    struct Case {
        bool primary;
        std::vector<std::string> arguments;
        std::vector<std::string> steps;
    };
    // A first copy logs four steps, and "--just-installed" adds "panel shown" at the end. A later
    // copy stops after the panel keys and terminates without building the panel view.
    const std::vector<Case> cases = {
        {true, {}, {"coordinator", "windows", "panel keys", "panel view after hot key"}},
        {true,
         {"ulmaro", "--just-installed"},
         {"coordinator", "windows", "panel keys", "panel view after hot key", "panel shown"}},
        {false,
         {"ulmaro", "--just-installed"},
         {"coordinator", "windows", "panel keys", "terminate"}},
    };
    for (const auto& c : cases) {
        DelegateFixture fixture;
        fixture.primary = c.primary;
        AppDelegate delegate(fixture.factories());
        // launch returns true only for the first copy, which the fixture's primary flag decides.
        EXPECT_EQ(delegate.launch(c.arguments), c.primary);
        // Runs the work posted to the main queue during launch, so that steps logged from it are
        // in the list.
        fixture.main->drain();
        EXPECT_EQ(fixture.delegateSteps(), c.steps) << "primary " << c.primary;
        EXPECT_EQ(delegate.launched(), c.primary);
        if (!c.primary) {
            EXPECT_TRUE(fixture.hotKeyBackend->attempts().empty()) << "a later copy takes no key";
            // indexOf below effects.size() means the entry was logged.
            EXPECT_EQ(fixture.indexOf("summon posted") < fixture.effects.size(), true)
                << "a later copy summons the first";
        }
    }
}

TEST(AppDelegateTest, OnlyAFinishedFirstCopySavesAtTheEnd) {
    struct Case {
        const char* name;
        bool primary;
        bool launch;
        bool quitDuringLaunch;
        bool saves;
    };
    // Only a launched first copy whose launch finished before the quit flushes, writes the
    // checkpoint and writes frecency.
    const Case cases[] = {
        {"first copy", true, true, false, true},
        {"later copy", false, true, false, false},
        {"before launch", true, false, false, false},
        {"during launch", true, true, true, false},
    };
    for (const auto& c : cases) {
        DelegateFixture fixture;
        fixture.primary = c.primary;
        // Frecency present at start, which the first copy loads during launch.
        fixture.settings->setData(AppCoordinator::Keys::frecency,
                                  R"({"/loaded/at/start":{"c":1,"t":0}})");
        // A fresh index: the first copy serves it and watches its root.
        writeIndex(fixture.options.indexPath, 1);
        AppDelegate delegate(fixture.factories());
        if (c.quitDuringLaunch) {
            // Quits from inside buildPanelContent, before launch returns; the flush count must
            // still be 0 there.
            fixture.duringLaunch = [&] {
                delegate.willTerminate();
                EXPECT_EQ(fixture.settingsFlushes, 0) << "the launch has not finished";
            };
        }
        if (c.launch) delegate.launch({});
        // Cleared so that the hook cannot run again after this case's launch.
        fixture.duringLaunch = nullptr;
        // The mid-launch case is judged only by the check in its hook.
        if (c.quitDuringLaunch) continue;
        // What the running copy saved after this one loaded its frecency.
        fixture.settings->setData(AppCoordinator::Keys::frecency,
                                  R"({"/saved/by/first":{"c":2,"t":0}})");
        const auto before = fixture.settings->value(AppCoordinator::Keys::frecency);
        // Only a launched first copy has a coordinator with a frecency store to record into.
        if (c.launch && c.primary)
            delegate.coordinator()->frecencyStore().recordOpen("/home/me/a.txt",
                                                               fixture.clock->now());
        delegate.willTerminate();
        EXPECT_EQ(fixture.settingsFlushes, c.saves ? 1 : 0) << c.name;
        // The checkpoint sits at a path derived from the index path; it exists only if the quit
        // saved.
        const auto checkpoint = WatchCheckpointStore::defaultURL(fixture.options.indexPath);
        EXPECT_EQ(std::filesystem::exists(checkpoint), c.saves) << c.name;
        if (c.saves) {
            // Stopped after the checkpoint was taken from it, so that no walk of the watch
            // outlives the process's static objects.
            ASSERT_EQ(fixture.indexWatchers.made().size(), 1u) << c.name;
            EXPECT_TRUE(fixture.indexWatchers.latest().stopped) << c.name;
        }
        const auto after = fixture.settings->value(AppCoordinator::Keys::frecency);
        if (c.saves) {
            ASSERT_TRUE(after) << c.name;
            EXPECT_NE(after->dump().find("/home/me/a.txt"), std::string::npos) << c.name;
        } else {
            // No write at all: the value is still the one set after launch.
            EXPECT_EQ(after, before) << c.name << ": nothing written";
        }
    }
}

/// Settings that log each frecency write, and whether the watcher's checkpoint was on disk
/// by then.
struct LoggingSettings final : SettingsStore {
    // Store that actually holds the values; every call is forwarded to it.
    std::shared_ptr<SettingsStore> inner;
    // Path checked at each frecency write to log whether the checkpoint was already on disk.
    std::filesystem::path checkpoint;
    // The fixture's log, held by reference, so the fixture must outlive this store.
    Effects& effects;

    LoggingSettings(std::shared_ptr<SettingsStore> store, std::filesystem::path file, Effects& log)
        : inner(std::move(store)), checkpoint(std::move(file)), effects(log) {}
    std::optional<nlohmann::json> value(std::string_view key) const override {
        return inner->value(key);
    }
    // Logs before forwarding, so the label shows the disk as it was at the moment of this write;
    // other keys pass through unlogged.
    void setValue(std::string_view key, nlohmann::json value) override {
        if (key == AppCoordinator::Keys::frecency)
            effects.push_back(std::filesystem::exists(checkpoint) ? "frecency after checkpoint"
                                                                  : "frecency");
        inner->setValue(key, std::move(value));
    }
    void remove(std::string_view key) override { inner->remove(key); }
};

// Both roads out save the same, in the same order; the quit that ends the process at once
// leaves the watch running, since waiting for its walk and teardown made quitting slow.
TEST(AppDelegateTest, QuitSavesTheCheckpointThenFrecencyThenSettings) {
    // Runs both quit paths through the same checks.
    for (const bool immediateExit : {false, true}) {
        SCOPED_TRACE(immediateExit ? "immediate exit" : "exit through destructors");
        DelegateFixture fixture;
        // A served index under a real folder, so that the watcher runs and its device is known.
        const auto root = fixture.dir / "root";
        std::filesystem::create_directories(root);
        writeIndex(fixture.options.indexPath, 1);
        const auto checkpoint = WatchCheckpointStore::defaultURL(fixture.options.indexPath);
        // Replaces the index coordinator with one rooted at the real folder, built with the
        // fixture's watcher factory, so that isWatching and the checkpoint reflect a live watch.
        fixture.options.indexCoordinator = std::make_shared<IndexCoordinator>(
            fixture.options.indexPath, [root] { return root.string(); },
            [&fixture] { return ScanPolicy::fullDisk(fixture.home.string(), true); }, 86400,
            IndexCoordinator::Dependencies{
                *fixture.main,
                *fixture.clock,
                *fixture.clock,
                *fixture.settings,
                *fixture.queues,
                fixture.queues->makeQueue("delta", QueueQuality::utility),
                {},
                {},
                fixture.indexWatchers.factory()});
        auto factories = fixture.factories();
        // Every coordinator setting goes through LoggingSettings, so each frecency write is logged
        // with the checkpoint's state.
        factories.makeCoordinator = [&fixture, checkpoint] {
            auto env = fixture.environment();
            env.settings =
                std::make_shared<LoggingSettings>(fixture.settings, checkpoint, fixture.effects);
            return AppCoordinator::create(std::move(env), fixture.options);
        };
        // Logs the flush in place of writing, to put it in order after the frecency write.
        factories.flushSettings = [&fixture] { fixture.effects.push_back("settings flushed"); };
        AppDelegate delegate(std::move(factories));
        ASSERT_TRUE(delegate.launch({}));
        fixture.main->drain();
        ASSERT_TRUE(delegate.coordinator()->indexCoordinator().isWatching());
        delegate.coordinator()->frecencyStore().recordOpen("/home/me/a.txt", fixture.clock->now());
        // Deletes the checkpoint written so far and clears the log, so that only the quit's own
        // writes are counted and a checkpoint on disk afterwards came from the quit.
        std::filesystem::remove(checkpoint);
        fixture.effects.clear();

        if (immediateExit)
            delegate.saveBeforeImmediateExit();
        else
            delegate.willTerminate();
        // One frecency write, made after the checkpoint is on disk, and then one flush; nothing
        // else.
        const Effects saves = {"frecency after checkpoint", "settings flushed"};
        EXPECT_EQ(fixture.effects, saves);
        EXPECT_TRUE(WatchCheckpointStore::load(checkpoint));
        // The immediate exit leaves the watch running, while willTerminate stops it.
        EXPECT_EQ(delegate.coordinator()->indexCoordinator().isWatching(), immediateExit);
    }
}

// The quit's save over the settings file the program keeps: with nothing opened it leaves
// the file as it was (a first run has no frecency to write, and writing its empty map cost a
// synced write under a busy disk); an open is still saved.
TEST(AppDelegateTest, AQuitThatChangedNothingLeavesTheSettingsFileUntouched) {
    for (const bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "a file opened" : "nothing opened");
        DelegateFixture fixture;
        const auto file = fixture.dir / "config" / "settings.json";
        // A file-backed store, so that a rewrite shows up in the file's inode and modification
        // time.
        auto stored = std::make_shared<JsonFileSettingsStore>(file, *fixture.queues);
        OnboardingStore::markCompleted(*stored);
        FirstRunStore::markFirstRunCompleted(*stored);
        stored->setBool(AppCoordinator::Keys::lastScanUsedFullDiskAccess, true);
        auto preferences = std::make_shared<Preferences>(stored);
        preferences->setSearchThisMac(true);
        auto factories = fixture.factories();
        // Both settings and first-run settings use the file store, so every write made by launch
        // and quit reaches the same file.
        factories.makeCoordinator = [&fixture, stored, preferences] {
            auto env = fixture.environment();
            env.settings = env.firstRunSettings = stored;
            env.preferences = preferences;
            return AppCoordinator::create(std::move(env), fixture.options);
        };
        factories.flushSettings = [stored] { stored->flush(); };
        AppDelegate delegate(std::move(factories));
        ASSERT_TRUE(delegate.launch({}));
        fixture.main->drain();
        // What the start changed is on disk before the quit, as it is long before one.
        stored->flush();
        // Captures the inode and modification time of the file as it stands before the quit.
        struct stat before {};
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        if (opened)
            delegate.coordinator()->frecencyStore().recordOpen("/home/me/a.txt",
                                                               fixture.clock->now());

        delegate.saveBeforeImmediateExit();
        struct stat after {};
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // The file counts as rewritten if it was replaced (new inode) or its modification time
        // moved, compared down to the nanosecond.
        const bool rewritten = after.st_ino != before.st_ino ||
                               after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                               after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
        EXPECT_EQ(rewritten, opened);
        // A fresh store reads the file from disk, not from the in-memory values of the running
        // store.
        const auto onDisk =
            JsonFileSettingsStore(file, *fixture.queues).dataValue(AppCoordinator::Keys::frecency);
        if (opened) {
            ASSERT_TRUE(onDisk);
            EXPECT_NE(onDisk->find("/home/me/a.txt"), std::string::npos);
        } else {
            // With nothing opened the file has no frecency key at all, not even an empty map.
            EXPECT_EQ(onDisk, std::nullopt);
        }
    }
}

// A quit while an export is being written stops it, through the application's own catalog
// pipeline: neither the archive nor a temporary stays beside its destination, and the
// user's log says the export was stopped. The export's thread goes on a while after the quit
// has seen it end and taken everything down: nothing it does then may touch what is gone.
TEST(AppDelegateTest, AQuitDuringAnExportStopsItAndLeavesNoFile) {
    // Shared and atomic because the export thread's hook keeps its own copy and sets it after this
    // scope has closed.
    auto threadDone = std::make_shared<std::atomic<bool>>(false);
    {
        DelegateFixture fixture;
        ThreadSerialQueueFactory threads;
        // Raised from the export thread for each write, read here by waitFor.
        std::atomic<int> writes = 0;
        auto factories = fixture.factories();
        factories.makeCoordinator = [&] {
            auto env = fixture.environment();
            env.makeCatalogCoordinator = [&](CatalogLibrary& library,
                                             std::shared_ptr<Preferences> preferences,
                                             VolumeEvents& events,
                                             AppEnvironment::MountedVolumes volumes) {
                CatalogCoordinatorAdapter::Platform platform{*fixture.main, *fixture.clock, threads,
                                                             *fixture.clock};
                // An export that takes a while, as a large catalog's does.
                platform.faultPoint = [&writes, threadDone](std::string_view point) {
                    if (point == "export: ended") {
                        // Keeps the export thread alive well past the quit, then marks it
                        // finished.
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        threadDone->store(true);
                        return;
                    }
                    if (point != "export: writing") return;
                    ++writes;
                    // Slows each write so that the quit lands while the archive is still being
                    // written.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                };
                return std::make_shared<CatalogCoordinatorAdapter>(library, std::move(preferences),
                                                                   events, std::move(volumes),
                                                                   std::move(platform));
            };
            return AppCoordinator::create(env, fixture.options);
        };
        AppDelegate delegate(std::move(factories));
        ASSERT_TRUE(delegate.launch({}));
        // The concrete adapter is needed to reach the CatalogCoordinator that runs the export.
        auto* adapter =
            dynamic_cast<CatalogCoordinatorAdapter*>(&delegate.coordinator()->catalogCoordinator());
        ASSERT_NE(adapter, nullptr);
        CatalogCoordinator& catalogs = adapter->coordinator();

        // A catalog whose archive takes a few hundred writes.
        const CatalogLayout& layout = catalogs.library().layout();
        IndexBuilder tree;
        tree.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
        // A fixed seed keeps the generated catalog the same from run to run.
        std::mt19937_64 random(92);
        for (int i = 0; i < 100000; ++i)
            tree.setAttributes(tree.addEntry("file" + std::to_string(random()), 0, {}, 0), random(),
                               0);
        // Writes the catalog's index and its info file under the library's layout for "DISK", on
        // volume "U1", so that exportCatalog finds it.
        IndexWriter::write(tree, std::vector<VolumeEntry>{{"U1", "/", 0, true}},
                           layout.indexURL("DISK"));
        CatalogInfo info;
        info.id = info.name = "DISK";
        info.volumeUUID = "U1";
        info.write(layout.infoURL("DISK"));
        const auto out = fixture.dir / "out";
        std::filesystem::create_directories(out);

        catalogs.exportCatalog("DISK", out / "Disk.ulmarocatalog", {});
        // Waits until the export is well under way before quitting.
        ASSERT_TRUE(waitFor([&] { return writes > 5; }));
        delegate.saveBeforeImmediateExit();
        // On failure, prints the first entry left in the output folder.
        EXPECT_TRUE(std::filesystem::is_empty(out))
            << std::filesystem::directory_iterator(out)->path();
        EXPECT_EQ(fixture.errors, std::vector<std::string>{"Ulmaro: the export to " +
                                                           (out / "Disk.ulmarocatalog").string() +
                                                           " was stopped by the quit; nothing was "
                                                           "written."});
    }
    // Once the fixture and delegate are gone, waits for the export thread to finish, then gives it
    // time for any trailing work, so that a touch of destroyed objects would happen while the test
    // is still running.
    ASSERT_TRUE(waitFor([&] { return threadDone->load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

} // namespace
} // namespace ulmaro::test
