#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace ulmaro::test {

/// Holds a watcher's thread in its next delivery once armed, as a loaded machine would,
/// until let go: meanwhile the kernel's queue fills.
struct DeliveryGate {
    std::mutex lock;
    std::condition_variable changed;
    bool armed = false;
    bool holding = false;

    /// Called from the watcher's deliveries.
    void pass() {
        std::unique_lock guard(lock);
        if (!armed) return;
        holding = true;
        changed.notify_all();
        changed.wait(guard, [&] { return !armed; });
        holding = false;
    }
    void arm() {
        std::lock_guard guard(lock);
        armed = true;
    }
    bool waitUntilHolding() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return holding; });
    }
    void letGo() {
        std::lock_guard guard(lock);
        armed = false;
        changed.notify_all();
    }
};

/// The kernel's queue limit (fs.inotify.max_queued_events); 0 when it cannot be read or is
/// too large to fill in a test.
inline long inotifyQueueLimit() {
    long limit = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    return limit > 0 && limit <= 1'000'000 ? limit : 0;
}

/// More events than the kernel's queue holds: attributes set on two files in turn, so that
/// none folds into the one before.
inline void overflowInotifyQueue(const std::filesystem::path& a, const std::filesystem::path& b) {
    const long events = 2 * inotifyQueueLimit() + 8192;
    for (long i = 0; i < events; ++i)
        ::utimensat(AT_FDCWD, (i % 2 ? a : b).c_str(), nullptr, 0);
}

/// The inotify descriptor and watch that watch `folder` in this process, from
/// /proc/self/fdinfo; none when no instance does.
inline std::optional<std::pair<int, int>> inotifyWatchOf(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return std::nullopt;
    char inode[32];
    std::snprintf(inode, sizeof inode, "ino:%lx ", static_cast<unsigned long>(status.st_ino));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
        std::ifstream info(entry.path());
        for (std::string line; std::getline(info, line);) {
            if (!line.starts_with("inotify wd:") || line.find(inode) == std::string::npos) continue;
            return std::pair{std::stoi(entry.path().filename().string()),
                             std::stoi(line.substr(std::strlen("inotify wd:")))};
        }
    }
    return std::nullopt;
}

} // namespace ulmaro::test
