/*
 * Tests the coordinator's live updating. It covers which catalogs start-up rescans, how a mount
 * waits mountSettleDelay before rescanning, and how watchers follow the online roots. It also
 * checks which watcher signals count as changes, and the timing rules a change goes through before
 * an automatic rescan: a quiet minute, two hours of steady change, and ten minutes since the last
 * automatic rescan. Time is virtual through ManualClock, and advancing it fires the coordinator's
 * timers. Two tests use real parts: VolumeEvents over a fixture mount table and device tree, and
 * the default watcher on a real folder.
 */
#include "CatalogCoordinatorFixture.h"
#include "UlmaroKit/Scanning/VolumeEnumerator.h"
#include "support/DeviceTree.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <atomic>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using Coordinator = CatalogCoordinator;
using Kind = CatalogInfo::Kind;
using Signal = FileSystemWatcherSignal;

class CatalogLiveTest : public test::CatalogCoordinatorFixture {
protected:
    // A catalog counts as asked for once it is the running scan or any pending job. Scans
    // themselves stay queued until the test runs them.
    bool requested(const std::string& id) const {
        const auto ids = pendingIDs();
        return coordinator->isScanning(id) || std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    // The ids are sorted, so expectations don't depend on the order the coordinator queued its
    // jobs in.
    std::vector<std::string> requestedIDs() const {
        std::vector<std::string> ids;
        if (coordinator->running()) ids.push_back(coordinator->running()->job.info.id);
        for (const auto& id : pendingIDs())
            ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Calls the watcher's handler directly, by default with a change to new.txt under the watched
    // root. It then drains the main queue so whatever the handler posted reaches the coordinator.
    void change(const test::CatalogCoordinatorFixture::FakeWatch& watch,
                std::optional<Signal> signal = std::nullopt) {
        watch.handler(signal ? *signal : Signal::changedPaths({watch.root + "/new.txt"}));
        mainQueue.drain();
    }
    /// Virtual seconds, a second at a time, until a rescan of `id` is asked for.
    int secondsUntilRescan(const std::string& id, int limit = 20000) {
        // Returns the seconds waited. A return equal to limit means no rescan was asked for within
        // it.
        int waited = 0;
        while (!requested(id) && waited < limit) {
            clock.advance(Seconds(1));
            ++waited;
        }
        return waited;
    }
    /// A drive catalog "x" on drive A, watched by a fake watcher; the check's timer starts
    /// at 0 and fires every 15 s.
    std::shared_ptr<FakeWatch> watchedCatalog() {
        MountedVolume a = drive("A");
        CatalogInfo kept = info("x", "A");
        // Catalogued now, so x is fresh; the rescans these tests wait for can only come from
        // watcher changes.
        kept.lastCatalogued = clock.now();
        keep(kept);
        coordinator->makeWatcher = fakeWatchers();
        coordinator->startLiveUpdates();
        // The watch for drive A's mount path, because a drive catalog with no relative root is
        // rooted there.
        return watchOf(a.mountPath);
    }
};

TEST_F(CatalogLiveTest, StartUpRescansWhatIsStaleAndOffersNewDrives) {
    const auto now = clock.now();
    // The argument is in seconds, not days: daysAgo(86400) is exactly one day before now, cast to
    // system_clock's duration.
    const auto daysAgo = [&](double seconds) {
        return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            now -
            std::chrono::duration_cast<std::chrono::system_clock::duration>(Seconds(seconds)));
    };
    drive("A");
    drive("NEW");
    // Declined before its drive mounts, so SKIPPED is never offered. NEW is the only offer
    // expected, because A already has catalogs.
    preferences.declineDrive("SKIPPED");
    drive("SKIPPED");
    struct Case {
        const char* id;
        std::string uuid;
        Kind kind;
        std::optional<CatalogInfo::Date> catalogued;
        bool marker;
        bool rescanned;
    };
    // The coordinator was made with 86400 s. A catalog 86399 s old stays fresh, while one exactly
    // 86400 s old is rescanned. A marker file forces a rescan of a catalog only 10 s old, and a
    // never-catalogued one is rescanned. Efu lists and catalogs on the unmounted GONE drive are
    // not.
    const Case cases[] = {
        {"fresh", "A", Kind::folder, daysAgo(86399), false, false},
        {"a-day-old", "A", Kind::drive, daysAgo(86400), false, true},
        {"interrupted", "A", Kind::folder, daysAgo(10), true, true},
        {"never", "A", Kind::folder, std::nullopt, false, true},
        {"file-list", "A", Kind::efu, daysAgo(900000), false, false},
        {"offline", "GONE", Kind::drive, daysAgo(900000), false, false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // Folder catalogs use their id as relative root; drive and efu catalogs sit at the volume
        // root.
        CatalogInfo kept = info(c.id, c.uuid, c.kind == Kind::folder ? c.id : "", c.kind);
        kept.lastCatalogued = c.catalogued;
        keep(kept);
        // An empty marker file is enough; only its presence matters here.
        if (c.marker) std::ofstream(layout.markerURL(c.id)) << "";
        if (c.rescanned) expected.push_back(c.id);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> offered;
    coordinator->onPromptForDrive = [&](const MountedVolume& v) { offered.push_back(v.uuid); };
    library.reloadAll(); // start() loads afresh

    coordinator->start();
    EXPECT_EQ(requestedIDs(), expected);
    EXPECT_EQ(offered, std::vector<std::string>{"NEW"});
    EXPECT_TRUE(coordinator->watchers().empty()) << "nothing is watched before live updates";
    EXPECT_EQ(clock.activeTimers(), 0u);
}

TEST_F(CatalogLiveTest, AMountRescansACataloguedDriveAndOffersAnotherOne) {
    MountedVolume a = drive("A");
    CatalogInfo whole = info("whole", "A");
    whole.lastCatalogued = clock.now();
    keep(whole);
    CatalogInfo docs = info("docs", "A", "Docs", Kind::folder);
    docs.lastCatalogued = clock.now();
    keep(docs);
    MountedVolume other = drive("B");
    std::vector<std::string> offered;
    coordinator->onPromptForDrive = [&](const MountedVolume& v) { offered.push_back(v.uuid); };

    // A mount only arms a timer. The rescan is asked for once mountSettleDelay has passed, checked
    // one second short of it and then at it.
    coordinator->handleMount(a);
    EXPECT_TRUE(requestedIDs().empty()) << "a drive just plugged in may be ejected at once";
    clock.advance(Coordinator::mountSettleDelay - Seconds(1));
    EXPECT_TRUE(requestedIDs().empty());
    clock.advance(Seconds(1));
    EXPECT_EQ(requestedIDs(), (std::vector<std::string>{"docs", "whole"}))
        << "every mount rescans, however recent";
    EXPECT_EQ(coordinator->mountRescansWaiting(), 0u);
    coordinator->handleMount(other);
    EXPECT_EQ(offered, std::vector<std::string>{"B"});
    // Declining B stops it from being offered on later mounts.
    coordinator->decline(other);
    coordinator->handleMount(other);
    EXPECT_EQ(offered, std::vector<std::string>{"B"});
}

// Plugged in and ejected again before it settled: the drive never meets a scan.
TEST_F(CatalogLiveTest, ADriveThatLeavesBeforeItSettlesIsNeverScanned) {
    MountedVolume a = drive("A");
    CatalogInfo whole = info("whole", "A");
    whole.lastCatalogued = clock.now();
    keep(whole);
    MountedVolume b = drive("B");
    CatalogInfo other = info("other", "B");
    other.lastCatalogued = clock.now();
    keep(other);

    // Both mounts start settle timers. A leaves 5 s in, before its delay ends, so only B's rescan
    // still waits and is asked for within 60 s more.
    coordinator->handleMount(a);
    coordinator->handleMount(b);
    clock.advance(Seconds(5));
    coordinator->handleWillUnmount(a.mountPath);
    // The fixture's mounted list is what the coordinator reads as mounted, so A leaves it before
    // handleUnmount.
    mounted.erase(mounted.begin());
    coordinator->handleUnmount(a.mountPath);
    EXPECT_EQ(coordinator->mountRescansWaiting(), 1u);
    clock.advance(Seconds(60));
    EXPECT_EQ(requestedIDs(), std::vector<std::string>{"other"});
    // Any scan run so far belongs to B; A never reached one.
    EXPECT_TRUE(scans.empty() || scans.back().volumeUUID == "B");

    // Unplugged without a will-unmount (the table changed between two listings): the
    // unmount alone drops it too.
    coordinator->handleMount(b);
    mounted.clear();
    coordinator->handleUnmount(b.mountPath);
    EXPECT_EQ(coordinator->mountRescansWaiting(), 0u);
}

TEST_F(CatalogLiveTest, WatchersFollowTheOnlineRoots) {
    MountedVolume a = drive("A");
    keep(info("x", "A"));
    keep(info("docs", "A", "Docs", Kind::folder));
    keep(info("list", "A", "", Kind::efu));
    keep(info("offline", "GONE"));
    coordinator->makeWatcher = fakeWatchers();
    coordinator->startLiveUpdates();
    // Started twice on purpose, to check below that the second call makes no second watcher.
    coordinator->startLiveUpdates();
    EXPECT_EQ(clock.activeTimers(), 0u) << "drives at rest wake nothing";
    // Only two of the four catalogs get watchers: the efu list and the catalog on the unmounted
    // GONE drive get none.
    ASSERT_EQ(coordinator->watchers().size(), 2u);
    EXPECT_EQ(coordinator->watchers().at("x").root, a.mountPath);
    // A folder catalog's root is its relative root joined to the mount path.
    EXPECT_EQ(coordinator->watchers().at("docs").root, a.mountPath + "/Docs");
    EXPECT_EQ(watches.size(), 2u) << "a second start makes no second watcher";
    for (const auto& w : watches)
        EXPECT_TRUE(w->started);

    // Unplugged: stopped, and its changes forgotten; a late signal changes nothing.
    const auto watch = watchOf(a.mountPath);
    change(*watch);
    EXPECT_EQ(coordinator->changes().count("x"), 1u);
    mounted.clear();
    coordinator->handleUnmount(a.mountPath);
    EXPECT_TRUE(watch->stopped);
    EXPECT_TRUE(coordinator->watchers().empty());
    EXPECT_TRUE(coordinator->changes().empty());
    change(*watch);
    EXPECT_TRUE(coordinator->changes().empty());
    // Two virtual hours pass with no scan, because the forgotten change leaves nothing to rescan.
    clock.advance(Seconds(7200));
    EXPECT_TRUE(scans.empty());

    // Back under another mount path: a new watcher there.
    MountedVolume moved = a;
    // The drive's folder is renamed so the new mount path exists on disk.
    moved.mountPath = (dir / "elsewhere").string();
    fs::rename(a.mountPath, moved.mountPath);
    mounted = {moved};
    coordinator->handleMount(moved);
    EXPECT_EQ(coordinator->watchers().at("x").root, moved.mountPath);
    EXPECT_TRUE(watchOf(moved.mountPath)->started);
}

TEST_F(CatalogLiveTest, OnlyRelevantSignalsCount) {
    const auto watch = watchedCatalog();
    const std::string catalogs = layout.root().string();
    // A path inside the catalogs folder, a path under node_modules and historyDone are all
    // ignored, so no change is recorded.
    change(*watch, Signal::changedPaths({catalogs + "/x/index.bin", catalogs}));
    change(*watch, Signal::changedPaths({watch->root + "/node_modules/a/b.js"}));
    change(*watch, Signal::historyDone());
    EXPECT_TRUE(coordinator->changes().empty());

    clock.advance(Seconds(3));
    // mustFullRescan counts as a change. Its time stays as the first, while the later change moves
    // only the newest time.
    change(*watch, Signal::mustFullRescan());
    const auto first = clock.now();
    clock.advance(Seconds(4));
    change(*watch);
    // The expected Change holds the newest time (7 s in) and the first time (3 s in).
    EXPECT_EQ(coordinator->changes().at("x"), (Coordinator::Change{clock.now(), first}));
}

TEST_F(CatalogLiveTest, ABurstIsRescannedOnceItHasBeenQuietForAMinute) {
    const auto watch = watchedCatalog();
    clock.advance(Seconds(7));
    // No refresh timer runs while nothing has changed.
    EXPECT_FALSE(coordinator->hasRefreshTimer());
    // Three changes 4 s apart. The loop's last advance already lets 4 s pass after the last
    // change, which is why 4 is added to secondsUntilRescan.
    for (int i = 0; i < 3; ++i) {
        change(*watch);
        clock.advance(Seconds(4));
    }
    EXPECT_TRUE(coordinator->hasRefreshTimer());
    const int waited = secondsUntilRescan("x") + 4; // since the last change
    // A quiet minute, plus up to one 15 s check period before the timer notices.
    EXPECT_GE(waited, 60);
    EXPECT_LE(waited, 75);
    EXPECT_TRUE(coordinator->changes().empty());
    EXPECT_FALSE(coordinator->hasRefreshTimer()) << "nothing left to check";
    EXPECT_EQ(coordinator->lastAutoRescan().at("x"), clock.now());
    runScan();
    // An hour later only the one scan has run: the rescan cleared the burst's change.
    clock.advance(Seconds(3600));
    EXPECT_EQ(scans.size(), 1u) << "one rescan per burst";
}

TEST_F(CatalogLiveTest, SteadyChangesAreRescannedAfterTwoHours) {
    const auto watch = watchedCatalog();
    int elapsed = 0;
    // A change every 5 s never lets a quiet minute pass. The rescan therefore comes from the 7200
    // s limit, within one 15 s check.
    while (!requested("x") && elapsed < 8000) {
        change(*watch);
        clock.advance(Seconds(5));
        elapsed += 5;
    }
    EXPECT_GE(elapsed, 7200);
    EXPECT_LE(elapsed, 7215);
}

TEST_F(CatalogLiveTest, NoAutomaticRescanWithinTenMinutesOfTheLast) {
    const auto watch = watchedCatalog();
    change(*watch);
    secondsUntilRescan("x");
    runScan();
    const auto previous = coordinator->lastAutoRescan().at("x");
    // The second change comes 100 s after the first rescan. It must wait 600 s from that rescan,
    // not just a quiet minute, give or take one check.
    clock.advance(Seconds(100));
    change(*watch);
    secondsUntilRescan("x");
    const double sincePrevious = Seconds(clock.now() - previous).count();
    EXPECT_GE(sincePrevious, 600);
    EXPECT_LE(sincePrevious, 615);
}

// Drives come and go through the real VolumeEvents and VolumeWatcher, listed from a fixture
// mount table and device tree.
TEST_F(CatalogLiveTest, UnpluggingAndPluggingADriveThroughItsEvents) {
    // Two devices: sdb1 on a USB path with UUID USB-UUID, and sdc1 on an ATA path with UUID
    // OTHER-UUID.
    const test::DeviceTree devices({
        {"sdb1", "8:17", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/block/sdb/sdb1", true,
         true, "USB-UUID", "Stick"},
        {"sdc1", "8:33", "pci0000:00/0000:00:1f.2/ata3/host2/block/sdc/sdc1", true, false,
         "OTHER-UUID", "Other"},
    });
    const fs::path stick = dir / "media/Stick";
    const fs::path otherPath = dir / "media/Other";
    fs::create_directories(stick / "Docs");
    fs::create_directories(stick / "Photos");
    fs::create_directories(otherPath);
    const fs::path table = dir / "mountinfo";
    // Writes the table in mountinfo format. Leaving out the stick's line is how the test unplugs
    // it.
    auto writeTable = [&](bool withStick) {
        std::ofstream out(table);
        if (withStick)
            out << "40 1 8:17 / " << stick.string() << " rw,relatime - ext4 /dev/sdb1 rw\n";
        out << "41 1 8:33 / " << otherPath.string() << " rw,relatime - ext4 /dev/sdc1 rw\n";
    };
    VolumeSources sources;
    sources.mountTable = table;
    sources.deviceRoot = devices.dev();
    sources.sysRoot = devices.sys();
    VolumeEvents events(
        mainQueue, [sources] { return VolumeEnumerator::mountedVolumes(sources); },
        VolumeEvents::Options{"", {}});
    writeTable(true);
    events.start();
    ASSERT_EQ(events.volumes().size(), 2u);
    mounted = events.volumes();
    library.updateMounted(mounted);
    keep(info("stick", "USB-UUID", "Docs", Kind::folder));
    keep(info("the-other", "OTHER-UUID"));

    // The coordinator is remade because make() passes volumeEvents in its dependencies at
    // construction.
    volumeEvents = &events;
    coordinator = make();
    std::vector<std::string> unmounted;
    coordinator->onVolumeUnmounted = [&](const std::string& path) { unmounted.push_back(path); };
    coordinator->start(); // both never catalogued: both rescanned, "stick" first
    coordinator->startWatchingVolumes();
    coordinator->startWatchingVolumes();
    ASSERT_TRUE(coordinator->isScanning("stick"));
    const std::string added = startedID(coordinator->addFolder((stick / "Photos").string()));
    // The new folder catalog on the stick queues behind the-other.
    EXPECT_EQ(pendingIDs(), (std::vector<std::string>{"the-other", added}));
    const auto flag = coordinator->running()->flag;

    writeTable(false);
    events.apply(VolumeEnumerator::mountedVolumes(sources));
    EXPECT_TRUE(flag->isCancelled()) << "at once, while the drive is still listed";
    // The stick's queued addition is dropped too, leaving only the other drive's job.
    EXPECT_EQ(pendingIDs(), std::vector<std::string>{"the-other"});
    EXPECT_TRUE(coordinator->pendingNew().empty());
    // onVolumeUnmounted arrives only once the main queue drains.
    mainQueue.drain();
    EXPECT_EQ(unmounted, std::vector<std::string>{stick.string()});
    EXPECT_FALSE(library.entry("stick")->isOnline());

    runScan(); // the cancelled scan ends; the other drive's job follows
    EXPECT_TRUE(coordinator->isScanning("the-other"));
    // The cancelled scan leaves no marker for the stick and records no error.
    EXPECT_FALSE(fs::exists(layout.markerURL("stick")));
    EXPECT_TRUE(coordinator->lastErrors().empty());
    runAll();

    writeTable(true);
    events.apply(VolumeEnumerator::mountedVolumes(sources));
    mainQueue.drain();
    // Listed again, the stick's catalog is rescanned only after the settle delay.
    clock.advance(Coordinator::mountSettleDelay);
    EXPECT_EQ(requestedIDs(), std::vector<std::string>{"stick"});
    EXPECT_TRUE(library.entry("stick")->isOnline());
    coordinator.reset(); // before the events it follows
}

// The default maker: the core's watcher over a real folder catalog, in real time, with
// the check in virtual time.
TEST_F(CatalogLiveTest, TheRealWatcherLeadsToOneRescanAfterAQuietMinute) {
    MountedVolume a = drive("A");
    fs::create_directories(fs::path(a.mountPath) / "Folder");
    CatalogInfo kept = info("folder", "A", "Folder", Kind::folder);
    kept.lastCatalogued = clock.now();
    keep(kept);
    std::atomic<bool> watching{false};
    // Wraps the default maker so the test learns when the real watcher reports historyDone. The
    // flag is atomic because it is set off the test's thread.
    const auto real = coordinator->defaultWatcherMaker();
    coordinator->makeWatcher = [&](const std::string& root, CatalogWatching::Handler handler) {
        return real(root, [&watching, handler](const Signal& signal) {
            if (signal.kind() == Signal::Kind::historyDone) watching = true;
            handler(signal);
        });
    };
    coordinator->startLiveUpdates();
    ASSERT_TRUE(test::waitFor([&] { return watching.load(); }));
    mainQueue.drain();
    // Two virtual minutes with nothing written: starting the watcher records no change.
    clock.advance(Seconds(120));
    EXPECT_TRUE(coordinator->changes().empty());
    EXPECT_FALSE(requested("folder")) << "starting replays nothing";

    // A real file write. waitFor keeps draining the main queue until the watcher's change is
    // recorded.
    std::ofstream(fs::path(a.mountPath) / "Folder/new.txt") << "hello";
    ASSERT_TRUE(test::waitFor([&] {
        mainQueue.drain();
        return coordinator->changes().count("folder") > 0;
    }));
    // 59 s is not yet a quiet minute. The rescan then comes at the next 15 s check.
    clock.advance(Seconds(59));
    EXPECT_FALSE(requested("folder"));
    EXPECT_LE(secondsUntilRescan("folder", 60), 15) << "at the next check";
    EXPECT_TRUE(coordinator->isScanning("folder"));
    coordinator.reset(); // stops the watcher before the folder goes
}

TEST(CatalogWatchingShare, TheCatalogsShareHalfTheUsersWatches) {
    struct Case {
        std::size_t roots;
        std::size_t budget;
        std::size_t share;
    };
    // Half the budget is split among the roots: 8192 / 2 / 3 = 1365 for three roots. Zero roots
    // get the same share as one, and 9000 roots still get 1.
    const Case cases[] = {{0, 8192, 4096}, {1, 8192, 4096}, {3, 8192, 1365}, {9000, 8192, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(CatalogWatching::watchShare(c.roots, c.budget), c.share) << c.roots;
    EXPECT_GT(CatalogWatching::userWatchBudget(), 0u);
}

} // namespace
} // namespace ulmaro
