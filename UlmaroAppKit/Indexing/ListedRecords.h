#pragma once

#include "UlmaroKit/Index/IndexBuilder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ulmaro {

class FolderListing;

/// An arrived folder's listing made into delta records once: each entry's name, kind, size and
/// time under its folder within the listing (the listed folder's own children under none),
/// folders before what they hold. Every later build of the delta appends them as they stand
/// rather than writing their paths out and making records of them again, so a build costs
/// what its own changes do. Never changed once made: builds on the build queue and on the
/// main thread share one. Paths are raw bytes.
class ListedRecords {
public:
    /// The records of `listing`: entries still records of an index are taken from it by
    /// their folders, without a path; entries read from disk by their paths.
    static std::shared_ptr<const ListedRecords> of(const FolderListing& listing);

    /// Each folder of a listing read from disk by the inode it had then, sorted by record.
    using FolderInodes = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

    ListedRecords(std::string top, IndexBuilder records, std::int64_t readFrom = 0,
                  FolderInodes folderInodes = {})
        : top_(std::move(top)), records_(std::move(records)), readFrom_(readFrom),
          folderInodes_(std::move(folderInodes)) {}
    ListedRecords(const ListedRecords&) = delete;
    ListedRecords& operator=(const ListedRecords&) = delete;

    /// The listed folder.
    const std::string& top() const { return top_; }
    std::size_t size() const { return records_.count(); }
    std::size_t nameBytes() const { return records_.nameBlob.size(); }
    /// The records, their parents within the listing.
    const IndexBuilder& records() const { return records_; }
    /// Where `appendTo` put the records.
    struct Appended {
        std::uint32_t first = 0;
        /// Each record's ID in the builder, none for one left out; empty when every record
        /// went in, in order, from `first` on.
        std::vector<std::uint32_t> ids;
        /// Record `id`'s ID in the builder; none when it was left out.
        std::optional<std::uint32_t> at(std::uint32_t id) const;
    };
    /// Appends every record to `builder` in order, the listed folder's children under
    /// `topRecord`, but for what lies below the records `replaced` (folders another folder
    /// took the place of since the listing was made: what the listing holds below them is
    /// the old folders').
    Appended appendTo(IndexBuilder& builder, std::uint32_t topRecord,
                      std::span<const std::uint32_t> replaced = {}) const;
    /// Whether its folders can be told from others made at their paths since: it was read
    /// from disk, with their inodes, from `readFrom()` (ns since the epoch) on.
    bool knowsFolders() const { return readFrom_ != 0; }
    std::int64_t readFrom() const { return readFrom_; }
    /// The inode folder record `id` had when read (none: the listed folder's); 0 when
    /// unknown.
    std::uint64_t inodeOf(std::uint32_t id) const;
    /// The record named `name` in the folder record `folder` (none: the listed folder).
    std::optional<std::uint32_t> child(std::uint32_t folder, std::string_view name) const;
    /// The record at `below`, a path under the listed folder from the slash after it
    /// ("/sub/a.txt"); none when the listing does not hold it.
    std::optional<std::uint32_t> find(std::string_view below) const;

private:
    struct Child {
        std::uint32_t parent;
        std::string_view name;
        friend bool operator==(const Child&, const Child&) = default;
    };
    struct ChildHash {
        std::size_t operator()(const Child& child) const {
            return std::hash<std::string_view>{}(child.name) ^ (std::size_t{child.parent} << 1);
        }
    };

    void makeChildren() const;

    std::string top_;
    IndexBuilder records_;
    std::int64_t readFrom_ = 0;
    FolderInodes folderInodes_;
    // Each record by its folder and name, made on the first look-up: only a change inside the
    // listed folder asks.
    mutable std::once_flag childrenMade_;
    mutable std::unordered_map<Child, std::uint32_t, ChildHash> children_;
};

} // namespace ulmaro
