/*
 * Compares changed folders on disk with their children in the index and counts each path it
 * reports against a shared cap. A compare lists one folder, matches its entries by name with the
 * index's, tells new, vanished and retyped entries, and walks each new folder's tree depth-first.
 * A tree or folder past a quarter of the cap goes to the caller's `whole` list when one is given;
 * a replaced or retyped folder without one marks the result untold. Counters are atomic because
 * compares run in parallel through `inParallel`; `gathered` then joins their parts, or gives none
 * after the cap, a cancel or an untold path.
 */
#include "UlmaroKit/Scanning/CatchUpCompare.h"

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/BusyFolders.h"
#include "UlmaroKit/Scanning/IndexedFolders.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace ulmaro {
namespace {

constexpr std::uint32_t noParentRecord = FileRecord::rootParentID;

// Times before the epoch count as 0; 2 s and 5 ns give 2'000'000'005.
std::uint64_t statxNanoseconds(const statx_timestamp& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_nsec;
}

bool scanEntersFolder(const ScanPolicy& policy, const std::string& path) {
    return policy.shouldDescend(path) && !policy.isExcluded(path);
}

struct ListedEntry {
    std::string name;
    bool isFolder = false;
};

// A folder's entries, or none when it cannot be listed.
std::optional<std::vector<ListedEntry>> listEntries(int fd) {
    // `fdopendir` takes over `fd` and `closedir` closes it; only when that fails is `fd` closed
    // here, so callers never close it afterwards.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<ListedEntry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems leave the type unknown; a stat that does not follow links decides, so
        // a link to a folder and an entry that cannot be stated count as files.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder =
                ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode);
        }
        entries.push_back({std::string(name), isFolder});
    }
    return entries;
}

// Whether the walk's children lists are of this very index.
bool sharesChildLists(const IndexStore& store, const CatchUpSweep::Options& options) {
    return options.indexed != nullptr && &options.indexed->store() == &store;
}

} // namespace

// `children_` may refer to `ownChildren_`, which is declared before it and so built first; copying
// is deleted, so that reference never points into another object. `ownChildren_` stays empty when
// lists are not needed or the walk's are shared.
CatchUpCompare::CatchUpCompare(const IndexStore& store, const ScanPolicy& policy,
                               const CatchUpSweep::Options& options,
                               const std::atomic<bool>* cancel, std::string root,
                               std::uint64_t threshold, bool needsChildLists)
    : store_(store), policy_(policy), options_(options), cancel_(cancel), root_(std::move(root)),
      threshold_(threshold),
      ownChildren_(!needsChildLists || sharesChildLists(store, options)
                       ? ChildrenTable{}
                       : ChildrenTable(store.recordSpan(), ChildrenTable::Which::live)),
      children_(needsChildLists && sharesChildLists(store, options) ? options.indexed->children()
                                                                    : ownChildren_) {}

CatchUpCompare::Status CatchUpCompare::statusOf(int dirFd, const char* name) {
    struct statx sx;
    Status status;
    // An empty name stats `dirFd` itself; links are not followed and automounts not triggered. On
    // failure `found` stays false.
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(dirFd, name, flags, STATX_TYPE | STATX_MTIME | STATX_CTIME, &sx) != 0)
        return status;
    status.found = true;
    status.isFolder = S_ISDIR(sx.stx_mode);
    status.changedAt = std::max(statxNanoseconds(sx.stx_mtime), statxNanoseconds(sx.stx_ctime));
    status.devMajor = sx.stx_dev_major;
    status.devMinor = sx.stx_dev_minor;
    return status;
}

// Adds a slash only when `folder` lacks a trailing one: "/" and "a" give "/a", "/x" and "a" give
// "/x/a".
std::string CatchUpCompare::join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

void CatchUpCompare::inParallel(std::size_t n, const std::function<void(std::size_t)>& fn) const {
    (options_.pool != nullptr ? *options_.pool : WorkerPool::shared()).parallelFor(n, fn);
}

