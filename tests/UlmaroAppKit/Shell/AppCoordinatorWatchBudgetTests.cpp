// The user's inotify budget is shared with every program: when it cannot hold every folder,
// the app watches the home folder first, checks the rest by their times when the panel is
// summoned and every ten minutes, says so once, and never rescans everything for it.
#include "HomeUnderRootFixture.h"
#include "ThreadAllocations.h"
#include "UlmaroAppKit/Fakes/ManualChangeWatchers.h"
#include "UlmaroAppKit/Indexing/WatchShortage.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/ResultAreaRules.h"
#include "UlmaroAppKit/Platform/ForegroundWork.h"
#include "UlmaroKit/Platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <gmock/gmock.h>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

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

// Thousands of folders without a watch, in runs that the check shares between its threads.
struct ManyUnwatched : ShortBudget {
    static constexpr int folders = 2000;

    ManyUnwatched() {
        for (int k = 0; k < folders; ++k)
            std::filesystem::create_directories(server / ("q" + std::to_string(k)));
    }

    // The first check is over; the next summon starts one.
    void launchShort() {
        launch();
        ASSERT_TRUE(settledUntil([&] { return index().watchShortage().has_value(); }));
        clock->advance(Seconds(UnwatchedCheck::quietAfterCheck));
        app->dismissOverlay();
    }

    ManualSerialQueue& checkQueue() {
        for (const auto& queue : queues->queues())
            if (queue->label() == "app.ulmaro.unwatched-folders") return *queue;
        throw std::logic_error("no queue for the unwatched folders");
    }
};

// A summon waits for what it does on the main thread: handing the check its thousands of
// folders costs it no work for each.
TEST(AppCoordinatorWatchBudget, ASummonDoesNoWorkPerFolderWithoutAWatch) {
    ManyUnwatched f;
    f.launchShort();
    const fs::path made = f.server / "q1999" / "made.txt";
    HomeUnderRoot::write(made);
    std::size_t allocations = 0;
    {
        const ThreadAllocations counted;
        f.app->summon();
        allocations = counted.count();
    }
    ASSERT_EQ(f.checkQueue().pending(), 1u) << "the summon started no check";
    EXPECT_LT(allocations, std::size_t(ManyUnwatched::folders / 4)) << allocations;
    f.settle();
    EXPECT_TRUE(f.inDelta(made));
}

// Whether every thread of the shared pool takes a part of one loop at once.
bool everySharedThreadTakesPart() {
    WorkerPool& pool = WorkerPool::shared();
    std::atomic<unsigned> in{0};
    std::atomic<bool> all{true};
    pool.parallelFor(pool.threadCount(), [&](std::size_t) {
        in.fetch_add(1);
        if (!waitFor([&] { return in.load() >= pool.threadCount(); }, std::chrono::seconds(20)))
            all = false;
    });
    return all;
}

// The threads of this process at a lower priority than the calling thread.
int threadsBelowThisOne() {
    const int own = ::getpriority(PRIO_PROCESS, 0);
    int below = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        errno = 0;
        const int nice = ::getpriority(
            PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename().string())));
        if (errno == 0 && nice > own) ++below;
    }
    return below;
}

// The check gives way to a search typed meanwhile: it waits for it on threads of its own, at
// the lowest priority, so that the search keeps every thread of the shared pool and neither
// it nor the panel's paint waits behind the check's.
TEST(AppCoordinatorWatchBudget, ACheckGivesWayToASearchTypedMeanwhile) {
    ManyUnwatched f;
    f.launchShort();
    const fs::path made = f.server / "q7" / "made.txt";
    HomeUnderRoot::write(made);
    std::optional<ForegroundWork::Scope> typed(std::in_place);
    f.app->summon();
    std::thread checking([&] { f.checkQueue().drain(); });
    // The folders' layout is the first check's: the threads go straight to the folders.
    const bool held = waitFor([] { return ForegroundWork::waiting() >= UnwatchedCheck::threads; });
    EXPECT_TRUE(held) << "the check's threads were not held back";
    if (held) {
        EXPECT_TRUE(everySharedThreadTakesPart());
        // Unless the tests themselves run at the lowest.
        if (::getpriority(PRIO_PROCESS, 0) < 19) {
            EXPECT_GE(threadsBelowThisOne(), int(UnwatchedCheck::threads));
        }
    }
    typed.reset();
    checking.join();
    f.settle();
    EXPECT_TRUE(f.inDelta(made));
    EXPECT_TRUE(waitFor([] { return threadsBelowThisOne() == 0; }))
        << "the check's threads outlived it";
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
    // The shortage is told once the watches are placed: only then is the file's folder sure
    // to be heard.
    ASSERT_TRUE(waitFor([&] {
        f.settle();
        return f.index().watchShortage().has_value();
    }));
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    const fs::path live = deep / "live.txt";
    HomeUnderRoot::write(live);
    EXPECT_TRUE(f.waitForDelta(live)) << "the Documents tree was not watched first";
}

