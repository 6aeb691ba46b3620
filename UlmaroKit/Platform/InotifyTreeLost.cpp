// Lost events (the kernel's queue overflowed): the watches that stand are kept and set right
// by the folders' times, rather than every watch placed again and everything rescanned.
#include "UlmaroKit/Platform/InotifyTree.h"
#include "UlmaroKit/Platform/WorkerPool.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace ulmaro {
namespace {

// Coarse file-system clocks may date a change a little before it happened.
constexpr std::uint64_t lostClockSlack = 5'000'000'000u;

struct LostFolderStatus {
    bool found = false;
    bool changed = false;
    WatchedFolder times;
};

std::uint64_t lostStampNs(const statx_timestamp& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_nsec;
}

LostFolderStatus lostFolderStatus(const std::string& path, std::uint64_t threshold) {
    struct statx sx;
    LostFolderStatus status;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MTIME | STATX_CTIME | STATX_NLINK, &sx) != 0 ||
        !S_ISDIR(sx.stx_mode))
        return status;
    status.found = true;
    status.times = {std::max(lostStampNs(sx.stx_mtime), lostStampNs(sx.stx_ctime)),
                    sx.stx_dev_major, sx.stx_dev_minor, sx.stx_nlink, lostStampNs(sx.stx_mtime)};
    status.changed = status.times.changedAt >= threshold;
    return status;
}

// The names of the folders in `path` (none when it cannot be read).
std::vector<std::string> lostChildFolders(const std::string& path) {
    std::vector<std::string> names;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            isFolder =
                ::fstatat(::dirfd(dir.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(status.st_mode);
        }
        if (isFolder) names.emplace_back(name);
    }
    return names;
}

std::string lostJoin(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

} // namespace

void InotifyTree::recover(InotifyChanges& changes) {
    overflowed_ = false;
    const std::uint64_t threshold = lostSince_ > lostClockSlack ? lostSince_ - lostClockSlack : 0;

    // Every folder watched, but inside those taken whole: their owner lists them once quiet,
    // and hears of each once more now, for what it was not told.
    struct Watched {
        int wd;
        std::string path;
        LostFolderStatus status;
        bool stands = true;
    };
    std::vector<Watched> folders;
    folders.reserve(nodes_.size());
    nodes_.forEach([&](int wd) {
        if (nodes_.isDetached(wd)) return;
        const int taken = absorbedAbove(wd);
        if (taken >= 0 && taken != wd) return;
        Watched folder{wd, {}, {}};
        if (!nodes_.path(wd, folder.path)) return; // inside a folder moved away
        if (taken == wd) changes.paths.push_back(folder.path);
        folders.push_back(std::move(folder));
    });
    parallelFor(
        folders.size(),
        [&](std::size_t k) { folders[k].status = lostFolderStatus(folders[k].path, threshold); },
        2);

    std::vector<int> gone;
    std::vector<std::pair<int, std::string>> toWalk; // parent, name
    std::vector<int> asked; // watches the question below put on folders watched nowhere
    for (Watched& folder : folders) {
        if (folder.status.found && folder.status.changed) {
            // Changed: still the folder watched there? (An added mask leaves its watch as it
            // is; a folder watched nowhere gets one that the walk below takes over.)
            const int wd =
                ::inotify_add_watch(fd_.get(), folder.path.c_str(),
                                    IN_MASK_ADD | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW);
            folder.stands = wd == folder.wd;
            if (wd >= 0 && !folder.stands && !nodes_.contains(wd)) asked.push_back(wd);
        }
        if (folder.status.found && folder.stands) continue;
        const int parent = nodes_.parent(folder.wd);
        if (parent < 0) {
            // A root gone or replaced: nobody can tell what changed.
            changes.paths.push_back(folder.path);
            changes.mustRescan = true;
            continue;
        }
        gone.push_back(folder.wd);
        if (folder.status.found) toWalk.emplace_back(parent, std::string(nodes_.name(folder.wd)));
    }

    // What came into a changed folder, and what went.
    std::unordered_set<std::string> leftOut;
    if (!unwatched_.empty())
        for (std::size_t k = 0; k < unwatched_.size(); ++k)
            leftOut.emplace(unwatched_[k]);
    // The child folders each changed folder holds now, sorted, by its watch.
    std::unordered_map<int, std::vector<std::string>> present;
    for (const Watched& folder : folders) {
        if (!folder.status.found || !folder.stands || !folder.status.changed) continue;
        if (absorbed_.contains(folder.wd)) continue;
        lostChanged_.insert_or_assign(folder.path, folder.status.times);
        std::vector<std::string> names = lostChildFolders(folder.path);
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            if (nodes_.child(folder.wd, name) >= 0) continue;
            std::string path = lostJoin(folder.path, name);
            if (!entersFolder(path) || leftOut.contains(path)) continue;
            toWalk.emplace_back(folder.wd, name);
        }
        present.emplace(folder.wd, std::move(names));
    }
    // The nodes hold no lists of children: one pass finds the watched ones that went.
    if (!present.empty())
        nodes_.forEach([&](int wd) {
            const auto names = present.find(nodes_.parent(wd));
            if (names != present.end() &&
                !std::binary_search(names->second.begin(), names->second.end(), nodes_.name(wd)))
                gone.push_back(wd);
        });
    // Those that went first: a folder moved inside the trees is then watched anew where it
    // is now, not found watched already under its old path.
    for (const int wd : gone)
        if (nodes_.contains(wd)) forget(wd);
    for (auto& [parent, name] : toWalk) {
        if (!nodes_.contains(parent)) continue;
        bool known = false;
        const std::string path = lostJoin(pathOf(parent, known), name);
        if (known) walk(parent, name, path, changes, false, {}, &lostChanged_);
    }
    for (const int wd : asked)
        if (!nodes_.contains(wd)) ::inotify_rm_watch(fd_.get(), wd);
    lostTold_ = lostTold_ ? std::min(*lostTold_, lostSince_) : lostSince_;
}

bool InotifyTree::takeLost(std::uint64_t& since, WatchedFolders& changed) {
    if (!lostTold_) return false;
    since = *lostTold_;
    lostTold_.reset();
    changed = std::move(lostChanged_);
    WatchedFolders().swap(lostChanged_);
    return true;
}

} // namespace ulmaro
