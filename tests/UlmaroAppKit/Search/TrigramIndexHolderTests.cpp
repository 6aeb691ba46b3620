/*
 * Checks that one shared TrigramIndexHolder builds a trigram index once per store key and hands it
 * to every engine that asks for it. The Fixture makes a 300-name store and a reference index built
 * straight from it. EngineHarness makes engines whose queues run only when a test drains them. A
 * ManualClock drives the backoff that follows abandoned builds. Further tests cover the order
 * waiters are served in, callbacks on real threads, the cache file beside the index, engines freed
 * mid-build, and per-catalog holders.
 */
#include "EngineTestSupport.h"
#include "UlmaroAppKit/Search/TrigramIndexHolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <latch>
#include <map>
#include <thread>

namespace ulmaro {
namespace {

using test::EngineHarness;
using test::FixtureIndex;
using test::TempDir;
using Index = TrigramIndexHolder::Index;

/// A store of a few hundred names, and the trigram index built from it.
struct Fixture {
    // Must be declared before `store`: members initialise in declaration order, and the store
    // lambda adds names to `files`.
    FixtureIndex files;
    // Runs while the Fixture is constructed, adding report-0.pdf through report-299.pdf, then
    // opens the store.
    std::shared_ptr<const IndexStore> store = [this] {
        for (int i = 0; i < 300; ++i)
            files.add("/home/u/report-" + std::to_string(i) + ".pdf");
        return files.open();
    }();
    // The store header checksum is the key builds are tracked by, since the test expects
    // building() to equal it.
    std::uint64_t key = store->header().checksum;
    // The reference index, built directly from the same names, that the holder's result must
    // equal.
    TrigramIndex built =
        *TrigramIndex::build([this](std::uint32_t id) { return store->nameBytes(id); },
                             static_cast<std::uint32_t>(store->count()));

