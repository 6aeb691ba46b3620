#pragma once

#include <cstdint>
#include <optional>

namespace ulmaro {

/// The index coordinator's scans, one at a time on its scan queue. Each job started there
/// (a scan, or renames taken into the index) has a generation, so that the reports of one
/// overtaken are dropped. Requests while one runs collapse into one that follows it, an
/// explicit refresh winning over a background rescan; a first build's fast pass is followed
/// by the full one.
///
/// Main thread only.
class ScanRequests {
public:
    /// A scan starts: its generation. `followedByFullPass` for a first build's fast pass.
    std::uint64_t scanStarted(bool followedByFullPass);
    /// Another job takes the scan queue (renames taken into the index): its generation.
    std::uint64_t jobStarted();
    /// The job under way ended.
    void ended() { inFlight_ = false; }

    bool isInFlight() const { return inFlight_; }
    /// The newest job's generation.
    std::uint64_t generation() const { return generation_; }
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }
    /// Whether the scan of `generation` was a fast pass the full one follows; asked once.
    bool takeFullPass(std::uint64_t generation);

    /// A background rescan asked for while a job runs.
    void queueRescan() { rescanQueued_ = true; }
    /// An explicit refresh asked for while a job runs.
    void queueRefresh() { refreshQueued_ = true; }

    enum class Next { nothing, rescan, refresh };
    /// What the requests queued meanwhile start now that a job ended (a job started since
    /// stands for a background rescan, not for an explicit refresh); nothing while watching
    /// is suspended, when none stays queued.
    Next next(bool suspended);

private:
    std::uint64_t generation_ = 0;
    bool inFlight_ = false;
    bool refreshQueued_ = false;
    bool rescanQueued_ = false;
    std::optional<std::uint64_t> fullPassAfter_;
};

} // namespace ulmaro
