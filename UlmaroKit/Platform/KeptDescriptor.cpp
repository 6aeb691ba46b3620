/*
 * Keeps one process-wide, mutex-guarded list of at most mostListed open descriptors. Each
 * KeptDescriptor lists its number when it takes one in reset and unlists it before closing it.
 * withListed hands out the list under the same lock, so no listed number can close or be reused
 * meanwhile.
 */
#include "UlmaroKit/Platform/KeptDescriptor.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace ulmaro {
namespace {

struct KeptList {
    std::mutex lock;
    // Only the first count entries are live, kept together at the front.
    std::array<int, KeptDescriptor::mostListed> fds{};
    int count = 0;
};

KeptList& keptList() {
    static KeptList list;
    return list;
}

} // namespace

KeptDescriptor::KeptDescriptor(int fd) {
    reset(fd);
}

KeptDescriptor::KeptDescriptor(KeptDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), listed_(std::exchange(other.listed_, false)) {}

KeptDescriptor& KeptDescriptor::operator=(KeptDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        // The list entry stays as it is: it holds the number, which moves here unchanged.
        fd_ = std::exchange(other.fd_, -1);
        listed_ = std::exchange(other.listed_, false);
    }
    return *this;
}

void KeptDescriptor::reset(int fd) {
    auto& list = keptList();
    if (fd_ >= 0) {
        // Off the list before the number can be given to another file.
        if (listed_) {
            std::lock_guard guard(list.lock);
            const auto end = list.fds.begin() + list.count;
            const auto at = std::find(list.fds.begin(), end, fd_);
            if (at != end) {
                // Shifts the later entries down one, keeping the live ones together.
                std::move(at + 1, end, at);
                --list.count;
            }
        }
        ::close(fd_);
    }
    fd_ = fd;
    listed_ = false;
    if (fd_ < 0) return;
    std::lock_guard guard(list.lock);
    // List full: this descriptor stays unlisted, so its closing later skips the list.
    if (list.count == mostListed) return;
    list.fds[static_cast<std::size_t>(list.count++)] = fd_;
    listed_ = true;
}

void KeptDescriptor::withListed(const std::function<void(std::span<const int>)>& use) {
    auto& list = keptList();
    std::lock_guard guard(list.lock);
    use(std::span<const int>(list.fds.data(), static_cast<std::size_t>(list.count)));
}

} // namespace ulmaro
