#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ulmaro {

/// What a `FileSystemWatcher` tells its owner. Compared by case and, for `changedPaths`,
/// by the paths and arrived folders in order.
class FileSystemWatcherSignal {
public:
    enum class Kind {
        /// Paths reported changed in one batch, in the order they were reported.
        changedPaths,
        /// Changes were lost; the owner cannot know what changed and rescans everything.
        mustFullRescan,
        /// The replay of changes since the start event ID has reached the present.
        historyDone,
    };

    /// `arrivedFolders` are folders among `paths` that came whole, renamed or moved in: what
    /// they hold was not reported path by path, since no event was made for it.
    /// `renamedFolders` are those of them renamed inside the watched tree, as (old path, new
    /// path), in the order they were made: what each holds is what its old path held.
    /// `arrivedBeyondWatches` are folders of `paths` that came (made or moved in) and got no
    /// watch for some of what they hold, or the folder above them whose watch was let go of
    /// since: what comes into them later is not reported.
    static FileSystemWatcherSignal
    changedPaths(std::vector<std::string> paths, std::vector<std::string> arrivedFolders = {},
                 std::vector<std::pair<std::string, std::string>> renamedFolders = {},
                 std::vector<std::string> arrivedBeyondWatches = {}) {
        return FileSystemWatcherSignal(Kind::changedPaths, std::move(paths),
                                       std::move(arrivedFolders), std::move(renamedFolders),
                                       std::move(arrivedBeyondWatches));
    }
    static FileSystemWatcherSignal mustFullRescan() {
        return FileSystemWatcherSignal(Kind::mustFullRescan, {}, {}, {}, {});
    }
    static FileSystemWatcherSignal historyDone() {
        return FileSystemWatcherSignal(Kind::historyDone, {}, {}, {}, {});
    }

    Kind kind() const { return kind_; }
    /// The changed paths, as raw bytes (file names need not be UTF-8); empty for other cases.
    const std::vector<std::string>& paths() const { return paths_; }
    /// The changed paths, handed over: a batch of a copy holds thousands.
    std::vector<std::string> takePaths() { return std::move(paths_); }
    /// The folders of `paths` that arrived with their contents; empty for other cases.
    const std::vector<std::string>& arrivedFolders() const { return arrivedFolders_; }
    /// The arrived folders renamed inside the tree, as (old path, new path).
    const std::vector<std::pair<std::string, std::string>>& renamedFolders() const {
        return renamedFolders_;
    }
    /// The folders that came (or hold what came) and that the watches do not reach whole.
    const std::vector<std::string>& arrivedBeyondWatches() const { return arrivedBeyondWatches_; }

    friend bool operator==(const FileSystemWatcherSignal&,
                           const FileSystemWatcherSignal&) = default;

private:
    FileSystemWatcherSignal(Kind kind, std::vector<std::string> paths,
                            std::vector<std::string> arrivedFolders,
                            std::vector<std::pair<std::string, std::string>> renamedFolders,
                            std::vector<std::string> arrivedBeyondWatches)
        : kind_(kind), paths_(std::move(paths)), arrivedFolders_(std::move(arrivedFolders)),
          renamedFolders_(std::move(renamedFolders)),
          arrivedBeyondWatches_(std::move(arrivedBeyondWatches)) {}

    Kind kind_;
    std::vector<std::string> paths_;
    std::vector<std::string> arrivedFolders_;
    std::vector<std::pair<std::string, std::string>> renamedFolders_;
    std::vector<std::string> arrivedBeyondWatches_;
};

} // namespace ulmaro
