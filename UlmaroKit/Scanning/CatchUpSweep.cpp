/*
 * Chooses how to tell what changed below a root since an event ID: the caller's stored plan of
 * unwatched trees, a plan built now from `unwatched`, or a walk of the index. One threshold, the
 * ID less the clamped slack, goes with the root stripped of trailing slashes to the chosen sweep.
 */
#include "UlmaroKit/Scanning/CatchUpSweep.h"

#include "UlmaroKit/Scanning/CatchUpWalk.h"
#include "UlmaroKit/Scanning/UnwatchedSweep.h"

#include <algorithm>
#include <chrono>

namespace ulmaro {
namespace {

std::uint64_t wallClockNanoseconds() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

std::string sweptRoot(std::string root) {
    // Keeps "/" itself: "/a//" gives "/a", "///" gives "/".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

} // namespace

std::optional<std::vector<std::string>>
CatchUpSweep::changesSince(const IndexStore& store, const std::string& root,
                           const ScanPolicy& policy, std::uint64_t sinceEventID,
                           const Options& options, const std::atomic<bool>* cancel) {
    // Cleared first so that no early return leaves folders named by an earlier call.
    if (options.takenWhole != nullptr) options.takenWhole->clear();
    const std::uint64_t now =
        options.nowNanoseconds != 0 ? options.nowNanoseconds : wallClockNanoseconds();
    if (sinceEventID > now || root.empty() || root.front() != '/') return std::nullopt;
    const double slack = std::clamp(options.slackSeconds, 0.0, 86400.0);
    const auto slackNs = static_cast<std::uint64_t>(slack * 1e9);
    // Slack is held to at most one day; an ID of 10 s with 5 s of slack gives a threshold of 5 s,
    // and an ID below the slack gives 0.
    const std::uint64_t threshold = sinceEventID > slackNs ? sinceEventID - slackNs : 0;
    const std::string top = sweptRoot(root);
    if (options.plan != nullptr)
        return UnwatchedSweep(store, policy, options, cancel, top, threshold, false)
            .run(*options.plan);
    if (options.unwatched != nullptr && options.watched == nullptr) {
        const auto plan = planUnwatched(store, top, policy, options, cancel);
        if (!plan) return std::nullopt;
        return UnwatchedSweep(store, policy, options, cancel, top, threshold, false).run(*plan);
    }
    return CatchUpWalk(store, policy, options, cancel, top, threshold).run();
}

std::shared_ptr<const CatchUpSweep::UnwatchedPlan>
CatchUpSweep::planUnwatched(const IndexStore& store, const std::string& root,
                            const ScanPolicy& policy, const Options& options,
                            const std::atomic<bool>* cancel) {
    // Threshold 0, since a plan only lays out and no folder should count as replaced; a plan whose
    // root is not in the index becomes none.
    auto plan = UnwatchedSweep(store, policy, options, cancel, sweptRoot(root), 0, true).plan();
    if (plan && !plan->rootFound) return nullptr;
    return plan;
}

} // namespace ulmaro
