/*
 * Keeps the scan queue's generation counter and folds the requests queued meanwhile into the one
 * job to start next.
 */
#include "UlmaroAppKit/Indexing/ScanRequests.h"

namespace ulmaro {

std::uint64_t ScanRequests::scanStarted(bool followedByFullPass) {
    const std::uint64_t generation = jobStarted();
    fullPassAfter_ = followedByFullPass ? std::optional<std::uint64_t>(generation) : std::nullopt;
    return generation;
}

std::uint64_t ScanRequests::jobStarted() {
    inFlight_ = true;
    return ++generation_;
}

bool ScanRequests::takeFullPass(std::uint64_t generation) {
    // An empty optional never equals a generation, so each fast pass answers true once.
    if (fullPassAfter_ != generation) return false;
    fullPassAfter_.reset();
    return true;
}

ScanRequests::Next ScanRequests::next(bool suspended) {
    if (suspended) {
        rescanQueued_ = false;
        refreshQueued_ = false;
        return Next::nothing;
    }
    if (rescanQueued_ && !inFlight_ && !refreshQueued_) {
        rescanQueued_ = false;
        return Next::rescan;
    }
    // A rescan that does not start here is dropped: a running job stands for it, and a queued
    // refresh wins over it.
    rescanQueued_ = false;
    if (refreshQueued_ && !inFlight_) {
        refreshQueued_ = false;
        return Next::refresh;
    }
    return Next::nothing;
}

} // namespace ulmaro
