#pragma once

#include "UlmaroAppKit/Platform/Clock.h"

#include <cstdint>
#include <optional>

namespace ulmaro {

/// When an automatic background rescan of a whole index should start: not within `floor`
/// of the last one; then once the changes have been quiet for `quietPeriod`, or have waited
/// `ceiling`, or `deltaHighWaterMark` changed paths are waiting. Its bounds serve the
/// catalogs' periodic checks too; the index's coordinator keeps here the changes that owe a
/// rescan: when they began, the last one, whether events were lost.
///
/// Main thread only.
class RefreshScheduler {
public:
    static constexpr Seconds defaultQuietPeriod{60};
    static constexpr Seconds defaultFloor{600};
    static constexpr Seconds defaultCeiling{7200};
    static constexpr std::int64_t deltaHighWaterMark = 15000;

    explicit RefreshScheduler(Seconds quiet = defaultQuietPeriod, Seconds least = defaultFloor,
                              Seconds longest = defaultCeiling)
        : quietPeriod(quiet), floor(least), ceiling(longest) {}

    Seconds quietPeriod;
    Seconds floor;
    Seconds ceiling;

    /// Every bound is inclusive: exactly `quietPeriod` since the last change is quiet enough.
    bool shouldRescan(std::optional<WallTime> lastChangeAt, std::optional<WallTime> pendingSince,
                      std::int64_t pendingPaths, std::optional<WallTime> lastRescanAt,
                      WallTime now) const;
    /// `shouldRescan` of the changes owed, with `pendingPaths` waiting.
    bool isDue(std::int64_t pendingPaths, WallTime now) const {
        return shouldRescan(lastChangeAt_, pendingSince_, pendingPaths, lastRescanAt_, now);
    }

    /// A change came that only a rescan of the whole index takes.
    void changed(WallTime now);
    /// Events were lost: only a rescan tells what changed, and nothing else stands for it.
    void changesLost(WallTime now);
    /// Changes go on that owe no rescan themselves (the watches saw them): a rescan owed
    /// waits for them to be quiet too.
    void stillChanging(WallTime now);
    /// The changes owed were taken otherwise (a burst's trees listed, renames taken into the
    /// index); lost events still are owed.
    void changesTaken();
    /// A rescan of everything was asked for: refused or not, the floor counts from `now`.
    void rescanAsked(WallTime now) { lastRescanAt_ = now; }
    /// Nothing is owed: a rescan began, or watching stopped.
    void forget();

    /// Whether changes wait for a rescan.
    bool isOwed() const { return pendingSince_.has_value(); }
    bool lostChanges() const { return lostChanges_; }

private:
    std::optional<WallTime> lastChangeAt_;
    std::optional<WallTime> pendingSince_;
    // Events were lost since the last rescan: a burst taken whole does not stand for them.
    bool lostChanges_ = false;
    std::optional<WallTime> lastRescanAt_;
};

} // namespace ulmaro
