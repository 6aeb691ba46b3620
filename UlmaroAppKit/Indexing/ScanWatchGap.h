#pragma once

#include <cstdint>
#include <optional>

namespace ulmaro {

/// Scans that ran while some of their folders had no watch yet: the first build (nothing
/// watches before it), and a scan begun while the watches were still being placed. A file
/// made in a folder after such a scan listed it and before the folder's watch was placed
/// reaches neither the index nor the live delta; so once every watch is in place, the
/// folders changed since the scan began are looked at again.
///
/// A scan whose index is served makes every look owed before it needless: it listed each
/// folder after those changes. Lives on the main thread.
class ScanWatchGap {
public:
    /// A scan began at `eventID` (wall-clock ns); `watched` when every watch was in place.
    void scanBegan(std::uint64_t eventID, bool watched);
    /// The running scan ended; `served` when its index replaced the one served.
    void scanEnded(bool served);
    struct Look {
        /// Folders changed since this event ID are looked at.
        std::uint64_t since = 0;
        std::uint64_t number = 0;
    };
    /// The look owed, when one is and none runs; it runs from then on.
    std::optional<Look> startLook();
    /// False when the look was forgotten since it started: its answer is not wanted.
    bool lookEnded(std::uint64_t number);
    /// Watching stopped: the next start's catch-up looks from before the scan.
    void forget();
    /// The served index may miss changes made since a scan began: a look is owed or runs,
    /// or the running scan began before the watches were in place.
    bool isOpen() const { return running_ || owed_ || looking_; }

private:
    std::optional<std::uint64_t> running_;
    std::optional<std::uint64_t> owed_;
    bool looking_ = false;
    std::uint64_t looks_ = 0;
};

} // namespace ulmaro
