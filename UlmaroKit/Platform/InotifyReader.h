#pragma once

#include "UlmaroKit/Platform/UniqueFd.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <vector>

namespace ulmaro {

/// Moves an inotify instance's events out of the kernel's queue as they come, on a thread of
/// its own, into a buffer of up to `capacity` bytes: the kernel holds 16,384 events by
/// default, a tenth of a second of `tar x`, while handling them (walking new folders,
/// delivering a batch) may take longer. Only once the buffer is full is the kernel's queue
/// left to fill, and to overflow.
///
/// The thread does nothing but read: it wakes at most once a pause, so that a burst costs a
/// few hundred reads a second, not one per event; a trickle (a checkout or a build under
/// load, for a minute) costs a few dozen.
class InotifyReader {
public:
    static constexpr std::size_t defaultCapacity = std::size_t(32) << 20;

    /// How long events gather in the kernel's queue before a read: 16,384 events in the
    /// shortest pause would take a writer of three million events a second.
    static constexpr std::chrono::milliseconds shortestPause{5};
    /// A round that read less than this (about a sixteenth of the kernel's queue) is a
    /// trickle: the next pause doubles, up to `longestPause`, in which overflowing the queue
    /// would still take a writer of 400,000 events a second.
    static constexpr std::size_t trickleBytes = 32 * 1024;
    static constexpr std::chrono::milliseconds longestPause{40};
    /// After this long without events the writer's pace is unknown: the shortest pause.
    static constexpr std::chrono::milliseconds quietSpell{1000};
    /// The pause before the next read, after one of `pause`: `bytesRead` came since the
    /// round before, and the last round ended `idle` ago.
    static std::chrono::milliseconds nextPause(std::chrono::milliseconds pause,
                                               std::size_t bytesRead,
                                               std::chrono::milliseconds idle);

    /// Reads `inotifyFd` (not owned; it must outlive the reader). Throws std::system_error
    /// when the kernel refuses a descriptor or a thread.
    explicit InotifyReader(int inotifyFd, std::size_t capacity = defaultCapacity);
    ~InotifyReader();
    InotifyReader(const InotifyReader&) = delete;
    InotifyReader& operator=(const InotifyReader&) = delete;

    /// Readable while read events wait to be taken.
    int fd() const { return ready_.get(); }
    /// Readable once what waits must not wait on: half the buffer is full (the rest, then
    /// the kernel's queue, fill next), a folder arrived (nothing inside it is heard until
    /// its watch is placed), events were lost, or the descriptor failed. An owner that lets
    /// events gather until later wakes on it.
    int urgentFd() const { return urgent_.get(); }

    /// What was read since the last take.
    struct Events {
        /// Whole events, in the kernel's order, a read's bytes each.
        std::vector<std::string> reads;
        /// Wall-clock ns when the kernel's queue was last found empty before the first of
        /// them: whatever it lost since happened after this.
        std::uint64_t emptySince = 0;
        /// The descriptor could not be read on: events may be lost from here on.
        bool failed = false;
    };
    /// Takes the events read so far and those the kernel holds now (none when nothing
    /// waits), without blocking.
    Events take();

private:
    enum class Read { some, none, failed };
    void run();
    // One read of the kernel's queue into `pending_`, under the lock.
    Read readOnce();
    void sayUrgent();

    int inotifyFd_;
    std::size_t capacity_;
    UniqueFd ready_;  // eventfd: events wait
    UniqueFd stop_;   // eventfd: the reader ends
    UniqueFd urgent_; // eventfd: see urgentFd()
    bool urgentSaid_ = false;
    std::unique_ptr<inotify_event[]> buffer_;
    // Reads happen under it, so that the events keep the kernel's order whoever reads.
    std::mutex lock_;
    std::condition_variable taken_;
    Events pending_;
    std::size_t pendingBytes_ = 0;
    // Every byte read: the reader's rounds tell a trickle by it.
    std::uint64_t bytesRead_ = 0;
    std::uint64_t emptySince_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace ulmaro
