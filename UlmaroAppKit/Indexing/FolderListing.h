#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace ulmaro {

/// Everything below a folder that arrived whole (renamed or moved in), read once: the change
/// stream says only that the folder came, never what it holds. Each entry keeps what a delta
/// record needs (its kind, size and time), so later builds need not look again; whatever
/// changes inside afterwards comes through the stream like any change.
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
    };

    /// What `folder` holds now; empty when it cannot be read.
    static FolderListing of(const std::string& folder, const Rules& rules);

    std::size_t size() const { return entries_.size(); }
    /// The folder held more than the rules' `maxEntries`; nothing of it is kept.
    bool cutShort() const { return cutShort_; }
    const Entry& operator[](std::size_t i) const { return entries_[i]; }
    std::string_view path(const Entry& entry) const {
        return std::string_view(text_).substr(entry.offset, entry.length);
    }

private:
    std::string text_; // every entry's absolute path, one after another
    std::vector<Entry> entries_;
    bool cutShort_ = false;
};

} // namespace ulmaro
