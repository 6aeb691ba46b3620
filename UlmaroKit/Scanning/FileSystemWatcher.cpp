#include "UlmaroKit/Scanning/FileSystemWatcher.h"

#include "UlmaroKit/Platform/BlockDevices.h"
#include "UlmaroKit/Platform/FreeMemory.h"
#include "UlmaroKit/Platform/InotifyTree.h"
#include "UlmaroKit/Platform/MountTable.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Scanning/DistinctPaths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace ulmaro {
namespace {

using Clock = std::chrono::steady_clock;

// A folder's move out of a tree and its arrival elsewhere are two events; wait this long for
// the second before taking the folder as gone.
constexpr auto moveGrace = std::chrono::milliseconds(10);
// A batch due sooner than this is not waited for: the thread reads on until it goes out.
constexpr auto burstPause = std::chrono::milliseconds(20);

std::atomic<std::uint64_t> lastEventID{0};

std::uint64_t nowNanoseconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

// IDs only grow even when the wall clock steps back.
std::uint64_t advanceEventID(bool bump) {
    std::uint64_t last = lastEventID.load();
    for (;;) {
        std::uint64_t next = std::max(bump ? last + 1 : last, nowNanoseconds());
        if (lastEventID.compare_exchange_weak(last, next)) return next;
    }
}

// Changes went unseen before the process's first ID and after each stop. A start from
// before the later of the two cannot know what happened since; a start from after it missed
// nothing a replay could have given.
std::uint64_t firstEventID() {
    static const std::uint64_t first = advanceEventID(false);
    return first;
}

std::atomic<std::uint64_t> lastStopID{0};

std::uint64_t historyCut() {
    return std::max(firstEventID(), lastStopID.load());
}

// The latest ID handed out; not moved on by the clock, so an ID taken from
// currentEventID() stays current until a later one is handed out.
std::uint64_t presentEventID() {
    firstEventID();
    return lastEventID.load();
}

struct Batch {
    // The kernel reports one change many times (a write, then its attributes…): one path suffices.
    DistinctPaths paths;
    std::vector<std::string> arrivedFolders;
    std::vector<std::pair<std::string, std::string>> renamedFolders;
    std::vector<std::string> arrivedBeyondWatches;
    std::unordered_set<std::string> seenArrived;
    bool mustRescan = false;
    bool historyDone = false;

    bool empty() const { return paths.empty() && !mustRescan && !historyDone; }
    void add(InotifyChanges& changes) {
        for (auto& path : changes.paths)
            paths.add(std::move(path));
        for (auto& folder : changes.arrivedFolders)
            if (seenArrived.insert(folder).second) arrivedFolders.push_back(std::move(folder));
        // In order: a folder renamed twice in one batch is followed through both.
        for (auto& rename : changes.renamedFolders)
            renamedFolders.push_back(std::move(rename));
        for (auto& folder : changes.arrivedBeyondWatches)
            arrivedBeyondWatches.push_back(std::move(folder));
        mustRescan = mustRescan || changes.mustRescan;
        changes = {};
    }
};

} // namespace

struct FileSystemWatcher::Stream {
    std::atomic<bool> stopping{false};
    InotifyTree tree;
    UniqueFd wake;
    std::vector<std::string> roots;
    std::uint64_t sinceEventID;
    std::uint64_t unseenBefore = 0; // the history cut when started
    Clock::duration latency;
    SignalHandler onSignal;
    std::shared_ptr<EventIDs> eventIDs;
    std::thread thread;

    Replay replay;
    Replay lostEvents;
    double replaySlack;
    std::function<std::shared_ptr<const KnownFolders>()> knownFolders;
    // Lost events the source has not been asked about yet: since when, and the folders whose
    // times moved since.
    std::optional<std::uint64_t> lostSince;
    WatchedFolders lostChanged;
    // Takes what the tree set right after lost events; without a source, the owner rescans.
    void noteLost(InotifyChanges& changes);

