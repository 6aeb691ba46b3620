// Events lost in a burst (the kernel's queue overflowed while the watcher's thread was held
// up, as on a loaded machine), through the app's own road: real inotify, the index
// coordinator, the live delta, the engine the app builds.
#include "HomeUnderRootFixture.h"
#include "support/LostEvents.h"

#include <algorithm>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

/// The app's own watchers, whose deliveries a gate may hold, reading ahead no more than one
/// read: a held delivery then leaves the kernel's queue to fill.
struct GatedWatchers {
    std::shared_ptr<DeliveryGate> gate = std::make_shared<DeliveryGate>();

    ChangeWatcherFactory factory() {
        return [gate = gate](ChangeWatcherRequest request) {
            request.options.readAhead = 0;
            request.onSignal = [gate, deliver = std::move(request.onSignal)](
                                   const FileSystemWatcherSignal& signal) {
                gate->pass();
                deliver(signal);
            };
            return fileSystemChangeWatchers()(std::move(request));
        };
    }
};

bool lists(const std::vector<std::string>& listed, const fs::path& path) {
    return std::count(listed.begin(), listed.end(), path.string()) == 1;
}

// What changed while the events were lost is found from the folders' times: the tree made
// is listed and watched, what went is gone (also a file only the delta knew), and the
// watches that stood are kept; the index is not rescanned for it.
TEST(AppCoordinatorLostEvents, AnOverflowIsCaughtUpByTheFoldersTimesWithTheWatchesKept) {
    if (inotifyQueueLimit() == 0) GTEST_SKIP() << "no inotify queue limit to fill";
    HomeUnderRoot f;
    GatedWatchers watchers;
    f.indexWatchers = watchers.factory();
    f.launch();
    f.settle();
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    ASSERT_TRUE(f.watchesPlaced());
    const auto served = f.index().store();
    const fs::path documents = f.userHome / "Documents";
    const auto documentsWatch = inotifyWatchOf(documents);
    ASSERT_TRUE(documentsWatch.has_value());
    const fs::path deltaOnly = documents / "lostsoonafter.txt";
    HomeUnderRoot::write(deltaOnly);
    ASSERT_TRUE(f.waitForDelta(deltaOnly));

    watchers.gate->arm();
    HomeUnderRoot::write(f.userHome / "Pictures" / "trigger");
    ASSERT_TRUE(watchers.gate->waitUntilHolding());
    overflowInotifyQueue(documents / "report.txt", f.userHome / "Pictures" / "cat.jpg");
    const fs::path tree = f.userHome / "Unpacked";
    for (const char* file : {"lostone.txt", "deep/losttwo.txt", "deep/er/lostthree.txt"})
        HomeUnderRoot::write(tree / file);
    const fs::path madeBeside = documents / "notes" / "lostbeside.txt";
    HomeUnderRoot::write(madeBeside);
    fs::remove(documents / "notes" / "todo.md");
    fs::remove(deltaOnly);
    watchers.gate->letGo();

    const std::vector<fs::path> made = {tree / "lostone.txt", tree / "deep" / "losttwo.txt",
                                        tree / "deep" / "er" / "lostthree.txt", madeBeside};
    // The clock stands still meanwhile: a minute of quiet would rescan everything anyway.
    const LiveDelta& delta = f.index().liveDelta();
    auto inDelta = [&] {
        for (const fs::path& path : made)
            if (!delta.changed().contains(path.string()) &&
                !delta.arrived().contains(tree.string()))
                return false;
        return delta.tombstones().contains((documents / "notes" / "todo.md").string()) &&
               !delta.changed().contains(deltaOnly.string());
    };
    EXPECT_TRUE(waitFor(
        [&] {
            f.settle();
            return inDelta() || f.index().isScanning();
        },
        std::chrono::seconds(20)));
    EXPECT_FALSE(f.index().isScanning()) << "the whole index is rescanned";
    f.clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
    f.settle();
    for (const fs::path& path : made)
        EXPECT_TRUE(lists(f.search(path.filename().string()), path)) << path;
    EXPECT_EQ(f.search("todo"), std::vector<std::string>{});
    EXPECT_EQ(f.search("lostsoonafter"), std::vector<std::string>{});
    EXPECT_TRUE(f.index().store() == served) << "the whole index was rescanned";
    EXPECT_EQ(inotifyWatchOf(documents), documentsWatch);

    // The tree made while the events were lost is watched.
    const fs::path later = tree / "deep" / "er" / "lostlater.txt";
    HomeUnderRoot::write(later);
    EXPECT_TRUE(f.waitForDelta(later));
    EXPECT_TRUE(lists(f.search("lostlater"), later));
}

} // namespace
} // namespace ulmaro::test
