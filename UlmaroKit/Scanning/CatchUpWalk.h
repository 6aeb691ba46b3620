#pragma once

#include "UlmaroKit/Scanning/CatchUpCompare.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmaro {

/// The catch-up after a restart: every folder the index holds below the root looked at by its
/// times, or, given the times the watcher's walk took (`CatchUpSweep::Options::watched`), only
/// the folders changed since looked up in the index; each changed folder compared with its
/// children there. One walk a sweep.
class CatchUpWalk {
public:
    /// What changed below `root` since `threshold` (ns).
    CatchUpWalk(const IndexStore& store, const ScanPolicy& policy,
                const CatchUpSweep::Options& options, const std::atomic<bool>* cancel,
                const std::string& root, std::uint64_t threshold);

    /// The changed paths, or none when they cannot be told.
    std::optional<std::vector<std::string>> run();

private:
    struct Folder {
        std::uint32_t id = 0;
        std::size_t parent = 0; // slot of the parent folder; the root is its own
        std::string path;
        bool hasChildren = false;
        // Slots of the child folders: [childBegin, childEnd).
        std::size_t childBegin = 0;
        std::size_t childEnd = 0;
    };
    using Status = CatchUpCompare::Status;

    // Breadth first, so each folder's child folders take consecutive slots.
    void collectFolders(std::uint32_t rootID, const std::string& root);
    void collectBelow(std::size_t top);
    // With the times the watcher's walk took, only the folders changed since are looked up
    // in the index: the root first, then each changed folder the index holds.
    void collectChangedWatched(std::uint32_t rootID, const std::string& root,
                               std::uint64_t threshold);
    // A changed folder the index does not hold: the listing of the nearest changed folder
    // above it brings it, new, up to the first folder the index holds; when none above it
    // changed, it came before `since` (the owner was told of it) and changed after: it is
    // listed whole.
    bool isNewChangedTop(std::uint32_t rootID, const std::string& root, const std::string& path,
                         std::uint64_t threshold) const;
    // How the watcher's walk found a folder, when it did.
    std::optional<Status> watchedStatus(const std::string& path) const;
    void statFolders();
    std::string pathOf(const Folder& folder) const;
    void compare(std::size_t slot, std::vector<std::string>& out,
                 std::vector<std::string>* whole = nullptr);

    const CatchUpSweep::Options& options_;
    CatchUpCompare compare_;
    std::vector<Folder> folders_;
    std::vector<Status> statuses_;
    // Changed folders the index does not hold, under no changed folder: listed whole.
    std::vector<std::string> newChanged_;
    std::string scratch_;
};

} // namespace ulmaro
