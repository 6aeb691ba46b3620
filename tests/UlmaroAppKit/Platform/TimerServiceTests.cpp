/*
 * Checks ThreadTimerService against ManualClock. scheduleScenario puts the same timers on either
 * service. The fake is advanced in virtual time, and the real service must produce the same firing
 * order through a ManualMainQueue that the test drains by hand. Actions run only when that queue
 * is drained, so a test can see a firing waiting there, cancel it, or destroy the service before
 * it runs. Other tests cover repeating timers that skip missed intervals, a timer ended from its
 * own action, intervals rounded up to a millisecond, and SystemClock.
 */
#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Platform/SystemClock.h"
#include "UlmaroAppKit/Platform/ThreadTimerService.h"
#include "support/WaitFor.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace ulmaro {
namespace {

using test::waitFor;

// The same timers on a service; `handles` keeps them alive.
void scheduleScenario(TimerService& timers, std::vector<std::unique_ptr<Timer>>& handles,
                      std::vector<std::string>& fired) {
    // Far enough behind the others that a busy machine's delay in draining "early" never
    // lets it overtake "chained".
    handles.push_back(timers.scheduleOnce(Seconds(1.0), [&] { fired.push_back("late"); }));
    // "early" and "tie" share a deadline and fire in the order they were scheduled.
    handles.push_back(timers.scheduleOnce(Seconds(0.05), [&] {
        fired.push_back("early");
        // Scheduled while firing: due at once, so before "late".
        handles.push_back(timers.scheduleOnce(Seconds(0), [&] { fired.push_back("chained"); }));
    }));
    handles.push_back(timers.scheduleOnce(Seconds(0.05), [&] { fired.push_back("tie"); }));
    // A negative delay is already due, so "now" fires before everything else.
    handles.push_back(timers.scheduleOnce(Seconds(-1), [&] { fired.push_back("now"); }));
    handles.push_back(timers.scheduleOnce(Seconds(0.1), [&] { fired.push_back("cancelled"); }));
    // cancel() on a live handle keeps "cancelled" out of the order.
    handles.back()->cancel();
    handles.push_back(timers.scheduleOnce(Seconds(0.1), [&] { fired.push_back("dropped"); }));
    // Destroying the handle stops the timer too, so "dropped" never fires.
    handles.back().reset();
}

TEST(TimerService, RealTimersFireInTheFakesOrderOnTheMainQueue) {
    std::vector<std::string> virtualOrder;
    {
        ManualClock clock;
        std::vector<std::unique_ptr<Timer>> handles;
        // ManualClock is itself a TimerService. Advancing it two seconds runs everything due,
        // including "chained", which is added during a firing.
        scheduleScenario(clock, handles, virtualOrder);
        clock.advance(Seconds(2));
    }
    EXPECT_EQ(virtualOrder, (std::vector<std::string>{"now", "early", "tie", "chained", "late"}));

    ManualMainQueue main;
    ThreadTimerService timers(main);
    std::vector<std::string> realOrder;
    std::vector<std::unique_ptr<Timer>> handles;
    scheduleScenario(timers, handles, realOrder);
    // Drained as it fills, the way an event loop runs.
    ASSERT_TRUE(waitFor([&] {
        main.drain();
        // The order has five entries once "late" fires, about a second in.
        return realOrder.size() >= 5;
    }));
    EXPECT_EQ(realOrder, virtualOrder);
}

TEST(TimerService, CancelAfterFiringStillStopsTheAction) {
    ManualMainQueue main;
    ThreadTimerService timers(main);
    int ran = 0;
    auto timer = timers.scheduleOnce(Seconds(0), [&] { ++ran; });
    // pending() == 1 means the worker thread has already put the firing on the main queue.
    ASSERT_TRUE(waitFor([&] { return main.pending() == 1; }));
    EXPECT_EQ(ran, 0) << "actions run only on the main queue";
    timer->cancel();
    main.drain();
    EXPECT_EQ(ran, 0);
}

TEST(TimerService, RepeatingTimerSkipsWhileTheMainQueueLagsAndStopsWhenCancelled) {
    ManualMainQueue main;
    ThreadTimerService timers(main);
    int ticks = 0;
    std::unique_ptr<Timer> timer;
    // The action resets the handle that owns its own timer on the third tick, and no tick may
    // follow.
    timer = timers.scheduleRepeating(Seconds(0.005), [&] {
        if (++ticks == 3) timer.reset(); // a timer may end itself from its action
    });
    // The first tick is queued but not yet run.
    ASSERT_TRUE(waitFor([&] { return main.pending() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // ten intervals
    EXPECT_EQ(main.pending(), 1u) << "one firing waits; the missed ones are skipped";
    ASSERT_TRUE(waitFor([&] {
        main.drain();
        return ticks == 3;
    }));
    // Another 30 ms is six intervals; ticks must stay at 3 after draining, so the reset stopped
    // the repeating.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    main.drain();
    EXPECT_EQ(ticks, 3);
}

TEST(TimerService, DestroyingTheServiceCancelsWhatWaitsOnTheMainQueue) {
    ManualMainQueue main;
    int ran = 0;
    std::unique_ptr<Timer> timer;
    {
        ThreadTimerService timers(main);
        timer = timers.scheduleOnce(Seconds(0), [&] { ++ran; });
        ASSERT_TRUE(waitFor([&] { return main.pending() == 1; }));
    }
    // The service is gone but its firing is still on the queue, and draining must not run it.
    main.drain();
    EXPECT_EQ(ran, 0);
    timer.reset(); // a handle may outlive its service
}

TEST(TimerService, RepeatingIntervalsUnderAMillisecondCountAsOne) {
    ManualClock clock;
    int ticks = 0;
    auto zero = clock.scheduleRepeating(Seconds(0), [&] { ++ticks; });
    auto nan = clock.scheduleRepeating(Seconds(std::numeric_limits<double>::quiet_NaN()),
                                       [&] { ++ticks; });
    // Zero and NaN intervals both repeat every millisecond, so 10.5 ms gives ten ticks each,
    // twenty in all.
    clock.advance(Seconds(0.0105));
    EXPECT_EQ(ticks, 20);
}

TEST(SystemClock, WallAndMonotonicClocksAdvance) {
    SystemClock clock;
    auto mono = clock.monotonicNow();
    auto wall = clock.now();
    EXPECT_GE(clock.monotonicNow(), mono);
    // Fifty 365-day years past a default WallTime, so the wall clock must read as a real date and
    // not near zero.
    EXPECT_GT(wall, WallTime{} + std::chrono::hours(24 * 365 * 50));
}

} // namespace
} // namespace ulmaro
