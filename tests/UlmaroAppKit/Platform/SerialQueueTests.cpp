/*
 * Checks serial queues in two forms: the same typed tests run against a manual factory, whose work
 * runs only when the test drains it, and a thread-backed factory, whose work runs by itself and is
 * awaited by polling. Each form's wrapper offers `settle`, which brings its queues to rest and
 * says whether a condition then holds, so one test body serves both. The remaining tests use
 * threads only: they check the process-wide utility queue, that interactive work still runs while
 * utility work holds every pool worker, and what destroying a queue does to tasks that are running
 * or not yet started.
 */
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Platform/ThreadSerialQueueFactory.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "support/WaitFor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ulmaro {
namespace {

using test::waitFor;

struct ManualQueues {
    ManualSerialQueueFactory factory;
    // Runs the queued work on the test thread and then checks `done` once, with no waiting, so
    // everything the test expects must have run by the time `drainAll` returns.
    bool settle(const std::function<bool()>& done) {
        factory.drainAll();
        return done();
    }
};

struct ThreadQueues {
    ThreadSerialQueueFactory factory;
    // Work runs on other threads, so the condition is polled through `waitFor`, whose answer is
    // the verdict.
    bool settle(const std::function<bool()>& done) { return waitFor(done); }
};

template <class Queues>
class SerialQueueBehaviour : public ::testing::Test {
protected:
    Queues queues;
};

using Implementations = ::testing::Types<ManualQueues, ThreadQueues>;
// Every TYPED_TEST below runs once for each of the two forms.
TYPED_TEST_SUITE(SerialQueueBehaviour, Implementations);

// A log that several queues may write at once.
struct Log {
    // Guards `lines`, because tasks on different queues may call `add` at the same moment.
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    // Copies under the lock, so the caller can read the lines while other tasks keep writing.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::size_t size() { return snapshot().size(); }
};

// 50 tasks plus one that task 0 queues while it runs. FIFO order puts "later" after task 49, for
// 51 lines in all. `running` catches overlap: a `fetch_add` that returns nonzero means another
// task was still inside.
TYPED_TEST(SerialQueueBehaviour, OneTaskAtATimeInOrderWithWorkSubmittedWhileRunning) {
    auto queue = this->queues.factory.makeQueue("app.ulmaro.test", QueueQuality::interactive);
    EXPECT_EQ(queue->label(), "app.ulmaro.test");
    EXPECT_EQ(queue->quality(), QueueQuality::interactive);
    Log log;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false}, allSubmitted{false};
    for (int i = 0; i < 50; ++i) {
        queue->async([&, i] {
            if (running.fetch_add(1) != 0) overlapped = true;
            if (i == 0) {
                // With threads, task 0 may start before the loop below has queued everything, so
                // it waits until all 50 are in before it queues "later".
                while (!allSubmitted)
                    std::this_thread::yield();
                queue->async([&] { log.add("later"); });
            }
            log.add(std::to_string(i));
            running.fetch_sub(1);
        });
    }
    allSubmitted = true;
    ASSERT_TRUE(this->queues.settle([&] { return log.size() == 51; }));
    auto lines = log.snapshot();
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines[static_cast<std::size_t>(i)], std::to_string(i));
    EXPECT_EQ(lines.back(), "later");
    EXPECT_FALSE(overlapped);
}

// Each task queues the next one on the other queue, so the three lines in this order show work
// handed out and back. Two calls to `globalUtility` must return the same queue.
TYPED_TEST(SerialQueueBehaviour, WorkHandedBetweenQueuesAndTheGlobalUtilityQueue) {
    auto global = this->queues.factory.globalUtility();
    EXPECT_EQ(global, this->queues.factory.globalUtility());
    EXPECT_EQ(global->quality(), QueueQuality::utility);
    auto search = this->queues.factory.makeQueue("search", QueueQuality::interactive);
    Log log;
    search->async([&] {
        log.add("search");
        global->async([&] {
            log.add("global");
            search->async([&] { log.add("back"); });
        });
    });
    ASSERT_TRUE(this->queues.settle([&] { return log.size() == 3; }));
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"search", "global", "back"}));
}

TEST(ThreadSerialQueue, OneGlobalUtilityQueueForTheProcess) {
    ThreadSerialQueueFactory a, b;
    EXPECT_EQ(a.globalUtility(), b.globalUtility());
}

// `scan` occupies all `threads` pool workers and holds them until `released` is set, and only the
// search task sets it. If interactive work needed a pool worker, the search could not run and
// `scanDone` would never be set.
TEST(ThreadSerialQueue, InteractiveTaskRunsWhileAUtilityLoopHoldsEveryWorker) {
    ThreadSerialQueueFactory factory;
    auto scan = factory.makeQueue("scan", QueueQuality::utility);
    auto search = factory.makeQueue("search", QueueQuality::interactive);
    const unsigned threads = WorkerPool::shared().threadCount();
    std::atomic<unsigned> busy{0};
    std::atomic<bool> released{false}, scanDone{false};
    scan->async([&] {
        // Every iteration holds its thread until the search has run: were the search to
        // need one of these threads, this would never end.
        parallelFor(threads, [&](std::size_t) {
            busy.fetch_add(1);
            while (!released)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        });
        scanDone = true;
    });
    ASSERT_TRUE(waitFor([&] { return busy == threads; }));
    search->async([&] { released = true; });
    EXPECT_TRUE(waitFor([&] { return scanDone.load(); }));
    // Frees the workers even after a failed check, so the test can end rather than hang.
    released = true; // lets the loop end should the check above have failed
    waitFor([&] { return scanDone.load(); });
}

// The second task's closure holds the only other reference to `token`. Once `queue.reset()`
// returns, `watch` must already be expired while the first task is still spinning: the queued task
// was thrown away without waiting for the running one.
TEST(ThreadSerialQueue, DestroyingAQueueDropsWhatHasNotStartedAndNeverWaits) {
    ThreadSerialQueueFactory factory;
    auto queue = factory.makeQueue("dropped", QueueQuality::utility);
    std::atomic<bool> started{false}, release{false}, finished{false}, ranLater{false};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    queue->async([&] {
        started = true;
        while (!release)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        finished = true;
    });
    queue->async([&, token] { ranLater = true; });
    token.reset();
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    queue.reset(); // returns while the first task still runs
    EXPECT_TRUE(watch.expired()) << "a dropped task's captures are released at once";
    EXPECT_FALSE(finished);
    release = true;
    ASSERT_TRUE(waitFor([&] { return finished.load(); }));
    // Its closure is gone (above), so the dropped task can no longer run: it did not before.
    EXPECT_FALSE(ranLater);
}

// `slot` lets the running task reset the last `shared_ptr` to its own queue, so the queue is
// destroyed from inside its own task. `done` shows this returned, and the queued task behind it
// must be dropped, not run.
TEST(ThreadSerialQueue, ATaskMayDropTheLastReferenceToItsOwnQueue) {
    ThreadSerialQueueFactory factory;
    auto queue = factory.makeQueue("self", QueueQuality::utility);
    std::atomic<bool> go{false}, done{false}, ranAfter{false};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    auto* slot = &queue;
    queue->async([slot, &go, &done] {
        while (!go)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        slot->reset();
        done = true;
    });
    queue->async([&, token] { ranAfter = true; });
    token.reset();
    go = true;
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    // Once the task behind it is dropped (its closure released) it can no longer run.
    ASSERT_TRUE(waitFor([&] { return watch.expired(); }));
    EXPECT_FALSE(ranAfter);
}

} // namespace
} // namespace ulmaro
