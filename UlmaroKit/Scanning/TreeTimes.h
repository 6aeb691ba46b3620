#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ulmaro {

/// Whether a tree still changes, told by its folders' times when no watch reaches it: a
/// folder's later of mtime and ctime moves whenever an entry in it comes, goes or is renamed.
/// Each look compares every folder's time with the start of the look before and with the
/// time that look saw; the first folder found changed ends the look (the next starts there),
/// so a tree still busy costs a few `statx`, a still one one `statx` a folder. A folder whose
/// time moved is read again for the folders that came into it. A change within moments (a
/// clock tick) of a look's start counts for the next look too. A file rewritten in place
/// leaves its folder's times alone and is not seen.
///
/// Not thread-safe; one look at a time, on any thread.
class TreeTimes {
public:
    enum class Look {
        /// The first look, or something in the tree changed since the look before.
        changed,
        /// Nothing changed since the look before.
        still,
        /// The tree's folder is gone (or is no folder now).
        gone,
    };

    /// `skipInside`: folders whose inside is not followed (their owner drops what changes
    /// there); their own coming and going still shows in their parent's time.
    explicit TreeTimes(std::string folder,
                       std::function<bool(std::string_view folder)> skipInside = {});

    Look look();
    /// The folders followed, as of the last look.
    std::size_t folders() const { return known_.size(); }
    const std::string& folder() const { return top_; }

private:
    struct Folder {
        std::string path; // empty once gone
        std::int64_t time = 0;
        std::uint32_t seen = 0; // the look that last took its time
    };
    // Reads `folders_[index]` for folders not followed yet, and theirs; true when one of them
    // changed after `since`.
    bool readNewFolders(std::size_t index, std::int64_t since);
    void compact();

    std::string top_;
    std::function<bool(std::string_view)> skipInside_;
    std::vector<Folder> folders_;
    std::unordered_set<std::string> known_;
    std::size_t gone_ = 0;
    std::size_t next_ = 0;
    std::uint32_t looks_ = 0;
    std::int64_t lastStart_ = 0;
    std::uint64_t device_ = 0;
};

} // namespace ulmaro
