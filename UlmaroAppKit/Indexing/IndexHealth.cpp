/*
 * Turns an IndexHealth snapshot into the one-line texts shown for it. status() picks a single
 * state through a fixed order of checks, and statusText() maps that state to a line. While a scan
 * runs, statusText() instead chooses between a stall warning, the attribute-fill progress, and the
 * scan's own progress, adding the time left from remainingText(). Every number shown passes
 * through count(), so all counts are formatted the same way.
 */
#include "UlmaroAppKit/Indexing/IndexHealth.h"

#include "UlmaroAppKit/Indexing/ScanProgressEstimate.h"
#include "UlmaroAppKit/Text/TextFormat.h"

#include <cmath>

namespace ulmaro {
namespace {

// Only exactly 1 takes the singular, so 0 reads "0 folders".
std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
    return IndexHealth::count(n) + " " + std::string(n == 1 ? one : many);
}

} // namespace

// The order of the checks sets which reason wins, because only the first that holds is reported. A
// running scan hides everything else. A loaded index with no files counts as unavailable. After
// that come a blocked scan, a failed refresh, a limitation, unreadable folders and finally missing
// attributes.
IndexHealth::Status IndexHealth::status() const {
    if (isScanning) return Status::refreshing();
    if (!isLoaded || fileCount < 1) return Status::unavailable();
    if (scanBlocked) return Status::incomplete(*scanBlocked);
    if (lastFailure) return Status::incomplete("last refresh failed — " + *lastFailure);
    if (limitation) return Status::incomplete(*limitation);
    if (deniedDirectories >= 1)
        return Status::incomplete(plural(deniedDirectories, "folder", "folders") + " unreadable");
    if (attrs == AttrsCompleteness::none) return Status::incomplete("size: and dm: unavailable");
    return Status::healthy();
}

std::string IndexHealth::statusText() const {
    const Status current = status();
    switch (current.kind) {
    case Status::Kind::healthy:
        return "Healthy";
    case Status::Kind::unavailable:
        return "No index";
    case Status::Kind::incomplete:
        return current.reason;
    case Status::Kind::refreshing:
        break;
    }
    // A stall is reported only when nothing at all has been read and stalledFor has reached
    // stallThreshold (120 seconds); a scan that has made some progress is never called stalled
    // here.
    if (scannedSoFar == 0 && stalledFor >= stallThreshold)
        return "Indexing has stalled — try Refresh, or eject backup drives";
    if (fillProgress >= 1 && fillTotal >= 1) {
        // The percentage is capped at 99.9, so a fill whose count has reached its total still
        // shows below 100. For example, 500 of 1000 gives "50.0%".
        const double percent = std::min(
            static_cast<double>(fillProgress) / static_cast<double>(fillTotal) * 100, 99.9);
        return "Learning dates & sizes… " + count(fillProgress) + " of " + count(fillTotal) + " (" +
               formatFixed(percent, 1) + "%)";
    }
    // When the estimate gives no percentage, only the running count is shown.
    const auto percent = ScanProgressEstimate{scannedSoFar, expectedTotal}.percentText();
    if (!percent) return "Refreshing… " + count(scannedSoFar) + " files";
    if (expectedTotalIsEstimate)
        return "Indexing… about " + *percent + " (" + count(scannedSoFar) + " files)";
    std::string text = "Refreshing… " + *percent;
    if (auto remaining = remainingText()) text += " · " + *remaining;
    return text;
}

std::optional<std::string> IndexHealth::remainingText() const {
    if (!expectedTotal || *expectedTotal < 1 || !lastScanDuration || !(*lastScanDuration > 0) ||
        scannedSoFar < 1 || scannedSoFar >= *expectedTotal)
        return std::nullopt;
    // The time left is the previous scan's duration scaled by the share still unread. For example,
    // 200 s with 750 of 1000 read gives 50 s. The guard above keeps both operands of the division
    // positive and the share below 1.
    const double seconds = *lastScanDuration * (1 - static_cast<double>(scannedSoFar) /
                                                        static_cast<double>(*expectedTotal));
    // A duration read from settings may be anything; no finite whole number, no estimate.
    if (!std::isfinite(seconds) || seconds >= 9e15) return std::nullopt;
    // Up to 5 s reads "almost done"; under 90 s the seconds are truncated. Beyond that the minutes
    // are rounded: 540 s gives "about 9 min left".
    if (seconds <= 5) return "almost done";
    if (seconds < 90)
        return "about " + std::to_string(static_cast<std::int64_t>(seconds)) + " sec left";
    return "about " + std::to_string(static_cast<std::int64_t>(std::round(seconds / 60))) +
           " min left";
}

std::string IndexHealth::sizeText() const {
    constexpr unsigned units = ByteUnits::megabytes | ByteUnits::gigabytes;
    return formatByteCount(indexBytes, units) + " on disk · " +
           formatByteCount(footprintBytes, units) + " memory";
}

std::string IndexHealth::lastIndexedText(WallTime now) const {
    if (!lastIndexed) return "Never indexed";
    return "Updated " + formatRelativeDate(*lastIndexed, now);
}

std::optional<std::string> IndexHealth::pendingText() const {
    if (pendingLiveChanges < 1) return std::nullopt;
    return plural(pendingLiveChanges, "live change", "live changes") + " since last full scan";
}

std::string IndexHealth::fileCountText() const {
    return count(fileCount) + " files indexed";
}

std::string IndexHealth::count(std::int64_t value) {
    return formatCount(value);
}

} // namespace ulmaro
