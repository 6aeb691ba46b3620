#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulmaro {

class CatchUpCompare;

/// The catch-up's sweeps for an owner that takes trees whole (`CatchUpSweep::Options::
/// takenWhole`): a new tree, or a changed folder, that alone holds more than a quarter of the
/// cap is named to be taken whole rather than told path by path. Still past the cap, the
/// folders that hold most of what was found (`BusyFolders`) are taken whole too and the
/// changed folders outside them compared again, a few rounds at most; spread over the root,
/// or past a few folders, nothing short of a rescan tells them.
struct TakenWholeTrees {
    /// Compares the k-th changed folder into `out`, naming trees to take whole in `whole`.
    using CompareOne = std::function<void(std::size_t k, std::vector<std::string>& out,
                                          std::vector<std::string>* whole)>;
    /// The k-th changed folder's path.
    using PathAt = std::function<std::string(std::size_t k)>;

    /// The paths told outside the trees named, or none (and no tree named) when they cannot
    /// be told. `found` holds a part for each of the `count` folders, and one more.
    static std::optional<std::vector<std::string>>
    sweep(CatchUpCompare& compare, std::size_t count, const CompareOne& compareOne,
          const PathAt& pathAt, std::vector<std::vector<std::string>>& found,
          const std::string& root);

    /// Folders named at most, beyond which only a rescan tells the changes.
    static constexpr std::size_t mostFolders = 8;
};

} // namespace ulmaro
