/*
 * Tells whether a tree changed by polling its folders' times with statx. `look` keeps a flat list
 * of the folders followed, each with the time and look number it last took, and a set of the same
 * live paths. It walks the list round from where the last look stopped and ends at the first
 * changed folder. `readNewFolders` adds, depth first, the folders found below one whose time
 * moved, and `compact` drops gone entries once they are more than half. The first look reads the
 * whole tree.
 */
#include "UlmaroKit/Scanning/TreeTimes.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace ulmaro {
namespace {

struct TreeFolderTimes {
    std::int64_t time;
    std::uint64_t device;
};

std::int64_t stampNanoseconds(const statx_timestamp& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// None when `path` is gone or no folder.
std::optional<TreeFolderTimes> treeFolderTimes(const std::string& path) {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
                STATX_TYPE | STATX_MTIME | STATX_CTIME, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode))
        return std::nullopt;
    // The later of the two times, in nanoseconds. The device packs major above minor, so a mount
    // shows as a new device.
    return TreeFolderTimes{std::max(stampNanoseconds(sx.stx_mtime), stampNanoseconds(sx.stx_ctime)),
                           (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor};
}

std::int64_t wallClockNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A file system may date a change by its clock's last tick (a few ms behind the wall clock):
// a change this soon before a look still counts for the next.
constexpr std::int64_t stampLag = 10'000'000;

} // namespace

TreeTimes::TreeTimes(std::string folder, std::function<bool(std::string_view)> skipInside)
    : top_(std::move(folder)), skipInside_(std::move(skipInside)) {
    // Trailing slashes go so that children join with one slash: "/a/b//" becomes "/a/b", while "/"
    // stays.
    while (top_.size() > 1 && top_.back() == '/')
        top_.pop_back();
}

TreeTimes::Look TreeTimes::look() {
    const std::int64_t start = wallClockNow();
    // Changes count against the last look's start, pushed back by the lag. On the first look the
    // old start is 0.
    const std::int64_t since = std::exchange(lastStart_, start) - stampLag;
    ++looks_;
    const auto top = treeFolderTimes(top_);
    // `device_` is set only by the first look, so a later top on another device counts as gone,
    // and the state is dropped.
    if (!top || (looks_ > 1 && top->device != device_)) {
        folders_.clear();
        known_.clear();
        return Look::gone;
    }
    if (looks_ == 1) {
        device_ = top->device;
        folders_.push_back({top_, top->time, looks_});
        known_.insert(top_);
        readNewFolders(0, since);
        return Look::changed;
    }
    // More than half the list is gone, so it is compacted before the walk.
    if (gone_ > folders_.size() / 2) compact();
    const std::size_t count = folders_.size();
    for (std::size_t k = 0; k < count; ++k) {
        // The walk starts at the last changed folder, so a tree still busy there is told in a
        // statx or two.
        const std::size_t at = (next_ + k) % count;
        if (folders_[at].path.empty()) continue;
        const auto times = treeFolderTimes(folders_[at].path);
        if (!times || times->device != device_) {
            // Gone (its parent's time tells when), or another file system mounted there.
            known_.erase(folders_[at].path);
            folders_[at].path.clear();
            ++gone_;
            continue;
        }
        Folder& folder = folders_[at];
        // Its time as the look before saw it, or any time after that look began.
        const bool seenBefore = folder.seen + 1 == looks_;
        const bool moved = times->time != folder.time;
        bool busy = times->time > since || (seenBefore && moved);
        folder.seen = looks_;
        folder.time = times->time;
        // Only folders whose time moved are read for new folders. Those are appended past `count`
        // and are not walked again in this look.
        if (moved) busy = readNewFolders(at, since) || busy;
        if (busy) {
            next_ = at;
            return Look::changed;
        }
    }
    return Look::still;
}

bool TreeTimes::readNewFolders(std::size_t index, std::int64_t since) {
    bool busy = false;
    std::vector<std::size_t> pending{index};
    while (!pending.empty()) {
        // Copied, since pushing to `folders_` below can move the strings.
        const std::string path = folders_[pending.back()].path;
        pending.pop_back();
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // fdopendir takes the descriptor over.
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
        if (!dir) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            // DT_UNKNOWN is let through because some file systems give no type; the statx below
            // tells folders.
            if (name == "." || name == ".." ||
                (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN))
                continue;
            std::string child = path == "/" ? "/" + std::string(name) : path + '/' + entry->d_name;
            if (known_.contains(child) || (skipInside_ && skipInside_(child))) continue;
            const auto times = treeFolderTimes(child);
            // Mounts below are not entered, and `known_` keeps a folder from being added twice.
            if (!times || times->device != device_) continue;
            busy |= times->time > since;
            known_.insert(child);
            folders_.push_back({std::move(child), times->time, looks_});
            pending.push_back(folders_.size() - 1);
        }
    }
    return busy;
}

void TreeTimes::compact() {
    // Erasing shifts indexes, so the folder to resume at is kept by path. If that folder is itself
    // gone, the walk starts from 0.
    const std::string resume = next_ < folders_.size() ? folders_[next_].path : std::string();
    std::erase_if(folders_, [](const Folder& f) { return f.path.empty(); });
    gone_ = 0;
    next_ = 0;
    if (resume.empty()) return;
    const auto at = std::find_if(folders_.begin(), folders_.end(),
                                 [&](const Folder& f) { return f.path == resume; });
    if (at != folders_.end()) next_ = static_cast<std::size_t>(at - folders_.begin());
}

} // namespace ulmaro
