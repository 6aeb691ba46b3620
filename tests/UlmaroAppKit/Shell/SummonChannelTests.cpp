/*
 * Tests for the summon channel between copies of the app: a channel bound to a socket in a private
 * runtime folder (made by SingleInstance) receives connections from later launches' send calls.
 * Its listener posts each summon to the manual main queue, and observers run only when the test
 * drains that queue. The cases cover stale sockets left by a killed copy, never taking over a live
 * listener, later copies waiting while the first binds, exactly one summon per send, and socket
 * paths too long to bind.
 */
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Shell/SingleInstance.h"
#include "UlmaroAppKit/Shell/UnixSocketSummonChannel.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace ulmaro {
namespace {

using test::TempDir;

// The listener posts from its own thread; wait (bounded) until it has.
bool waitForPosted(ManualMainQueue& queue, std::size_t count) {
    // Polls 500 times at 10 ms, so it gives up after about five seconds and returns false rather
    // than hang the test.
    for (int i = 0; i < 500 && queue.pending() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return queue.pending() >= count;
}

struct SummonFixture : ::testing::Test {
    TempDir dir;
    std::filesystem::path folder = dir / "Ulmaro";
    ManualMainQueue mainQueue;
    // The socket needs a private folder; a failed assertion in SetUp skips the test body.
    void SetUp() override { ASSERT_TRUE(SingleInstance::prepareRuntimeFolder(folder)); }
    std::filesystem::path socketPath() const {
        // The socket's name comes from the lock path, which need not exist here.
        return SingleInstance::summonSocketPath(folder, dir / "data" / "instance.lock");
    }
};

TEST_F(SummonFixture, ASummonRunsTheHandlerOnlyWhenTheMainQueueIsDrained) {
    UnixSocketSummonChannel primary(socketPath(), mainQueue);
    int summons = 0;
    // No listen call comes before the sends below, so observing alone makes the channel answer.
    auto token = primary.observe([&] { ++summons; });
    UnixSocketSummonChannel later(socketPath(), mainQueue);
    EXPECT_TRUE(later.send());
    EXPECT_TRUE(later.send());
    ASSERT_TRUE(waitForPosted(mainQueue, 2));
    // Both summons are queued, yet none has run: delivery waits for the drain.
    EXPECT_EQ(summons, 0);
    mainQueue.drain();
    EXPECT_EQ(summons, 2);

    later.post();
    ASSERT_TRUE(waitForPosted(mainQueue, 1));
    // Ending the observation before the drain drops the queued summon, and the socket file goes
    // with it.
    token.reset();
    mainQueue.drain();
    EXPECT_EQ(summons, 2) << "a summon delivered after the observation ended is dropped";
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
}

TEST_F(SummonFixture, AStaleSocketIsReplacedAndASummonWithoutListenerReturnsPromptly) {
    {
        // A copy that was killed leaves its bound socket behind.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath().c_str());
        // The bind creates the socket file; closing without listening leaves a path that refuses
        // connections.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    UnixSocketSummonChannel later(socketPath(), mainQueue);
    // With no listener, send reports failure at once instead of waiting on the stale file.
    EXPECT_FALSE(later.send());

    // A new channel at the same path replaces the stale file and binds there.
    UnixSocketSummonChannel primary(socketPath(), mainQueue);
    int summons = 0;
    auto token = primary.observe([&] { ++summons; });
    EXPECT_TRUE(later.send());
    ASSERT_TRUE(waitForPosted(mainQueue, 1));
    mainQueue.drain();
    EXPECT_EQ(summons, 1);
}

// A listener is never replaced: a second one at its path does not bind, the first keeps
// answering, and asking whether it answers summons nothing.
TEST_F(SummonFixture, ASocketThatAnswersIsNeverTakenOver) {
    UnixSocketSummonChannel first(socketPath(), mainQueue);
    int summons = 0;
    auto token = first.observe([&] { ++summons; });
    // Only a probe: the final count of one shows that answers delivers no summon.
    EXPECT_TRUE(UnixSocketSummonChannel::answers(socketPath()));
    {
        UnixSocketSummonChannel second(socketPath(), mainQueue);
        EXPECT_FALSE(second.listen());
    }
    EXPECT_TRUE(std::filesystem::exists(socketPath())) << "the refused one removed nothing";
    EXPECT_TRUE(UnixSocketSummonChannel::send(socketPath()));
    ASSERT_TRUE(waitForPosted(mainQueue, 1));
    // Gives any stray posts from the probes time to reach the queue before counting.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mainQueue.drain();
    EXPECT_EQ(summons, 1) << "the probes summoned nothing; the one summon reached the first";
}

TEST_F(SummonFixture, ALaunchWhileTheFirstCopyStartsIsHeldUntilItObserves) {
    UnixSocketSummonChannel primary(socketPath(), mainQueue);
    // Before the lock holder binds, a later copy waits a little for it.
    std::thread binding([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(primary.listen());
    });
    // The five-second wait outlasts the 100 ms delay before listen, so this send succeeds.
    EXPECT_TRUE(UnixSocketSummonChannel::send(socketPath(), std::chrono::seconds(5)));
    binding.join();
    EXPECT_TRUE(UnixSocketSummonChannel::send(socketPath()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mainQueue.drain();
    int summons = 0;
    auto token = primary.observe([&] { ++summons; });
    // Summons that arrived before observe are handed over later through the main queue.
    EXPECT_EQ(summons, 0) << "handed over in a main-queue task, never inside observe";
    ASSERT_TRUE(waitForPosted(mainQueue, 2));
    mainQueue.drain();
    EXPECT_EQ(summons, 2) << "both summons that waited";

    // Nothing is at this path, so send gives up after 50 ms.
    EXPECT_FALSE(UnixSocketSummonChannel::send(dir / "nobody", std::chrono::milliseconds(50)));
}

TEST_F(SummonFixture, EachLaunchSummonsOnceEvenWhenTheListenerClosesFirst) {
    // The listener closes a connection as soon as it has counted it, often before the
    // launch's byte arrives; a launch that took that for a failure summoned again, and the
    // panel flickered open and shut.
    UnixSocketSummonChannel primary(socketPath(), mainQueue);
    int summons = 0;
    auto token = primary.observe([&] { ++summons; });
    // Each of the 200 sends must add exactly one summon, neither lost nor doubled.
    constexpr int launches = 200;
    for (int i = 0; i < launches; ++i)
        EXPECT_TRUE(UnixSocketSummonChannel::send(socketPath(), std::chrono::seconds(3)));
    ASSERT_TRUE(waitForPosted(mainQueue, launches));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    mainQueue.drain();
    EXPECT_EQ(summons, launches);
}

TEST_F(SummonFixture, APathTooLongForASocketFailsCleanly) {
    // The folder plus 120 characters overflows the fixed path field of a Unix socket address.
    auto longPath = folder / std::string(120, 'x');
    UnixSocketSummonChannel channel(longPath, mainQueue);
    EXPECT_FALSE(channel.send());
    int summons = 0;
    auto token = channel.observe([&] { ++summons; });
    // Observing a path that cannot be bound leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(longPath));
}

} // namespace
} // namespace ulmaro
