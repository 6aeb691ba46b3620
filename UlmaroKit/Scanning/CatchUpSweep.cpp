#include "UlmaroKit/Scanning/CatchUpSweep.h"

#include "UlmaroKit/Index/AttributeCarryForward.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/LongPath.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/IndexedFolders.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <unordered_map>

namespace ulmaro {
namespace {

constexpr std::uint32_t noParent = FileRecord::rootParentID;

struct Folder {
    std::uint32_t id = 0;
    std::size_t parent = 0; // slot of the parent folder; the root is its own
    std::string path;
    bool hasChildren = false;
    // Slots of the child folders: [childBegin, childEnd).
    std::size_t childBegin = 0;
    std::size_t childEnd = 0;
};

struct Status {
    bool found = false;
    bool isFolder = false;
    std::uint64_t changedAt = 0; // the later of mtime and ctime, in ns
    std::uint32_t devMajor = 0;
    std::uint32_t devMinor = 0;

    bool sameDevice(const Status& other) const {
        return devMajor == other.devMajor && devMinor == other.devMinor;
    }
};

std::string join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

std::uint64_t nanoseconds(const statx_timestamp& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_nsec;
}

Status statusOf(int dirFd, const char* name) {
    struct statx sx;
    Status status;
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_TYPE | STATX_MTIME | STATX_CTIME, &sx) != 0)
        return status;
    status.found = true;
    status.isFolder = S_ISDIR(sx.stx_mode);
    status.changedAt = std::max(nanoseconds(sx.stx_mtime), nanoseconds(sx.stx_ctime));
    status.devMajor = sx.stx_dev_major;
    status.devMinor = sx.stx_dev_minor;
    return status;
}

bool entersFolder(const ScanPolicy& policy, const std::string& path) {
    return policy.shouldDescend(path) && !policy.isExcluded(path);
}

struct Entry {
    std::string name;
    bool isFolder = false;
};

// A folder's entries, or none when it cannot be listed.
std::optional<std::vector<Entry>> list(int fd) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), ::closedir);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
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

class Sweep {
public:
    Sweep(const IndexStore& store, const ScanPolicy& policy, const CatchUpSweep::Options& options,
          const std::atomic<bool>* cancel)
        : store_(store), policy_(policy), options_(options), cancel_(cancel),
          ownCsr_(sharesChildLists(store, options)
                      ? AttributeCarryForward::CSR{}
                      : AttributeCarryForward::CSR::build(store.recordSpan(), true)),
          csr_(sharesChildLists(store, options) ? options.indexed->children() : ownCsr_) {}

    std::optional<std::vector<std::string>> run(const std::string& root, std::uint64_t threshold) {
        auto rootID = find(root);
        if (!rootID) return std::nullopt;
        const bool onlyUnwatched = options_.watched == nullptr && options_.unwatched != nullptr;
        if (options_.watched != nullptr) {
            collectChangedWatched(*rootID, root, threshold);
        } else if (onlyUnwatched) {
            collectUnwatched(*rootID, root);
            statFolders();
        } else {
            collectFolders(*rootID, root);
            statFolders();
        }
        if (!statuses_[0].found || !statuses_[0].isFolder) return std::nullopt;
        if (options_.unwatchedFolders != nullptr)
            *options_.unwatchedFolders = onlyUnwatched ? folders_.size() - 1 : 0;

        std::vector<std::size_t> changed;
        // The root's own changes came through its watch.
        for (std::size_t i = onlyUnwatched ? 1 : 0; i < folders_.size(); ++i) {
            const Status& s = statuses_[i];
            if (!s.found || s.changedAt < threshold) continue;
            // A folder the index holds nothing of was entered only when it is on its
            // parent's file system (other mounts there were recorded, not entered).
            if (folders_[i].hasChildren || i == 0 || s.sameDevice(statuses_[folders_[i].parent]))
                changed.push_back(i);
        }
        std::vector<std::vector<std::string>> found(changed.size() + 1);
        parallelFor(
            changed.size(), [&](std::size_t k) { compare(changed[k], found[k]); },
            options_.maxThreads);
        for (const std::string& folder : newUnwatched_)
            addNewFolder(folder, found.back());
        if (overflowed() || stopped()) return std::nullopt;

        std::vector<std::string> paths;
        paths.reserve(total_.load());
        for (auto& part : found)
            for (auto& path : part)
                paths.push_back(std::move(path));
        return paths;
    }

private:
    std::string_view name(std::uint32_t id) const { return store_.nameBytes(id); }
    bool isFolderRecord(std::uint32_t id) const {
        RecordFlags flags = store_[id].flags;
        return flags.contains(RecordFlags::isDirectory) && !flags.contains(RecordFlags::isSymlink);
    }
    bool stopped() const { return cancel_ != nullptr && cancel_->load(); }
    bool overflowed() const { return total_.load() > options_.cap; }
    bool drops(std::string_view path) const { return options_.drops && options_.drops(path); }
    // Whether a folder's inside is worth a look: a scan enters it and the owner keeps it.
    bool looksInside(const std::string& path) const {
        return entersFolder(policy_, path) && !(options_.dropsInside && options_.dropsInside(path));
    }
    // The same for a folder whose parent the sweep looks inside: no exclusion or name rule
    // above it applies, only its own path's and name's (a lookup, not a pass over the
    // exclusions and every component).
    bool looksInsideChild(std::string_view path, std::string_view name) const {
        return !policy_.excluded.contains(path) && !ScanPolicy::isNoIndexName(name) &&
               !ScanPolicy::isBackupOrSystemStoreName(name) &&
               !(options_.dropsInside && options_.dropsInside(path));
    }

