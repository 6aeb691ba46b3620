/*
 * Carries out the rescan timing rules: the coordinator's change, loss and quiet calls keep two
 * optional times, and `isDue` weighs them against the bounds.
 */
#include "UlmaroAppKit/Indexing/RefreshScheduler.h"

namespace ulmaro {

bool RefreshScheduler::shouldRescan(std::optional<WallTime> lastChangeAt,
                                    std::optional<WallTime> pendingSince, std::int64_t pendingPaths,
                                    std::optional<WallTime> lastRescanAt, WallTime now) const {
    auto since = [&](WallTime then) { return Seconds(now - then); };
    // With no change owed, nothing starts, however many paths wait.
    if (!lastChangeAt) return false;
    // The floor overrides every other reason: 30 s after a rescan with a 600 s floor, even 20000
    // waiting paths start nothing.
    if (lastRescanAt && since(*lastRescanAt) < floor) return false;
    if (since(*lastChangeAt) >= quietPeriod) return true;
    if (pendingSince && since(*pendingSince) >= ceiling) return true;
    return pendingPaths >= deltaHighWaterMark;
}

void RefreshScheduler::changed(WallTime now) {
    lastChangeAt_ = now;
    if (!pendingSince_) pendingSince_ = now;
}

void RefreshScheduler::changesLost(WallTime now) {
    changed(now);
    lostChanges_ = true;
}

void RefreshScheduler::stillChanging(WallTime now) {
    // Quiet is pushed back only while a change is owed.
    if (lastChangeAt_) lastChangeAt_ = now;
}

void RefreshScheduler::changesTaken() {
    lastChangeAt_.reset();
    pendingSince_.reset();
}

void RefreshScheduler::forget() {
    changesTaken();
    lostChanges_ = false;
}

} // namespace ulmaro
