#pragma once

#include "UlmaroKit/Search/Match.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ulmaro {

class IndexStore;
class RemovedPaths;

/// The records a count of matches must pass over so that each file counts once: the main
/// index's records whose path the live delta holds (the delta's record stands for it), the
/// main index's records at or under a removed path or a folder that arrived whole (the
/// delta lists what it holds now), and the delta's records under a removed path.
/// Found once per engine by look-ups that follow the delta and the removed paths, through the
/// main index's children table (`ChildrenTable`, made once per main index and kept with it); each
/// search then pays a look-up per record found here, not per match.
class ShadowedRecords {
public:
    ShadowedRecords() = default;
    /// Looks each delta path, removed path and replaced folder up in the main index, folder
    /// by folder from its roots.
    static ShadowedRecords find(const std::shared_ptr<const IndexStore>& main,
                                const IndexStore* delta, const RemovedPaths* removed,
                                const RemovedPaths* replaced = nullptr);

    /// How many of `matches` (in record order, as a session answers) are shadowed.
    std::int64_t inMain(std::span<const Match> matches) const { return among(main_, matches); }
    std::int64_t inDelta(std::span<const Match> matches) const { return among(delta_, matches); }

private:
    static std::int64_t among(const std::vector<std::uint32_t>& ids,
                              std::span<const Match> matches);

    // Ascending record IDs.
    std::vector<std::uint32_t> main_;
    std::vector<std::uint32_t> delta_;
};

} // namespace ulmaro
