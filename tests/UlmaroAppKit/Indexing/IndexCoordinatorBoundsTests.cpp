// The index coordinator's bounds, each through the road that only it guards, in the real app
// over real inotify: a writer under a burst's pace that goes on past the delta's high-water
// mark, a deep tree moved in from outside while few descriptors may be opened, and the share
// of the user's watches left to other programs. Remove a bound and its test fails.
#include "../Shell/HomeUnderRootFixture.h"
#include "UlmaroAppKit/Indexing/ChangeBurst.h"
#include "UlmaroAppKit/Indexing/RefreshScheduler.h"
#include "support/DeepTree.h"

#include <gmock/gmock.h>
#include <sys/resource.h>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

struct WatchedHome : HomeUnderRoot {
    bool ready = false;

    void start() {
        launch();
        settle();
        ready = std::holds_alternative<IndexCoordinator::Ready>(index().state()) && watchesPlaced();
    }

    /// Drains until the delta holds `path` as changed, then lets its build run.
    bool changedAndBuilt(const fs::path& path) {
        if (!waitFor([&] {
                settle();
                return index().liveDelta().changed().contains(path.string());
            }))
            return false;
        clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
        settle();
        return true;
    }

    bool lists(const std::string& text, const fs::path& path) {
        const auto paths = search(text);
        return std::find(paths.begin(), paths.end(), path.string()) != paths.end();
    }
};

// Rounds of files, each far under a quarter of the mark and a pace's span apart, keep under a
// burst's pace (even were each file counted twice): only the mark itself can tell that the
// tree is more than the delta should hold path by path.
TEST(IndexCoordinatorBounds, AWriterUnderABurstsPaceIsTakenWholeOnceItPassesTheMark) {
    WatchedHome f;
    f.start();
    ASSERT_TRUE(f.ready);
    const std::size_t mark = RefreshScheduler::deltaHighWaterMark;
    const std::size_t folders = 20, perFolder = mark / 10 / folders;
    const std::size_t perRound = folders * (perFolder + 1) + 1, rounds = mark / perRound + 2;
    const fs::path tree = f.userHome / "Steady";
    std::size_t mostPending = 0;
    for (std::size_t r = 0; r < rounds; ++r) {
        for (std::size_t d = 0; d < folders; ++d) {
            const fs::path folder = tree / ("r" + std::to_string(r) + "d" + std::to_string(d));
            fs::create_directories(folder);
            for (std::size_t i = 0; i < perFolder; ++i)
                std::ofstream(folder / ("s" + std::to_string(r) + "_" + std::to_string(d) + "_" +
                                        std::to_string(i)));
        }
        // A folder made after the round's files comes after their events.
        const fs::path marker = f.userHome / "Pictures" / ("round" + std::to_string(r));
        fs::create_directory(marker);
        ASSERT_TRUE(f.changedAndBuilt(marker)) << "round " << r;
        // Taken, the tree stays taken while the rounds go on.
        if (!f.index().changeBurst().isAbsorbing()) f.clock->advance(ChangeBurst::paceSpan);
        mostPending = std::max(mostPending, f.index().liveDelta().pending());
        if ((r + 1) * perRound < mark - perRound) {
            ASSERT_FALSE(f.index().changeBurst().isAbsorbing()) << "taken at round " << r;
        }
    }
    EXPECT_EQ(f.index().changeBurst().folders(), std::vector<std::string>{tree.string()});
    EXPECT_LT(f.index().liveDelta().pending(), mark / 4);
    EXPECT_LE(mostPending, mark + perRound);
}

/// The soft limit on open descriptors, lowered for a scope.
struct FewDescriptors {
    rlimit before{};
    explicit FewDescriptors(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &before);
        rlimit lowered = before;
        lowered.rlim_cur = std::min(soft, before.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &before); }
};

// A folder moved in from outside, past what a short watch budget lets the watcher walk: what
// lies beyond the watches is found by the folder's listing alone, read from disk depth first.
// With folders on either side of each level's next one, a walk that kept every parent's
// descriptor for its waiting children would hold one per level (some 700 here) and, past the
// limit, leave the deep part unlisted; the listing keeps to its budget and finds every entry.
TEST(IndexCoordinatorBounds, ADeepTreeMovedInIsListedWholeUnderALowDescriptorLimit) {
    constexpr int levels = 900, sides = 4;
    WatchedHome f;
    f.watchBudget = [] { return std::size_t(400); };
    const fs::path outside = f.dir / "outside";
    const std::string deepest = makeDeepChain(outside / "Deep", levels, 1, sides);
    ASSERT_TRUE(makeFileIn(outside / "Deep", deepest, "movedbottom.txt"));
    f.start();
    ASSERT_TRUE(f.ready);

    const FewDescriptors limit(512);
    const fs::path arrived = f.userHome / "Deep";
    fs::rename(outside / "Deep", arrived);
    ASSERT_TRUE(f.waitForDelta(arrived, std::chrono::seconds(120)));
    const std::string moved = arrived.string() + deepest.substr((outside / "Deep").string().size());
    EXPECT_FALSE(f.index().liveDelta().changed().contains(moved)) << "the watcher reached it";
    EXPECT_TRUE(f.lists("movedbottom", moved + "/movedbottom.txt"));
    const auto& store = f.index().liveDelta().store();
    ASSERT_NE(store, nullptr);
    EXPECT_GE(store->count(), std::size_t{levels} * (sides + 1) + 1);
}

// Of a budget of 40 watches that nobody else holds, the app takes three quarters: the rest
// stays free for the other programs of the user.
TEST(IndexCoordinatorBounds, TheAppLeavesAQuarterOfTheWatchBudgetToOthers) {
    WatchedHome f;
    for (int k = 0; k < 60; ++k)
        HomeUnderRoot::write(f.root / "srv" / ("p" + std::to_string(k)) / "old.txt");
    f.watchBudget = [] { return std::size_t(40); };
    f.launch();
    ASSERT_TRUE(waitFor([&] {
        f.settle();
        return f.index().watchShortage().has_value();
    }));
    EXPECT_THAT(*f.index().watchShortage(), ::testing::StartsWith("Live updates watch 30 of "));
}

} // namespace
} // namespace ulmaro::test
