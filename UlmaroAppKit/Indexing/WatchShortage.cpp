#include "UlmaroAppKit/Indexing/WatchShortage.h"

#include "UlmaroAppKit/Indexing/IndexHealth.h"

#include <algorithm>

namespace ulmaro {

std::string WatchShortage::sentence(std::size_t watched, std::size_t folders, std::size_t budget) {
    auto count = [](std::size_t n) { return IndexHealth::count(static_cast<std::int64_t>(n)); };
    return "live updates watch " + count(watched) + " of " + count(std::max(folders, watched)) +
           " folders (fs.inotify.max_user_watches is " + count(budget) +
           "); the others are checked when you search. To watch all: sudo sysctl "
           "fs.inotify.max_user_watches=" +
           std::to_string(suggestedBudget(folders, budget));
}

std::vector<std::string> WatchShortage::lines(const std::string& sentence) {
    // Counts are written with commas, so the first ". " ends the first sentence.
    const auto cut = sentence.find(". ");
    if (cut == std::string::npos) return {sentence};
    return {sentence.substr(0, cut + 1), sentence.substr(cut + 2)};
}

std::size_t WatchShortage::suggestedBudget(std::size_t folders, std::size_t budget) {
    const std::size_t needed = std::max(folders / 3 * 4 + 4, budget + 1);
    std::size_t suggested = 8192;
    while (suggested < needed)
        suggested *= 2;
    return suggested;
}

} // namespace ulmaro
