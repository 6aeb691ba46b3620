#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ulmaro {

/// The words for watches that ran short: how many folders are watched, what the user's
/// budget is, and the setting that would let every folder be watched.
struct WatchShortage {
    /// "live updates watch 48,000 of 199,022 folders (fs.inotify.max_user_watches is 65,536);
    /// the others are checked when you search. To watch all: sudo sysctl
    /// fs.inotify.max_user_watches=524288"
    static std::string sentence(std::size_t watched, std::size_t folders, std::size_t budget);
    /// The words as a menu shows them, one sentence a line, so that the menu stays narrow.
    static std::vector<std::string> lines(const std::string& sentence);
    /// A budget that holds every folder with room left for the other programs: a power of
    /// two of at least four thirds of the folders, and above the present budget.
    static std::size_t suggestedBudget(std::size_t folders, std::size_t budget);
};

} // namespace ulmaro
