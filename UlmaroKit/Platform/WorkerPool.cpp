#include "UlmaroKit/Platform/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace ulmaro {

unsigned activeProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

struct WorkerPool::Job {
    const std::function<void(std::size_t)>* fn;
    std::size_t count;
    unsigned helperLimit; // workers that may join, besides the caller
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    // Guarded by State::mutex.
    unsigned helpers = 0;
    unsigned active = 0;
    std::exception_ptr error;
    std::condition_variable finished;

    // Runs iterations until none are left; returns after the last one it took.
    void work() {
        for (;;) {
            std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            run(i);
        }
    }
    void run(std::size_t i) {
        if (failed.load(std::memory_order_relaxed)) return;
        try {
            (*fn)(i);
        } catch (...) {
            if (!failed.exchange(true)) error = std::current_exception();
        }
    }
    bool exhausted() const { return next.load(std::memory_order_relaxed) >= count; }
};

struct WorkerPool::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job*> jobs;
    bool stopping = false;
    std::size_t parked = 0; // workers that reached their loop once
    std::condition_variable allParked;
    std::once_flag started;
    std::vector<std::thread> workers;
};

WorkerPool::WorkerPool(unsigned threads, Start start)
    : threads_(std::max(1u, threads)), state_(std::make_unique<State>()) {
    if (start == Start::atFirstLoop) return;
    startHelpers();
    // A thread still starting takes the allocator's locks; a fork then (tests end a child as
    // a crash would) would copy them held, and the child would hang on its first malloc.
    std::unique_lock lock(state_->mutex);
    state_->allParked.wait(lock, [&] { return state_->parked == state_->workers.size(); });
}

void WorkerPool::startHelpers() {
    std::call_once(state_->started, [&] {
        try {
            for (unsigned i = 1; i < threads_; ++i)
                state_->workers.emplace_back([this] { workerLoop(); });
        } catch (const std::system_error&) {
            // Those that started serve the loops; each caller runs what they leave.
        }
    });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    for (auto& t : state_->workers)
        t.join();
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(activeProcessorCount());
    return pool;
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(state_->mutex);
    ++state_->parked;
    state_->allParked.notify_all();
    for (;;) {
        state_->wake.wait(lock, [&] { return state_->stopping || !state_->jobs.empty(); });
        if (state_->stopping) return;
        Job* job = state_->jobs.front();
        if (job->exhausted() || job->helpers >= job->helperLimit) {
            // Nothing more to hand out: the caller finishes it; stop offering it.
            state_->jobs.pop_front();
            continue;
        }
        ++job->helpers;
        ++job->active;
        lock.unlock();
        job->work();
        lock.lock();
        if (--job->active == 0) job->finished.notify_all();
    }
}

void WorkerPool::parallelFor(std::size_t n, const std::function<void(std::size_t)>& fn,
                             unsigned maxThreads) {
    if (n == 0) return;
    unsigned limit = maxThreads == 0 ? threads_ : std::min(maxThreads, threads_);
    if (limit <= 1 || n == 1) {
        for (std::size_t i = 0; i < n; ++i)
            fn(i);
        return;
    }
    Job job;
    job.fn = &fn;
    job.count = n;
    job.helperLimit = static_cast<unsigned>(std::min<std::size_t>(limit - 1, n - 1));
    // The first iteration is the caller's own, taken before any helper wakes: waking them
    // costs the caller tens of microseconds on a virtual machine, and a helper woken in the
    // meantime would take it. Every helper is woken at once: one waking the next, or the
    // caller waking only those the loop may use, one call each, cost more.
    const std::size_t first = job.next.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(&job);
    }
    state_->wake.notify_all();
    // Helpers started here find the loop waiting; the caller waits for none of them.
    startHelpers();
    job.run(first);
    job.work();
    std::unique_lock lock(state_->mutex);
    auto it = std::find(state_->jobs.begin(), state_->jobs.end(), &job);
    if (it != state_->jobs.end()) state_->jobs.erase(it);
    job.finished.wait(lock, [&] { return job.active == 0; });
    if (job.error) std::rethrow_exception(job.error);
}

void parallelFor(std::size_t n, const std::function<void(std::size_t)>& fn, unsigned maxThreads) {
    WorkerPool::shared().parallelFor(n, fn, maxThreads);
}

} // namespace ulmaro
