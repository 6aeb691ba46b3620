#pragma once

#include "UlmaroAppKit/Platform/Clock.h"
#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Platform/SerialQueue.h"
#include "UlmaroAppKit/Platform/TimerService.h"
#include "UlmaroKit/Platform/SharedPaths.h"
#include "UlmaroKit/Scanning/CatchUpSweep.h"
#include "UlmaroKit/Scanning/FileSystemWatcher.h"
#include "UlmaroKit/Scanning/ScanPolicy.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulmaro {

class IndexStore;

/// The folders a short watch budget leaves without a watch, looked at by their times as the
/// catch-up does, on a queue of its own: every `interval`, and when the panel is summoned
/// unless a check ended less than `quietAfterCheck` before (summons come in bursts). Each of
/// these also reads the user's budget again, so that the watches follow a limit raised or
/// lowered, and keeps the words for the shortage current. Lives on the main queue.
class UnwatchedCheck {
public:
    /// What one check looks at.
    struct Round {
        std::shared_ptr<const IndexStore> store;
        std::string root;
        ScanPolicy policy{ScanPolicy::PathSet{}};
        /// What the watcher's filter drops, so that the check drops it too.
        std::string ownDirectory;
        std::string indexName;
        std::string catalogsRoot;
        WatchCoverage coverage;
        /// More changed paths than this cannot be told.
        std::size_t cap = 0;
    };
    struct Hooks {
        /// The round to check now; none while there is nothing to check (no watcher, its
        /// history still to come, an index of the fast first pass).
        std::function<std::optional<Round>()> round;
        /// How far the watches reach now.
        std::function<WatchCoverage()> coverage;
        /// The user's budget as read now; 0 when it cannot be read.
        std::function<std::size_t()> readBudget;
        /// A budget read that differs from the one read before.
        std::function<void(std::size_t budget)> budgetChanged;
        /// The budget read is the one before, but other programs may have let go of
        /// watches: the watcher tries for room for the folders without one.
        std::function<void()> lookForRoom;
        /// What a check found: the changed paths, none when they are too many to tell; the
        /// trees that hold too many of them to tell one by one, to be taken whole.
        std::function<void(std::optional<std::vector<std::string>> paths,
                           std::vector<std::string> takenWhole)>
            found;
        /// The shortage's words changed, or came, or went.
        std::function<void()> wordsChanged;
        std::function<void(const std::string& line)> writeError;
    };

    static constexpr double interval = 600.0;
    /// A summon this soon after a check's end checks nothing.
    static constexpr double quietAfterCheck = 10.0;
    /// Threads a check runs on, its own and at the lowest priority: the searches typed
    /// meanwhile keep the shared pool.
    static constexpr unsigned threads = 2;

    UnwatchedCheck(MainQueue& mainQueue, TimerService& timers, const Clock& clock,
                   std::shared_ptr<SerialQueue> queue, Hooks hooks);
    /// A check under way stops early and reports nothing.
    ~UnwatchedCheck();
    UnwatchedCheck(const UnwatchedCheck&) = delete;
    UnwatchedCheck& operator=(const UnwatchedCheck&) = delete;

    /// Watching starts from `since` (wall-clock ns): the folders left unwatched have been
    /// seen until then. `budget` is the one the watches keep to.
    void watchingFrom(std::uint64_t since, std::size_t budget);
    /// Watching's history is in: the first check, then one every `interval`.
    void start();
    /// The panel was summoned.
    void summoned();
    /// Watching stopped: no timer, a check under way cancelled, no words.
    void stop();

    bool isRunning() const { return inFlight_; }
    /// Some folders are without a watch, as of the last check.
    bool isShort() const { return short_; }
    /// Wall-clock ns since which the folders without a watch have not been looked at.
    std::uint64_t seenUntil() const { return seenUntil_; }
    /// "live updates watch 48,000 of 199,022 folders (…)", once a check has counted the
    /// folders; none while every folder is watched. Built from `coverage` alone, the watches
    /// held as it is asked: what the last check found says only how many folders there are.
    std::optional<std::string> shortage(const WatchCoverage& coverage) const;

    /// How the trees of the folders without a watch lie in an index, kept from check to
    /// check: laid out again only when the index, the round's filter or the folders differ.
    struct Layout {
        std::shared_ptr<const CatchUpSweep::UnwatchedPlan> plan;
        std::weak_ptr<const IndexStore> store;
        std::size_t key = 0;
    };

    /// One check's work, on threads of its own: the paths changed since `since` (wall-clock
    /// ns) in the trees of `folders`, through the round's filter; none when too many to tell.
    /// `counted` receives the folders of the index in those trees; `takenWhole`, when given,
    /// the trees that hold too many changes to tell one by one (`CatchUpSweep`).
    static std::optional<std::vector<std::string>>
    sweep(const Round& round, const std::vector<std::string>& folders, Layout& layout,
          std::uint64_t since, std::size_t& counted, const std::atomic<bool>* cancel = nullptr,
          std::vector<std::string>* takenWhole = nullptr);

private:
    void check(bool summoned);
    /// `total`: the folders the check counted, watched or not (`unknownTotal`: the count
    /// before stands).
    void finish(std::optional<std::vector<std::string>> paths, std::vector<std::string> takenWhole,
                std::size_t total, std::uint64_t startedAt);
    static constexpr std::size_t unknownTotal = static_cast<std::size_t>(-1);
    /// Reads the budget; tells its owner when it changed, and whether it did.
    bool readBudget();
    /// Says the shortage on the log once for each budget, and that it ended.
    void say();

    MainQueue& mainQueue_;
    TimerService& timers_;
    const Clock& clock_;
    std::shared_ptr<SerialQueue> queue_;
    Hooks hooks_;
    std::unique_ptr<Timer> timer_;
    bool inFlight_ = false;
    bool short_ = false;
    std::uint64_t seenUntil_ = 0;
    std::optional<WallTime> lastEnded_;
    std::size_t budget_ = 0;
    /// Folders counted in the trees left unwatched by the last check, and the watches then;
    /// the watches alone while every folder had one.
    std::size_t folders_ = 0;
    /// The folders the last check looked at (the watcher's list, shared): one that got a
    /// watch since is looked at once more, for what changed before its watch was on.
    SharedPaths lastChecked_;
    /// How many times the budget read changed, and that count when the log was last told
    /// of a shortage (the same budget's shortage is said once).
    std::size_t budgetChanges_ = 0;
    std::size_t saidAt_ = 0;
    bool saidShort_ = false;
    /// The words as the last check's end told its owner of them.
    std::optional<std::string> toldWords_;
    /// The last check's layout (a few bytes a folder), handed to the next.
    std::shared_ptr<Layout> layout_ = std::make_shared<Layout>();
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<UnwatchedCheck*> self_;
};

} // namespace ulmaro
