#pragma once

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Scanning/CatchUpSweep.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// What the catch-up's sweeps share (`CatchUpWalk`, `UnwatchedSweep`, `TakenWholeTrees`): the
/// index's children lists, which folders a scan would enter and the owner keeps, and the
/// comparison of a changed folder on disk with its children in the index, every path told
/// counted against the cap. Compares run in parallel; the rest is the sweep's own thread's.
///
/// A path whose folder is not the one the index held is told whole (to an owner that takes
/// trees whole; to any other the sweep cannot tell): a folder below the root whose own times
/// moved since the threshold while what it holds did not (its ctime after, its mtime before:
/// renamed or moved there, say in a swap, or its attributes changed), whose folders' times
/// say nothing of what they hold now; and a folder of the index that is another kind now.
class CatchUpCompare {
public:
    /// A folder as `statx` found it.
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

    /// Without `needsChildLists` (a sweep of a plan reads only the children of the folders
    /// that changed) no children lists are made.
    /// `threshold`: what changed since, in ns (none for a sweep that only lays out).
    CatchUpCompare(const IndexStore& store, const ScanPolicy& policy,
                   const CatchUpSweep::Options& options, const std::atomic<bool>* cancel,
                   std::string root, std::uint64_t threshold, bool needsChildLists = true);
    CatchUpCompare(const CatchUpCompare&) = delete;
    CatchUpCompare& operator=(const CatchUpCompare&) = delete;

    /// `name` relative to `dirFd`; the empty name stands for the folder open there.
    static Status statusOf(int dirFd, const char* name);
    static std::string join(const std::string& folder, std::string_view name);
    /// On the owner's threads when it gave some, else on the shared pool's.
    void inParallel(std::size_t n, const std::function<void(std::size_t)>& fn) const;

    /// Lists one changed folder and compares it with its children in the index. With
    /// `whole`, a new tree or the folder itself that alone holds more than a quarter of the
    /// cap is named there instead of told path by path.
    /// `Children`: the folder's entries in the index (`ChildrenTable::Entries`, or IDs in a
    /// `std::vector<std::uint32_t>`).
    template <class Children>
    void compare(const std::string& folderPath, const Children& children, const Status& status,
                 std::vector<std::string>& out, std::vector<std::string>* whole = nullptr);
    /// A folder left unwatched that the index does not hold: all of it is new. With
    /// `whole`, a tree past a quarter of the cap is named there instead.
    void addNewFolder(const std::string& folder, std::vector<std::string>& out,
                      std::vector<std::string>* whole = nullptr);
    /// Each part's paths in turn; none when they are too many, one could not be told (see
    /// above) or the sweep was cancelled.
    std::optional<std::vector<std::string>> gathered(std::vector<std::vector<std::string>>& found);

    /// The root's record, found from the root record (empty name, no parent) down by names.
    std::optional<std::uint32_t> find(const std::string& root) const;
    /// The record of a folder below the root, found by names, as far as a scan would go.
    std::optional<std::uint32_t> findBelow(std::uint32_t rootID, const std::string& root,
                                           const std::string& path) const;

    ChildrenTable::Entries children(std::uint32_t id) const { return children_.entries(id); }
    std::string_view name(std::uint32_t id) const;
    bool isFolderRecord(std::uint32_t id) const;
    const IndexStore& store() const { return store_; }
    const std::string& root() const { return root_; }
    std::uint64_t threshold() const { return threshold_; }
    const CatchUpSweep::Options& options() const { return options_; }

    /// Asked between folders: the owner's pause, then whether the sweep was cancelled.
    bool stopped() const;
    bool overflowed() const { return total_.load() > options_.cap; }
    /// `overflowed`, noting that a compare was cut short by it.
    bool full();
    /// Whether `path` lies at or inside a tree the owner takes whole (`Options::takenWhole`).
    bool isTakenWhole(std::string_view path) const;
    /// Whether a folder's inside is worth a look: a scan enters it and the owner keeps it.
    bool looksInside(const std::string& path) const;
    /// The same for a folder whose parent the sweep looks inside: no exclusion or name rule
    /// above it applies, only its own path's and name's (a lookup, not a pass over the
    /// exclusions and every component).
    bool looksInsideChild(std::string_view path, std::string_view name) const;

    /// The count starts again (a new round of compares), with nothing cut short.
    void countAfresh();
    void setCount(std::size_t total) { total_ = total; }
    /// Whether a compare was cut short by the cap since the count started.
    bool wasCutShort() const { return cutShort_.load(); }

private:
    bool drops(std::string_view path) const;
    void add(std::vector<std::string>& out, std::string path);
    // A path told whole: named in `whole`, else the sweep cannot tell.
    void tellWhole(std::string path, std::vector<std::string>* whole);
    // Whether the folder open at `fd` moved there since the threshold (see above).
    bool replacedSince(int fd) const;
    // Every path below a folder that is new to the index, as far as a scan would go; false
    // when they are more than `most`.
    bool addTree(const std::string& top, const Status& parent, std::vector<std::string>& out,
                 std::size_t most);

    const IndexStore& store_;
    const ScanPolicy& policy_;
    const CatchUpSweep::Options& options_;
    const std::atomic<bool>* cancel_;
    std::string root_;
    std::uint64_t threshold_;
    ChildrenTable ownChildren_;
    const ChildrenTable& children_;
    std::atomic<std::size_t> total_{0};
    std::atomic<bool> cutShort_{false};
    std::atomic<bool> untold_{false};
};

} // namespace ulmaro