// A search typed while the check the summon started still runs: its empty answer says the
// look is under way, and becomes the rows once the check's changes are in.
TEST(AppCoordinatorWatchBudget, AnAnswerShownWhileACheckRunsFollowsWhatItFinds) {
    ShortBudget f;
    f.launch();
    ASSERT_TRUE(f.settledUntil([&] { return f.index().watchShortage().has_value(); }));
    const fs::path made = f.server / "p29" / "deep" / "zebra-notes.txt";
    HomeUnderRoot::write(made);
    f.clock->advance(Seconds(UnwatchedCheck::quietAfterCheck));
    f.app->summon();
    auto& panel = f.app->overlayViewModel();
    panel.updateQuery("zebra");
    f.settleBeside("app.ulmaro.unwatched-folders");
    ASSERT_TRUE(panel.state.get().isNoMatches());
    const auto lines = ResultAreaRules::statusLines(panel);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().text, "Still checking folders for changes");
    EXPECT_EQ(lines.front().detail, std::string(ResultAreaRules::answerSoFarDetail));

    f.settle();
    ASSERT_FALSE(panel.rows().empty()) << "the check's file never reached the answer";
    EXPECT_EQ(panel.rows().front().path, made.string());
    EXPECT_EQ(panel.indexInProgress.get(), std::nullopt);
    EXPECT_EQ(panel.queryText.get(), "zebra");
}

// A tree that arrives where the watches end (the share is spent) says nothing of what comes
// into it. It is taken whole as a burst's tree is and listed once its folders' times stand
// still, whether the panel stays shown (no summon to check the folders without a watch) or
// hidden: made in place, or moved in from outside and written into after.
TEST(AppCoordinatorWatchBudget, ATreeArrivingBeyondTheWatchesIsListedOnceItsTimesStandStill) {
    struct Case {
        const char* name;
        bool panelShown;
        bool movedIn;
    };
    for (const Case& c : {Case{"made with the panel shown", true, false},
                          Case{"moved in with the panel hidden", false, true}}) {
        SCOPED_TRACE(c.name);
        ShortBudget f;
        f.launch();
        ASSERT_TRUE(f.settledUntil([&] { return f.index().watchShortage().has_value(); }));
        ASSERT_TRUE(f.watchesPlaced());
        f.clock->advance(Seconds(UnwatchedCheck::quietAfterCheck));
        if (c.panelShown) f.app->summon(); // its check runs now, before the tree comes
        f.settle();
        ASSERT_EQ(f.panel->isVisible(), c.panelShown);

        const fs::path tree = f.userHome / "Documents" / "unpacked";
        if (c.movedIn) {
            const fs::path outside = f.dir / "outside";
            HomeUnderRoot::write(outside / "first" / "oldest.txt");
            fs::rename(outside, tree);
        } else {
            fs::create_directories(tree / "first");
        }
        const ChangeBurst& burst = f.index().changeBurst();
        ASSERT_TRUE(waitFor([&] {
            f.main->drain();
            return burst.holds(tree.string()) ||
                   f.index().liveDelta().changed().contains(tree.string());
        })) << "the arrival was never heard of";
        if (c.movedIn) {
            // What it brought is listed at once, before anything comes into it.
            f.clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
            f.settle();
            f.expectListed({{"oldest", {tree / "first" / "oldest.txt"}}});
        }
        const std::vector<std::string> files = {"first/alder.txt", "first/second/birch.txt",
                                                "third/fourth/cedar.txt",
                                                "third/fourth/fifth/dogwood.txt"};
        for (const std::string& file : files)
            HomeUnderRoot::write(tree / file);

        // Quiet for a while (less than the minute after which changes are rescanned), with
        // as many looks at its times as that takes.
        int polls = 0, turns = 0;
        EXPECT_TRUE(waitFor([&] {
            if (polls++ % 100 == 0 && turns < 10) {
                f.clock->advance(Seconds(3));
                ++turns;
            }
            f.settle();
            return !burst.isAbsorbing() && f.search("dogwood").size() == 1;
        })) << "never listed";
        f.clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
        f.settle();
        EXPECT_FALSE(f.index().isScanning());
        std::map<std::string, std::vector<fs::path>> wanted;
        for (const std::string& file : files)
            wanted[fs::path(file).stem().string()] = {tree / file};
        if (c.movedIn) wanted["oldest"] = {tree / "first" / "oldest.txt"};
        f.expectListed(wanted);
    }
}

