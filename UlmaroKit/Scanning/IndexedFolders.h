#pragma once

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Platform/InotifyTree.h"

#include <memory>
#include <mutex>
#include <vector>

namespace ulmaro {

class IndexStore;

/// What spares a watcher's walk reading folders unchanged since the index's scan began
/// (`FileSystemWatcher::Options::knownFolders`): their child folders are the index's.
/// Folders go by their record IDs.
///
/// Known are only folders at or below the scanned root (the index's volume path), and only
/// while the later of their mtime and ctime lies before the scan's start less `slackSeconds`
/// (coarse file-system clocks). One the index holds nothing in is known empty unless its link
/// count says it holds folders (a folder the scan did not enter holds nothing there: a mount
/// over it then, one it could not read; the policy's are not watched inside at all).
/// A folder whose own times moved since while what it holds did not (its ctime after that,
/// its mtime before) may be another renamed there: its child folders are read, not numbered.
class IndexedFolders final : public KnownFolders {
public:
    /// None for an index without a scan start.
    static std::shared_ptr<const IndexedFolders> of(std::shared_ptr<const IndexStore> store,
                                                    double slackSeconds = 5.0);

    IndexedFolders(std::shared_ptr<const IndexStore> store, std::uint64_t trustedBefore);

    std::uint32_t rootFolder(const std::string& path) const override;
    bool childFolders(std::uint32_t folder, const WatchedFolder& found,
                      std::vector<std::pair<std::string, std::uint32_t>>& out) const override;
    void numberChildren(std::uint32_t folder, const WatchedFolder& found,
                        const std::vector<std::string_view>& names,
                        std::vector<std::uint32_t>& numbers) const override;
    /// False for a folder the index holds no folder in.
    bool mayHoldFolders(std::uint32_t folder) const override;

    const IndexStore& store() const { return *store_; }
    /// Where the index's live entries lie (deleted records are nobody's children), built on
    /// the first question (on the walk's thread), so the catch-up after it needs none of its
    /// own.
    const ChildrenTable& children() const;

private:
    bool isFolderRecord(std::uint32_t id) const;

    std::shared_ptr<const IndexStore> store_;
    std::uint64_t trustedBefore_;
    mutable std::once_flag built_;
    mutable ChildrenTable children_;
    // Whether each record is a folder the index holds a folder in: asked of every folder a
    // walk places, made with the children lists.
    mutable std::vector<bool> holdsFolders_;
};

} // namespace ulmaro
