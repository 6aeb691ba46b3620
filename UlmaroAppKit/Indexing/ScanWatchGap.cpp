/*
 * Tracks the earliest start of scans run while watches were missing. scanEnded folds that start
 * into the one owed look, and startLook hands it out one look at a time. Each look is numbered, so
 * lookEnded rejects one cut off by forget.
 */
#include "UlmaroAppKit/Indexing/ScanWatchGap.h"

#include <algorithm>

namespace ulmaro {

void ScanWatchGap::scanBegan(std::uint64_t eventID, bool watched) {
    running_ = watched ? std::nullopt : std::optional(eventID);
}

void ScanWatchGap::scanEnded(bool served) {
    // A served index was listed after every change an earlier look was owed for.
    if (served) owed_.reset();
    // The earlier start wins: owed 500 and running 300 leave 300 owed.
    if (running_) owed_ = owed_ ? std::min(*owed_, *running_) : *running_;
    running_.reset();
}

std::optional<ScanWatchGap::Look> ScanWatchGap::startLook() {
    if (looking_ || !owed_) return std::nullopt;
    looking_ = true;
    const Look look{*owed_, ++looks_};
    owed_.reset();
    return look;
}

bool ScanWatchGap::lookEnded(std::uint64_t number) {
    if (!looking_ || number != looks_) return false;
    looking_ = false;
    return true;
}

void ScanWatchGap::forget() {
    running_.reset();
    owed_.reset();
    looking_ = false;
}

} // namespace ulmaro
