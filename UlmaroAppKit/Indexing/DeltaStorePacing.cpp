#include "UlmaroAppKit/Indexing/DeltaStorePacing.h"

#include <utility>

namespace ulmaro {

DeltaStorePacing::DeltaStorePacing(Seconds buildDelay, Seconds quiet, const Clock& clock,
                                   TimerService& timers, Build build)
    : buildDelay_(buildDelay), quiet_(quiet), clock_(clock), timers_(timers),
      build_(std::move(build)) {}

bool DeltaStorePacing::isBusy() const {
    return lastBuild_ && clock_.now() - *lastBuild_ < quiet_;
}

Seconds DeltaStorePacing::buildDelay(Seconds shortest, std::size_t held) {
    // In step with the size, a build costs about the same share of the time the changes take,
    // whatever the delta holds.
    const Seconds scaled = shortest * (static_cast<double>(held) / paced);
    return std::clamp(scaled, shortest, std::max(shortest, longestBuildDelay));
}

void DeltaStorePacing::changed(std::size_t held) {
    if (owed_) schedule();
    // The delay gathers the first batches of a burst (the watcher spaces batches already).
    if (buildDue_) return;
    buildDue_ = true;
    buildTimer_ = timers_.scheduleOnce(buildDelay(buildDelay_, held), [this] { build_(); });
}

void DeltaStorePacing::buildStarts() {
    buildDue_ = false;
    // May be the timer's own action: its handle goes, the action runs on.
    buildTimer_.reset();
}

LiveDelta::Storage DeltaStorePacing::storageForBuild() {
    const WallTime now = clock_.now();
    const bool busy = isBusy();
    // The store itself is no turn of the changes: the next change alone goes to the file.
    if (!std::exchange(storing_, false)) lastBuild_ = now;
    if (!busy) {
        // Into the file: whatever was held in memory is in it too.
        owed_ = false;
        timer_.reset();
        return LiveDelta::Storage::file;
    }
    owed_ = true;
    schedule();
    return LiveDelta::Storage::memory;
}

void DeltaStorePacing::schedule() {
    // `quiet` after the latest change or build, whichever came last.
    timer_ = timers_.scheduleOnce(quiet_, [this] {
        if (!owed_) return;
        // Quiet long enough: the next build is no longer busy, and goes into the file. A
        // build due meanwhile is that build.
        lastBuild_.reset();
        storing_ = true;
        if (!buildDue_) build_();
        storing_ = false;
    });
}

} // namespace ulmaro