template <class Children>
void CatchUpCompare::compare(const std::string& folderPath, const Children& children,
                             const Status& status, std::vector<std::string>& out,
                             std::vector<std::string>* whole) {
    if (full() || stopped()) return;
    // With `whole` and the default cap of 20000, a new tree or this folder may add 5000 paths
    // before it is named whole instead; without `whole` there is no such limit.
    const std::size_t most =
        whole != nullptr ? options_.cap / 4 : std::numeric_limits<std::size_t>::max();
    const std::size_t start = out.size();
    // Takes back what `out` holds from `from` on.
    auto takeBack = [&](std::size_t from) {
        total_.fetch_sub(out.size() - from);
        out.resize(from);
    };
    int fd = LongPath::open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return; // gone (its parent reports it) or unreadable
    // The root is never checked for replacement; any other folder whose ctime moved past the
    // threshold while its mtime did not is told whole, unlisted.
    if (folderPath != root_ && replacedSince(fd)) {
        ::close(fd);
        return tellWhole(folderPath, whole);
    }
    auto entries = listEntries(fd);
    if (!entries) return;

    // Views into the index's name bytes; every name found on disk is erased, so what remains after
    // the listing has vanished.
    std::unordered_map<std::string_view, bool> known; // name → whether a folder
    for (std::uint32_t child : children)
        known.emplace(name(child), isFolderRecord(child));
    for (const ListedEntry& entry : *entries) {
        auto it = known.find(entry.name);
        const bool isNew = it == known.end();
        const bool retyped = !isNew && it->second != entry.isFolder;
        if (!isNew) known.erase(it);
        if (!isNew && !retyped) continue;
        std::string path = join(folderPath, entry.name);
        if (isTakenWhole(path)) continue; // its listing tells it
        // What the index held below a folder that is a file now goes with it.
        if (retyped && !entry.isFolder) {
            tellWhole(std::move(path), whole);
            continue;
        }
        if (entry.isFolder) {
            const std::size_t before = out.size();
            // New folders, and files that became folders, bring their trees; addTree compares each
            // folder's device with the given `status`. Over `most` with `whole`, what it added is
            // taken back and the tree is named whole.
            if (!addTree(path, status, out, most) && whole != nullptr) {
                takeBack(before);
                whole->push_back(std::move(path));
                continue;
            }
        }
        add(out, std::move(path));
    }
    // A vanished entry is told by its own path only; nothing below it is listed.
    for (const auto& [vanished, wasFolder] : known)
        if (std::string path = join(folderPath, vanished); !isTakenWhole(path))
            add(out, std::move(path));
    // The folder's total includes what its new trees added; past `most`, all of it is taken back
    // and the folder itself is named whole.
    if (out.size() - start > most && whole != nullptr) {
        takeBack(start);
        whole->push_back(folderPath);
        return;
    }
    std::sort(out.begin(), out.end());
}

// The template is defined here, so each `Children` type that callers use needs an explicit
// instantiation to link.
template void CatchUpCompare::compare(const std::string&, const ChildrenTable::Entries&,
                                      const Status&, std::vector<std::string>&,
                                      std::vector<std::string>*);
template void CatchUpCompare::compare(const std::string&, const std::vector<std::uint32_t>&,
                                      const Status&, std::vector<std::string>&,
                                      std::vector<std::string>*);

void CatchUpCompare::addNewFolder(const std::string& folder, std::vector<std::string>& out,
                                  std::vector<std::string>* whole) {
    if (overflowed() || stopped()) return;
    // Parent by the last slash, never shorter than "/": "/a/b" gives "/a" and "/a" gives "/".
    const std::string parent = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1));
    const Status parentStatus = statusOf(AT_FDCWD, parent.c_str());
    const Status status = statusOf(AT_FDCWD, folder.c_str());
    if (!parentStatus.found || !status.found || !status.isFolder) return;
    const std::size_t before = out.size();
    // The folder's device is checked against its parent's, so a folder mounted from another file
    // system adds only its own path.
    if (!addTree(folder, parentStatus, out,
                 whole != nullptr ? options_.cap / 4 : std::numeric_limits<std::size_t>::max()) &&
        whole != nullptr) {
        total_.fetch_sub(out.size() - before);
        out.resize(before);
        whole->push_back(folder);
        return;
    }
    add(out, folder);
}

bool CatchUpCompare::addTree(const std::string& top, const Status& parent,
                             std::vector<std::string>& out, std::size_t most) {
    const std::size_t start = out.size();
    // A stack, so the tree is walked depth-first; a stop on the cap or cancel still returns true
    // when the count is within `most`.
    std::vector<std::string> pending{top};
    while (!pending.empty() && !full() && !stopped()) {
        // Checked before each folder, so one listing can push the count past `most` first: with
        // `most` 5000, 4990 paths and then a folder of 30 entries give false on the next pass or
        // at the end.
        if (out.size() - start > most) return false;
        std::string path = std::move(pending.back());
        pending.pop_back();
        if (!looksInside(path)) continue;
        int fd = LongPath::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Another file system mounted there is left to the next full scan.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || ::major(st.st_dev) != parent.devMajor ||
            ::minor(st.st_dev) != parent.devMinor) {
            ::close(fd);
            continue;
        }
        auto entries = listEntries(fd);
        if (!entries) continue;
        for (const ListedEntry& entry : *entries) {
            std::string child = join(path, entry.name);
            if (isTakenWhole(child)) continue;
            if (entry.isFolder) pending.push_back(child);
            add(out, std::move(child));
        }
    }
    return out.size() - start <= most;
}

std::optional<std::vector<std::string>>
CatchUpCompare::gathered(std::vector<std::vector<std::string>>& found) {
    // An untold path (a replaced or retyped folder without `whole`) makes the whole result none.
    if (overflowed() || stopped() || untold_.load()) return std::nullopt;
    std::vector<std::string> paths;
    paths.reserve(total_.load());
    for (auto& part : found)
        for (auto& path : part)
            paths.push_back(std::move(path));
    return paths;
}

