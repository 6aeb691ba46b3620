#pragma once

#include "UlmaroAppKit/Platform/Clock.h"
#include "UlmaroAppKit/Platform/MainQueue.h"
#include "UlmaroAppKit/Platform/SerialQueue.h"
#include "UlmaroAppKit/Platform/TimerService.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ulmaro {

class TreeTimes;

/// Bulk change: a burst of changes in one tree (an archive unpacked, a build, a tree removed)
/// past what the live delta keeps one by one. Rather than building a delta that the rescan
/// following it would discard, the tree's changes stop going to the delta one by one: the
/// tree is taken whole once it has been quiet for `quiet` (or has churned for `longest`),
/// which costs about a scan of it; changes elsewhere keep their usual pace.
///
/// Main thread only. Holds nothing but the folders it absorbs; their changes are counted,
/// never kept. A folder beyond the watches is followed by its folders' times (`TreeTimes`),
/// looked at on a queue of its own.
class ChangeBurst {
public:
    struct Timing {
        Seconds quiet{2.0};
        /// A folder still busy after this is taken all the same, so that what it holds is
        /// found at last; taken so again, it waits twice as long the next time, up to
        /// `longestCap`. A listing of a tree still churning is mostly wasted: a tree made
        /// and removed again within a minute is listed once, gone, and a tree that churns
        /// for minutes is listed a few times, not at every turn.
        Seconds longest{60.0};
        Seconds longestCap{300.0};
    };
    /// The absorbed folders due to be taken whole (each gone or to be listed).
    using Settled = std::function<void(std::vector<std::string> folders)>;
    /// Folders that no watch reaches whole tell nothing by their silence: they are followed
    /// by their times instead, and taken only once a look finds them still (or gone).
    struct Follow {
        /// Whether some of `folder` lies beyond the watches.
        std::function<bool(const std::string& folder)> unwatched;
        /// Folders whose inside a look does not follow (the owner drops what changes there).
        std::function<bool(std::string_view folder)> skipInside;
    };

    /// Looks at folders' times on `lookQueue`; the answers come back through `mainQueue`.
    ChangeBurst(std::size_t highWaterMark, Timing timing, const Clock& clock, TimerService& timers,
                MainQueue& mainQueue, std::shared_ptr<SerialQueue> lookQueue, Settled onSettled);
    ~ChangeBurst();
    ChangeBurst(const ChangeBurst&) = delete;
    ChangeBurst& operator=(const ChangeBurst&) = delete;

    std::size_t highWaterMark() const { return highWaterMark_; }
    /// Whether `pending` single changes are past what the delta keeps one by one.
    bool overflows(std::size_t pending) const { return pending > highWaterMark_; }
    /// Counts a batch's single changes.
    void noteSingles(std::size_t count);
    /// A burst was looked for: the pace is counted afresh.
    void paceCounted() { recent_.clear(); }
    /// Whether changes come at a burst's pace: more than a quarter of the mark within the
    /// last `paceSpan`, which no user's own work comes near. A tool that writes a tree at
    /// that pace (a copy, an archive unpacked) is taken whole then, rather than looked at
    /// path by path until the mark, however its batches fall between the delta's builds.
    bool atBurstPace() const;
    static constexpr Seconds paceSpan{4.0};

    /// The tree a burst in `folder` belongs to: the folders above it (below `root`) that the
    /// watches saw come (`seen`) and that were made with the one below them, so that a copy
    /// into a new folder is taken at its top, not one of its subfolders after another.
    static std::string madeTogether(std::string folder, std::string_view root,
                                    const std::function<bool(std::string_view)>& seen);
    /// How much earlier a folder may have been made than the one inside it and still be
    /// part of the same tree made.
    static constexpr Seconds madeWithin{60.0};