    // The root's record, found from the root record (empty name, no parent) down by names.
    std::optional<std::uint32_t> find(const std::string& root) const {
        std::optional<std::uint32_t> at;
        for (std::uint32_t id = 0; id < store_.count() && !at; ++id)
            if (store_[id].parentID == noParent && name(id).empty()) at = id;
        std::string_view rest = root;
        while (at && !rest.empty()) {
            rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
            if (rest.empty()) break;
            std::string_view part = rest.substr(0, rest.find('/'));
            rest.remove_prefix(part.size());
            std::optional<std::uint32_t> next;
            for (std::uint32_t child : csr_.ids(*at))
                if (name(child) == part) next = child;
            at = next;
        }
        if (at && !isFolderRecord(*at)) return std::nullopt;
        return at;
    }

    // Breadth first, so each folder's child folders take consecutive slots.
    void collectFolders(std::uint32_t rootID, const std::string& root) {
        folders_.push_back({rootID, 0, root, !csr_.ids(rootID).empty()});
        collectBelow(0);
    }

    // The trees of the folders left unwatched, each its own top; slot 0 holds the root.
    void collectUnwatched(std::uint32_t rootID, const std::string& root) {
        folders_.push_back({rootID, 0, root, true});
        // The folders left out of a short budget are many, and many share a parent: each
        // parent is found once, with its child folders by name.
        struct Parent {
            std::optional<std::uint32_t> id;
            std::unordered_map<std::string_view, std::uint32_t> folders;
        };
        std::unordered_map<std::string, Parent> parents;
        for (const std::string& folder : *options_.unwatched) {
            if (stopped()) return;
            const auto slash = folder.rfind('/');
            std::optional<std::uint32_t> id;
            if (slash != std::string::npos && folder != root && isAtOrUnder(folder, root)) {
                const std::string parentPath = folder.substr(0, std::max<std::size_t>(slash, 1));
                auto [at, added] = parents.try_emplace(parentPath);
                Parent& parent = at->second;
                if (added) {
                    parent.id = parentPath == root ? std::optional(rootID)
                                                   : findBelow(rootID, root, parentPath);
                    if (parent.id)
                        for (std::uint32_t child : csr_.ids(*parent.id))
                            if (isFolderRecord(child)) parent.folders.emplace(name(child), child);
                }
                const std::string_view childName = std::string_view(folder).substr(slash + 1);
                if (auto child = parent.folders.find(childName); child != parent.folders.end()) {
                    if (!looksInsideChild(folder, childName)) continue;
                    id = child->second;
                }
            }
            if (!id) {
                if (isAtOrUnder(folder, root) && looksInside(folder))
                    newUnwatched_.push_back(folder);
                continue;
            }
            const std::size_t top = folders_.size();
            tops_.push_back(top);
            folders_.push_back({*id, top, folder, !csr_.ids(*id).empty()});
            collectBelow(top);
        }
    }