    Stream(const Options& options, UniqueFd wakeFd)
        : tree(options.maxWatches, &stopping, options.skipInside, options.readAhead),
          wake(std::move(wakeFd)), replay(options.replay), lostEvents(options.lostEvents),
          replaySlack(options.replaySlack), knownFolders(options.knownFolders),
          share(options.shareOfRoom), maxWatches(options.maxWatches), budget(options.userBudget),
          checksUnwatched(options.checksUnwatched) {
        tree.watchFirst(options.watchFirst);
        tree.setMaxWatches(shareCap());
    }

    // The share of the room: of the budget, what other programs do not hold.
    double share;
    std::size_t maxWatches;
    std::size_t budget;
    std::size_t othersKnown = 0;  // as the kernel showed them, at the last measure
    std::size_t othersAtMost = 0; // no more than this, at the last measure
    std::size_t measuredRoom = 0; // with an unknown budget
    std::size_t refusalsSeen = 0;
    std::atomic<std::size_t> askedBudget{0};
    std::atomic<bool> roomAsked{false};
    // Folders to absorb (true) or release (false), in the order asked.
    std::mutex askedLock;
    std::vector<std::pair<std::string, bool>> askedFolders;
    // Takes what was asked; true when released folders wait in `changes`.
    bool takeAskedFolders(InotifyChanges& changes);
    std::size_t shareCap() const;
    // After watches were placed (or refused): takes no more than the share of the room.
    void keepShare(bool placedNow);
    void applyBudget(std::size_t newBudget, InotifyChanges& changes);
    void lookForRoom(InotifyChanges& changes);

    void run();
    // Tells `coverage()` how far the watches reach, when that may have changed.
    void publishCoverage(bool placed);
    std::size_t publishedUnwatched = 0;
    // The list of folders left out is copied at most once a second: a burst of new folders
    // while the budget is spent would copy it at every read.
    Clock::time_point listPublishedAt{};
    std::optional<Clock::time_point> listDue;
    int untilListDue(int timeoutMs) const {
        if (!listDue) return timeoutMs;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*listDue - Clock::now());
        const int due = static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
        return timeoutMs < 0 ? due : std::min(timeoutMs, due);
    }
    bool checksUnwatched;
    // To an owner that does not look at them, folders left unwatched are changes lost.
    void askRescanForUnwatched(InotifyChanges& changes) {
        if (checksUnwatched || tree.unwatchedCount() == rescannedUnwatched) return;
        rescannedUnwatched = tree.unwatchedCount();
        changes.mustRescan = true;
    }
    std::size_t rescannedUnwatched = 0;
    void deliver(Batch& batch);
    bool waitForEvents(int timeoutMs, int replayFd);
};

namespace {

// The replay source's answer, computed on a thread of its own while inotify is read; the
// thread signals `done` when it has finished. Joined before the stream's thread ends.
struct PendingReplay {
    // Its answer ends the history (the catch-up after a start), rather than a lost stretch.
    bool history = true;
    UniqueFd done;
    WatchedFolders watched;
    std::shared_ptr<const KnownFolders> known;
    std::optional<std::vector<std::string>> paths;
    std::thread thread;

    ~PendingReplay() {
        if (thread.joinable()) thread.join();
    }

