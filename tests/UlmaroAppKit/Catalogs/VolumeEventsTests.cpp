/*
 * Tests that VolumeEvents turns fresh volume listings into mount and unmount calls on a
 * VolumeWatcher, in a set order. FakeVolumes supplies each listing, and a ManualMainQueue holds
 * posted work until the test drains it. After `apply`, will-unmount calls run at once, while the
 * watcher's own volume lookup still shows the drive. Unmount and mount calls arrive only when the
 * main queue is drained. The last test leaves listing to the monitoring thread and shows that a
 * later listing picks up a volume the first listing missed.
 */
#include "UlmaroAppKit/Catalogs/VolumeEvents.h"
#include "UlmaroAppKit/Catalogs/VolumeWatcher.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "support/VolumeFixtures.h"
#include "support/WaitFor.h"

#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

using test::volume;
using test::waitFor;

// What the volume listing answers; read on the monitoring thread.
struct FakeVolumes {
    // Guards `now` and `listings`, because the listing closure runs on the monitoring thread while
    // the test thread calls `set`.
    std::mutex mutex;
    std::vector<MountedVolume> now;
    int listings = 0;

    // The closure captures `this`, so the FakeVolumes must outlive any VolumeEvents that holds it.
    VolumeEvents::ListVolumes list() {
        return [this] {
            std::lock_guard lock(mutex);
            ++listings;
            return now;
        };
    }
    void set(std::vector<MountedVolume> v) {
        std::lock_guard lock(mutex);
        now = std::move(v);
    }
};

struct VolumeEventsTest : ::testing::Test {
    ManualMainQueue mainQueue;
    FakeVolumes fake;
    // Members are built in declaration order, so `fake` exists before its listing is handed to
    // `events`.
    VolumeEvents events{mainQueue, fake.list(), VolumeEvents::Options{"", {}}};
    std::vector<std::string> log;

    // Built after `events`. The volumes this watcher offers are whatever `events` lists at the
    // moment it asks.
    VolumeWatcher watcher{events, [this] { return events.volumes(); }};

    void SetUp() override {
        watcher.onMount = [this](const MountedVolume& v) {
            log.push_back("mount " + v.mountPath + " " + v.uuid);
        };
        // Records whether the path is still in `events.volumes()` at call time, which shows if
        // will-unmount ran before the list dropped the drive.
        watcher.onWillUnmount = [this](const std::string& p) {
            bool listed = false;
            for (const auto& v : events.volumes())
                listed = listed || v.mountPath == p;
            log.push_back("will " + p + (listed ? " (listed)" : " (gone)"));
        };
        watcher.onUnmount = [this](const std::string& p) { log.push_back("unmount " + p); };
    }
};

TEST_F(VolumeEventsTest, WillUnmountComesFirstWhileTheListStillHoldsTheDrive) {
    fake.set({volume("BOOT", "/"), volume("A", "/media/a")});
    events.start();
    watcher.start();
    events.apply({volume("BOOT", "/")});
    EXPECT_EQ(log, (std::vector<std::string>{"will /media/a (listed)"}));
    EXPECT_EQ(events.volumes().size(), 1u);
    mainQueue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"will /media/a (listed)", "unmount /media/a"}));
}

// The same mount path with a different UUID counts as one drive leaving and another arriving, not
// as no change.
TEST_F(VolumeEventsTest, TwoDrivesSwappedAtOnePathUnmountThenMount) {
    fake.set({volume("A", "/media/usb")});
    events.start();
    watcher.start();
    events.apply({volume("B", "/media/usb")});
    mainQueue.drain();
    EXPECT_EQ(log, (std::vector<std::string>{"will /media/usb (listed)", "unmount /media/usb",
                                             "mount /media/usb B"}));
}

TEST_F(VolumeEventsTest, StartingTwiceRegistersOnceAndStopEndsTheCallbacks) {
    events.start();
    watcher.start();
    watcher.start();
    // A second `start` adds nothing: the count is still three.
    EXPECT_EQ(watcher.observerCount(), 3u);
    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    watcher.start();
    EXPECT_EQ(watcher.observerCount(), 3u);
    watcher.stop();
    events.apply({volume("A", "/media/a")});
    mainQueue.drain();
    EXPECT_TRUE(log.empty());
}

// The offering closure lists only /media/a. BOOT is newly mounted too, yet it calls nothing.
TEST_F(VolumeEventsTest, AMountOutsideTheOfferedVolumesCallsNothing) {
    events.start();
    VolumeWatcher picky(events, [] { return std::vector<MountedVolume>{volume("A", "/media/a")}; });
    std::vector<std::string> mounts;
    picky.onMount = [&](const MountedVolume& v) { mounts.push_back(v.mountPath); };
    picky.start();
    events.apply({volume("BOOT", "/"), volume("A", "/media/a")});
    mainQueue.drain();
    EXPECT_EQ(mounts, (std::vector<std::string>{"/media/a"}));
}

TEST(VolumeEventsMonitor, ListsAgainLaterSoALateUUIDIsSeen) {
    ManualMainQueue mainQueue;
    FakeVolumes fake;
    VolumeEvents events(mainQueue, fake.list(),
                        VolumeEvents::Options{"", {std::chrono::milliseconds(30)}});
    events.start();
    std::vector<std::string> mounts;
    auto sub = events.onDidMount([&](const MountedVolume& v) { mounts.push_back(v.uuid); });

    // The drive is mounted, but udev has not written its UUID link yet.
    events.noteMountTableChanged();
    // Waits until the note's listing, still empty, has posted its work. Only a later listing can
    // then see the drive.
    ASSERT_TRUE(waitFor([&] { return mainQueue.pending() >= 1; }));
    fake.set({volume("LATE", "/media/late")});
    ASSERT_TRUE(waitFor([&] {
        mainQueue.drain();
        return !mounts.empty();
    }));
    EXPECT_EQ(mounts, (std::vector<std::string>{"LATE"}));
    // The monitoring thread may still be listing, so `listings` is read under the lock.
    std::lock_guard lock(fake.mutex);
    EXPECT_GE(fake.listings, 3);
}

} // namespace
} // namespace ulmaro