    static bool isAtOrUnder(const std::string& path, const std::string& folder) {
        if (folder == "/") return path.starts_with('/');
        return path.starts_with(folder) &&
               (path.size() == folder.size() || path[folder.size()] == '/');
    }

    // A folder left unwatched that the index does not hold: all of it is new.
    void addNewFolder(const std::string& folder, std::vector<std::string>& out) {
        if (overflowed() || stopped()) return;
        const std::string parent = folder.substr(0, std::max<std::size_t>(folder.rfind('/'), 1));
        const Status parentStatus = statusOf(AT_FDCWD, parent.c_str());
        const Status status = statusOf(AT_FDCWD, folder.c_str());
        if (!parentStatus.found || !status.found || !status.isFolder) return;
        addTree(folder, parentStatus, out);
        add(out, folder);
    }

    void collectBelow(std::size_t top) {
        for (std::size_t i = top; i < folders_.size(); ++i) {
            folders_[i].childBegin = folders_.size();
            const std::uint32_t id = folders_[i].id;
            // The root was not asked itself; a top of the unwatched was, by `findBelow`.
            const bool parentLookedInside = i != 0;
            for (std::uint32_t child : csr_.ids(id)) {
                if (!isFolderRecord(child)) continue;
                joinInto(scratch_, folders_[i].path, name(child));
                if (parentLookedInside ? !looksInsideChild(scratch_, name(child))
                                       : !looksInside(scratch_))
                    continue;
                // Most folders hold nothing in the index: their path is made again only
                // when they changed (`pathOf`).
                const bool hasChildren = !csr_.ids(child).empty();
                folders_.push_back({child, i, hasChildren ? scratch_ : std::string(), hasChildren});
            }
            folders_[i].childEnd = folders_.size();
        }
    }

    // The record of a folder below the root, found by names, as far as a scan would go.
    std::optional<std::uint32_t> findBelow(std::uint32_t rootID, const std::string& root,
                                           const std::string& path) const {
        const std::size_t skip = root == "/" ? 1 : root.size() + 1;
        if (path.size() <= skip || !path.starts_with(root) || path[skip - 1] != '/')
            return std::nullopt;
        std::uint32_t at = rootID;
        for (std::size_t from = skip; from < path.size();) {
            const std::size_t slash = std::min(path.find('/', from), path.size());
            const std::string_view part = std::string_view(path).substr(from, slash - from);
            std::optional<std::uint32_t> next;
            for (std::uint32_t child : csr_.ids(at))
                if (name(child) == part && isFolderRecord(child)) next = child;
            if (!next || !looksInside(path.substr(0, slash))) return std::nullopt;
            at = *next;
            from = slash + 1;
        }
        return at;
    }

    // With the times the watcher's walk took, only the folders changed since are looked up
    // in the index: the root first, then each changed folder the index holds.
    void collectChangedWatched(std::uint32_t rootID, const std::string& root,
                               std::uint64_t threshold) {
        folders_.push_back({rootID, 0, root, true});
        statuses_.push_back(statusOf(AT_FDCWD, root.c_str()));
        for (const auto& [path, seen] : *options_.watched) {
            if (seen.changedAt < threshold || stopped()) continue;
            const auto id = findBelow(rootID, root, path);
            if (!id) continue; // new to the index: its parent's listing brings it
            const Status status{true, true, seen.changedAt, seen.devMajor, seen.devMinor};
            if (csr_.ids(*id).empty()) {
                const std::string parent =
                    path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
                auto parentStatus = watchedStatus(parent);
                if (!parentStatus) parentStatus = statusOf(AT_FDCWD, parent.c_str());
                if (!status.sameDevice(*parentStatus)) continue;
            }
            folders_.push_back({*id, 0, path, true});
            statuses_.push_back(status);
        }
    }

    // How the watcher's walk found a folder, when it did.
    std::optional<Status> watchedStatus(const std::string& path) const {
        if (options_.watched == nullptr) return std::nullopt;
        auto it = options_.watched->find(path);
        if (it == options_.watched->end()) return std::nullopt;
        return Status{true, true, it->second.changedAt, it->second.devMajor, it->second.devMinor};
    }

