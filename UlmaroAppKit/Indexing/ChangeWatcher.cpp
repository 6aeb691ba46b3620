/*
 * Fits the library's FileSystemWatcher to the ChangeWatcher interface that the index coordinator
 * uses. Each call goes straight through to one watcher built from the request, whose single root
 * becomes a one-folder list.
 */
#include "UlmaroAppKit/Indexing/ChangeWatcher.h"

namespace ulmaro {
namespace {

class FileSystemChangeWatcher final : public ChangeWatcher {
public:
    // The request is taken by value, and its root, handler and options are moved into the watcher,
    // so nothing of it is kept here.
    explicit FileSystemChangeWatcher(ChangeWatcherRequest request)
        : watcher_({std::move(request.root)}, request.sinceEventID, request.latency,
                   std::move(request.onSignal), std::move(request.options)) {}

    void start() override { watcher_.start(); }
    void stop() override { watcher_.stop(); }
    std::uint64_t lastKnownEventID() const override { return watcher_.lastKnownEventID(); }
    WatchCoverage coverage() const override { return watcher_.coverage(); }
    void setUserBudget(std::size_t budget) override { watcher_.setUserBudget(budget); }
    void lookForRoom() override { watcher_.lookForRoom(); }
    void absorb(const std::vector<std::string>& folders) override { watcher_.absorb(folders); }
    bool release(const std::vector<std::string>& folders) override {
        return watcher_.release(folders);
    }

private:
    FileSystemWatcher watcher_;
};

} // namespace

// Every call of the returned factory makes a new watcher owned by its caller. None is shared
// between requests.
ChangeWatcherFactory fileSystemChangeWatchers() {
    return [](ChangeWatcherRequest request) -> std::unique_ptr<ChangeWatcher> {
        return std::make_unique<FileSystemChangeWatcher>(std::move(request));
    };
}

} // namespace ulmaro
