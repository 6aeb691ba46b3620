#pragma once

#include "UlmaroKit/Scanning/FileSystemWatcher.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ulmaro {

/// What the index coordinator needs of a change watcher: a `FileSystemWatcher` in the
/// application, a hand-driven one in tests. Signals go to the request's handler, on the
/// watcher's own thread.
class ChangeWatcher {
public:
    virtual ~ChangeWatcher() = default;
    virtual void start() = 0;
    /// After this returns the handler is not called again.
    virtual void stop() = 0;
    virtual std::uint64_t lastKnownEventID() const = 0;
    /// How far its watches reach; every folder, as far as it knows, unless it says.
    virtual WatchCoverage coverage() const { return {}; }
    /// The user's watch budget as read again (`FileSystemWatcher::setUserBudget`).
    virtual void setUserBudget(std::size_t) {}
    /// Room other programs may have given back (`FileSystemWatcher::lookForRoom`).
    virtual void lookForRoom() {}
    /// Bulk change: folders taken whole for a while (`FileSystemWatcher::absorb`).
    virtual void absorb(const std::vector<std::string>&) {}
    /// Ends their taking: the folders come back as arrived once every folder inside is
    /// watched (`FileSystemWatcher::release`). False when they will not come back: the owner
    /// then lists them itself.
    virtual bool release(const std::vector<std::string>&) { return false; }
};

struct ChangeWatcherRequest {
    std::string root;
    std::uint64_t sinceEventID = 0;
    double latency = 0;
    FileSystemWatcher::SignalHandler onSignal;
    /// The catch-up replay and the folders left unwatched inside.
    FileSystemWatcher::Options options;
};

using ChangeWatcherFactory = std::function<std::unique_ptr<ChangeWatcher>(ChangeWatcherRequest)>;

/// Makes real watchers (inotify).
ChangeWatcherFactory fileSystemChangeWatchers();

} // namespace ulmaro
