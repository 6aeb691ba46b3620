/*
 * Gathers folders that see bursts of changes, swallows changed paths under them, and decides when
 * each folder has settled. begin adds folders, replacing any held folders inside them; absorb
 * removes paths under held folders and pushes back their quiet time; schedule arms one timer for
 * the earliest folder due. settle hands folders that went quiet or passed their longest wait to
 * onSettled. A folder beyond the watches that merely went quiet first has its tree times looked at
 * on lookQueue, and the answer comes back through the main queue into looked. Folders settled by
 * their longest wait get longer patience and are kept in handedBusy_ so takenAgain can report them
 * when changes return.
 */
#include "UlmaroAppKit/Indexing/ChangeBurst.h"

#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroKit/Scanning/BusyFolders.h"
#include "UlmaroKit/Scanning/TreeTimes.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

namespace ulmaro {
// self_ holds a pointer to this. Queued work keeps only weak copies, so once the burst is
// destroyed their lock fails and late answers are dropped.
ChangeBurst::ChangeBurst(std::size_t highWaterMark, Timing timing, const Clock& clock,
                         TimerService& timers, MainQueue& mainQueue,
                         std::shared_ptr<SerialQueue> lookQueue, Settled onSettled)
    : highWaterMark_(highWaterMark), timing_(timing), clock_(clock), timers_(timers),
      mainQueue_(mainQueue), onSettled_(std::move(onSettled)), lookQueue_(std::move(lookQueue)),
      self_(std::make_shared<ChangeBurst*>(this)) {}

ChangeBurst::~ChangeBurst() = default;

// recent_ is in time order because entries are appended with now, so pruning from the front
// removes every entry older than paceSpan. A zero count only prunes.
void ChangeBurst::noteSingles(std::size_t count) {
    const WallTime now = clock_.now();
    while (!recent_.empty() && Seconds(now - recent_.front().first) >= paceSpan)
        recent_.pop_front();
    if (count != 0) recent_.emplace_back(now, count);
}

// Burst pace means more than a quarter of the mark in changes within paceSpan; with a mark of 1000
// that is 251 or more.
bool ChangeBurst::atBurstPace() const {
    const WallTime now = clock_.now();
    std::size_t inSpan = 0;
    for (const auto& [at, count] : recent_)
        if (Seconds(now - at) < paceSpan) inSpan += count;
    return inSpan > highWaterMark_ / 4;
}

// Climbs from folder toward root while each parent was seen and was born within madeWithin of the
// folder below it, returning the top of a tree made at once. If folder has no birth time (statx
// fails or gives no btime), folder comes back unchanged.
std::string ChangeBurst::madeTogether(std::string folder, std::string_view root,
                                      const std::function<bool(std::string_view)>& seen) {
    auto born = [](const std::string& path) -> std::optional<std::int64_t> {
        struct statx sx {};
        if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BTIME,
                    &sx) != 0 ||
            !(sx.stx_mask & STATX_BTIME))
            return std::nullopt;
        return sx.stx_btime.tv_sec;
    };
    // Trailing slashes are trimmed so the root.size() comparison matches a parent's length; a lone
    // "/" is kept.
    while (root.size() > 1 && root.back() == '/')
        root.remove_suffix(1);
    auto bornInside = born(folder);
    while (bornInside) {
        const std::size_t slash = folder.rfind('/');
        // Stops before the parent would be root itself or shorter.
        if (slash == std::string::npos || slash <= root.size()) break;
        std::string parent = folder.substr(0, slash);
        if (!BusyFolders::isAtOrUnder(parent, root) || !seen(parent)) break;
        // A folder of long ago that the watches saw change is no part of a tree made now.
        const auto bornParent = born(parent);
        // Each step compares with the folder just climbed from, so a deep tree may span more than
        // madeWithin in total.
        if (!bornParent || *bornInside - *bornParent > madeWithin.count()) break;
        folder = std::move(parent);
        bornInside = bornParent;
    }
    return folder;
}

