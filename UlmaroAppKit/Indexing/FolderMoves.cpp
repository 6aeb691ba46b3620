/*
 * Keeps the folder renames made since the served index was built, each pairing today's path with
 * the path the index holds it under and the entries inside that changed since. `moved` folds a new
 * rename into the list: it takes over an earlier move that already covers the source, moves the
 * destinations of moves inside the source along with it, and drops moves onto the destination and
 * moves that end where they began. `origin` answers lookups by taking the deepest move holding a
 * path, `forget` and `takenIntoIndex` prune the list, and `moves` returns it with shallower
 * destinations first.
 */
#include "UlmaroAppKit/Indexing/FolderMoves.h"

#include <algorithm>

namespace ulmaro {
namespace {

bool isAtOrBelow(std::string_view path, std::string_view folder) {
    // The separator check keeps "/ab" from counting as below "/a"; "/" holds every path that
    // starts with it.
    return path.starts_with(folder) &&
           (path.size() == folder.size() || path[folder.size()] == '/' || folder == "/");
}

std::size_t depth(std::string_view path) {
    // Counts separators, so "/a/b" has depth 2; used only to order moves.
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
}

} // namespace

void FolderMoves::moved(std::string_view from, std::string_view to,
                        const std::vector<std::string_view>& changed) {
    std::string origin(from);
    std::vector<std::string> changedInside;
    // A source that a rename already brought here (a→b, now b→c) carries that rename's origin and
    // changed entries, so c points back to a.
    if (auto earlier = this->origin(from)) {
        origin = std::move(earlier->path);
        changedInside = std::move(earlier->changedInside);
    }
    // Only paths strictly below `from` are kept, relative to it and starting with "/": with from
    // "/x", "/x/y/z" becomes "/y/z"; with from "/", whole paths stay.
    for (std::string_view path : changed)
        if (path.size() > from.size() && isAtOrBelow(path, from))
            changedInside.emplace_back(path.substr(from == "/" ? 0 : from.size()));
    // Sorting and removing duplicates makes an entry reported both earlier and now count once
    // against maxChangedInside.
    std::sort(changedInside.begin(), changedInside.end());
    changedInside.erase(std::unique(changedInside.begin(), changedInside.end()),
                        changedInside.end());
    // What was at the destination is gone; what was below the source came along.
    forget(to);
    // A move ending at `from` has been taken over through `origin` above; moves inside the source
    // are then rebased, e.g. "/x/sub" with /x→/y becomes "/y/sub".
    std::erase_if(moves_, [from](const Move& move) { return move.to == from; });
    for (Move& move : moves_)
        if (isAtOrBelow(move.to, from)) move.to = std::string(to) + move.to.substr(from.size());
    // Back where the index has it (a→b→a), a folder and what came along need nothing.
    std::erase_if(moves_, [](const Move& move) { return move.from == move.to; });
    if (origin == to) return;
    // Too changed inside to be worth looking up: read again whole, never taken by its path.
    if (changedInside.size() > maxChangedInside) {
        // An empty `from` marks the folder for a whole read.
        origin.clear();
        changedInside.clear();
    }
    moves_.push_back({std::move(origin), std::string(to), std::move(changedInside)});
}

void FolderMoves::forget(std::string_view path) {
    std::erase_if(moves_, [path](const Move& move) { return isAtOrBelow(move.to, path); });
}

void FolderMoves::takenIntoIndex() {
    std::erase_if(moves_, [](const Move& move) { return !move.from.empty(); });
}

std::optional<FolderMoves::Origin> FolderMoves::origin(std::string_view path) const {
    // The deepest move that holds the path says where it came from.
    const Move* best = nullptr;
    // The longest destination holding the path is the deepest one.
    for (const Move& move : moves_)
        if (isAtOrBelow(path, move.to) && (!best || move.to.size() > best->to.size())) best = &move;
    if (!best) return std::nullopt;
    // An empty origin path tells the caller not to trust the index for this path.
    if (best->from.empty()) return Origin{};
    // With a move /a→/b and path "/b/c", `below` is "/c" and the origin is "/a/c"; only changed
    // entries strictly below "/c" carry over, rebased to it, and at the destination itself "/"
    // takes every one.
    const std::string_view below = path.substr(best->to.size());
    Origin origin{best->from + std::string(below), {}};
    for (const std::string& changed : best->changedInside)
        if (changed.size() > below.size() && isAtOrBelow(changed, below.empty() ? "/" : below))
            origin.changedInside.push_back(changed.substr(below.size()));
    return origin;
}

bool FolderMoves::movedAwayFrom(std::string_view path) const {
    return std::any_of(moves_.begin(), moves_.end(),
                       [&](const Move& move) { return !move.from.empty() && move.from == path; });
}

std::vector<FolderMoves::Move> FolderMoves::moves() const {
    std::vector<Move> sorted = moves_;
    // A stable sort keeps moves of equal depth in the order they were made.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Move& a, const Move& b) { return depth(a.to) < depth(b.to); });
    return sorted;
}

} // namespace ulmaro
