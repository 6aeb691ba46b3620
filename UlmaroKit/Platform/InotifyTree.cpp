#include "UlmaroKit/Platform/InotifyTree.h"

#include "UlmaroKit/Platform/DescriptorBudget.h"
#include "UlmaroKit/Platform/FolderThreads.h"
#include "UlmaroKit/Platform/WorkerPool.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/magic.h>
#include <memory>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>
#include <unordered_set>

namespace ulmaro {
namespace {

constexpr std::uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                    IN_DONT_FOLLOW | IN_EXCL_UNLINK;

KeptDescriptor openInotify() {
    KeptDescriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    return fd;
}

std::string join(const std::string& folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

// Kernel and network file systems: inotify sees nothing of what happens there.
bool isUnwatchable(int dirFd) {
    struct statfs info {};
    if (::fstatfs(dirFd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case TRACEFS_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case EFIVARFS_MAGIC:
    case HUGETLBFS_MAGIC:
    case NSFS_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL: // cifs
    case 0xFE534D42UL: // smb2
    case 0x62656570UL: // configfs
    case 0x65735543UL: // fusectl
    case 0x19800202UL: // mqueue
        return true;
    default:
        return false;
    }
}

// Whether the folder's file system counts its child folders in its links (two, and one for
// each child folder). Others may say 2 of a folder that holds some, or 1 of any.
bool countsFolderLinks(int dirFd) {
    struct statfs info {};
    if (::fstatfs(dirFd, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

std::string normalizedRoot(std::string root) {
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

bool isAtOrUnder(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.starts_with('/');
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

} // namespace

InotifyTree::InotifyTree(std::size_t maxWatches, const std::atomic<bool>* cancel,
                         SkipInside skipInside, std::size_t readAhead)
    : fd_(openInotify()), readAhead_(readAhead),
      reader_(std::make_unique<InotifyReader>(fd_.get(), readAhead)), maxWatches_(maxWatches),
      cancel_(cancel), skipInside_(std::move(skipInside)) {}

std::string InotifyTree::pathOf(int wd, bool& known) const {
    std::string path;
    known = nodes_.path(wd, path);
    return path;
}

const std::string& InotifyTree::folderPath(int wd, bool& known) {
    if (wd != pathWd_ || nodes_.changes() != pathAsOf_) {
        pathKnown_ = nodes_.path(wd, folderPath_);
        pathWd_ = wd;
        pathAsOf_ = nodes_.changes();
    }
    known = pathKnown_;
    return folderPath_;
}

bool InotifyTree::addRoot(const std::string& root, InotifyChanges& changes,
                          const std::function<void()>& betweenLevels, WatchedFolders* watched,
                          const KnownFolders* folderLists, std::uint64_t watchedFrom) {
    std::string path = normalizedRoot(root);
    if (path.empty()) return false;
    if (std::find(roots_.begin(), roots_.end(), path) == roots_.end()) roots_.push_back(path);
    descriptorBudget_ = folderDescriptorBudget();
    addingRoot_ = true;
    watchedFrom_ = watchedFrom;
    const bool placed = placeRoot(path, changes, betweenLevels, watched, folderLists);
    addingRoot_ = false;
    watchedFrom_ = 0;
    nodes_.shrinkToFit();
    settleLost(changes);
    return placed;
}

bool InotifyTree::placeRoot(const std::string& root, InotifyChanges& changes,
                            const std::function<void()>& betweenLevels, WatchedFolders* watched,
                            const KnownFolders* folderLists) {
    // The folders that come first, each with the folders that lead to it, so that a budget
    // too small for the whole root is spent where the user's files are.
    for (const std::string& wanted : firstFolders_) {
        const std::string folder = normalizedRoot(wanted);
        const bool inside = folder != root && isAtOrUnder(folder, root);
        const bool placed = std::any_of(placedFirst_.begin(), placedFirst_.end(),
                                        [&](const auto& p) { return isAtOrUnder(folder, p); });
        if (!inside || placed) continue;
        onlyTowards_ = folder;
        walk(-1, root, root, changes, false, betweenLevels, watched, folderLists);
        onlyTowards_.clear();
        placedFirst_.push_back(folder);
    }
    const bool placed = walk(-1, root, root, changes, false, betweenLevels, watched, folderLists);
    placedFirst_.clear();
    return placed;
}

bool InotifyTree::entersFolder(const std::string& path) const {
    if (std::find(placedFirst_.begin(), placedFirst_.end(), path) != placedFirst_.end())
        return false; // its tree is in place already
    return onlyTowards_.empty() || isAtOrUnder(onlyTowards_, path) ||
           isAtOrUnder(path, onlyTowards_);
}

bool InotifyTree::isWatchedAlready(const std::string& path) const {
    return std::any_of(placedFirst_.begin(), placedFirst_.end(),
                       [&](const std::string& first) { return isAtOrUnder(first, path); });
}

std::vector<std::string> InotifyTree::unwatched() const {
    std::vector<std::string> folders = unwatched_.strings();
    std::sort(folders.begin(), folders.end());
    // Sorted, a folder follows the highest folder above it that is listed.
    std::vector<std::string> highest;
    for (auto& folder : folders)
        if (highest.empty() || !isAtOrUnder(folder, highest.back()))
            highest.push_back(std::move(folder));
    return highest;
}

std::vector<int> InotifyTree::rootWatches() const {
    std::vector<int> roots;
    nodes_.forEach([&](int wd) {
        if (nodes_.parent(wd) < 0 && !nodes_.isDetached(wd)) roots.push_back(wd);
    });
    return roots;
}

std::pair<int, std::size_t> InotifyTree::deepestWatchTowards(std::string_view path,
                                                             std::span<const int> roots) const {
    int at = -1;
    for (const int root : roots)
        if (isAtOrUnder(path, nodes_.name(root)) &&
            (at < 0 || nodes_.name(root).size() > nodes_.name(at).size()))
            at = root;
    if (at < 0) return {-1, 0};
    std::size_t end = nodes_.name(at).size();
    for (;;) {
        const std::size_t start = path.find_first_not_of('/', end);
        if (start == std::string_view::npos) break;
        const std::size_t stop = std::min(path.find('/', start), path.size());
        const int child = nodes_.child(at, path.substr(start, stop - start));
        if (child < 0) break;
        at = child;
        end = stop;
    }
    return {at, end};
}

int InotifyTree::wdOf(const std::string& path) const {
    const auto [at, end] = deepestWatchTowards(path, rootWatches());
    return path.find_first_not_of('/', end) == std::string::npos ? at : -1;
}

void InotifyTree::liftToUnwatched(std::vector<std::string>& folders) const {
    if (folders.empty()) return;
    const std::vector<int> roots = rootWatches();
    std::unordered_set<std::string> named;
    std::vector<std::string> lifted;
    for (std::string& folder : folders) {
        // Down from the root's watch to the first folder on the way that has none.
        const auto [at, end] = deepestWatchTowards(folder, roots);
        const std::size_t start = folder.find_first_not_of('/', end);
        if (at >= 0 && start != std::string::npos)
            folder.resize(std::min(folder.find('/', start), folder.size()));
        if (named.insert(folder).second) lifted.push_back(std::move(folder));
    }
    folders = std::move(lifted);
}

void InotifyTree::release(std::size_t count) {
    std::size_t released = 0;
    // The nodes keep the order the watches were placed in: the last go first.
    for (const int wd : nodes_.newestFirst()) {
        if (released >= count) break;
        if (nodes_.parent(wd) < 0) continue; // gone with one let go of, a root, moved away
        // A folder taken whole keeps its watch, and so do those that lead to it: its owner
        // hands it back once it goes quiet, which it would seem at once with no watch left
        // to name it, and lists it then while it still changes, losing what comes after.
        if (leadsToAbsorbed(wd)) continue;
        bool known = false;
        std::string path = pathOf(wd, known);
        const std::size_t before = nodes_.size();
        forget(wd);
        released += before - nodes_.size();
        if (known) unwatched_.push_back(path);
    }
}

void InotifyTree::placeUnwatched(InotifyChanges& changes) {
    std::vector<std::string> folders = unwatched();
    unwatched_.clear();
    descriptorBudget_ = folderDescriptorBudget();
    std::vector<bool> placed(folders.size(), false);
    auto place = [&](std::size_t k) {
        const std::string& folder = folders[k];
        if (maxWatches_ != 0 && nodes_.size() >= maxWatches_ && !isWatchedAlready(folder)) {
            unwatched_.push_back(folder);
            return;
        }
        const auto slash = folder.rfind('/');
        const int parent = slash == std::string::npos
                               ? -1
                               : wdOf(folder.substr(0, std::max<std::size_t>(slash, 1)));
        // A folder whose parent went is gone with it; its parent's own listing tells.
        if (parent >= 0) walk(parent, folder.substr(slash + 1), folder, changes, false);
    };
    // As at the start, the folders that come first with those that lead to them, then the
    // rest (passing by the trees placed already).
    for (const std::string& wanted : firstFolders_) {
        const std::string first = normalizedRoot(wanted);
        for (std::size_t k = 0; k < folders.size(); ++k) {
            if (cancel_ != nullptr && *cancel_) return;
            if (placed[k]) continue;
            if (isAtOrUnder(folders[k], first)) {
                place(k);
                placed[k] = true;
            } else if (isAtOrUnder(first, folders[k])) {
                onlyTowards_ = first;
                place(k);
                onlyTowards_.clear();
                placedFirst_.push_back(first);
            }
        }
    }
    for (std::size_t k = 0; k < folders.size(); ++k) {
        if (cancel_ != nullptr && *cancel_) break;
        if (!placed[k]) place(k);
    }
    placedFirst_.clear();
    nodes_.shrinkToFit();
    settleLost(changes);
}

std::size_t InotifyTree::roomFor(std::size_t wanted) const {
    UniqueFd probe(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!probe) return 0;
    std::size_t placed = 0;
    bool full = false;
    std::string path;
    nodes_.forEach([&](int wd) {
        if (full || placed >= wanted || !nodes_.path(wd, path)) return;
        if (::inotify_add_watch(probe.get(), path.c_str(), IN_ONLYDIR | IN_DELETE_SELF) >= 0)
            ++placed;
        else if (errno == ENOSPC)
            full = true;
    });
    return placed;
}

static std::size_t readLimit(const char* path) {
    unsigned long long limit = 0;
    if (std::FILE* file = std::fopen(path, "re")) {
        if (std::fscanf(file, "%llu", &limit) != 1) limit = 0;
        std::fclose(file);
    }
    return static_cast<std::size_t>(limit);
}

std::size_t InotifyTree::userWatchBudget() {
    const std::size_t budget = readLimit("/proc/sys/fs/inotify/max_user_watches");
    // A user namespace (a container) may set a lower limit of its own.
    const std::size_t own = readLimit("/proc/sys/user/max_inotify_watches");
    return own != 0 && (budget == 0 || own < budget) ? own : budget;
}

void InotifyTree::link(int wd, int parent, const std::string& name) {
    if (parent >= 0) {
        // A folder took the place of one whose removal we have not read yet.
        const int stale = nodes_.child(parent, name);
        if (stale >= 0 && stale != wd) forget(stale);
    }
    nodes_.link(wd, parent, name);
}

void InotifyTree::unlink(int wd) {
    nodes_.unlink(wd);
}

void InotifyTree::forget(int wd) {
    // Harmless when the kernel has dropped the watch already.
    nodes_.erase(wd, [this](int gone) {
        ::inotify_rm_watch(fd_.get(), gone);
        if (!absorbed_.empty()) absorbed_.erase(gone);
    });
}

namespace {

struct Pending {
    int parent;
    std::string name;
    std::string path;
    dev_t parentDevice;
    bool isRoot;                 // a root given as a link is followed
    bool watchedAlready = false; // leads to a folder placed first: costs no watch
    // The parent's descriptor, kept while the budget allows: the folder opens by its name.
    std::shared_ptr<const UniqueFd> parentFd = {};
    std::uint32_t known = KnownFolders::unknown; // its number with the known folders
};

struct VisitEntry {
    std::string name;
    bool isFolder = false;
    std::uint32_t known = KnownFolders::unknown;
};

// What one folder gave: its watch, and its entries (all of them, or only the folders).
struct Visit {
    int wd = -1;
    bool outOfWatches = false;
    bool refused = false; // by the kernel, not the cap
    dev_t device = 0;
    WatchedFolder found;
    bool read = false;                  // listed to find its child folders
    std::shared_ptr<const UniqueFd> fd; // kept for its child folders
    std::vector<VisitEntry> entries;
};

// What the visits of one level share.
struct LevelShared {
    int inotifyFd;
    bool allEntries;
    const InotifyTree::SkipInside& skipInside;
    const KnownFolders* known;
    const std::function<bool()>& budgetSpent;
    std::atomic<std::int64_t>& keptDescriptors;
    std::int64_t descriptorBudget;
};

// The working folder of a thread of `FolderThreads` as one run of siblings left it: entering
// a folder is a system call, so the run enters their parent once, not once a sibling. Lives
// no longer than the run, whose parent's descriptor stays open meanwhile; a sibling's own
// descriptor is closed after its visit, and its number may be given to the next.
class WorkingFolder {
public:
    bool enterParent(int parentFd) {
        if (parentFd != parentFd_) {
            parentFd_ = parentFd;
            inParent_ = FolderThreads::enter(parentFd);
        }
        return inParent_;
    }
    bool enterOwn(int dirFd) {
        parentFd_ = -1;
        return FolderThreads::enter(dirFd);
    }

private:
    int parentFd_ = -1;
    bool inParent_ = false;
};

} // namespace

static constexpr std::size_t listBufferSize = 32 * 1024;

// The kernel places one watch of an instance at a time (a lock it spins on): more threads
// than two burn the CPU a restart saves, without placing the watches sooner.
static constexpr unsigned walkThreads = 2;
// A level this wide is worth threads started for it, whose working folders let a watch go
// on by a name relative to its parent.
static constexpr std::size_t ownThreadsFrom = 64;
// Siblings a thread visits at a time.
static constexpr std::size_t runLength = 256;

// The watch goes on the folder just opened, through its descriptor: the kernel then looks up
// no name instead of walking the whole path a second time, and it is the same folder even
// when a rename came between. (The descriptor was opened without following a link, so
// following /proc's link to it is safe.) Without /proc, the path as before.
static int addWatch(int inotifyFd, int dirFd, const Pending& folder, WorkingFolder& working) {
    const std::uint32_t mask = folder.isRoot ? watchMask & ~IN_DONT_FOLLOW : watchMask;
    if (working.enterOwn(dirFd)) return ::inotify_add_watch(inotifyFd, ".", mask);
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", dirFd);
    const int wd = ::inotify_add_watch(inotifyFd, self, mask & ~IN_DONT_FOLLOW);
    if (wd >= 0 || (errno != ENOENT && errno != ENOTDIR)) return wd;
    return ::inotify_add_watch(inotifyFd, folder.path.c_str(), mask);
}

static std::uint64_t inotifyNanoseconds(const struct timespec& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(t.tv_nsec);
}

static void stamp(Visit& visit, const struct stat& status) {
    visit.device = status.st_dev;
    visit.found = {std::max(inotifyNanoseconds(status.st_mtim), inotifyNanoseconds(status.st_ctim)),
                   ::major(status.st_dev), ::minor(status.st_dev),
                   static_cast<std::uint32_t>(std::min<nlink_t>(
                       status.st_nlink, std::numeric_limits<std::uint32_t>::max())),
                   inotifyNanoseconds(status.st_mtim)};
}

enum class ByNameOutcome { done, mustRead, noWatch };

// Most folders hold no child folder. One the known folders list none for is watched and
// stamped by its name under its parent's descriptor, sparing its own open and close (which
// cost about as much as the watch); only when it changed since is it opened and read.
static ByNameOutcome watchLeafByName(const Pending& folder, int parentFd, const LevelShared& shared,
                                     Visit& visit, WorkingFolder& working) {
    const int wd =
        working.enterParent(parentFd)
            ? ::inotify_add_watch(shared.inotifyFd, folder.name.c_str(), watchMask)
            : ::inotify_add_watch(
                  shared.inotifyFd,
                  ("/proc/self/fd/" + std::to_string(parentFd) + "/" + folder.name).c_str(),
                  watchMask);
    if (wd < 0) {
        visit.outOfWatches = visit.refused = errno == ENOSPC || errno == ENOMEM;
        return visit.outOfWatches ? ByNameOutcome::done : ByNameOutcome::noWatch;
    }
    // Taken after the watch is on: a change from here on is reported, one before shows here.
    struct stat status {};
    if (::fstatat(parentFd, folder.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(status.st_mode) || status.st_dev != folder.parentDevice) {
        ::inotify_rm_watch(shared.inotifyFd, wd); // a mount point, or changed meanwhile
        return ByNameOutcome::noWatch;
    }
    visit.wd = wd;
    stamp(visit, status);
    std::vector<std::pair<std::string, std::uint32_t>> none;
    if (shared.known->childFolders(folder.known, visit.found, none) && none.empty())
        return ByNameOutcome::done;
    return ByNameOutcome::mustRead;
}

// A folder the known folders list no child folder of: watched by its name from its parent.
static bool isKnownLeaf(const Pending& folder, int parentFd, const LevelShared& shared) {
    return !folder.isRoot && parentFd >= 0 && shared.known != nullptr && !shared.allEntries &&
           folder.known != KnownFolders::unknown && !shared.known->mayHoldFolders(folder.known);
}

// The system calls for one folder; touches no member but the descriptor, so folders of one
// level are visited in parallel (the kernel serialises the watches themselves). `parentFd`
// is its parent's descriptor, -1 when none is open.
static Visit visitFolder(const Pending& folder, int parentFd, const LevelShared& shared,
                         WorkingFolder& working) {
    Visit visit;
    // Watches are a budget of the whole user: none for folders whose changes nobody wants.
    if (!folder.isRoot && shared.skipInside && shared.skipInside(folder.path)) return visit;
    auto byName = ByNameOutcome::noWatch;
    const bool leaf = isKnownLeaf(folder, parentFd, shared);
    if (leaf) {
        if (!folder.watchedAlready && shared.budgetSpent()) {
            visit.outOfWatches = true;
            return visit;
        }
        byName = watchLeafByName(folder, parentFd, shared, visit, working);
        if (byName == ByNameOutcome::done) return visit;
    }
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (folder.isRoot ? 0 : O_NOFOLLOW);
    // By name from the parent's descriptor: the kernel looks up one name, not the whole path.
    UniqueFd dirFd(parentFd >= 0 ? ::openat(parentFd, folder.name.c_str(), flags)
                                 : ::open(folder.path.c_str(), flags));
    if (!dirFd) { // gone already, or unreadable
        if (visit.wd >= 0) ::inotify_rm_watch(shared.inotifyFd, visit.wd);
        visit.wd = -1;
        return visit;
    }
    if (byName == ByNameOutcome::noWatch) {
        // A leaf counted itself already.
        if (!leaf && !folder.watchedAlready && shared.budgetSpent()) {
            visit.outOfWatches = true;
            return visit;
        }
        visit.wd = addWatch(shared.inotifyFd, dirFd.get(), folder, working);
        if (visit.wd < 0) {
            visit.outOfWatches = visit.refused = errno == ENOSPC || errno == ENOMEM;
            return visit;
        }
        // Taken after the watch is on: a change from here on is reported, one before shows
        // here.
        struct stat status {};
        const bool stamped = ::fstat(dirFd.get(), &status) == 0;
        if (!stamped || (folder.parent >= 0 && status.st_dev != folder.parentDevice &&
                         isUnwatchable(dirFd.get()))) {
            ::inotify_rm_watch(shared.inotifyFd, visit.wd);
            visit.wd = -1;
            return visit;
        }
        stamp(visit, status);
    }
    // A folder on its parent's file system whose child folders are known needs no reading
    // (another file system mounted there since would not be what the index holds).
    const bool mayKnow = shared.known != nullptr && folder.known != KnownFolders::unknown &&
                         (folder.parent < 0 || visit.device == folder.parentDevice);
    std::vector<std::pair<std::string, std::uint32_t>> knownFolders;
    if (mayKnow && !shared.allEntries &&
        shared.known->childFolders(folder.known, visit.found, knownFolders)) {
        for (auto& [childName, number] : knownFolders)
            visit.entries.push_back({std::move(childName), true, number});
        if (!visit.entries.empty() && shared.keptDescriptors.fetch_add(1) < shared.descriptorBudget)
            visit.fd = std::make_shared<const UniqueFd>(std::move(dirFd));
        return visit;
    }
    // Its links, counted after the watch went on, say it holds no folder: one made or moved
    // in since is heard. Only its child folders were wanted of its names.
    if (!shared.allEntries && visit.found.links == 2 && countsFolderLinks(dirFd.get()))
        return visit;
    visit.read = true;
    // getdents64 into a buffer of the thread's own: readdir would allocate 32 KiB per folder
    // and ask fcntl and fstat again for each.
    thread_local std::unique_ptr<unsigned char[]> buffer =
        std::make_unique_for_overwrite<unsigned char[]>(listBufferSize);
    constexpr std::size_t nameAt = offsetof(struct dirent64, d_name);
    bool hasFolders = false;
    for (;;) {
        const ssize_t n = ::getdents64(dirFd.get(), buffer.get(), listBufferSize);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (std::size_t at = 0; at + nameAt <= static_cast<std::size_t>(n);) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + at);
            if (entry->d_reclen <= nameAt || at + entry->d_reclen > static_cast<std::size_t>(n))
                break;
            at += entry->d_reclen;
            const std::string_view entryName(entry->d_name,
                                             ::strnlen(entry->d_name, entry->d_reclen - nameAt));
            if (entryName.empty() || entryName == "." || entryName == "..") continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat entryStatus {};
                isFolder =
                    ::fstatat(dirFd.get(), entry->d_name, &entryStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISDIR(entryStatus.st_mode);
            }
            hasFolders = hasFolders || isFolder;
            if (isFolder || shared.allEntries)
                visit.entries.push_back({std::string(entryName), isFolder});
        }
    }
    // A changed folder's child folders may still be unchanged.
    if (mayKnow && hasFolders) {
        std::vector<std::string_view> names;
        std::vector<std::size_t> slots;
        for (std::size_t i = 0; i < visit.entries.size(); ++i)
            if (visit.entries[i].isFolder) {
                names.push_back(visit.entries[i].name);
                slots.push_back(i);
            }
        std::vector<std::uint32_t> numbers;
        shared.known->numberChildren(folder.known, visit.found, names, numbers);
        for (std::size_t k = 0; k < slots.size() && k < numbers.size(); ++k)
            visit.entries[slots[k]].known = numbers[k];
    }
    if (hasFolders && shared.keptDescriptors.fetch_add(1) < shared.descriptorBudget)
        visit.fd = std::make_shared<const UniqueFd>(std::move(dirFd));
    return visit;
}

// The folder that holds `folder`, by its path.
static std::string parentPathOf(const Pending& folder) {
    std::string path = folder.path.substr(0, folder.path.size() - folder.name.size());
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Siblings of a level, visited by one thread under their parent's descriptor. A parent whose
// descriptor was not kept (past the budget) is opened once for the run, by its path, rather
// than every sibling by its own whole path. Known leaves come first, so the thread enters
// the parent once for them.
static void visitSiblings(const std::vector<Pending>& level, std::size_t begin, std::size_t end,
                          const LevelShared& shared, std::vector<Visit>& visits) {
    const Pending& first = level[begin];
    UniqueFd reopened;
    int parentFd = first.parentFd ? first.parentFd->get() : -1;
    if (parentFd < 0 && !first.isRoot && end - begin > 1) {
        reopened = UniqueFd(
            ::open(parentPathOf(first).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        parentFd = reopened.get();
    }
    WorkingFolder working;
    std::vector<std::size_t> others;
    for (std::size_t i = begin; i < end; ++i) {
        if (isKnownLeaf(level[i], parentFd, shared))
            visits[i] = visitFolder(level[i], parentFd, shared, working);
        else
            others.push_back(i);
    }
    for (const std::size_t i : others)
        visits[i] = visitFolder(level[i], parentFd, shared, working);
}

bool InotifyTree::walk(int parent, const std::string& name, const std::string& path,
                       InotifyChanges& changes, bool report,
                       const std::function<void()>& betweenLevels, WatchedFolders* watched,
                       const KnownFolders* folderLists) {
    std::vector<Pending> level{{parent, name, path, 0, parent < 0, isWatchedAlready(path)}};
    if (folderLists != nullptr && parent < 0) level.front().known = folderLists->rootFolder(path);
    bool watchedFirst = false;
    bool isStart = true;
    std::atomic<std::size_t> adding{0};
    auto budgetSpent = [&] {
        return maxWatches_ != 0 && nodes_.size() + adding.fetch_add(1) >= maxWatches_;
    };
    // Two levels hold descriptors at once: the one opened by name and the one being visited.
    std::atomic<std::int64_t> keptDescriptors{0};
    // Level by level: the system calls of a level in parallel, then its watches linked in
    // order, so the tree's bookkeeping stays on this thread.
    while (!level.empty() && !(cancel_ != nullptr && *cancel_)) {
        std::vector<Visit> visits(level.size());
        adding = 0;
        keptDescriptors = 0;
        const LevelShared shared{fd_.get(),   report,          skipInside_,          folderLists,
                                 budgetSpent, keptDescriptors, descriptorBudget_ / 2};
        // Runs of siblings (a level lists each folder's children side by side), long ones
        // cut so that the threads share the work.
        std::vector<std::size_t> runStarts;
        for (std::size_t i = 0; i < level.size(); ++i)
            if (runStarts.empty() || level[i].parent != level[i - 1].parent ||
                level[i].parentFd != level[i - 1].parentFd || i - runStarts.back() >= runLength)
                runStarts.push_back(i);
        runStarts.push_back(level.size());
        const std::size_t runs = runStarts.size() - 1;
        auto visitRun = [&](std::size_t k) {
            if (cancel_ != nullptr && *cancel_) return;
            visitSiblings(level, runStarts[k], runStarts[k + 1], shared, visits);
        };
        if (runs == 1)
            visitRun(0);
        else if (level.size() < ownThreadsFrom)
            parallelFor(runs, visitRun, walkThreads);
        else
            FolderThreads::parallelFor(runs, walkThreads, visitRun);

        std::vector<Pending> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            Pending& folder = level[i];
            Visit& visit = visits[i];
            if (visit.outOfWatches) {
                // Its owner looks at it by its times instead.
                unwatched_.push_back(folder.path);
                kernelRefused_ = kernelRefused_ || visit.refused;
                if (visit.refused) ++refusals_;
            }
            if (visit.read) ++foldersRead_;
            const int wd = visit.wd;
            if (wd < 0) continue;
            if (folder.parent >= 0 && !nodes_.contains(folder.parent)) {
                // Its parent went while events were read between levels.
                if (!nodes_.contains(wd)) ::inotify_rm_watch(fd_.get(), wd);
                continue;
            }
            const bool known = nodes_.contains(wd);
            if (known && nodes_.isDetached(wd)) {
                // Moved away and back before the move out was settled: it is ours again.
                std::erase_if(moves_, [&](const Move& m) { return m.wd == wd; });
                link(wd, folder.parent, folder.name);
            } else if (known &&
                       (nodes_.parent(wd) != folder.parent || nodes_.name(wd) != folder.name)) {
                continue; // the same folder is watched already under another path
            } else if (!known) {
                link(wd, folder.parent, folder.name);
            }
            if (isStart) watchedFirst = true;
            for (auto& entry : visit.entries) {
                std::string entryPath = join(folder.path, entry.name);
                if (report) changes.paths.push_back(entryPath);
                if (entry.isFolder && entersFolder(entryPath)) {
                    const bool already = !placedFirst_.empty() && isWatchedAlready(entryPath);
                    next.push_back({wd, std::move(entry.name), std::move(entryPath), visit.device,
                                    false, already, visit.fd, entry.known});
                }
            }
            if (watched != nullptr && visit.found.changedAt >= watchedFrom_)
                watched->insert_or_assign(std::move(folder.path), visit.found);
        }
        level = std::move(next);
        isStart = false;
        if (betweenLevels && !level.empty()) betweenLevels();
    }
    return watchedFirst;
}

void InotifyTree::readEvents(InotifyChanges& changes) {
    ++round_;
    const InotifyReader::Events events = reader_->take();
    for (const std::string& bytes : events.reads)
        handleRead(bytes, events.emptySince, changes);
    readFailed_ = readFailed_ || events.failed;
    settleLost(changes);
}

void InotifyTree::handleRead(const std::string& bytes, std::uint64_t emptySince,
                             InotifyChanges& changes) {
    const char* const end = bytes.data() + bytes.size();
    for (const char* at = bytes.data();
         end - at >= static_cast<std::ptrdiff_t>(sizeof(inotify_event));) {
        inotify_event event;
        std::memcpy(&event, at, sizeof event);
        const char* const name = at + sizeof event;
        at = name + event.len;
        if (at > end) break;
        if (event.mask & IN_Q_OVERFLOW) {
            // What came after the queue was last found empty may be lost.
            lostSince_ = overflowed_ ? std::min(lostSince_, emptySince) : emptySince;
            overflowed_ = true;
            // Set right before the events queued after it, which came later.
            settleLost(changes);
            continue;
        }
        handle(event.wd, event.mask, event.cookie,
               event.len > 0 ? std::string_view(name, ::strnlen(name, event.len))
                             : std::string_view(),
               changes);
    }
}

void InotifyTree::settleLost(InotifyChanges& changes) {
    // Not in the middle of a walk: its levels to come hold descriptors and slots of now.
    if (addingRoot_) return;
    if (readFailed_)
        rebuild(changes);
    else if (overflowed_)
        recover(changes);
}

void InotifyTree::handle(int wd, std::uint32_t mask, std::uint32_t cookie, std::string_view name,
                         InotifyChanges& changes) {
    if (!nodes_.contains(wd)) return;
    if (const int taken = absorbedAbove(wd);
        taken >= 0 && handleAbsorbed(taken, wd, mask, cookie, name, changes))
        return;
    bool isRoot = nodes_.parent(wd) < 0 && !nodes_.isDetached(wd);
    bool known = false;
    if (mask & IN_IGNORED) {
        const std::string base = pathOf(wd, known);
        // The kernel dropped the watch: the folder is gone or its file system was unmounted.
        if (isRoot) {
            changes.paths.push_back(base);
            changes.mustRescan = true;
        }
        int parent = nodes_.parent(wd);
        std::string folderName(nodes_.name(wd));
        forget(wd);
        // After an unmount the folder beneath shows again; after a removal this finds nothing.
        if (!isRoot && known && nodes_.contains(parent))
            walk(parent, folderName, base, changes, true);
        return;
    }
    const std::string& base = folderPath(wd, known);
    if (!known) return; // inside a folder moved away
    if (mask & IN_MOVE_SELF) {
        if (isRoot) {
            // The root now lives elsewhere; its watches would report the wrong paths.
            changes.paths.push_back(base);
            changes.mustRescan = true;
            forget(wd);
        }
        return;
    }
    eventPath_.assign(base);
    if (!name.empty()) {
        if (eventPath_.empty() || eventPath_.back() != '/') eventPath_.push_back('/');
        eventPath_.append(name);
    }
    if (mask & IN_DELETE_SELF) {
        if (isRoot) changes.paths.push_back(eventPath_);
        return; // a folder below a root was reported by its parent
    }
    if (!(mask & IN_ISDIR) || name.empty()) {
        // A file written comes as a run of events (made, written, its attributes, moved
        // away): the run is one path.
        if (changes.paths.empty() || changes.paths.back() != eventPath_)
            changes.paths.push_back(eventPath_);
        return;
    }
    std::string path = eventPath_;
    changes.paths.push_back(path);

    const int child = nodes_.child(wd, name);
    const std::size_t unwatched = unwatched_.size();
    if (mask & IN_MOVED_FROM) {
        if (child < 0) return;
        int moved = child;
        unlink(moved);
        nodes_.setDetached(moved);
        moves_.push_back({moved, cookie, round_, path});
    } else if (mask & IN_DELETE) {
        if (child >= 0) forget(child);
    } else if (mask & IN_MOVED_TO) {
        if (auto move = takeMove(cookie)) {
            changes.renamedFolders.emplace_back(std::move(move->from), path);
            link(move->wd, wd, std::string(name));
            // Out of a folder taken whole, it may hold folders that got no watch.
            if (move->fromAbsorbed) walk(wd, std::string(name), path, changes, false);
        } else {
            walk(wd, std::string(name), path, changes, true); // moved in from outside
        }
        changes.arrivedFolders.push_back(path);
    } else if (mask & IN_CREATE) {
        walk(wd, std::string(name), path, changes, true);
    }
    if (unwatched_.size() > unwatched) changes.arrivedBeyondWatches.push_back(std::move(path));
}

std::optional<InotifyTree::Move> InotifyTree::takeMove(std::uint32_t cookie) {
    auto move = std::find_if(moves_.begin(), moves_.end(),
                             [&](const Move& m) { return m.cookie == cookie; });
    if (move == moves_.end() || !nodes_.contains(move->wd)) return std::nullopt;
    Move taken = std::move(*move);
    moves_.erase(move);
    return taken;
}

void InotifyTree::settleMoves(bool all) {
    std::vector<Move> kept;
    for (const auto& move : moves_) {
        if (all || move.round < round_) {
            if (nodes_.isDetached(move.wd)) forget(move.wd);
        } else {
            kept.push_back(move);
        }
    }
    moves_ = std::move(kept);
}

void InotifyTree::rebuild(InotifyChanges& changes) {
    // The instance cannot be read on: start afresh, and nobody can tell what changed.
    changes.mustRescan = true;
    overflowed_ = readFailed_ = false;
    lostTold_.reset();
    WatchedFolders().swap(lostChanged_);
    reader_.reset();
    try {
        fd_ = openInotify();
    } catch (const std::system_error&) {
        // Keep the old descriptor; the owner rescans anyway.
    }
    reader_ = std::make_unique<InotifyReader>(fd_.get(), readAhead_);
    const std::vector<std::string> taken = absorbed();
    nodes_.clear();
    moves_.clear();
    unwatched_.clear();
    absorbed_.clear();
    kernelRefused_ = false;
    for (const auto& root : roots_)
        placeRoot(root, changes, {}, nullptr, nullptr);
    for (const std::string& folder : taken)
        absorb(folder);
}

} // namespace ulmaro
