// The user's inotify budget is shared with every program: when it cannot hold every folder,
// the app watches the home folder first, checks the rest by their times when the panel is
// summoned and every ten minutes, says so once, and never rescans everything for it.
#include "HomeUnderRootFixture.h"
#include "UlmaroAppKit/Indexing/WatchShortage.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

// Far more folders outside the home folder than the budget leaves once the home is watched.
struct ShortBudget : HomeUnderRoot {
    fs::path server = root / "srv";

    ShortBudget() {
        for (int k = 0; k < 30; ++k)
            write(server / ("p" + std::to_string(k)) / "deep" / "old.txt");
        // Three quarters of it, 30 watches, hold the home folder and what leads to it.
        watchBudget = [] { return std::size_t(40); };
    }

    bool settledUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            settle();
            return done();
        });
    }

    bool inDelta(const fs::path& path) {
        return index().liveDelta().changed().contains(path.string());
    }

    std::vector<std::string> shortageLines() const {
        std::vector<std::string> lines;
        for (const auto& line : errors)
            if (line.starts_with("Ulmaro: live updates watch ")) lines.push_back(line);
        return lines;
    }
};

struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
    explicit FileIdentity(const fs::path& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        inode = st.st_ino;
        modified = st.st_mtim;
    }
    bool operator==(const FileIdentity& other) const {
        return inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

TEST(AppCoordinatorWatchBudget, FoldersLeftUnwatchedAreCheckedAndNothingIsRescanned) {
    ShortBudget f;
    f.launch();
    f.settle();
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    ASSERT_TRUE(f.settledUntil([&] { return f.index().watchShortage().has_value(); }))
        << "the short budget was never told";

    // Said once, with the numbers and the way out; the health line says it too.
    const auto lines = f.shortageLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::HasSubstr("(fs.inotify.max_user_watches is 40); folders "
                                               "without a watch are checked when you search. "
                                               "To watch all: sudo sysctl "
                                               "fs.inotify.max_user_watches="));
    EXPECT_EQ(f.index().health().notices,
              WatchShortage::lines("L" + lines[0].substr(std::string("Ulmaro: l").size())));
    EXPECT_EQ(f.index().health().statusText(), WatchShortage::limitation) << "not Healthy";

    // Every ten minutes at rest, the folders without a watch are looked at (the queues are
    // the test's: nothing else brings the file in).
    const fs::path atRest = f.server / "p27" / "deep" / "at-rest.txt";
    HomeUnderRoot::write(atRest);
    f.clock->advance(Seconds(IndexCoordinator::unwatchedCheckInterval));
    f.settle();
    EXPECT_TRUE(f.inDelta(atRest));
    EXPECT_FALSE(f.index().isScanning());

    // The home folder came first: a file made deep in it arrives through its watch.
    const fs::path live = f.userHome / "Documents" / "notes" / "live.txt";
    HomeUnderRoot::write(live);
    EXPECT_TRUE(f.waitForDelta(live));

    // A file made where no watch reaches is found by a search typed after the summon.
    const fs::path unwatched = f.server / "p29" / "deep" / "summoned.txt";
    HomeUnderRoot::write(unwatched);
    f.clock->advance(Seconds(UnwatchedCheck::quietAfterCheck));
    f.app->summon();
    f.settle();
    EXPECT_THAT(f.search("summoned"), ::testing::Contains(unwatched.string()));

    // A restart with changes in both kinds of folder catches up from the folders' times:
    // the index stays as it was.
    f.index().checkpointWatchState();
    f.app.reset();
    f.settle();
    const FileIdentity before(DataLocations::indexPath());
    const fs::path whileDown = f.server / "p28" / "deep" / "while-down.txt";
    const fs::path atHome = f.userHome / "Pictures" / "while-down.jpg";
    HomeUnderRoot::write(whileDown);
    HomeUnderRoot::write(atHome);
    f.launch();
    ASSERT_TRUE(f.settledUntil([&] { return f.inDelta(whileDown) && f.inDelta(atHome); }));
    EXPECT_FALSE(f.index().isScanning());
    EXPECT_TRUE(FileIdentity(DataLocations::indexPath()) == before) << "index.bin was rewritten";
    EXPECT_EQ(f.shortageLines().size(), 2u) << "once for each run";
}

// Summons come in bursts: the check that the first one started serves the ones that
// follow within moments of its end; the ten-minute period stays.
TEST(AppCoordinatorWatchBudget, SummonsInABurstCheckOnce) {
    ShortBudget f;
    f.launch();
    ASSERT_TRUE(f.settledUntil([&] { return f.index().watchShortage().has_value(); }));
    auto summonAfter = [&](double seconds, const fs::path& made) {
        HomeUnderRoot::write(made);
        f.clock->advance(Seconds(seconds));
        f.app->dismissOverlay();
        f.app->summon();
        f.settle();
        return f.inDelta(made);
    };
    const fs::path deep = f.server / "p29" / "deep";
    EXPECT_TRUE(summonAfter(UnwatchedCheck::quietAfterCheck, deep / "first.txt"));
    EXPECT_FALSE(summonAfter(2, deep / "second.txt")) << "checked again moments after a check";
    EXPECT_FALSE(summonAfter(5, deep / "third.txt"));
    EXPECT_TRUE(summonAfter(UnwatchedCheck::quietAfterCheck, deep / "fourth.txt"));
    EXPECT_TRUE(f.inDelta(deep / "second.txt") && f.inDelta(deep / "third.txt"));
}

TEST(AppCoordinatorWatchBudget, DocumentsComeFirstWithoutAUserDirsFile) {
    // No "user-dirs.dirs": the well-known folders go by XDG's default names. A breadth-first
    // walk of the home folder would spend the budget on the shallow folders beside them.
    HomeUnderRoot f;
    ASSERT_FALSE(fs::exists(f.userHome / ".config" / "user-dirs.dirs"));
    for (int k = 0; k < 60; ++k)
        fs::create_directories(f.userHome / "junk" / ("j" + std::to_string(k)));
    const fs::path deep = f.userHome / "Documents" / "a" / "b" / "c" / "d";
    fs::create_directories(deep);
    f.watchBudget = [] { return std::size_t(40); };
    f.launch();
    f.settle();
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    const fs::path live = deep / "live.txt";
    HomeUnderRoot::write(live);
    EXPECT_TRUE(f.waitForDelta(live)) << "the Documents tree was not watched first";
}

} // namespace
} // namespace ulmaro::test