    bool start(const FileSystemWatcher::Replay& replay, std::uint64_t since, WatchedFolders walked,
               std::shared_ptr<const KnownFolders> told, const std::atomic<bool>& cancel) {
        done = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        if (!done) return false;
        watched = std::move(walked);
        known = std::move(told);
        try {
            thread = std::thread([this, &replay, since, &cancel] {
                try {
                    paths = replay(since, watched, known.get(), cancel);
                } catch (const std::exception&) {
                    paths.reset();
                }
                std::uint64_t one = 1;
                [[maybe_unused]] auto written = ::write(done.get(), &one, sizeof one);
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    /// The answer, once the thread has finished; the descriptor is closed then.
    bool finished() {
        std::uint64_t count = 0;
        if (!done || ::read(done.get(), &count, sizeof count) != sizeof count) return false;
        thread.join();
        done.reset();
        WatchedFolders().swap(watched);
        known.reset();
        returnFreeMemory();
        return true;
    }
};

} // namespace

std::size_t FileSystemWatcher::Stream::shareCap() const {
    if (share <= 0 || (budget == 0 && measuredRoom == 0)) return maxWatches;
    const std::size_t room =
        budget == 0 ? measuredRoom : (budget > othersKnown ? budget - othersKnown : 0);
    const auto cap =
        std::max<std::size_t>(static_cast<std::size_t>(static_cast<double>(room) * share), 1);
    return maxWatches != 0 ? std::min(cap, maxWatches) : cap;
}

void FileSystemWatcher::Stream::keepShare(bool placedNow) {
    if (share <= 0) return;
    const std::size_t held = tree.watchCount();
    std::size_t room = 0;
    bool measured = false;
    if (tree.refusals() != refusalsSeen) {
        // Refused: every watch the user may place is placed, ours and the others'.
        refusalsSeen = tree.refusals();
        room = held;
        measured = true;
    } else if (placedNow && held > 0) {
        // Enough room beyond ours shows that ours is within the share.
        const auto wanted =
            static_cast<std::size_t>(std::ceil(static_cast<double>(held) * (1 - share) / share)) +
            1;
        const std::size_t free = tree.roomFor(wanted);
        room = held + free;
        measured = free < wanted;
    } else {
        return;
    }
    othersAtMost = budget > room ? budget - room : 0;
    if (measured) {
        othersKnown = othersAtMost;
        measuredRoom = room;
    }
    const std::size_t cap = shareCap();
    tree.setMaxWatches(cap);
    if (measured && held > cap) tree.release(held - cap);
}

void FileSystemWatcher::Stream::applyBudget(std::size_t newBudget, InotifyChanges& changes) {
    budget = newBudget;
    const std::size_t cap = shareCap();
    tree.setMaxWatches(cap);
    const std::size_t held = tree.watchCount();
    if (cap != 0 && held > cap) {
        tree.release(held - cap);
    } else if (tree.unwatchedCount() > 0) {
        tree.placeUnwatched(changes);
        keepShare(true);
    }
    publishCoverage(true);
}

void FileSystemWatcher::Stream::lookForRoom(InotifyChanges& changes) {
    if (share <= 0 || tree.unwatchedCount() == 0) return;
    const std::size_t held = tree.watchCount();
    // Nobody else holds any and ours is the share of the whole budget: no room can appear
    // but by a budget raised, which is read apart. The probe would only cost its watches.
    if (budget != 0 && othersKnown == 0 && held >= shareCap()) return;
    // As much room beyond ours as our share leaves free shows that nobody let go of any.
    const auto wanted =
        static_cast<std::size_t>(std::ceil(static_cast<double>(held) * (1 - share) / share)) + 1;
    const std::size_t free = tree.roomFor(wanted);
    if (free < wanted) {
        othersKnown = othersAtMost = budget > held + free ? budget - held - free : 0;
        if (budget == 0) measuredRoom = held + free;
    } else {
        // More room than that: what the others hold now is told by placing until refused.
        othersKnown = 0;
        if (budget == 0) measuredRoom = std::max(measuredRoom, held + free);
    }
    const std::size_t cap = shareCap();
    tree.setMaxWatches(cap);
    bool moved = false;
    if (cap > held) {
        tree.placeUnwatched(changes);
        keepShare(true);
        moved = true;
    } else if (held > cap) {
        tree.release(held - cap);
        moved = true;
    }
    // Nothing placed nor let go: the list of the folders without a watch stands.
    publishCoverage(moved);
}

bool FileSystemWatcher::Stream::takeAskedFolders(InotifyChanges& changes) {
    std::vector<std::pair<std::string, bool>> asked;
    {
        std::lock_guard guard(askedLock);
        asked.swap(askedFolders);
    }
    bool released = false;
    for (const auto& [folder, absorb] : asked) {
        if (absorb) {
            tree.absorb(folder);
        } else {
            tree.handBack(folder, changes);
            released = true;
        }
    }
    return released;
}

void FileSystemWatcher::Stream::publishCoverage(bool placed) {
    const std::size_t watched = tree.watchCount();
    const bool changed = placed || tree.unwatchedCount() != publishedUnwatched;
    // Made and let go of outside the lock: the list may hold a hundred thousand paths, and
    // the lock is the one every delivery and every reader of the coverage takes.
    std::optional<SharedPaths> list;
    if (changed) {
        const auto now = Clock::now();
        if (!placed && now - listPublishedAt < std::chrono::seconds(1)) {
            listDue = listPublishedAt + std::chrono::seconds(1);
        } else {
            listPublishedAt = now;
            listDue.reset();
            publishedUnwatched = tree.unwatchedCount();
            list = SharedPaths(tree.unwatched());
        }
    }
    std::lock_guard guard(eventIDs->lock);
    eventIDs->coverage.watched = watched;
    eventIDs->coverage.budget = budget;
    eventIDs->coverage.othersHold = othersKnown;
    eventIDs->coverage.othersAtMost = othersAtMost;
    if (!list) return;
    std::swap(eventIDs->coverage.unwatched, *list);
    eventIDs->coverage.kernelRefused = tree.kernelRefused();
    eventIDs->coverage.placed = eventIDs->coverage.placed || placed;
}

void FileSystemWatcher::Stream::noteLost(InotifyChanges& changes) {
    std::uint64_t since = 0;
    WatchedFolders changed;
    while (tree.takeLost(since, changed)) {
        if (!lostEvents) {
            changes.mustRescan = true;
            continue;
        }
        lostSince = lostSince ? std::min(*lostSince, since) : since;
        for (auto& [path, times] : changed)
            lostChanged.insert_or_assign(path, times);
        WatchedFolders().swap(changed);
    }
}

void FileSystemWatcher::Stream::deliver(Batch& batch) {
    std::uint64_t id = advanceEventID(true);
    {
        std::lock_guard guard(eventIDs->lock);
        eventIDs->lastKnown = std::max(eventIDs->lastKnown, id);
    }
    if (!onSignal) {
        batch = {};
        return;
    }
    // Another program that takes the room while a tree arrives leaves the tree's own watches
    // let go of (the newest go first), and the rest of it unheard: the tree is what to follow.
    tree.liftToUnwatched(batch.arrivedBeyondWatches);
    if (!batch.paths.empty() && !stopping)
        onSignal(FileSystemWatcherSignal::changedPaths(
            batch.paths.take(), std::move(batch.arrivedFolders), std::move(batch.renamedFolders),
            std::move(batch.arrivedBeyondWatches)));
    if (batch.mustRescan && !stopping) onSignal(FileSystemWatcherSignal::mustFullRescan());
    if (batch.historyDone && !stopping) onSignal(FileSystemWatcherSignal::historyDone());
    batch = {};
}

// True when inotify has something to read; false on a timeout or a stop request.
bool FileSystemWatcher::Stream::waitForEvents(int timeoutMs, int replayFd) {
    pollfd fds[3] = {{tree.fd(), POLLIN, 0}, {wake.get(), POLLIN, 0}, {replayFd, POLLIN, 0}};
    int ready = ::poll(fds, 3, timeoutMs);
    if (ready <= 0) return false;
    if ((fds[1].revents & POLLIN) && !stopping) {
        std::uint64_t count = 0; // a budget asked for: the loop takes it
        [[maybe_unused]] auto read = ::read(wake.get(), &count, sizeof count);
    }
    return !stopping && (fds[0].revents & (POLLIN | POLLERR | POLLHUP));
}

void FileSystemWatcher::Stream::run() {
    Batch batch;
    InotifyChanges changes;
    bool allWatched = true;
    // Placing the watches of a large tree takes seconds: what happens meanwhile in folders
    // watched already goes out level by level, not only once every watch is in place.
    auto readMeanwhile = [&] {
        if (stopping) return;
        InotifyChanges early;
        tree.readEvents(early);
        tree.settleMoves(false);
        // Lost events are said once the walk is done, as the walk's own are.
        changes.mustRescan = changes.mustRescan || early.mustRescan;
        early.mustRescan = false;
        Batch meanwhile;
        meanwhile.add(early);
        if (!meanwhile.empty()) deliver(meanwhile);
    };
    // The kernel keeps no history: a start from before changes went unseen needs the replay
    // source, and without one (or a root to compare with) the owner must rescan. The walk
    // that places the watches takes the folders' times for it on the way.
    const bool missedSome = sinceEventID < unseenBefore;
    WatchedFolders watched;
    WatchedFolders* timesForReplay = missedSome && replay ? &watched : nullptr;
    // Held while the watches are placed, and by the replay after them.
    std::shared_ptr<const KnownFolders> known = knownFolders ? knownFolders() : nullptr;
    // The replay looks only at folders changed since then: the others, most of a large tree,
    // are not kept for it.
    const auto slack = static_cast<std::uint64_t>(std::clamp(replaySlack, 0.0, 86400.0) * 1e9);
    const std::uint64_t changedFrom = sinceEventID > slack ? sinceEventID - slack : 0;
    for (const auto& root : roots)
        allWatched =
            tree.addRoot(root, changes, readMeanwhile, timesForReplay, known.get(), changedFrom) &&
            allWatched;
    noteLost(changes);
    changes.paths.clear();
    changes.arrivedFolders.clear();
    changes.renamedFolders.clear();
    changes.arrivedBeyondWatches.clear();
    keepShare(true);
    askRescanForUnwatched(changes);
    batch.add(changes);
    // Before any signal goes out, so an owner told of history sees the whole walk.
    publishCoverage(true);
    // A root that is not there (yet) cannot be watched: its owner rescans when it appears.
    if (!allWatched) batch.mustRescan = true;
    // One source asked at a time: the catch-up after the start, then each lost stretch.
    std::unique_ptr<PendingReplay> pending = std::make_unique<PendingReplay>();
    if (missedSome && !batch.mustRescan && replay &&
        pending->start(replay, sinceEventID, std::move(watched), std::move(known), stopping)) {
        if (!batch.empty()) deliver(batch);
    } else {
        pending.reset();
        if (missedSome) batch.mustRescan = true;
        batch.historyDone = true;
        deliver(batch);
    }
    // Neither outlives the walk and the replay: the watcher runs for as long as the app.
    known.reset();
    WatchedFolders().swap(watched);
    // The walk's own buffers lie among the tree's watches, which stay: give back their pages.
    if (!pending) returnFreeMemory();
    auto askAboutLost = [&] {
        if (pending || !lostSince || stopping) return;
        auto next = std::make_unique<PendingReplay>();
        next->history = false;
        const std::uint64_t since = *lostSince;
        lostSince.reset();
        if (next->start(lostEvents, since, std::move(lostChanged), nullptr, stopping))
            pending = std::move(next);
        else
            changes.mustRescan = true; // no thread to ask on
        WatchedFolders().swap(lostChanged);
    };

    // The replay notice above is no change: the first real one still goes out at once.
    std::optional<Clock::time_point> lastDelivery;
    std::optional<Clock::time_point> lastChange;
    auto deadline = Clock::time_point::max();
    while (!stopping) {
        int timeoutMs = -1;
        if (!batch.empty()) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            timeoutMs = static_cast<int>(std::max<std::int64_t>(wait.count(), 0));
        }
        if (tree.hasUnpairedMoves()) {
            int grace = static_cast<int>(moveGrace.count());
            timeoutMs = timeoutMs < 0 ? grace : std::min(timeoutMs, grace);
        }
        timeoutMs = untilListDue(timeoutMs);
        askAboutLost();
        bool readable = waitForEvents(timeoutMs, pending ? pending->done.get() : -1);
        if (stopping) break;
        if (listDue && Clock::now() >= *listDue) publishCoverage(false);
        if (pending && pending->finished()) {
            InotifyChanges replayed;
            if (pending->paths)
                replayed.paths = std::move(*pending->paths);
            else
                replayed.mustRescan = true;
            batch.add(replayed);
            batch.historyDone = batch.historyDone || pending->history;
            pending.reset();
            deadline = Clock::now(); // the replay is news: it goes out at once
            // With what the kernel holds by now: a change made before the answer goes out
            // with it, not after.
            readable = true;
        }
        const bool roomWanted = roomAsked.exchange(false);
        if (const std::size_t asked = askedBudget.exchange(0); asked != 0)
            applyBudget(asked, changes);
        else if (roomWanted)
            lookForRoom(changes);
        // Released folders are awaited: they go out at once.
        const bool released = takeAskedFolders(changes);
        if (readable) {
            tree.readEvents(changes);
            tree.settleMoves(false);
            keepShare(false);
            publishCoverage(false);
            askRescanForUnwatched(changes);
        } else if (tree.hasUnpairedMoves()) {
            tree.settleMoves(true);
        }
        noteLost(changes);
        if (!changes.paths.empty() || changes.mustRescan) {
            // The first change after a quiet spell goes out at once; later ones gather until
            // the latency has passed since the last delivery.
            auto now = Clock::now();
            if (batch.empty()) {
                bool quiet = !lastChange || now - *lastChange >= latency;
                deadline = quiet || !lastDelivery ? now : std::max(now, *lastDelivery + latency);
            }
            lastChange = now;
            batch.add(changes);
            if (released) deadline = now;
        }
        if (!batch.empty() && Clock::now() >= deadline) {
            deliver(batch);
            lastDelivery = Clock::now();
        } else if (readable && !batch.empty() && deadline - Clock::now() > burstPause) {
            // Gathered until its delivery anyway: what comes meanwhile waits in the reader's
            // buffer, and is taken once a delivery rather than at every read (a checkout's
            // trickle under load woke this thread fifty times a second for a minute). A stop,
            // an ask, the replay's answer, or the reader (half full, a folder arrived, events
            // lost) wake it at once; events lost by now are asked about before it sleeps.
            askAboutLost();
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd asked[3] = {{wake.get(), POLLIN, 0},
                               {tree.urgentFd(), POLLIN, 0},
                               {pending ? pending->done.get() : -1, POLLIN, 0}};
            ::poll(asked, 3,
                   untilListDue(static_cast<int>(std::max<std::int64_t>(wait.count(), 0))));
        }
    }
}

FileSystemWatcher::FileSystemWatcher(std::vector<std::string> paths, std::uint64_t sinceEventID,
                                     double latency, SignalHandler onSignal, Options options)
    : paths_(std::move(paths)), sinceEventID_(sinceEventID), latency_(latency),
      onSignal_(std::move(onSignal)), options_(options), eventIDs_(std::make_shared<EventIDs>()) {}

FileSystemWatcher::~FileSystemWatcher() {
    stop();
}

void FileSystemWatcher::start() {
    std::lock_guard guard(streamLock_);
    if (stream_) return;
    UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake) return;
    std::shared_ptr<Stream> stream;
    try {
        stream = std::make_shared<Stream>(options_, std::move(wake));
    } catch (const std::system_error&) {
        return; // no inotify instance to be had
    }
    stream->roots = paths_;
    stream->sinceEventID = sinceEventID_;
    stream->unseenBefore = historyCut();
    double seconds = std::isfinite(latency_) ? std::max(latency_, 0.0) : 0.0;
    stream->latency = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::min(seconds, 86400.0)));
    stream->onSignal = onSignal_;
    stream->eventIDs = eventIDs_;
    {
        std::lock_guard ids(eventIDs_->lock);
        eventIDs_->coverage = {};
    }
    try {
        // The thread holds the stream, so a stop from inside a delivery cannot free it under us.
        stream->thread = std::thread([stream] { stream->run(); });
    } catch (const std::system_error&) {
        return;
    }
    stream_ = std::move(stream);
}