// Every path at or under a held folder is removed and counted. Its folder's quiet wait starts
// again, and a still folder must have its times asked again; a looking folder stays looking and
// looked sees the new lastChange.
std::size_t ChangeBurst::absorb(std::vector<std::string>& paths) {
    if (folders_.empty()) return 0;
    const WallTime now = clock_.now();
    const std::size_t before = paths.size();
    std::erase_if(paths, [&](const std::string& path) {
        for (Folder& folder : folders_)
            if (LiveDelta::isAtOrUnder(path, folder.path)) {
                folder.lastChange = now;
                if (folder.times == Folder::Times::still) folder.times = Folder::Times::unasked;
                return true;
            }
        return false;
    });
    const std::size_t taken = before - paths.size();
    absorbedChanges_ += taken;
    return taken;
}

bool ChangeBurst::holds(std::string_view path) const {
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const Folder& f) { return LiveDelta::isAtOrUnder(path, f.path); });
}

// A folder inside one already held is skipped. Otherwise it takes the earliest since and any
// beyondWatches of the held folders it swallows. Its longest wait is the patience left by an
// earlier settle, else timing_.longest.
void ChangeBurst::begin(std::span<const std::string> folders, bool beyondWatches) {
    const WallTime now = clock_.now();
    for (const std::string& path : folders) {
        if (holds(path)) continue;
        WallTime since = now;
        bool beyond = beyondWatches;
        std::erase_if(folders_, [&](const Folder& f) {
            if (!LiveDelta::isAtOrUnder(f.path, path)) return false;
            since = std::min(since, f.since);
            beyond = beyond || f.beyondWatches;
            return true;
        });
        const auto patience = patience_.find(path);
        folders_.push_back({path, since, now,
                            patience == patience_.end() ? timing_.longest : patience->second,
                            Folder::Times::unasked, beyond});
    }
    schedule();
}

std::vector<std::string> ChangeBurst::burstFolders(std::span<const std::string_view> paths,
                                                   std::string_view root,
                                                   std::size_t highWaterMark) {
    // Taken whole until what is left is back under a quarter of the mark.
    return BusyFolders::of(paths, root, highWaterMark / 4, maxFolders);
}

std::vector<std::string> ChangeBurst::folders() const {
    std::vector<std::string> paths;
    for (const Folder& folder : folders_)
        paths.push_back(folder.path);
    return paths;
}

void ChangeBurst::awaitHandBack(std::span<const std::string> folders) {
    awaited_.insert(awaited_.end(), folders.begin(), folders.end());
}

// Paths are removed only when every one of them is awaited; a partial match removes nothing and
// returns false.
bool ChangeBurst::takeHandBack(std::span<const std::string> paths) {
    if (awaited_.empty() || paths.empty()) return false;
    const bool all = std::all_of(paths.begin(), paths.end(), [&](const std::string& path) {
        return std::find(awaited_.begin(), awaited_.end(), path) != awaited_.end();
    });
    if (all)
        std::erase_if(awaited_, [&](const std::string& folder) {
            return std::find(paths.begin(), paths.end(), folder) != paths.end();
        });
    return all;
}

// Only handed-busy folders with a changed path under them are touched, and each has its lastChange
// refreshed. One still awaited stays; otherwise it is dropped and reported again unless it had
// been quiet for timing_.quiet.
std::vector<std::string> ChangeBurst::takenAgain(std::span<const std::string> paths) {
    std::vector<std::string> again;
    const WallTime now = clock_.now();
    for (auto at = handedBusy_.begin(); at != handedBusy_.end();) {
        auto& [folder, lastChange] = *at;
        if (std::none_of(paths.begin(), paths.end(), [&](const std::string& path) {
                return LiveDelta::isAtOrUnder(path, folder);
            })) {
            ++at;
            continue;
        }
        const bool quietSince = Seconds(now - lastChange) >= timing_.quiet;
        lastChange = now;
        // Not handed back yet: its listing comes first, so that what it holds is found.
        if (std::find(awaited_.begin(), awaited_.end(), folder) != awaited_.end()) {
            ++at;
            continue;
        }
        if (!quietSince) again.push_back(folder);
        at = handedBusy_.erase(at);
    }
    return again;
}

// recent_ and the counters are kept.
void ChangeBurst::reset() {
    awaited_.clear();
    folders_.clear();
    patience_.clear();
    handedBusy_.clear();
    times_.clear();
    timer_.reset();
}

