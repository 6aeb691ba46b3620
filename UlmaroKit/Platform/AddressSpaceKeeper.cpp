#include "UlmaroKit/Platform/AddressSpaceKeeper.h"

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

// The child's state. 0 is what the kernel writes when the child ends (CLONE_CHILD_CLEARTID):
// a child killed before it holds wakes the waiter all the same.
constexpr int keeperEnded = 0;
constexpr int keeperStarting = 1;
constexpr int keeperHolding = 2;

/// At the start of the child's stack mapping, below the stack.
struct KeeperStart {
    int waitOn = -1; // the pipe's reading end: at its end when this process is gone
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
    const long kept = start->waitOn;
    const bool closed = (kept == 0 || keeperSyscall(SYS_close_range, 0, kept - 1, 0) == 0) &&
                        keeperSyscall(SYS_close_range, kept + 1, static_cast<long>(~0u), 0) == 0;
    // One that could not close them ends at once: it must not hold them past us.
    if (closed) {
        static const char name[] = "ulmaro-ending";
        keeperSyscall(SYS_prctl, PR_SET_NAME, reinterpret_cast<long>(name));
        __atomic_store_n(&start->state, keeperHolding, __ATOMIC_SEQ_CST);
        keeperSyscall(SYS_futex, reinterpret_cast<long>(&start->state), FUTEX_WAKE, 1);
        // Nothing is ever written: the read ends when the last writer, this process, is gone.
        char byte;
        while (keeperSyscall(SYS_read, kept, reinterpret_cast<long>(&byte), 1) == -EINTR) {
        }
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
    const pid_t pid =
        ::clone(keepUntilReleased, static_cast<char*>(stack) + keeperStackBytes,
                CLONE_VM | CLONE_CHILD_CLEARTID, start, nullptr, nullptr, &start->state);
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
    int state = keeperStarting;
    while ((state = __atomic_load_n(&start->state, __ATOMIC_SEQ_CST)) == keeperStarting)
        ::syscall(SYS_futex, &start->state, FUTEX_WAIT, keeperStarting, nullptr, nullptr, 0);
    if (state != keeperHolding) release();
    return pid_;
}

AddressSpaceKeeper::~AddressSpaceKeeper() {
    release();
}

void AddressSpaceKeeper::release() {
    if (pid_ == 0) return;
    ::close(release_);
    // Reaped only once its copies of our descriptors are closed, where it ended before it held.
    int status = 0;
    while (::waitpid(pid_, &status, __WALL) < 0 && errno == EINTR) {
    }
    ::munmap(stack_, keeperStackBytes);
    pid_ = 0;
}

} // namespace ulmaro