    void statFolders() {
        statuses_.assign(folders_.size(), Status{});
        statuses_[0] = statusOf(AT_FDCWD, folders_[0].path.c_str());
        for (std::size_t top : tops_)
            statuses_[top] = statusOf(AT_FDCWD, folders_[top].path.c_str());
        parallelFor(
            folders_.size(),
            [&](std::size_t i) {
                const Folder& folder = folders_[i];
                if (folder.childBegin == folder.childEnd || stopped()) return;
                UniqueFd dir(LongPath::open(folder.path, O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!dir) return;
                for (std::size_t c = folder.childBegin; c < folder.childEnd; ++c)
                    statuses_[c] = statusOf(dir.get(), std::string(name(folders_[c].id)).c_str());
            },
            options_.maxThreads);
    }

    void add(std::vector<std::string>& out, std::string path) {
        if (drops(path)) return;
        out.push_back(std::move(path));
        total_.fetch_add(1);
    }

    std::string pathOf(const Folder& folder) const {
        return folder.path.empty() ? join(folders_[folder.parent].path, name(folder.id))
                                   : folder.path;
    }

    static void joinInto(std::string& path, const std::string& folder, std::string_view name) {
        path.assign(folder);
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(name);
    }

    // Lists one changed folder and compares it with its children in the index.
    void compare(std::size_t slot, std::vector<std::string>& out) {
        if (overflowed() || stopped()) return;
        const Folder& folder = folders_[slot];
        const std::string folderPath = pathOf(folder);
        int fd = LongPath::open(folderPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return; // gone (its parent reports it) or unreadable
        auto entries = list(fd);
        if (!entries) return;

        std::unordered_map<std::string_view, bool> known; // name → whether a folder
        for (std::uint32_t child : csr_.ids(folder.id))
            known.emplace(name(child), isFolderRecord(child));
        for (const Entry& entry : *entries) {
            auto it = known.find(entry.name);
            const bool isNew = it == known.end();
            const bool retyped = !isNew && it->second != entry.isFolder;
            if (!isNew) known.erase(it);
            if (!isNew && !retyped) continue;
            std::string path = join(folderPath, entry.name);
            if (entry.isFolder) addTree(path, statuses_[slot], out);
            add(out, std::move(path));
        }
        for (const auto& [vanished, wasFolder] : known)
            add(out, join(folderPath, vanished));
        std::sort(out.begin(), out.end());
    }

    // Every path below a folder that is new to the index, as far as a scan would go.
    void addTree(const std::string& top, const Status& parent, std::vector<std::string>& out) {
        std::vector<std::string> pending{top};
        while (!pending.empty() && !overflowed() && !stopped()) {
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
            auto entries = list(fd);
            if (!entries) continue;
            for (const Entry& entry : *entries) {
                std::string child = join(path, entry.name);
                if (entry.isFolder) pending.push_back(child);
                add(out, std::move(child));
            }
        }
    }

    const IndexStore& store_;
    const ScanPolicy& policy_;
    const CatchUpSweep::Options& options_;
    const std::atomic<bool>* cancel_;
    AttributeCarryForward::CSR ownCsr_;
    const AttributeCarryForward::CSR& csr_;
    std::vector<Folder> folders_;
    std::vector<Status> statuses_;
    std::vector<std::size_t> tops_;
    std::vector<std::string> newUnwatched_;
    std::string scratch_;
    std::atomic<std::size_t> total_{0};
};

std::uint64_t wallClockNanoseconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

} // namespace

std::optional<std::vector<std::string>>
CatchUpSweep::changesSince(const IndexStore& store, const std::string& root,
                           const ScanPolicy& policy, std::uint64_t sinceEventID,
                           const Options& options, const std::atomic<bool>* cancel) {
    const std::uint64_t now =
        options.nowNanoseconds != 0 ? options.nowNanoseconds : wallClockNanoseconds();
    if (sinceEventID > now || root.empty() || root.front() != '/') return std::nullopt;
    const double slack = std::clamp(options.slackSeconds, 0.0, 86400.0);
    const auto slackNs = static_cast<std::uint64_t>(slack * 1e9);
    const std::uint64_t threshold = sinceEventID > slackNs ? sinceEventID - slackNs : 0;
    std::string top = root;
    while (top.size() > 1 && top.back() == '/')
        top.pop_back();
    return Sweep(store, policy, options, cancel).run(top, threshold);
}

} // namespace ulmaro
