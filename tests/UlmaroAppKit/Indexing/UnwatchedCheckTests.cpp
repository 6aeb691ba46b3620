#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Indexing/UnwatchedCheck.h"
#include "UlmaroAppKit/Platform/ForegroundWork.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Platform/FreeMemory.h"
#include "UlmaroKit/Scanning/DirectoryScanner.h"
#include "support/SyntheticIndex.h"
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

void makeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::uint64_t nowNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// An indexed tree whose folder "far" has no watch, and a check over it with hooks that
// record what it does.
struct CheckFixture {
    test::TempDir dir;
    fs::path root = dir / "tree";
    std::shared_ptr<const IndexStore> store;
    ManualMainQueue main;
    ManualClock clock;
    std::shared_ptr<ManualSerialQueue> queue =
        std::make_shared<ManualSerialQueue>("unwatched", QueueQuality::utility);
    WatchCoverage coverage;
    std::size_t budget = 1000;
    std::vector<std::size_t> budgetsHanded;
    std::vector<std::string> found;
    std::vector<std::string> takenWhole;
    std::vector<std::string> log;
    int wordsTold = 0;
    std::unique_ptr<UnwatchedCheck> check;

    CheckFixture() {
        makeFile(root / "near" / "a.txt");
        makeFile(root / "far" / "deep" / "b.txt");
        const std::uint64_t since = nowNanoseconds();
        ScanResult result =
            DirectoryScanner(ScanPolicy({}), 3, 0, "/nonexistent-home").scan(root.string(), 0);
        const std::vector<VolumeEntry> volumes{{"test", root.string(), 0, true}};
        IndexWriter::write(result.builder, volumes, dir / "index.bin");
        store = loadIndex(dir / "index.bin").store;
        coverage.watched = 3;
        coverage.unwatched = {(root / "far").string()};
        coverage.budget = budget;
        UnwatchedCheck::Hooks hooks;
        hooks.round = [this]() -> std::optional<UnwatchedCheck::Round> {
            UnwatchedCheck::Round round;
            round.store = store;
            round.root = root.string();
            round.coverage = coverage;
            round.cap = 100;
            return round;
        };
        hooks.coverage = [this] { return coverage; };
        hooks.readBudget = [this] { return budget; };
        hooks.budgetChanged = [this](std::size_t b) { budgetsHanded.push_back(b); };
        hooks.found = [this](std::optional<std::vector<std::string>> paths,
                             std::vector<std::string> whole) {
            if (paths) found.insert(found.end(), paths->begin(), paths->end());
            takenWhole.insert(takenWhole.end(), whole.begin(), whole.end());
        };
        hooks.writeError = [this](const std::string& line) { log.push_back(line); };
        hooks.wordsChanged = [this] { ++wordsTold; };
        check = std::make_unique<UnwatchedCheck>(main, clock, clock, queue, std::move(hooks));
        check->watchingFrom(since, budget);
    }

    void settle() {
        while (queue->drain() + main.drain() > 0) {
        }
    }
    bool finds(const fs::path& path) const {
        return std::find(found.begin(), found.end(), path.string()) != found.end();
    }
};

TEST(UnwatchedCheck, OnceForABurstOfSummonsAndEveryIntervalAtRest) {
    CheckFixture f;
    f.check->start();
    f.settle();
    EXPECT_TRUE(f.check->isShort());

    const fs::path burst = f.root / "far" / "deep" / "burst.txt";
    makeFile(burst);
    f.clock.advance(Seconds(UnwatchedCheck::quietAfterCheck - 1));
    f.check->summoned();
    EXPECT_EQ(f.queue->pending(), 0u) << "checked again moments after the last check";
    f.clock.advance(Seconds(1));
    f.check->summoned();
    f.check->summoned(); // while it runs
    EXPECT_EQ(f.queue->pending(), 1u);
    f.settle();
    EXPECT_TRUE(f.finds(burst));

    const fs::path atRest = f.root / "far" / "at-rest.txt";
    makeFile(atRest);
    f.clock.advance(Seconds(UnwatchedCheck::interval));
    f.settle();
    EXPECT_TRUE(f.finds(atRest));
}

// More changes beyond the watches than the delta takes one by one, most in one tree: that
// tree is named, to be taken whole; the changes beside it are told one by one.
TEST(UnwatchedCheck, ATreeOfTooManyChangesIsNamedToBeTakenWhole) {
    CheckFixture f;
    const fs::path tree = f.root / "far" / "unpacked";
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 40; ++i)
            makeFile(tree / ("d" + std::to_string(d)) / ("f" + std::to_string(i)));
    const fs::path beside = f.root / "far" / "deep" / "beside.txt";
    makeFile(beside);
    f.check->start();
    f.settle();
    EXPECT_THAT(f.takenWhole, ElementsAre(tree.string()));
    EXPECT_TRUE(f.finds(beside));
    EXPECT_FALSE(f.finds(tree / "d0" / "f0"));
}

TEST(UnwatchedCheck, TheBudgetIsReadAtEachSummonEvenOneThatChecksNothing) {
    CheckFixture f;
    f.check->start();
    f.settle();
    f.budget = 4000;
    f.check->summoned(); // moments after the first check: nothing checked
    EXPECT_EQ(f.queue->pending(), 0u);
    f.budget = 2000;
    f.check->summoned();
    EXPECT_THAT(f.budgetsHanded, ElementsAre(4000u, 2000u));
}

