#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// The folders renamed inside the watched tree since the served index was made, each with
/// the path where that index holds what it holds now. A rename changes nothing inside the
/// folder: a listing or a rescan of it takes sizes and dates from there instead of reading
/// them again. Chains are followed (a→b→c: c holds what a held), a folder renamed back needs
/// nothing, and a folder moved inside a renamed one keeps its own origin.
///
/// Lives on the main thread, beside the live delta. Paths are raw bytes.
class FolderMoves {
public:
    struct Move {
        std::string from; // in the served index; empty: read again whole
        std::string to;   // now
        /// Entries below (their paths after `to`, from "/") that changed since the index was
        /// made: what it holds of them is old.
        std::vector<std::string> changedInside;
        friend bool operator==(const Move&, const Move&) = default;
    };
    /// Past this many changed entries inside, a folder is read again whole rather than
    /// looked up entry by entry.
    static constexpr std::size_t maxChangedInside = 256;

    /// `from` was renamed to `to`; `changed` are paths that changed since the index was made
    /// (any: those below `from` are kept).
    void moved(std::string_view from, std::string_view to,
               const std::vector<std::string_view>& changed = {});
    /// What lies at or below `path` is no longer what the index held anywhere: removed, or
    /// replaced by a folder from outside.
    void forget(std::string_view path);
    void clear() { moves_.clear(); }
    /// The index now holds each renamed folder where it is: only the folders read again
    /// whole stay.
    void takenIntoIndex();
    bool empty() const { return moves_.empty(); }
    /// Whether a folder the served index holds at `path` was renamed away from it.
    bool movedAwayFrom(std::string_view path) const;

    struct Origin {
        std::string path;
        /// Entries below `path` (their paths after it, from "/") that changed since.
        std::vector<std::string> changedInside;
    };
    /// Where the served index holds what lies at `path` now, when a rename brought it there
    /// (an empty path: the index holds it nowhere one may trust).
    std::optional<Origin> origin(std::string_view path) const;
    /// Every move, shallower destinations first: a move inside another one's destination
    /// comes after it, so what it says wins.
    std::vector<Move> moves() const;

private:
    std::vector<Move> moves_;
};

} // namespace ulmaro
