#pragma once

#include "UlmaroKit/Index/IndexBuilder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ulmaro {

class ChildrenTable;
class IndexStore;
class ListedRecords;
class UniqueFd;

/// Everything below a folder that arrived whole (renamed or moved in), taken once: the change
/// stream says only that the folder came, never what it holds. Each entry keeps what a delta
/// record needs (its kind, size and time), so later builds need not look again; whatever
/// changes inside afterwards comes through the stream like any change.
///
/// A folder renamed inside the tree is taken from the index where it held it (nothing inside
/// changes with a rename), reading from disk only what changed inside since. Any other is
/// read as a scan reads it: names first (a kind from the folder's own listing), sizes and
/// times after, only for a listing that is kept.
///
/// The listing stays on the folder's file system, opens no link, and leaves out what the
/// rules drop, as the live filter drops it. It holds at most `folderDescriptorBudget()`
/// descriptors however deep the tree goes. Paths are raw bytes.
class FolderListing {
public:
    struct Rules {
        /// Whether an entry (its absolute path) is kept; none keeps every entry.
        std::function<bool(std::string_view path)> keeps;
        /// Whether the inside of a kept folder is listed; none lists every folder.
        std::function<bool(std::string_view folder)> entersInside;
        /// The same answer as `keeps` for an entry whose folder is kept and entered, asking
        /// only what the folder's own answers leave open (a listing asks it of every entry);
        /// none asks `keeps`.
        std::function<bool(std::string_view path)> keepsInside = {};
        /// What asks of the entries below `top`: `keepsInside` where `top` is kept and entered.
        const std::function<bool(std::string_view)>& keepsBelow(std::string_view top) const;
        /// Past this many entries the listing stops, empty and cut short: a tree that large
        /// is left to a rescan (0: no limit).
        std::size_t maxEntries = 0;
    };
    struct Entry {
        std::size_t offset = 0; // of its path in the shared text
        std::uint32_t length = 0;
        mode_t mode = 0;
        std::uint64_t size = 0;
        std::int64_t mtime = 0;
        bool hasAttributes = false;
        std::uint64_t inode = 0; // as the folder's listing gave it; 0 when not read
    };

    /// What `folder` holds now, sizes and times not yet read; empty when it cannot be read.
    static FolderListing of(const std::string& folder, const Rules& rules);
    /// What `folder`, which `before` listed, holds now, read again only where it may have changed
    /// since: the folders in `heard` (their watches heard something since `before` was read)
    /// have their names, sizes and times read again, and a folder found in one of them that
    /// `before` did not hold (made, moved in, or one of the same name made anew since) is read
    /// whole; every other folder keeps `before`'s entries as they were. Whole when `before`
    /// cannot tell its folders apart (`ListedRecords::knowsFolders`).
    static FolderListing again(const std::string& folder, const ListedRecords& before,
                               const std::unordered_set<std::string>& heard, const Rules& rules);
    /// What `folder`, renamed inside the tree, holds now, taken from `index`, which held it
    /// as the record `origin`: a rename changes nothing inside, so only `changedInside`
    /// (paths after the folder's, from "/", that changed since the index was made) is read
    /// from disk, and a folder among them that the index did not hold as one is listed
    /// whole. `children` is `index`'s children table. The entries taken stay records of
    /// `index` (8 bytes each, where a path of its own would take a hundred) until
    /// `records()` takes them by their folders, unless the index lacks a size or time of
    /// one: the listing is then written out and those get theirs from `readAttributes`.
    static FolderListing ofMoved(const std::string& folder, std::shared_ptr<const IndexStore> index,
                                 const ChildrenTable& children, std::uint32_t origin,
                                 std::span<const std::string> changedInside, const Rules& rules);
    /// The same listing with every entry's path written out: what `operator[]` and `path`
    /// read; `records()` makes it when some entries were read from disk, for as long as it
    /// runs.
    FolderListing expanded() const;
    /// Every entry as a delta record under its folder in the listing (the listed folder's
    /// children under none), folders before what they hold, each path once: entries still
    /// records of an index are taken by their folders, without writing a path out.
    IndexBuilder records() const;
    /// The same records, with the inode of each folder the listing read (record, inode).
    IndexBuilder records(std::vector<std::pair<std::uint32_t, std::uint64_t>>& folderInodes) const;
    /// When the reading began (ns since the epoch): what came after it may be missing. 0 for
    /// a listing taken from an index.
    std::int64_t readFrom() const { return readFrom_; }
    /// The listed folder's inode; 0 for a listing taken from an index.
    std::uint64_t topInode() const { return topInode_; }
    /// The listed folder; empty when it could not be read.
    const std::string& top() const { return top_; }
    /// Whether some entries are still records of an index (see `ofMoved`).
    bool holdsRecords() const { return !held_.empty(); }
    /// Reads the size and time of every entry that has none yet (and drops those gone).
    void readAttributes();
    /// How many entries' sizes and times were read from disk.
    std::size_t attributesRead() const { return attributesRead_; }
    /// How many folders were read from disk.
    std::size_t foldersRead() const { return foldersRead_; }

    std::size_t size() const { return entries_.size() + held_.size(); }
    /// The folder held more than the rules' `maxEntries`; nothing of it is kept.
    bool cutShort() const { return cutShort_; }
    /// The entries with their paths written out: all of them once `expanded()`.
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    std::string_view path(const Entry& entry) const {
        return std::string_view(text_).substr(entry.offset, entry.length);
    }

private:
    // An entry still a record of `index_`, below the entry `parent`: one of `held_` before
    // it, one of `entries_` (with `writtenParent`), or the top folder (`topParent`).
    struct Held {
        std::uint32_t record;
        std::uint32_t parent;
    };
    static constexpr std::uint32_t writtenParent = 0x80000000;
    static constexpr std::uint32_t topParent = 0xFFFFFFFF;

    static FolderListing tooLarge();
    // Starts a listing of `folder` (its status into `topStatus`); false when it is no folder.
    bool begin(const std::string& folder, struct stat& topStatus);
    // Opens a folder of the listing (by its name in `parent` when given), on `device` only.
    UniqueFd openFolder(const UniqueFd* parent, const std::string& path, const std::string& name,
                        dev_t device);
    // Appends the entries of the open folder `at` that `keeps` keeps, calling `kept` with
    // each one's index and name; false past the rules' limit.
    bool appendEntries(int dirFd, const std::string& at, const Rules& rules,
                       const std::function<bool(std::string_view)>& keeps,
                       const std::function<void(std::size_t, std::string_view)>& kept);

    std::shared_ptr<const IndexStore> index_;
    std::vector<Held> held_;
    std::string top_;
    std::string text_; // every entry's absolute path, one after another
    std::vector<Entry> entries_;
    bool cutShort_ = false;
    // The entries as a walk of the disk gives them: a folder before what it holds, each path
    // once (`of`); their records need no sort.
    bool walkOrder_ = false;
    std::size_t attributesRead_ = 0;
    std::size_t foldersRead_ = 0;
    std::int64_t readFrom_ = 0;
    std::uint64_t topInode_ = 0;
};

} // namespace ulmaro