void FileSystemWatcher::stop() {
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard guard(streamLock_);
        stream = std::move(stream_);
    }
    if (!stream) return;
    // From here on changes go unseen: every ID handed out so far is history.
    const std::uint64_t stopID = advanceEventID(true);
    for (std::uint64_t last = lastStopID.load();
         last < stopID && !lastStopID.compare_exchange_weak(last, stopID);) {
    }
    stream->stopping = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stream->wake.get(), &one, sizeof one);
    if (stream->thread.get_id() == std::this_thread::get_id()) {
        stream->thread.detach(); // called from a delivery: the thread ends when it returns
    } else {
        stream->thread.join();
    }
}

std::uint64_t FileSystemWatcher::lastKnownEventID() const {
    std::lock_guard guard(eventIDs_->lock);
    return eventIDs_->lastKnown;
}

WatchCoverage FileSystemWatcher::coverage() const {
    std::lock_guard guard(eventIDs_->lock);
    return eventIDs_->coverage;
}

void FileSystemWatcher::setUserBudget(std::size_t budget) {
    if (budget == 0) return;
    std::lock_guard guard(streamLock_);
    options_.userBudget = budget; // a later start keeps to it
    if (!stream_) return;
    stream_->askedBudget = budget;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stream_->wake.get(), &one, sizeof one);
}