// Due is the earliest, over all folders, of lastChange plus quiet and since plus longest. With
// since 0, longest 60s, lastChange 50s and quiet 5s, it fires at 55s. Due may already be past,
// giving a delay of zero or less.
void ChangeBurst::schedule() {
    if (folders_.empty()) {
        timer_.reset();
        return;
    }
    WallTime due = WallTime::max();
    for (const Folder& folder : folders_) {
        const WallTime longest =
            folder.since + std::chrono::duration_cast<WallTime::duration>(folder.longest);
        // A look under way answers; only the longest wait runs on meanwhile.
        due = folder.times == Folder::Times::looking
                  ? std::min(due, longest)
                  : std::min({due,
                              folder.lastChange +
                                  std::chrono::duration_cast<WallTime::duration>(timing_.quiet),
                              longest});
    }
    timer_ = timers_.scheduleOnce(Seconds(due - clock_.now()), [this] { settle(); });
}

// Folders that keep looking stay held. schedule runs before the looks start and before onSettled,
// so the timer covers what remains and the callback sees a consistent state.
void ChangeBurst::settle() {
    const WallTime now = clock_.now();
    std::vector<std::string> settled;
    std::vector<std::string> toLook;
    std::erase_if(folders_, [&](Folder& folder) {
        const bool quiet = Seconds(now - folder.lastChange) >= timing_.quiet;
        const bool pastLongest = Seconds(now - folder.since) >= folder.longest;
        if (!quiet && !pastLongest) return false;
        // Silence says nothing of a folder beyond the watches: its times must stand still.
        if (!pastLongest && folder.times != Folder::Times::still &&
            (folder.beyondWatches || (follow_.unwatched && follow_.unwatched(folder.path)))) {
            if (folder.times == Folder::Times::unasked) toLook.push_back(folder.path);
            folder.times = Folder::Times::looking;
            return false;
        }
        if (quiet) {
            patience_.erase(folder.path);
            handedBusy_.erase(folder.path);
        } else {
            // Settled by the longest wait while still changing, its next patience doubles, for
            // example from 30s to 60s, up to longestCap.
            patience_[folder.path] = std::min(folder.longest * 2, timing_.longestCap);
            handedBusy_[folder.path] = folder.lastChange;
        }
        settled.push_back(std::move(folder.path));
        return true;
    });
    settledFolders_ += settled.size();
    // Frees the TreeTimes of folders no longer held.
    if (!settled.empty()) dropTimesOfOthers();
    schedule();
    for (const std::string& folder : toLook)
        lookAtTimes(folder);
    if (!settled.empty() && onSettled_) onSettled_(std::move(settled));
}

// Answers for folders no longer held or no longer looking are ignored. A change found, or one
// heard while looking, sends the folder back to waiting for quiet. Otherwise it is marked still,
// so settle passes it on.
void ChangeBurst::looked(const std::string& folder, bool changed) {
    const auto at = std::find_if(folders_.begin(), folders_.end(), [&](const Folder& f) {
        return f.path == folder && f.times == Folder::Times::looking;
    });
    if (at == folders_.end()) return;
    // Heard of meanwhile, it waits for quiet again too.
    if (changed || Seconds(clock_.now() - at->lastChange) < timing_.quiet) {
        at->times = Folder::Times::unasked;
        if (changed) at->lastChange = clock_.now();
        schedule();
        return;
    }
    at->times = Folder::Times::still;
    settle();
}

// A folder's TreeTimes stays in times_ and is reused for each look while the folder is held.
void ChangeBurst::lookAtTimes(const std::string& folder) {
    auto& times = times_[folder];
    if (!times) times = std::make_shared<TreeTimes>(folder, follow_.skipInside);
    lookQueue_->async(
        [weak = std::weak_ptr<ChangeBurst*>(self_), main = &mainQueue_, times, folder] {
            const bool changed = times->look() == TreeTimes::Look::changed;
            main->post([weak, folder, changed] {
                if (auto self = weak.lock()) (*self)->looked(folder, changed);
            });
        });
}

void ChangeBurst::dropTimesOfOthers() {
    std::erase_if(times_, [&](const auto& entry) { return !holds(entry.first); });
}

} // namespace ulmaro
