#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ulmaro {

/// The words for watches that ran short: how many folders are watched, what the user's
/// budget is and how much of it other programs hold, and the setting that would let every
/// folder be watched.
struct WatchShortage {
    /// What the health status says while watches are short.
    static constexpr const char* limitation = "live updates reach some folders only";

    /// "live updates watch 48,000 of 199,022 folders (fs.inotify.max_user_watches is 65,536,
    /// other programs hold 2,000 of it); folders without a watch are checked when you
    /// search. To watch all: sudo sysctl fs.inotify.max_user_watches=327680"
    /// `othersHold` is what other programs were seen to hold (0: not seen), `othersAtMost`
    /// the most they may hold, which the advice allows for.
    static std::string sentence(std::size_t watched, std::size_t folders, std::size_t budget,
                                std::size_t othersHold, std::size_t othersAtMost);
    /// The words as a menu shows them, one sentence a line, so that the menu stays narrow.
    static std::vector<std::string> lines(const std::string& sentence);
    /// A budget under which the app, taking at most `share` of what the other programs
    /// leave, watches every folder with a tenth more to grow: a multiple of 65,536, above
    /// the present budget.
    static std::size_t suggestedBudget(std::size_t folders, std::size_t budget,
                                       std::size_t othersHold, double share = 0.75);
};

} // namespace ulmaro