    /// Takes out of `paths` those at or inside an absorbed folder, moving that folder's last
    /// change on. Returns how many it took.
    std::size_t absorb(std::vector<std::string>& paths);
    /// Whether `path` lies at or inside an absorbed folder.
    bool holds(std::string_view path) const;
    /// Starts absorbing these folders (no root among them). A folder inside one already
    /// absorbed joins it; one holding absorbed folders takes their place. `beyondWatches`:
    /// known to reach beyond the watches, they are followed by their times whatever
    /// `Follow::unwatched` says yet.
    void begin(std::span<const std::string> folders, bool beyondWatches = false);

    /// Where a burst of `paths` (the delta's single changes) lies: the deepest folders below
    /// `root` that hold more than half of them, one after another, at most `maxFolders`, until
    /// what is left is back under a quarter of the mark. The root alone when the changes are
    /// spread over it (folders below it hold less than half of them): then nothing short of
    /// a rescan of everything takes them.
    static std::vector<std::string> burstFolders(std::span<const std::string_view> paths,
                                                 std::string_view root, std::size_t highWaterMark);

    /// The folders absorbed now.
    std::vector<std::string> folders() const;
    bool isAbsorbing() const { return !folders_.empty(); }
    /// Changes taken by absorbed folders since this was made.
    std::size_t absorbedChanges() const { return absorbedChanges_; }
    /// Folders that went quiet and were handed over.
    std::size_t settledFolders() const { return settledFolders_; }
    /// Forgets every absorbed folder (watching stopped, or a full rescan takes all).
    void reset();

    void setFollow(Follow follow) { follow_ = std::move(follow); }
    /// What a look at `folder`'s times found: changed, it waits for quiet again; still or
    /// gone, it is taken. A folder no longer absorbed, or not looked at, is let be.
    void looked(const std::string& folder, bool changed);
    /// Folders followed by their times now.
    std::size_t followedFolders() const { return times_.size(); }

    /// Settled folders the watcher hands back as arrived once it watches all they hold.
    void awaitHandBack(std::span<const std::string> folders);
    /// Whether `paths` is such a hand-back (each path an awaited folder); they are awaited
    /// no more then.
    bool takeHandBack(std::span<const std::string> paths);

    /// The folders handed over at their longest wait that `paths` still write to: each
    /// is due to be taken whole again at once. One handed back already and quiet since
    /// (`Timing::quiet`) is done with: what comes later is a change like any other.
    std::vector<std::string> takenAgain(std::span<const std::string> paths);

    static constexpr std::size_t maxFolders = 4;

private:
    struct Folder {
        std::string path;
        WallTime since;
        WallTime lastChange;
        Seconds longest;
        enum class Times { unasked, looking, still } times = Times::unasked;
        bool beyondWatches = false;
    };
    void schedule();
    void settle();
    // Looks at `folder`'s times on the look queue; the answer comes to `looked`.
    void lookAtTimes(const std::string& folder);
    // Forgets the times of folders absorbed no more.
    void dropTimesOfOthers();

    std::size_t highWaterMark_;
    Timing timing_;
    const Clock& clock_;
    TimerService& timers_;
    MainQueue& mainQueue_;
    Settled onSettled_;
    Follow follow_;
    std::vector<Folder> folders_;
    /// The followed folders' times; each is touched only on `lookQueue_`, one look at a time.
    std::unordered_map<std::string, std::shared_ptr<TreeTimes>> times_;
    std::shared_ptr<SerialQueue> lookQueue_;
    /// The longest wait of folders taken while still busy, until one goes quiet.
    std::unordered_map<std::string, Seconds> patience_;
    /// Those handed over at their longest wait, and when a change was last heard inside.
    std::unordered_map<std::string, WallTime> handedBusy_;
    std::unique_ptr<Timer> timer_;
    std::vector<std::string> awaited_;
    std::size_t absorbedChanges_ = 0;
    std::size_t settledFolders_ = 0;
    /// The batches' single changes within the last `paceSpan`, oldest first.
    std::deque<std::pair<WallTime, std::size_t>> recent_;
    // Looks answer through this, weakly: a burst that is gone receives nothing.
    std::shared_ptr<ChangeBurst*> self_;
};

} // namespace ulmaro
