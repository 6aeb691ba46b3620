#pragma once

#include "UlmaroKit/Scanning/CatchUpCompare.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulmaro {

/// The planned sweep of the folders a watcher left without a watch: laid out once as the
/// index holds them (`CatchUpSweep::UnwatchedPlan`), then swept by their times again and
/// again, each run's folder above opened once and every folder of the run looked at by its
/// path relative to it; the changed ones compared with their children in the index.
class UnwatchedSweep {
public:
    /// Laying out reads the index's children lists; a sweep of a plan reads only those of
    /// the folders that changed since `threshold` (ns; none to lay out).
    UnwatchedSweep(const IndexStore& store, const ScanPolicy& policy,
                   const CatchUpSweep::Options& options, const std::atomic<bool>* cancel,
                   const std::string& root, std::uint64_t threshold, bool laysOut);

    /// Lays out the trees of `options.unwatched` below the root; none on cancel.
    std::shared_ptr<const CatchUpSweep::UnwatchedPlan> plan();
    /// The changed paths in the trees `plan` laid out, or none when they cannot be told.
    std::optional<std::vector<std::string>> run(const CatchUpSweep::UnwatchedPlan& plan);

private:
    using Status = CatchUpCompare::Status;
    struct Changed {
        std::string path;
        std::uint32_t id = 0;
        Status status;
    };

    // A folder and all below it that a scan enters and the owner keeps, depth first.
    void layOut(CatchUpSweep::UnwatchedPlan& plan, std::uint32_t top, std::string& path) const;
    // One run of a plan: the changed folders, each with its absolute path.
    void sweepRun(const CatchUpSweep::UnwatchedPlan& plan, std::size_t k, std::uint64_t threshold,
                  std::vector<Changed>& out) const;
    // The index's children of each changed folder, from one pass over the records.
    std::vector<std::vector<std::uint32_t>> childrenOf(const std::vector<Changed>& changed) const;

    const CatchUpSweep::Options& options_;
    CatchUpCompare compare_;
};

} // namespace ulmaro