// The limit is raised and lowered while the app runs; the watcher follows it. Whenever the
// tray's menu (or its copy in the panel) opens, its lines say what the watches held then
// reach, not what the last check found.
TEST(AppCoordinatorWatchBudget, TheMenuSaysWhatTheWatchesHeldReachWhenItOpens) {
    HomeUnderRoot f;
    const fs::path server = f.root / "srv";
    for (int k = 0; k < 10; ++k)
        fs::create_directories(server / ("p" + std::to_string(k)));
    ManualChangeWatchers watchers;
    f.indexWatchers = watchers.factory();
    std::size_t limit = 40;
    f.watchBudget = [&] { return limit; };
    // What the watcher holds once it has followed the limit.
    const auto holds = [&](std::size_t watched, bool everyFolder) {
        WatchCoverage& coverage = watchers.latest().coverage;
        coverage.watched = watched;
        coverage.unwatched =
            everyFolder ? SharedPaths{} : SharedPaths{std::vector<std::string>{server.string()}};
        coverage.budget = limit;
        coverage.placed = true;
    };
    const auto opened = [&](const std::function<MenuSpec()>& open) {
        std::vector<std::string> lines;
        const MenuSpec menu = open();
        for (const auto at : menu.healthLineIndexes())
            lines.push_back(menu.items[at].title);
        return lines;
    };
    const auto tray = [&] {
        return opened([&] {
            f.statusItem->listener->menuWillOpen();
            MenuSpec shown = f.statusItem->menu;
            f.statusItem->listener->menuDidClose();
            return shown;
        });
    };
    const auto inPanel = [&] { return opened([&] { return f.app->trayMenu(); }); };
    using ::testing::AllOf;
    using ::testing::Contains;
    using ::testing::HasSubstr;
    using ::testing::Not;
    using ::testing::StartsWith;
    const auto liveUpdates = Contains(StartsWith("Live updates watch "));

    f.launch();
    f.settle();
    holds(30, false);
    watchers.push(FileSystemWatcherSignal::historyDone());
    f.settle();
    EXPECT_THAT(tray(), AllOf(Contains(StartsWith("Live updates watch 30 of ")),
                              Contains("Status: live updates reach some folders only")));

    // Raised: every folder has its watch.
    limit = 10000;
    holds(60, true);
    for (const auto& lines : {tray(), inPanel()})
        EXPECT_THAT(lines, AllOf(Not(liveUpdates), Contains("Status: Healthy")));

    // A check finds them all watched; then lowered: the watcher let go of some.
    f.clock->advance(Seconds(UnwatchedCheck::quietAfterCheck));
    f.app->summon();
    f.settle();
    limit = 40;
    holds(30, false);
    for (const auto& lines : {tray(), inPanel()})
        EXPECT_THAT(lines, AllOf(Contains(StartsWith("Live updates watch 30 of ")),
                                 Contains(HasSubstr("max_user_watches=65536")),
                                 Contains("Status: live updates reach some folders only")));
}

} // namespace
} // namespace ulmaro::test
