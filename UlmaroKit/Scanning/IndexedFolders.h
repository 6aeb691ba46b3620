#pragma once

#include "UlmaroKit/Platform/InotifyTree.h"

#include <memory>

namespace ulmaro {

class IndexStore;

/// What spares a watcher's walk reading folders unchanged since the index's scan began
/// (`FileSystemWatcher::Options::knownFolders`): their child folders are the index's.
///
/// Known are only folders at or below the scanned root (the index's volume path) that hold
/// children in the index (a folder the scan did not enter holds none there), and only while
/// the later of their mtime and ctime lies before the scan's start less `slackSeconds`
/// (coarse file-system clocks). An index without a scan start knows nothing.
struct IndexedFolders {
    static InotifyTree::KnownFolders of(std::shared_ptr<const IndexStore> store,
                                        double slackSeconds = 5.0);
};

} // namespace ulmaro
