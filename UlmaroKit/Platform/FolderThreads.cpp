#include "UlmaroKit/Platform/FolderThreads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ulmaro {
namespace {

// Set only on a thread that no longer shares the process's working folder.
thread_local bool ownsWorkingFolder = false;

} // namespace

void FolderThreads::parallelFor(std::size_t n, unsigned threads,
                                const std::function<void(std::size_t)>& fn) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto run = [&] {
        for (std::size_t i = next++; i < n && !failed; i = next++) {
            try {
                fn(i);
            } catch (...) {
                const std::lock_guard lock(errorLock);
                if (!error) error = std::current_exception();
                failed = true;
            }
        }
    };
    const std::size_t count = std::min<std::size_t>(std::max(threads, 1u), n);
    std::vector<std::thread> started;
    started.reserve(count);
    try {
        for (std::size_t t = 0; t < count; ++t)
            started.emplace_back([&run] {
                // A thread that keeps the shared folder must not move it for everyone.
                ownsWorkingFolder = ::unshare(CLONE_FS) == 0;
                run();
            });
    } catch (const std::system_error&) {
        // No thread to be had: those started, or the caller, do the work.
    }
    if (started.empty()) run();
    for (std::thread& thread : started)
        thread.join();
    if (error) std::rethrow_exception(error);
}

bool FolderThreads::enter(int dirFd) {
    return ownsWorkingFolder && ::fchdir(dirFd) == 0;
}

} // namespace ulmaro
