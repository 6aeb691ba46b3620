#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Indexing/ChangeBurst.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ulmaro::test {
namespace {

std::vector<std::string> paths(const std::string& folder, std::size_t count) {
    std::vector<std::string> made;
    for (std::size_t i = 0; i < count; ++i)
        made.push_back(folder + "/f" + std::to_string(i));
    return made;
}

std::vector<std::string> burstIn(std::vector<std::vector<std::string>> parts,
                                 std::size_t highWaterMark = 100) {
    std::vector<std::string_view> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return ChangeBurst::burstFolders(all, "/r", highWaterMark);
}

TEST(ChangeBurst, FindsTheDeepestFoldersThatHoldTheBurst) {
    // A tree unpacked in one place: its own folder, however deep, not the levels above.
    EXPECT_EQ(burstIn({paths("/r/a/b/tree/x", 60), paths("/r/a/b/tree/y", 60)}),
              std::vector<std::string>{"/r/a/b/tree"});
    EXPECT_EQ(burstIn({paths("/r/a/b/tree/x", 150), paths("/r/quiet", 2)}),
              std::vector<std::string>{"/r/a/b/tree/x"});
    // Two busy trees: both, each deepest for what it holds.
    EXPECT_EQ(burstIn({paths("/r/build/out", 120), paths("/r/src/gen", 100), paths("/r/q", 3)}),
              (std::vector<std::string>{"/r/build/out", "/r/src/gen"}));
    // Spread over many folders of the root: nothing short of the root takes it.
    std::vector<std::vector<std::string>> spread;
    for (int i = 0; i < 40; ++i)
        spread.push_back(paths("/r/d" + std::to_string(i), 5));
    EXPECT_EQ(burstIn(spread), std::vector<std::string>{"/r"});
    // Files of the root itself: the root.
    EXPECT_EQ(burstIn({paths("/r", 200)}), std::vector<std::string>{"/r"});
    // Paths outside the root count for nothing.
    EXPECT_TRUE(burstIn({paths("/elsewhere", 200)}).empty());
    // A folder whose name merely begins like another's is not inside it.
    EXPECT_EQ(burstIn({paths("/r/ab", 150), paths("/r/a", 10)}), std::vector<std::string>{"/r/ab"});
}

struct Absorbing {
    ManualClock clock;
    ManualMainQueue main;
    std::shared_ptr<ManualSerialQueue> looks =
        std::make_shared<ManualSerialQueue>("looks", QueueQuality::utility);
    std::vector<std::vector<std::string>> settled;
    ChangeBurst burst{100,
                      {Seconds(2), Seconds(8)},
                      clock,
                      clock,
                      main,
                      looks,
                      [this](std::vector<std::string> folders) { settled.push_back(folders); }};
};

TEST(ChangeBurst, AbsorbsAFoldersChangesUntilItIsQuietOrHasWaitedLongEnough) {
    Absorbing f;
    const std::vector<std::string> folders{"/r/tree"};
    f.burst.begin(folders);
    std::vector<std::string> batch{"/r/tree", "/r/tree/a/b", "/r/treetop", "/r/quiet/new"};
    EXPECT_EQ(f.burst.absorb(batch), 2u);
    EXPECT_EQ(batch, (std::vector<std::string>{"/r/treetop", "/r/quiet/new"}));

    // Each change inside moves the quiet period on.
    f.clock.advance(Seconds(1.5));
    std::vector<std::string> more{"/r/tree/c"};
    f.burst.absorb(more);
    f.clock.advance(Seconds(1.5));
    EXPECT_TRUE(f.settled.empty());
    f.clock.advance(Seconds(0.6));
    ASSERT_EQ(f.settled.size(), 1u);
    EXPECT_EQ(f.settled.front(), folders);
    EXPECT_FALSE(f.burst.isAbsorbing());
    EXPECT_EQ(f.burst.absorbedChanges(), 3u);

    // A tree that never goes quiet is taken after the longest wait all the same.
    auto churn = [&](int seconds) {
        for (int i = 0; i < seconds; ++i) {
            std::vector<std::string> change{"/r/tree/x"};
            f.burst.absorb(change);
            f.clock.advance(Seconds(1));
        }
    };
    f.burst.begin(folders);
    churn(9);
    EXPECT_EQ(f.settled.size(), 2u);

    // Taken while still busy, the same tree waits twice as long the next time.
    f.burst.begin(folders);
    churn(15);
    EXPECT_EQ(f.settled.size(), 2u);
    f.clock.advance(Seconds(1.5));
    EXPECT_EQ(f.settled.size(), 3u);
}

// A folder beyond the watches tells nothing by its silence: it is taken only once a look at
// its times, on the look queue, finds it still (or gone), and the longest wait holds while a
// look is under way.
TEST(ChangeBurst, AFolderBeyondTheWatchesIsTakenOnlyOnceALookFindsItStill) {
    Absorbing f;
    f.burst.setFollow({[](const std::string& folder) { return folder == "/r/unwatched"; }, {}});
    f.burst.begin(std::vector<std::string>{"/r/unwatched", "/r/watched"});
    f.clock.advance(Seconds(2));
    EXPECT_EQ(f.settled, (std::vector<std::vector<std::string>>{{"/r/watched"}}));
    EXPECT_EQ(f.looks->pending(), 1u);
    f.clock.advance(Seconds(3));
    EXPECT_EQ(f.looks->pending(), 1u) << "asked again while a look is under way";

    // Changed: quiet is waited for again, then another look.
    f.looks->dropPending();
    f.burst.looked("/r/unwatched", true);
    f.clock.advance(Seconds(1.9));
    EXPECT_EQ(f.looks->pending(), 0u);
    f.clock.advance(Seconds(0.1));
    EXPECT_EQ(f.looks->pending(), 1u);
    f.burst.looked("/r/elsewhere", false); // no such folder: let be
    EXPECT_TRUE(f.burst.holds("/r/unwatched/a"));
    // The look itself finds the folder gone; its answer, on the main queue, takes it.
    f.looks->drain();
    EXPECT_EQ(f.settled.size(), 1u);
    f.main.drain();
    EXPECT_EQ(f.settled.back(), std::vector<std::string>{"/r/unwatched"});
    EXPECT_FALSE(f.burst.isAbsorbing());
    EXPECT_EQ(f.burst.followedFolders(), 0u);

    // A look that never answers: the longest wait takes the folder all the same, and its
    // late answer is let be.
    f.burst.begin(std::vector<std::string>{"/r/unwatched"});
    f.clock.advance(Seconds(2));
    EXPECT_EQ(f.looks->pending(), 1u);
    f.clock.advance(Seconds(6));
    EXPECT_EQ(f.settled.back(), std::vector<std::string>{"/r/unwatched"});
    f.looks->drain();
    f.main.drain();
    EXPECT_EQ(f.settled.size(), 3u);

    // Begun as beyond the watches (a tree that came where they end), a folder waits for a
    // look before the follow knows of it.
    f.burst.begin(std::vector<std::string>{"/r/arrived"}, true);
    f.clock.advance(Seconds(2));
    EXPECT_EQ(f.settled.size(), 3u);
    EXPECT_EQ(f.looks->pending(), 1u);
}

TEST(ChangeBurst, NestedFoldersAreAbsorbedOnce) {
    Absorbing f;
    f.burst.begin(std::vector<std::string>{"/r/a/b"});
    f.burst.begin(std::vector<std::string>{"/r/a/b/c", "/r/x"});
    EXPECT_EQ(f.burst.folders(), (std::vector<std::string>{"/r/a/b", "/r/x"}));
    f.burst.begin(std::vector<std::string>{"/r/a"});
    EXPECT_EQ(f.burst.folders(), (std::vector<std::string>{"/r/x", "/r/a"}));
    f.burst.reset();
    EXPECT_FALSE(f.burst.isAbsorbing());
    f.clock.advance(Seconds(10));
    EXPECT_TRUE(f.settled.empty());
}

} // namespace
} // namespace ulmaro::test
