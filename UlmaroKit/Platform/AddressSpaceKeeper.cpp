#include "UlmaroKit/Platform/AddressSpaceKeeper.h"

#include "UlmaroKit/Platform/KeptDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/futex.h>
#include <new>
#include <poll.h>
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

// The child's state. 0 is what the kernel writes when the child ends (CLONE_CHILD_CLEARTID):
// a child killed before it holds wakes the waiter all the same.
constexpr int keeperEnded = 0;
constexpr int keeperStarting = 1;
constexpr int keeperHolding = 2;

/// At the start of the child's stack mapping, below the stack.
struct KeeperStart {
    int waitOn = -1;     // the pipe's reading end: at its end when this process is gone
    int processEnd = -1; // a pidfd of this process, readable once its last thread is gone
    // What the child keeps, in rising order: the pipe, the pidfd, and our listed descriptors.
    int kept[KeptDescriptor::mostListed + 2] = {};
    int keptCount = 0;
    int listedKept = 0;
    // The compiler's atomics, not std::atomic: its inlined code would bring the sanitizers'
    // checks into the child.
    int state = keeperStarting;
};
static_assert(keeperEnded == 0);

#if defined(__x86_64__)
constexpr bool keeperBuilt = true;

// The child shares this process's memory and its thread pointer, with the thread that made
// it going on: no C library call (errno, lazy binding and the sanitizers' state live there).
[[gnu::always_inline]] inline long keeperSyscall(long number, long a = 0, long b = 0, long c = 0) {
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c)
                 : "rcx", "r11", "memory");
    return result;
}

// Runs in the child: its stack and `start` are all it touches.
[[gnu::no_sanitize_address, gnu::no_sanitize_undefined, gnu::no_stack_protector]] int
keepUntilReleased(void* argument) {
    auto* start = static_cast<KeeperStart*>(argument);
    // Everything between the kept ones.
    bool closed = true;
    long from = 0;
    for (int i = 0; i < start->keptCount && closed; ++i) {
        const long to = start->kept[i] - 1L;
        closed = from > to || keeperSyscall(SYS_close_range, from, to, 0) == 0;
        from = start->kept[i] + 1L;
    }
    closed = closed && keeperSyscall(SYS_close_range, from, static_cast<long>(~0u), 0) == 0;
    // One that could not close them ends at once: it must not hold them past us.
    if (closed) {
        static const char name[] = "ulmaro-ending";
        keeperSyscall(SYS_prctl, PR_SET_NAME, reinterpret_cast<long>(name));
        __atomic_store_n(&start->state, keeperHolding, __ATOMIC_SEQ_CST);
        keeperSyscall(SYS_futex, reinterpret_cast<long>(&start->state), FUTEX_WAKE, 1);
        // The read ends when the last writer, this process, lets go of its descriptors, or
        // with the byte written when the keeper is released.
        char byte;
        long got;
        while ((got = keeperSyscall(SYS_read, start->waitOn, reinterpret_cast<long>(&byte), 1)) ==
               -EINTR) {
        }
        // Our last thread is still on its way out: the rest waits until it is gone, so as not
        // to take a processor from it.
        if (got == 0 && start->processEnd >= 0) {
            pollfd gone{start->processEnd, POLLIN, 0};
            while (keeperSyscall(SYS_poll, reinterpret_cast<long>(&gone), 1, -1) == -EINTR) {
            }
        }
        // The watches before the memory: a copy started at once counts them against its own.
        for (int i = 0; i < start->keptCount; ++i)
            keeperSyscall(SYS_close, start->kept[i]);
    }
    keeperSyscall(SYS_exit, closed ? 0 : 1);
    return 0;
}
#else
constexpr bool keeperBuilt = false;
int keepUntilReleased(void*) {
    return 0;
}
#endif

} // namespace

AddressSpaceKeeper::AddressSpaceKeeper() {
    if (!keeperBuilt) return;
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
    // must not run on its borrowed stack. No signal tells of its end (it is reaped here, or by
    // whoever inherits it once this process is gone).
    sigset_t all;
    sigset_t was;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &was);
    start->processEnd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    pid_t pid = -1;
    // Made while the list holds: a listed number is the listed descriptor in the child's copy
    // of our table.
    KeptDescriptor::withListed([&](std::span<const int> listed) {
        int* const kept = start->kept;
        int count = 0;
        kept[count++] = start->waitOn;
        if (start->processEnd >= 0) kept[count++] = start->processEnd;
        for (const int fd : listed)
            kept[count++] = fd;
        start->keptCount = count;
        start->listedKept = static_cast<int>(listed.size());
        std::sort(kept, kept + count);
        pid = ::clone(keepUntilReleased, static_cast<char*>(stack) + keeperStackBytes,
                      CLONE_VM | CLONE_CHILD_CLEARTID, start, nullptr, nullptr, &start->state);
    });
    ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
    ::close(ends[0]);
    if (start->processEnd >= 0) ::close(start->processEnd);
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
    int state = keeperStarting;
    while ((state = __atomic_load_n(&start->state, __ATOMIC_SEQ_CST)) == keeperStarting)
        ::syscall(SYS_futex, &start->state, FUTEX_WAIT, keeperStarting, nullptr, nullptr, 0);
    if (state != keeperHolding) release();
    return pid_;
}

int AddressSpaceKeeper::descriptorsKept() const {
    return pid_ == 0 ? 0 : static_cast<const KeeperStart*>(stack_)->listedKept;
}

AddressSpaceKeeper::~AddressSpaceKeeper() {
    release();
}

void AddressSpaceKeeper::release() {
    if (pid_ == 0) return;
    const char released = 1;
    [[maybe_unused]] const ssize_t written = ::write(release_, &released, 1);
    ::close(release_);
    // Reaped only once its copies of our descriptors are closed, where it ended before it held.
    int status = 0;
    while (::waitpid(pid_, &status, __WALL) < 0 && errno == EINTR) {
    }
    ::munmap(stack_, keeperStackBytes);
    pid_ = 0;
}

} // namespace ulmaro
