#include "UlmaroKit/Platform/AddressSpaceKeeper.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/futex.h>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ulmaro {
namespace {

constexpr std::size_t keeperStackBytes = 64 << 10;

enum KeeperState : int { starting, holding, failed };

/// At the start of the child's stack mapping, below the stack.
struct KeeperStart {
    int waitOn = -1; // the pipe's reading end: at its end when this process is gone
    std::atomic<int> state{starting};
};

// Runs in the child on the memory it shares with a process that goes on running: raw system
// calls only, nothing of the C library that keeps state, no sanitizer's bookkeeping.
[[gnu::no_sanitize_address]] int keepUntilReleased(void* argument) {
    auto* start = static_cast<KeeperStart*>(argument);
    const auto kept = static_cast<unsigned>(start->waitOn);
    const bool closed = (kept == 0 || ::syscall(SYS_close_range, 0u, kept - 1, 0u) == 0) &&
                        ::syscall(SYS_close_range, kept + 1, ~0u, 0u) == 0;
    ::syscall(SYS_prctl, PR_SET_NAME, "ulmaro-ending", 0, 0, 0);
    start->state.store(closed ? holding : failed);
    ::syscall(SYS_futex, &start->state, FUTEX_WAKE, 1, nullptr, nullptr, 0);
    // Nothing is ever written: the read ends when the last writer, the parent, is gone.
    char byte;
    if (closed) ::syscall(SYS_read, kept, &byte, 1);
    ::syscall(SYS_exit, 0);
    return 0;
}

} // namespace

AddressSpaceKeeper::AddressSpaceKeeper() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    void* stack = ::mmap(nullptr, keeperStackBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    auto* start = new (stack) KeeperStart;
    start->waitOn = ends[0];
    // The child starts with every signal blocked: a terminal's Ctrl+C or a handler of ours
    // must not run on its borrowed stack. No signal tells of its end: the destructor reaps it,
    // or whoever inherits it once this process is gone.
    sigset_t all;
    sigset_t was;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &was);
    const pid_t pid =
        ::clone(keepUntilReleased, static_cast<char*>(stack) + keeperStackBytes, CLONE_VM, start);
    ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
    ::close(ends[0]);
    if (pid <= 0) {
        ::close(ends[1]);
        ::munmap(stack, keeperStackBytes);
        return;
    }
    pid_ = pid;
    release_ = ends[1];
    stack_ = stack;
}

pid_t AddressSpaceKeeper::waitUntilHolding() {
    if (pid_ == 0) return 0;
    auto* start = static_cast<KeeperStart*>(stack_);
    int state = starting;
    while ((state = start->state.load()) == starting)
        ::syscall(SYS_futex, &start->state, FUTEX_WAIT, starting, nullptr, nullptr, 0);
    if (state != holding) release();
    return pid_;
}

AddressSpaceKeeper::~AddressSpaceKeeper() {
    release();
}

void AddressSpaceKeeper::release() {
    if (pid_ == 0) return;
    ::close(release_);
    int status = 0;
    while (::waitpid(pid_, &status, __WALL) < 0 && errno == EINTR) {
    }
    ::munmap(stack_, keeperStackBytes);
    pid_ = 0;
}

} // namespace ulmaro