    /// Build queues made so far (the engines' own queues are "app.ulmaro.search-engine").
    static std::size_t builds(const ManualSerialQueueFactory& queues) {
        // Each build the holder starts shows up as one more queue with the build label, so 1 means
        // exactly one build so far.
        return static_cast<std::size_t>(
            std::ranges::count_if(queues.queues(), [](const auto& queue) {
                return queue->label() == SearchEngine::buildQueueLabel;
            }));
    }
};

// Both engines ask before any queue is drained, so the second joins the first build rather than
// starting its own.
TEST(TrigramIndexHolder, EnginesAskingDuringABuildShareItAndAReadyKeyInstallsAtOnce) {
    Fixture fx;
    EngineHarness harness;
    const auto holder = std::make_shared<TrigramIndexHolder>();
    const auto first = harness.make({.store = fx.store});
    const auto second = harness.make({.store = fx.store});
    first->useTrigramIndex(holder, harness.queues);
    second->useTrigramIndex(holder, harness.queues);
    EXPECT_EQ(Fixture::builds(harness.queues), 1u);
    EXPECT_EQ(holder->building(), fx.key);

    harness.queues.drainAll();
    ASSERT_NE(holder->current(), nullptr);
    EXPECT_EQ(*holder->current(), fx.built);
    // This compares pointers, so it proves both engines hold the holder's one instance.
    EXPECT_EQ(first->trigrams(), holder->current()) << "shared, not copied";
    EXPECT_EQ(second->trigrams(), holder->current());
    EXPECT_EQ(holder->building(), std::nullopt);

    // A third engine of the same store gets it on its queue, with no build.
    const auto third = harness.make({.store = fx.store});
    third->useTrigramIndex(holder, harness.queues);
    EXPECT_EQ(Fixture::builds(harness.queues), 1u);
    // Even with the index ready, installing it is posted to the engine's queue and only happens
    // after a drain.
    EXPECT_EQ(third->trigrams(), nullptr) << "only on the engine's queue";
    harness.queues.drainAll();
    EXPECT_EQ(third->trigrams(), holder->current());

    // Searches find the same with the prefilter as without it.
    const auto bare = harness.make({.store = fx.store});
    // `bare` never calls useTrigramIndex, so equal paths show the prefilter drops nothing the
    // plain search finds.
    EXPECT_EQ(test::pathsOf(harness.run(*third, "report-12")),
              test::pathsOf(harness.run(*bare, "report-12")));
}

// request returns true only to the caller that starts a build for its key. Later callers for the
// same key become waiters.
TEST(TrigramIndexHolder, WaitersGetTheirOwnKeysIndexInTheOrderTheyAsked) {
    const auto clock = std::make_shared<ManualClock>();
    TrigramIndexHolder holder(std::nullopt, clock);
    std::vector<std::string> calls;
    auto install = [&](std::string who) {
        return [&calls, who](Index index) {
            calls.push_back(who + ":" + std::to_string(index->blockCount()));
        };
    };
    // `a` is empty with 0 blocks and `b` has 5, so each "who:blocks" string records which index a
    // waiter received.
    TrigramIndex a;
    TrigramIndex b =
        *TrigramIndex::build([](std::uint32_t) { return std::string_view("abcd"); }, 5000);
    ASSERT_EQ(b.blockCount(), 5u);

    EXPECT_TRUE(holder.request(1, install("a1")));
    EXPECT_FALSE(holder.request(1, install("a2")));
    // Another key takes the mark over; the running build goes on.
    EXPECT_TRUE(holder.request(2, install("b1")));
    EXPECT_FALSE(holder.request(2, install("b2")));
    EXPECT_EQ(holder.building(), 2u);

    // Finishing key 1 serves only key 1's waiters, in request order, and leaves key 2's build mark
    // in place.
    holder.finishBuild(std::make_shared<const TrigramIndex>(a), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:0", "a2:0"}));
    EXPECT_EQ(holder.building(), 2u);
    EXPECT_EQ(holder.currentKey(), 1u) << "the old key's index until the new one is done";

    holder.finishBuild(std::make_shared<const TrigramIndex>(b), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:0", "a2:0", "b1:5", "b2:5"}));
    EXPECT_EQ(holder.building(), std::nullopt);
    EXPECT_EQ(holder.currentKey(), 2u);

    // A build that could not finish lets a later request build again.
    EXPECT_TRUE(holder.request(3, install("c1")));
    // Abandoning drops c1 without calling it and starts a pause, so the clock must pass
    // firstBackoff before key 3 may build again.
    holder.abandonBuild(3);
    EXPECT_EQ(holder.building(), std::nullopt);
    clock->advance(TrigramIndexHolder::firstBackoff);
    EXPECT_TRUE(holder.request(3, install("c2")));
    holder.finishBuild(std::make_shared<const TrigramIndex>(a), 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:0", "a2:0", "b1:5", "b2:5", "c2:0"}))
        << "the abandoned waiter is never called";
}

// Each abandoned build lengthens the pause before the next build may start, for any key.
TEST(TrigramIndexHolder, AfterRunningOutOfMemoryBuildsBackOff) {
    const auto clock = std::make_shared<ManualClock>();
    TrigramIndexHolder holder(std::nullopt, clock);
    int installed = 0;
    const auto install = [&](TrigramIndexHolder::Index) { ++installed; };

    // Each failure in a row doubles the pause, up to an hour; engines made meanwhile (one
    // per change of the delta) start nothing.
    const std::pair<int, int> pauses[] = {{1, 60}, {2, 120}, {3, 240}, {7, 3600}, {8, 3600}};
    int failures = 0;
    for (const auto& [failure, seconds] : pauses) {
        // Advancing by longestBackoff first clears any pause, so each catch-up request may build
        // and then fail.
        while (failures < failure) {
            clock->advance(TrigramIndexHolder::longestBackoff);
            ASSERT_TRUE(holder.request(1, install));
            holder.abandonBuild(1);
            ++failures;
        }
        // One second short of the pause, every key is refused and nothing is marked as building.
        // The next second allows a build.
        clock->advance(Seconds(seconds - 1));
        EXPECT_FALSE(holder.request(1, install)) << failure;
        EXPECT_FALSE(holder.request(2, install)) << "another key waits too";
        EXPECT_EQ(holder.building(), std::nullopt);
        clock->advance(Seconds(1));
        EXPECT_TRUE(holder.request(1, install)) << failure;
        holder.abandonBuild(1);
        ++failures;
    }

    // A build that finishes ends the backoff.
    clock->advance(TrigramIndexHolder::longestBackoff);
    ASSERT_TRUE(holder.request(1, install));
    holder.finishBuild(std::make_shared<const TrigramIndex>(), 1);
    EXPECT_EQ(installed, 1);
    EXPECT_TRUE(holder.request(2, install));
    holder.abandonBuild(2);
    // Returns false because no build may start, yet key 1's index is already held, so install runs
    // at once.
    EXPECT_FALSE(holder.request(1, install));
    EXPECT_EQ(installed, 2) << "an index held installs during a pause";
    clock->advance(TrigramIndexHolder::firstBackoff);
    EXPECT_TRUE(holder.request(2, install)) << "the pause starts again from a minute";
}

// The builder thread registers first. The second thread becomes a waiter while the builder is
// blocked. Then finishBuild must call both callbacks in order.
TEST(TrigramIndexHolder, OnRealThreadsCallbacksRunOutsideTheLockInRequestOrder) {
    TrigramIndexHolder holder;
    std::mutex mutex;
    std::vector<int> order;
    auto install = [&](int who) {
        return [&, who](Index index) {
            // Asking the holder again inside a callback would hang under its lock.
            EXPECT_EQ(holder.current(), index);
            std::lock_guard lock(mutex);
            order.push_back(who);
        };
    };
    // `requested` ensures the builder's request comes first. `waiting` keeps finishBuild from
    // running until the second thread has returned from request.
    std::latch requested(1);
    std::latch waiting(1);
    std::thread builder([&] {
        EXPECT_TRUE(holder.request(7, install(1)));
        requested.count_down();
        waiting.wait();
        holder.finishBuild(std::make_shared<const TrigramIndex>(), 7);
    });
    requested.wait();
    std::thread second([&] { EXPECT_FALSE(holder.request(7, install(2))); });
    second.join();
    waiting.count_down();
    builder.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Key 7 is now current, so no build starts and the callback runs before request returns.
    EXPECT_FALSE(holder.request(7, install(3)));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// defaultCacheURL puts trigrams.bin beside the given index path.
TEST(TrigramIndexHolder, TheCacheFileIsLoadedForItsStoreAndRewrittenForAnother) {
    Fixture fx;
    TempDir dir;
    const auto cache = TrigramIndexHolder::defaultCacheURL(dir / "index.bin");
    EXPECT_EQ(cache, dir / "trigrams.bin");
    // A cache whose blocks say nothing of these names: loading it is visible.
    const TrigramIndex foreign =
        *TrigramIndex::build([](std::uint32_t) { return std::string_view("zzzz"); },
                             static_cast<std::uint32_t>(fx.store->count()));
    ASSERT_NE(foreign, fx.built);

    struct Case {
        const char* what;
        // The key written into the file header. fx.key + 1 gives a file written for another store.
        std::optional<std::uint64_t> writtenFor; // none: no file
        bool withCache;
        bool loads;
    };
    const Case cases[] = {
        {"no cache location", std::nullopt, false, false},
        {"no file yet", std::nullopt, true, false},
        {"a file of this store", fx.key, true, true},
        {"a file of another store", fx.key + 1, true, false},
    };
    for (const Case& c : cases) {
        // Clears the previous case's file so each case starts from its own state.
        std::filesystem::remove(cache);
        if (c.writtenFor) foreign.write(cache, *c.writtenFor);
        EngineHarness harness;
        const auto holder =
            std::make_shared<TrigramIndexHolder>(c.withCache ? std::optional(cache) : std::nullopt);
        const auto engine = harness.make({.store = fx.store});
        engine->useTrigramIndex(holder, harness.queues);
        harness.queues.drainAll();
        // A file written for this key is loaded. A missing or mismatched file means a fresh build.
        EXPECT_EQ(*holder->current(), c.loads ? foreign : fx.built) << c.what;
        // A built index is written, then served from its file like a loaded one.
        EXPECT_EQ(holder->current()->isMapped(), c.withCache) << c.what;
        // What the holder built is what the next launch loads.
        if (c.withCache) {
            // Reloading with this key and count must give back exactly what the holder serves.
            EXPECT_EQ(
                TrigramIndex::load(cache, fx.key, static_cast<std::uint32_t>(fx.store->count())),
                *holder->current())
                << c.what;
        }
    }

    // A cache that cannot be written changes nothing else.
    EngineHarness harness;
    // The parent folder is missing, so writing fails. The built index is still served from memory,
    // and the folder is not created.
    const auto holder = std::make_shared<TrigramIndexHolder>(dir / "missing" / "trigrams.bin");
    const auto engine = harness.make({.store = fx.store});
    engine->useTrigramIndex(holder, harness.queues);
    harness.queues.drainAll();
    EXPECT_EQ(engine->trigrams(), holder->current());
    EXPECT_EQ(*holder->current(), fx.built);
    EXPECT_FALSE(holder->current()->isMapped());
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Dropping the only engine before draining must not stop the build or keep the engine alive.
TEST(TrigramIndexHolder, AnEngineGoneBeforeItsIndexArrivesLeavesItForTheNext) {
    Fixture fx;
    EngineHarness harness;
    const auto holder = std::make_shared<TrigramIndexHolder>();
    auto engine = harness.make({.store = fx.store});
    std::weak_ptr<SearchEngine> gone = engine;
    engine->useTrigramIndex(holder, harness.queues);
    engine.reset();
    EXPECT_TRUE(gone.expired()) << "a waiting build holds no engine";
    harness.queues.drainAll();
    // The build still finishes and is kept, so the next engine receives it without a second build.
    EXPECT_EQ(*holder->current(), fx.built);

    const auto next = harness.make({.store = fx.store});
    next->useTrigramIndex(holder, harness.queues);
    harness.queues.drainAll();
    EXPECT_EQ(next->trigrams(), holder->current());
    EXPECT_EQ(Fixture::builds(harness.queues), 1u);
}

// The lookup maps catalog ids to holders. "none" gets null, and its catalog gets no index.
TEST(TrigramIndexHolder, EachCatalogGetsItsOwnHoldersIndex) {
    Fixture fx;
    FixtureIndex other;
    other.add("/media/Disk/photo.jpg");
    const auto otherStore = other.open();
    EngineHarness harness;
    const auto engine = harness.make(
        {.store = fx.store,
         .catalogs = {{.id = "disk", .name = "Disk", .store = otherStore, .recordedRoot = "/"},
                      {.id = "none", .name = "None", .store = otherStore, .recordedRoot = "/"},
                      {.id = "home", .name = "Home", .store = fx.store, .recordedRoot = "/"}}});
    // std::less<> lets find take the string_view passed to the lookup without building a
    // std::string.
    std::map<std::string, std::shared_ptr<TrigramIndexHolder>, std::less<>> holders{
        {"disk", std::make_shared<TrigramIndexHolder>()},
        {"home", std::make_shared<TrigramIndexHolder>()}};
    engine->useCatalogTrigramIndexes(
        [&](std::string_view id) -> std::shared_ptr<TrigramIndexHolder> {
            const auto it = holders.find(id);
            return it == holders.end() ? nullptr : it->second;
        },
        harness.queues);
    harness.queues.drainAll();
    EXPECT_EQ(engine->catalogTrigrams(0), holders["disk"]->current());
    EXPECT_EQ(engine->catalogTrigrams(1), nullptr);
    // The "home" catalog shares fx.store, so its own holder builds the same index as the
    // reference.
    EXPECT_EQ(*engine->catalogTrigrams(2), fx.built);
    EXPECT_EQ(engine->trigrams(), nullptr) << "the main session is the main holder's";
}

} // namespace
} // namespace ulmaro