void FileSystemWatcher::lookForRoom() {
    std::lock_guard guard(streamLock_);
    if (!stream_) return;
    stream_->roomAsked = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stream_->wake.get(), &one, sizeof one);
}

void FileSystemWatcher::absorb(std::vector<std::string> folders) {
    ask(std::move(folders), true);
}

bool FileSystemWatcher::release(std::vector<std::string> folders) {
    return ask(std::move(folders), false);
}

bool FileSystemWatcher::ask(std::vector<std::string> folders, bool absorb) {
    std::lock_guard guard(streamLock_);
    if (!stream_) return false;
    {
        std::lock_guard asked(stream_->askedLock);
        for (std::string& folder : folders)
            stream_->askedFolders.emplace_back(std::move(folder), absorb);
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stream_->wake.get(), &one, sizeof one);
    return true;
}

std::uint64_t FileSystemWatcher::currentEventID() {
    return presentEventID();
}

std::optional<std::string> FileSystemWatcher::deviceUUID(const std::string& path,
                                                         const std::filesystem::path& deviceRoot,
                                                         const std::filesystem::path& sysRoot,
                                                         const std::filesystem::path& mountTable) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    unsigned major = ::major(status.st_dev);
    unsigned minor = ::minor(status.st_dev);
    BlockDevices devices(deviceRoot, sysRoot);
    if (auto name = devices.deviceName(major, minor)) {
        if (auto uuid = devices.uuid(*name)) return uuid;
    }
    // File systems with an anonymous device number (btrfs, …) are found by their mount source.
    for (const auto& mount : MountTable::read(mountTable)) {
        if (mount.major != major || mount.minor != minor) continue;
        if (auto name = devices.deviceName(mount)) {
            if (auto uuid = devices.uuid(*name)) return uuid;
        }
    }
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0 || info.f_fsid == 0) return std::nullopt;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016" PRIx64, static_cast<std::uint64_t>(info.f_fsid));
    return std::string(hex);
}

} // namespace ulmaro