TEST(UnwatchedCheck, AFolderWatchedSinceTheLastCheckIsLookedAtOnceMore) {
    CheckFixture f;
    f.check->start();
    f.settle();
    // Made before its watch went on: no event will tell of it.
    const fs::path before = f.root / "far" / "deep" / "before-watch.txt";
    makeFile(before);
    f.coverage.unwatched = {};
    f.coverage.watched = 5;
    f.clock.advance(Seconds(UnwatchedCheck::interval));
    f.settle();
    EXPECT_TRUE(f.finds(before));
    EXPECT_FALSE(f.check->isShort());
    f.clock.advance(Seconds(UnwatchedCheck::interval));
    EXPECT_EQ(f.queue->pending(), 0u) << "every folder is watched and was looked at";
}

TEST(UnwatchedCheck, StoppedItReportsNothingOfACheckUnderWay) {
    CheckFixture f;
    const fs::path made = f.root / "far" / "made.txt";
    makeFile(made);
    f.check->start();
    ASSERT_EQ(f.queue->pending(), 1u);
    f.check->stop();
    f.settle();
    EXPECT_FALSE(f.finds(made));
    EXPECT_FALSE(f.check->isRunning());
    EXPECT_EQ(f.clock.activeTimers(), 0u);
}

// Said on the log and told to the owner, who refreshes its menu and panel for it (a check
// ends while the user types): once for each budget and words, and when it ends.
TEST(UnwatchedCheck, TheShortageIsSaidOncePerBudgetAndItsEndToo) {
    CheckFixture f;
    f.check->start();
    f.settle();
    f.clock.advance(Seconds(UnwatchedCheck::interval));
    f.settle();
    f.clock.advance(Seconds(UnwatchedCheck::quietAfterCheck));
    f.check->summoned();
    f.settle();
    EXPECT_EQ(f.wordsTold, 1) << "three checks, the same words";
    ASSERT_EQ(f.log.size(), 1u);
    EXPECT_THAT(f.log[0], ::testing::StartsWith("Ulmaro: live updates watch 3 of "));
    EXPECT_THAT(f.log[0], ::testing::HasSubstr("(fs.inotify.max_user_watches is 1,000)"));
    ASSERT_TRUE(f.check->shortage(f.coverage));
    EXPECT_THAT(*f.check->shortage(f.coverage), ::testing::StartsWith("Live updates watch 3 "));

    // Raised, and the watcher followed: every folder watched.
    f.budget = 2000;
    f.coverage.unwatched = {};
    f.coverage.watched = 5;
    f.coverage.budget = 2000;
    f.clock.advance(Seconds(UnwatchedCheck::interval));
    f.settle();
    ASSERT_EQ(f.log.size(), 2u);
    EXPECT_EQ(f.log[1], "Ulmaro: live updates watch every folder again "
                        "(fs.inotify.max_user_watches is 2,000).");
    EXPECT_EQ(f.check->shortage(f.coverage), std::nullopt);
    EXPECT_EQ(f.wordsTold, 3) << "the budget read anew, then the words gone";
}

// The first keys after a summon are searched while the check the summon started runs: the
// check waits for each search rather than share the processors with it.
TEST(UnwatchedCheck, ASearchUnderWayHoldsTheCheckBack) {
    CheckFixture f;
    const fs::path made = f.root / "far" / "made.txt";
    makeFile(made);
    std::optional<ForegroundWork::Scope> typed(std::in_place);
    f.check->start();
    std::atomic<bool> swept{false};
    std::thread queue([&] {
        f.queue->drain();
        swept = true;
    });
    // What is checked is that something does not happen: the wait only gives it the chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(swept) << "the check ran beside the search";
    typed.reset();
    queue.join();
    f.settle();
    EXPECT_TRUE(f.finds(made));
}

// The anonymous memory resident in this process, in bytes.
std::size_t residentAnonymous() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("RssAnon:")) return std::stoul(line.substr(8)) * 1024;
    return 0;
}

// A check lays out the index's children lists (8 bytes an entry) and keeps only its small
// layout: the idle app holds no more once it is over.
TEST(UnwatchedCheck, WhatACheckTookIsGivenBackOnceItIsOver) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
#endif
    // As the program's launcher sets them: large blocks come from the heap, not from maps
    // of their own that a free unmaps at once.
    keepFreeMemorySmall();
    CheckFixture f;
    constexpr std::size_t entries = 1'000'000;
    // Its records stand for "/", whose folder "/home/user" has no watch.
    f.root = "/";
    const std::vector<VolumeEntry> volumes{{"test", "/", 0, true}};
    IndexWriter::write(bench::syntheticIndex(entries), volumes, f.dir / "large.bin");
    f.store = loadIndex(f.dir / "large.bin").store;
    ASSERT_NE(f.store, nullptr);
    f.coverage.unwatched = {"/home/user"};
    const std::size_t before = residentAnonymous();
    f.check->start();
    // On a thread of its own, as the check's queue runs it: freed blocks there are not
    // given back at the top of the heap, as they are on the main thread's.
    std::thread([&] { f.settle(); }).join();
    ASSERT_FALSE(f.check->isRunning());
    const std::size_t after = residentAnonymous();
    EXPECT_LT(after, before + entries * 2) << before << " before, " << after << " after";
}

} // namespace
} // namespace ulmaro
