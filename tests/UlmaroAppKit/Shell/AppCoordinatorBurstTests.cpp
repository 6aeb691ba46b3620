// A burst of changes past what the live delta keeps one by one (a tree unpacked, then
// removed) while the app runs, through real inotify and the app's own road: the burst's tree
// is taken whole once quiet, the delta never holds it path by path, and a file saved in a
// quiet folder meanwhile is found at the usual pace.
#include "HomeUnderRootFixture.h"
#include "UlmaroAppKit/Indexing/RefreshScheduler.h"

#include <algorithm>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

struct BurstHome : HomeUnderRoot {
    /// The most single changes the delta held at any drain, and the most records of any
    /// delta it built.
    std::size_t mostPending = 0;
    std::size_t mostRecords = 0;

    BurstHome() {
        launch();
        settle();
        // A file made and found shows the watches are in place; they are placed on the
        // watcher's thread, so one made before the walk reached its folder goes unseen.
        for (int k = 0; k < 30 && !ready; ++k) {
            const fs::path probe = userHome / "Documents" / ("probe" + std::to_string(k));
            write(probe);
            ready = waitFor(
                [&] {
                    main->drain();
                    return index().liveDelta().changed().contains(probe.string());
                },
                std::chrono::seconds(1));
        }
        settle();
    }

    void note() {
        const LiveDelta& delta = index().liveDelta();
        mostPending = std::max(mostPending, delta.pending());
        if (delta.store()) mostRecords = std::max(mostRecords, delta.store()->count());
    }

    /// Drains the main queue, delta builds included, until `done`.
    bool drainUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            settle();
            note();
            return done();
        });
    }

    bool lists(const std::string& text, const fs::path& path) {
        auto& model = app->overlayViewModel();
        model.updateQuery(text, std::nullopt);
        settle();
        bool found = false;
        for (const RankedRow& row : model.rows())
            found |= row.path == path.string();
        model.updateQuery("", std::nullopt);
        settle();
        return found;
    }

    bool ready = false;
};

TEST(AppCoordinatorBurst, ATreePastTheHighWaterMarkIsTakenWholeAndQuietFoldersKeepTheirPace) {
    BurstHome f;
    ASSERT_TRUE(f.ready);
    const std::size_t mark = RefreshScheduler::deltaHighWaterMark;
    const fs::path tree = f.userHome / "Unpacked";
    const std::size_t folders = 170, perFolder = 100; // past the mark by some 2,000
    for (std::size_t d = 0; d < folders; ++d) {
        const fs::path folder = tree / ("d" + std::to_string(d)) / "inner";
        fs::create_directories(folder);
        for (std::size_t i = 0; i < perFolder; ++i)
            std::ofstream(folder / ("file" + std::to_string(d) + "_" + std::to_string(i)));
        if (d == folders / 2) HomeUnderRoot::write(f.userHome / "Documents" / "quietnote.txt");
    }
    const fs::path after = f.userHome / "Pictures" / "after.txt";
    HomeUnderRoot::write(after);

    // The events come in order: by the time the last file is in, the burst has been read.
    ASSERT_TRUE(
        f.drainUntil([&] { return f.index().liveDelta().changed().contains(after.string()); }));
    f.clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
    f.settle();
    f.note();
    const ChangeBurst& burst = f.index().changeBurst();
    EXPECT_EQ(burst.folders(), std::vector<std::string>{tree.string()});
    // The delta never held the burst path by path past its mark, nor built it so.
    EXPECT_LE(f.mostPending, mark + 2 * perFolder + 2);
    EXPECT_LT(f.index().liveDelta().pending(), mark / 4);
    EXPECT_LE(f.mostRecords, mark + 2 * perFolder + 50);
    // The quiet folder's file was listed while the tree was still being taken in.
    EXPECT_TRUE(f.lists("quietnote", f.userHome / "Documents" / "quietnote.txt"));
    EXPECT_TRUE(f.lists("after.txt", after));

    // Quiet: the tree is listed once, whole.
    f.clock->advance(Seconds(3));
    f.settle();
    EXPECT_FALSE(burst.isAbsorbing());
    EXPECT_EQ(burst.settledFolders(), 1u);
    EXPECT_TRUE(f.lists("file169_99", tree / "d169" / "inner" / "file169_99"));
    EXPECT_TRUE(f.lists("file0_0", tree / "d0" / "inner" / "file0_0"));

    // Removed: gone from searches, and what the delta holds of it is one tombstone.
    fs::remove_all(tree);
    const fs::path later = f.userHome / "Pictures" / "later.txt";
    HomeUnderRoot::write(later);
    ASSERT_TRUE(
        f.drainUntil([&] { return f.index().liveDelta().changed().contains(later.string()); }));
    f.clock->advance(Seconds(3));
    f.settle();
    EXPECT_FALSE(burst.isAbsorbing());
    EXPECT_LE(f.mostPending, mark + 2 * perFolder + 2);
    const LiveDelta& delta = f.index().liveDelta();
    EXPECT_TRUE(delta.tombstones().contains(tree.string()));
    EXPECT_LT(delta.pending(), 20u);
    EXPECT_TRUE(delta.arrived().empty());
    ASSERT_NE(delta.store(), nullptr);
    EXPECT_LT(delta.store()->count(), 50u);
    EXPECT_FALSE(f.lists("file169_99", tree / "d169" / "inner" / "file169_99"));
    EXPECT_TRUE(f.lists("later.txt", later));
    EXPECT_TRUE(f.lists("quietnote", f.userHome / "Documents" / "quietnote.txt"));
}

} // namespace
} // namespace ulmaro::test