std::optional<std::uint32_t> CatchUpCompare::find(const std::string& root) const {
    std::optional<std::uint32_t> at;
    // The root record is the first with no parent and an empty name; the loop ends as soon as one
    // is found.
    for (std::uint32_t id = 0; id < store_.count() && !at; ++id)
        if (store_[id].parentID == noParentRecord && name(id).empty()) at = id;
    std::string_view rest = root;
    while (at && !rest.empty()) {
        // Runs of slashes are skipped, so "//home/u/" walks "home" then "u"; "/" alone yields the
        // root record itself.
        rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
        if (rest.empty()) break;
        std::string_view part = rest.substr(0, rest.find('/'));
        rest.remove_prefix(part.size());
        std::optional<std::uint32_t> next;
        for (std::uint32_t child : children_.entries(*at))
            if (name(child) == part) next = child;
        at = next;
    }
    if (at && !isFolderRecord(*at)) return std::nullopt;
    return at;
}

std::optional<std::uint32_t> CatchUpCompare::findBelow(std::uint32_t rootID,
                                                       const std::string& root,
                                                       const std::string& path) const {
    // Root "/home" and path "/home/u/x": skip is 6, the path must hold a slash at index 5, and the
    // parts "u" and "x" are walked; root "/" gives skip 1.
    const std::size_t skip = root == "/" ? 1 : root.size() + 1;
    if (path.size() <= skip || !path.starts_with(root) || path[skip - 1] != '/')
        return std::nullopt;
    std::uint32_t at = rootID;
    for (std::size_t from = skip; from < path.size();) {
        const std::size_t slash = std::min(path.find('/', from), path.size());
        const std::string_view part = std::string_view(path).substr(from, slash - from);
        std::optional<std::uint32_t> next;
        for (std::uint32_t child : children_.entries(at))
            if (name(child) == part && isFolderRecord(child)) next = child;
        // Each part must be a folder record that a scan would look inside; the first part that is
        // not ends the search with none.
        if (!next || !looksInside(path.substr(0, slash))) return std::nullopt;
        at = *next;
        from = slash + 1;
    }
    return at;
}

std::string_view CatchUpCompare::name(std::uint32_t id) const {
    return store_.nameBytes(id);
}

bool CatchUpCompare::isFolderRecord(std::uint32_t id) const {
    RecordFlags flags = store_[id].flags;
    return flags.contains(RecordFlags::isDirectory) && !flags.contains(RecordFlags::isSymlink);
}

bool CatchUpCompare::stopped() const {
    // The pause may block this thread; it runs on every call, before cancel is read.
    if (options_.pause) options_.pause();
    return cancel_ != nullptr && cancel_->load();
}

bool CatchUpCompare::full() {
    if (!overflowed()) return false;
    cutShort_ = true;
    return true;
}

bool CatchUpCompare::drops(std::string_view path) const {
    return options_.drops && options_.drops(path);
}

void CatchUpCompare::add(std::vector<std::string>& out, std::string path) {
    // Dropped paths leave the count alone; each kept one raises the shared atomic count by one,
    // since parallel compares add to it.
    if (drops(path)) return;
    out.push_back(std::move(path));
    total_.fetch_add(1);
}

void CatchUpCompare::tellWhole(std::string path, std::vector<std::string>* whole) {
    // Without `whole`, `untold_` is set, and `gathered` then gives none.
    if (whole != nullptr)
        whole->push_back(std::move(path));
    else
        untold_ = true;
}

bool CatchUpCompare::replacedSince(int fd) const {
    // A zero threshold (a sweep that only lays out) never reports replacement. With threshold 100,
    // ctime 150 and mtime 50 give true; mtime 120 gives false; a failed statx gives false.
    if (threshold_ == 0) return false;
    struct statx sx;
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_MTIME | STATX_CTIME, &sx) != 0) return false;
    return statxNanoseconds(sx.stx_ctime) >= threshold_ &&
           statxNanoseconds(sx.stx_mtime) < threshold_;
}

bool CatchUpCompare::isTakenWhole(std::string_view path) const {
    if (options_.takenWhole == nullptr) return false;
    // A linear pass over the trees taken whole, matching at a slash boundary.
    return std::any_of(
        options_.takenWhole->begin(), options_.takenWhole->end(),
        [&](const std::string& folder) { return BusyFolders::isAtOrUnder(path, folder); });
}

bool CatchUpCompare::looksInside(const std::string& path) const {
    return scanEntersFolder(policy_, path) && !(options_.dropsInside && options_.dropsInside(path));
}

bool CatchUpCompare::looksInsideChild(std::string_view path, std::string_view name) const {
    return !policy_.excluded.contains(path) && !ScanPolicy::isNoIndexName(name) &&
           !ScanPolicy::isBackupOrSystemStoreName(name) &&
           !(options_.dropsInside && options_.dropsInside(path));
}

void CatchUpCompare::countAfresh() {
    total_ = 0;
    cutShort_ = false;
}

} // namespace ulmaro
