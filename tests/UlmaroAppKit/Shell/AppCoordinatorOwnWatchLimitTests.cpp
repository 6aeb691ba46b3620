// The kernel's own limit, shared with another program of the user that holds most of it: run
// alone by the CTest entry "shell.own-watch-limit", in a user namespace whose limit is
// ULMARO_TEST_OWN_WATCH_LIMIT watches (skipped elsewhere), which the test may raise and lower.
#include "HomeUnderRootFixture.h"
#include "UlmaroAppKit/Indexing/WatchShortage.h"
#include "WatchHolder.h"

#include <gmock/gmock.h>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

struct OwnLimit : HomeUnderRoot {
    fs::path server = root / "srv";

    OwnLimit() {
        for (int k = 0; k < 150; ++k)
            fs::create_directories(server / ("p" + std::to_string(k)) / "deep");
    }
    bool settledUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            settle();
            return done();
        });
    }
    // A summon after a quiet spell: the limit is read again and a check runs.
    void summonLater() {
        clock->advance(Seconds(UnwatchedCheck::quietAfterCheck));
        app->dismissOverlay();
        app->summon();
        settle();
    }
    std::string shortage() { return index().watchShortage().value_or(""); }
};

TEST(OwnWatchLimit, AQuarterOfWhatOthersLeaveStaysFreeAndTheLimitIsFollowed) {
    const char* limitText = std::getenv("ULMARO_TEST_OWN_WATCH_LIMIT");
    if (limitText == nullptr) GTEST_SKIP() << "needs a user namespace with a limit of its own";
    setOwnWatchLimit(1000);
    ASSERT_EQ(InotifyTree::userWatchBudget(), 1000u);
    WatchHolder other(900);
    ASSERT_EQ(other.held, 900u);

    OwnLimit f;
    f.launch();
    ASSERT_TRUE(f.settledUntil([&] { return !f.shortage().empty(); })) << "no shortage told";
    // 100 watches were free: the app took 75 and left a quarter.
    EXPECT_GE(other.roomLeft(), 25u);
    EXPECT_THAT(f.shortage(), ::testing::HasSubstr("Live updates watch 75 of "));
    EXPECT_THAT(f.shortage(),
                ::testing::HasSubstr("(fs.inotify.max_user_watches is 1,000, other programs "
                                     "hold 900 of it)"));
    EXPECT_EQ(f.index().health().statusText(), WatchShortage::limitation);

    // Raised: the folders left out get their watches, a change deep inside arrives live.
    setOwnWatchLimit(1400);
    ASSERT_TRUE(f.settledUntil([&] {
        f.summonLater();
        return f.shortage().empty() && f.errors.size() == 2;
    })) << "still short after the limit was raised: "
        << f.shortage();
    const fs::path live = f.server / "p149" / "deep" / "live.txt";
    HomeUnderRoot::write(live);
    EXPECT_TRUE(f.waitForDelta(live));
    EXPECT_GE(other.roomLeft(), 100u);

    // Lowered again: the app lets go of watches and says the limit now in force.
    setOwnWatchLimit(1000);
    ASSERT_TRUE(f.settledUntil([&] {
        f.summonLater();
        return f.shortage().find("max_user_watches is 1,000,") != std::string::npos &&
               f.errors.size() == 3;
    })) << f.shortage();
    EXPECT_GE(other.roomLeft(), 25u);
    // Said at the start, at its end, and again under the lowered limit.
    ASSERT_EQ(f.errors.size(), 3u) << ::testing::PrintToString(f.errors);
    EXPECT_EQ(f.errors[1], "Ulmaro: live updates watch every folder again "
                           "(fs.inotify.max_user_watches is 1,400).");
    EXPECT_THAT(f.errors[2], ::testing::HasSubstr("watch 75 of "));
}

// Room another program gives back, the limit unchanged: the next check takes its share of
// it, the home folder's trees before a tree that sorts ahead of them.
TEST(OwnWatchLimit, RoomAnotherProgramGivesBackIsTakenHomeFirst) {
    const char* limitText = std::getenv("ULMARO_TEST_OWN_WATCH_LIMIT");
    if (limitText == nullptr) GTEST_SKIP() << "needs a user namespace with a limit of its own";
    setOwnWatchLimit(1000);
    WatchHolder other(900);
    ASSERT_EQ(other.held, 900u);

    OwnLimit f;
    for (int k = 0; k < 150; ++k)
        fs::create_directories(f.root / "aaa" / ("a" + std::to_string(k)));
    for (int k = 0; k < 100; ++k)
        fs::create_directories(f.userHome / "Documents" / ("d" + std::to_string(k)));
    const fs::path deep = f.userHome / "Documents" / "z" / "y" / "x";
    fs::create_directories(deep);
    f.launch();
    ASSERT_TRUE(f.settledUntil([&] { return !f.shortage().empty(); })) << "no shortage told";
    ASSERT_THAT(f.shortage(), ::testing::HasSubstr("Live updates watch 75 of "));
    const std::string folders = f.shortage().substr(0, f.shortage().find(" folders") + 8);

    // 200 given back: of the 300 free the app takes three quarters, Documents' tree first.
    other.keepOnly(700);
    ASSERT_TRUE(f.settledUntil([&] {
        f.summonLater();
        return f.shortage().find("watch 225 of ") != std::string::npos;
    })) << "the room given back was not taken: "
        << f.shortage();
    EXPECT_THAT(f.shortage(), ::testing::HasSubstr("other programs hold 700 of it"));
    // The check after it looks once more at the folders watched since: they are no more
    // folders than before.
    f.summonLater();
    EXPECT_THAT(f.shortage(), ::testing::StartsWith("Live updates watch 225 of " +
                                                    folders.substr(folders.find(" of ") + 4)));
    EXPECT_GE(other.roomLeft(), 75u);
    const fs::path live = deep / "live.txt";
    HomeUnderRoot::write(live);
    EXPECT_TRUE(f.waitForDelta(live, std::chrono::seconds(10)))
        << "the rest of Documents was not watched first";

    // All given back: every folder is watched, and the log says so.
    other.keepOnly(0);
    ASSERT_TRUE(f.settledUntil([&] {
        f.summonLater();
        return f.shortage().empty() && !f.errors.empty() &&
               f.errors.back().find("every folder again") != std::string::npos;
    })) << f.shortage()
        << ::testing::PrintToString(f.errors);
    EXPECT_EQ(f.index().health().statusText(), std::string("Healthy"));
    EXPECT_EQ(WatchHolder(100).held, 100u) << "another program finds room still";
}

} // namespace
} // namespace ulmaro::test
