/*
 * Checks WorkerPool::parallelFor. Each index must run exactly once for sizes from 0 to 1000, and
 * nested and concurrent calls must finish. A per-call limit must cap the number of distinct
 * threads. A pool started at its first loop must create threads only when a loop can use them. The
 * caller must run iteration 0 while helpers join. The first exception must be rethrown, and the
 * pool must still work afterwards. Threads are counted in /proc/self/task, so one test relies on
 * Linux.
 */
#include "UlmaroKit/Platform/WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ulmaro {
namespace {

TEST(WorkerPool, RunsEveryIterationOnceForManySizes) {
    WorkerPool pool(4);
    for (std::size_t n : {0u, 1u, 2u, 3u, 7u, 1000u}) {
        // Each index gets its own atomic counter. With n of 0 the loop must simply return.
        std::vector<std::atomic<int>> hits(n);
        pool.parallelFor(n, [&](std::size_t i) { hits[i].fetch_add(1); });
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(hits[i].load(), 1) << n << " " << i;
    }
}

TEST(WorkerPool, NestedLoopsAndConcurrentCallersFinish) {
    WorkerPool pool(3);
    std::atomic<int> total{0};
    auto body = [&] {
        pool.parallelFor(
            8, [&](std::size_t) { pool.parallelFor(8, [&](std::size_t) { total.fetch_add(1); }); });
    };
    std::thread a(body), b(body);
    a.join();
    b.join();
    EXPECT_EQ(total.load(), 2 * 64);
}

TEST(WorkerPool, RespectsThreadLimit) {
    WorkerPool pool(8);
    std::mutex m;
    std::set<std::thread::id> seen;
    pool.parallelFor(
        200,
        [&](std::size_t) {
            // The sleep makes iterations last long enough that more threads would get to take some
            // if the limit of 2 were ignored.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard lock(m);
            seen.insert(std::this_thread::get_id());
        },
        2);
    EXPECT_LE(seen.size(), 2u);
}

std::size_t threadsOfThisProcess() {
    std::size_t n = 0;
    // Each entry of /proc/self/task is one thread of the process.
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

TEST(WorkerPool, StartedAtItsFirstLoopAPoolStartsNoThreadUntilALoopCanUseOne) {
    const std::size_t before = threadsOfThisProcess();
    WorkerPool pool(4, WorkerPool::Start::atFirstLoop);
    std::atomic<int> ran{0};
    // One iteration, and then a limit of 1, leave no work for a helper. So the thread count must
    // stay where it was.
    pool.parallelFor(1, [&](std::size_t) { ran.fetch_add(1); });
    pool.parallelFor(
        5, [&](std::size_t) { ran.fetch_add(1); }, 1);
    EXPECT_EQ(ran.load(), 6);
    EXPECT_EQ(threadsOfThisProcess(), before);
    // Eight iterations on a pool of 4 start three helpers, the caller making the fourth. The run
    // count goes 1 + 5 = 6, then 6 + 8 = 14.
    pool.parallelFor(8, [&](std::size_t) { ran.fetch_add(1); });
    EXPECT_EQ(ran.load(), 14);
    EXPECT_EQ(threadsOfThisProcess(), before + 3);
}

class EveryStart : public testing::TestWithParam<WorkerPool::Start> {};

TEST_P(EveryStart, TheCallerRunsTheFirstIterationAndEveryHelperJoins) {
    // Each iteration waits until all four threads hold one, so the loop ends only if every
    // helper it may use joined while the caller held the first iteration: helpers started by
    // the loop itself too.
    WorkerPool pool(6, GetParam());
    std::mutex m;
    std::condition_variable arrived;
    int waiting = 0;
    bool allArrived = true;
    std::thread::id first;
    pool.parallelFor(4, [&](std::size_t i) {
        std::unique_lock lock(m);
        if (i == 0) first = std::this_thread::get_id();
        ++waiting;
        arrived.notify_all();
        // No iteration can finish before all four are running at once. If fewer threads take part,
        // the 10-second wait runs out and allArrived turns false.
        if (!arrived.wait_for(lock, std::chrono::seconds(10), [&] { return waiting == 4; }))
            allArrived = false;
    });
    EXPECT_TRUE(allArrived);
    EXPECT_EQ(first, std::this_thread::get_id());
}

INSTANTIATE_TEST_SUITE_P(WorkerPool, EveryStart,
                         testing::Values(WorkerPool::Start::withPool,
                                         WorkerPool::Start::atFirstLoop));

TEST(WorkerPool, RethrowsTheFirstErrorAfterJoining) {
    WorkerPool pool(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.parallelFor(100,
                                  [&](std::size_t i) {
                                      ran.fetch_add(1);
                                      // Only index 5 throws. EXPECT_THROW needs the error to come
                                      // out of parallelFor itself.
                                      if (i == 5) throw std::runtime_error("boom");
                                  }),
                 std::runtime_error);
    // The pool is still usable afterwards.
    std::atomic<int> after{0};
    pool.parallelFor(10, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 10);
}

TEST(WorkerPool, SharedPoolMatchesAffinity) {
    EXPECT_EQ(WorkerPool::shared().threadCount(), activeProcessorCount());
    EXPECT_GE(activeProcessorCount(), 1u);
}

} // namespace
} // namespace ulmaro
