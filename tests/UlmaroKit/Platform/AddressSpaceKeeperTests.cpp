#include "UlmaroKit/Platform/AddressSpaceKeeper.h"
#include "UlmaroKit/Platform/KeptDescriptor.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace ulmaro {
namespace {

std::string readWhole(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// Whether `pid` has ended: gone, or a zombie its new parent has not reaped.
bool ended(pid_t pid) {
    const std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

bool endsSoon(pid_t pid) {
    for (int i = 0; i < 1000 && !ended(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended(pid);
}

// The keeper borrows the memory and our kept descriptors, nothing else: a lock this process
// held is free the moment this process lets go of it, as the next copy's lock must be once the
// first is gone; the watches, long to take down, are let go after us.
TEST(AddressSpaceKeeper, SharesTheMemoryAndHoldsOnlyOurKeptDescriptors) {
    const auto lockPath = std::filesystem::path(::testing::TempDir()) / "keeper.lock";
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Neither another descriptor of the kind without a file of its own, nor an inotify
    // instance not handed over, nor a file given the number of a kept one closed before.
    const int events = ::eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(events, 0);
    const int otherWatches = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(otherWatches, 0);
    KeptDescriptor closedBefore(::inotify_init1(IN_CLOEXEC));
    const int number = closedBefore.get();
    closedBefore.reset();
    const int takenOver = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(takenOver, number);
    KeptDescriptor watches(::inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(watches);
    ASSERT_GE(::inotify_add_watch(watches.get(), ::testing::TempDir().c_str(), IN_CREATE), 0);

    pid_t pid = 0;
    {
        AddressSpaceKeeper keeper;
        pid = keeper.waitUntilHolding();
        ASSERT_GT(pid, 0);
        const std::string proc = "/proc/" + std::to_string(pid);
        EXPECT_EQ(readWhole(proc + "/comm"), "ulmaro-ending\n");
        // A mapping made after it is its too: one address space, not a copy.
        void* later = ::mmap(nullptr, 1 << 20, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(later, MAP_FAILED);
        char start[32];
        std::snprintf(start, sizeof start, "%lx-", reinterpret_cast<unsigned long>(later));
        EXPECT_NE(readWhole(proc + "/maps").find(start), std::string::npos);
        ::munmap(later, 1 << 20);
        std::multiset<std::string> kinds;
        std::string watchesKept;
        for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) {
            const auto target = std::filesystem::read_symlink(entry.path()).string();
            // What it waits on: the pipe, and a pidfd of ours (its name differs by kernel).
            if (target.find("pidfd") != std::string::npos)
                kinds.insert("pidfd");
            else
                kinds.insert(target.starts_with("pipe:") ? "pipe" : target);
            if (target == "anon_inode:inotify")
                watchesKept = readWhole(proc + "/fdinfo/" + entry.path().filename().string());
        }
        EXPECT_EQ(kinds, (std::multiset<std::string>{"anon_inode:inotify", "pidfd", "pipe"}))
            << "what it waits on, and our kept watches";
        EXPECT_NE(watchesKept.find("inotify wd:"), std::string::npos) << "with the watch";
        EXPECT_EQ(keeper.descriptorsKept(), 1);

        ::close(held);
        const int again = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(again, 0);
        EXPECT_EQ(::flock(again, LOCK_EX | LOCK_NB), 0) << "the keeper holds our lock";
        ::close(again);
        EXPECT_FALSE(ended(pid)) << "it holds the memory until released";
    }
    EXPECT_TRUE(ended(pid)) << "released, and reaped";
    ::close(events);
    ::close(otherWatches);
    ::close(takenOver);
}

volatile std::sig_atomic_t handledInTheKeeper = 0;

// A terminal's Ctrl+C reaches the keeper too, and a handler of ours would run on its borrowed
// stack, on our memory: the signal stays pending until it ends.
TEST(AddressSpaceKeeper, RunsNoHandlerOfOurs) {
    struct sigaction action {};
    action.sa_handler = [](int) { handledInTheKeeper = 1; };
    struct sigaction was {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &was), 0);
    {
        AddressSpaceKeeper keeper;
        const pid_t pid = keeper.waitUntilHolding();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGUSR1), 0);
    } // released and reaped: a handler it would run has run by then
    ::sigaction(SIGUSR1, &was, nullptr);
    EXPECT_EQ(handledInTheKeeper, 0);
}

// In the program it is never released: it ends on its own once the process that made it is
// gone, whoever inherits it.
TEST(AddressSpaceKeeper, EndsWhenTheProcessThatMadeItEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto pidPath = std::filesystem::path(::testing::TempDir()) / "keeper.pid";
    std::filesystem::remove(pidPath);
    EXPECT_EXIT(
        {
            AddressSpaceKeeper keeper;
            std::ofstream(pidPath) << keeper.waitUntilHolding();
            std::fflush(nullptr);
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const pid_t pid = std::stoi(readWhole(pidPath));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(endsSoon(pid));
}

} // namespace
} // namespace ulmaro
