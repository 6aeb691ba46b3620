#include "UlmaroKit/Platform/InotifyReader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace ulmaro {
namespace {

// Far more than the longest event (a header and a name of NAME_MAX bytes).
constexpr std::size_t readSize = 64 * 1024;

std::uint64_t wallClockNs() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

UniqueFd makeEventFd() {
    UniqueFd fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!fd) throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

void signal(int fd) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
}

// Whether one read's events must not wait: lost events, or a folder that arrived, whose watch
// is placed only once its arrival is read (what is made inside until then goes unheard).
bool mustNotWait(const char* bytes, std::size_t size) {
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
        inotify_event header;
        std::memcpy(&header, bytes + at, sizeof header);
        if ((header.mask & IN_Q_OVERFLOW) ||
            ((header.mask & IN_ISDIR) && (header.mask & (IN_CREATE | IN_MOVED_TO))))
            return true;
        at += sizeof header + header.len;
    }
    return false;
}

} // namespace

InotifyReader::InotifyReader(int inotifyFd, std::size_t capacity)
    : inotifyFd_(inotifyFd), capacity_(std::max(capacity, readSize)), ready_(makeEventFd()),
      stop_(makeEventFd()), urgent_(makeEventFd()),
      buffer_(std::make_unique_for_overwrite<inotify_event[]>(readSize / sizeof(inotify_event))),
      emptySince_(wallClockNs()) {
    thread_ = std::thread([this] { run(); });
}

InotifyReader::~InotifyReader() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    taken_.notify_all();
    signal(stop_.get());
    thread_.join();
}

InotifyReader::Events InotifyReader::take() {
    std::lock_guard guard(lock_);
    // What the kernel holds now is taken too: a change made just before is never left for
    // the reader's next turn.
    while (pendingBytes_ < capacity_ && readOnce() == Read::some) {
    }
    Events events = std::move(pending_);
    pending_ = {};
    pendingBytes_ = 0;
    std::uint64_t count = 0;
    [[maybe_unused]] auto read = ::read(ready_.get(), &count, sizeof count);
    if (urgentSaid_) {
        read = ::read(urgent_.get(), &count, sizeof count);
        urgentSaid_ = false;
    }
    taken_.notify_all();
    return events;
}

InotifyReader::Read InotifyReader::readOnce() {
    if (pending_.failed) return Read::failed;
    for (;;) {
        const ssize_t n = ::read(inotifyFd_, buffer_.get(), readSize);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            emptySince_ = wallClockNs();
            return Read::none;
        }
        const bool wasEmpty = pending_.reads.empty();
        if (wasEmpty) pending_.emptySince = emptySince_;
        if (n <= 0) {
            pending_.failed = true;
            signal(ready_.get());
            sayUrgent();
            return Read::failed;
        }
        const auto* bytes = reinterpret_cast<const char*>(buffer_.get());
        const auto size = static_cast<std::size_t>(n);
        pending_.reads.emplace_back(bytes, size);
        pendingBytes_ += size;
        bytesRead_ += size;
        if (wasEmpty) signal(ready_.get());
        if (pendingBytes_ >= capacity_ / 2 || mustNotWait(bytes, size)) sayUrgent();
        return Read::some;
    }
}

void InotifyReader::sayUrgent() {
    if (urgentSaid_) return;
    urgentSaid_ = true;
    signal(urgent_.get());
}

std::chrono::milliseconds InotifyReader::nextPause(std::chrono::milliseconds pause,
                                                   std::size_t bytesRead,
                                                   std::chrono::milliseconds idle) {
    if (idle >= quietSpell || bytesRead >= trickleBytes) return shortestPause;
    return std::min(pause * 2, longestPause);
}

void InotifyReader::run() {
    auto stopAsked = [this](std::chrono::milliseconds timeout) {
        pollfd stop{stop_.get(), POLLIN, 0};
        return ::poll(&stop, 1, static_cast<int>(timeout.count())) > 0;
    };
    using Clock = std::chrono::steady_clock;
    auto pause = shortestPause;
    std::size_t bytesRead = trickleBytes;
    std::uint64_t seen = 0;
    auto lastRound = Clock::now();
    for (;;) {
        // While events come, the next round follows its pause straight away: waiting for the
        // first event of each round as well woke the thread twice a round through a trickle.
        if (bytesRead == 0) {
            pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
        }
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastRound);
        pause = nextPause(pause, bytesRead, idle);
        if (stopAsked(pause)) return;
        std::unique_lock guard(lock_);
        for (;;) {
            // Full: the kernel's queue holds what comes next, until the events are taken.
            taken_.wait(guard, [&] { return stopping_ || pendingBytes_ < capacity_; });
            if (stopping_) return;
            const Read read = readOnce();
            if (read == Read::failed) return;
            if (read == Read::none) break;
        }
        // Whoever read them: the owner's takes between the rounds read events too.
        bytesRead = static_cast<std::size_t>(bytesRead_ - seen);
        seen = bytesRead_;
        lastRound = Clock::now();
    }
}

} // namespace ulmaro
