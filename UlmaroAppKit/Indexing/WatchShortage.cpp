/*
 * Builds the shortage advice: sentence formats the counts and appends the setting from
 * suggestedBudget. lines splits that text for a menu, and suggestedBudget rounds the needed limit
 * up to a multiple of 65,536.
 */
#include "UlmaroAppKit/Indexing/WatchShortage.h"

#include "UlmaroAppKit/Indexing/IndexHealth.h"

#include <algorithm>
#include <cmath>

namespace ulmaro {

std::string WatchShortage::sentence(std::size_t watched, std::size_t folders, std::size_t budget,
                                    std::size_t othersHold, std::size_t othersAtMost) {
    auto count = [](std::size_t n) { return IndexHealth::count(static_cast<std::int64_t>(n)); };
    std::string held;
    if (othersHold != 0) held = ", other programs hold " + count(othersHold) + " of it";
    // The total shown never falls below the watched count. The advice allows for the larger of
    // what others hold and what they may hold.
    return "live updates watch " + count(watched) + " of " + count(std::max(folders, watched)) +
           " folders (fs.inotify.max_user_watches is " + count(budget) + held +
           "); folders without a watch are checked when you search. To watch all: sudo sysctl "
           "fs.inotify.max_user_watches=" +
           std::to_string(suggestedBudget(folders, budget, std::max(othersHold, othersAtMost)));
}

std::vector<std::string> WatchShortage::lines(const std::string& sentence) {
    // Counts are written with commas, so the first ". " ends the first sentence.
    const auto cut = sentence.find(". ");
    if (cut == std::string::npos) return {sentence};
    return {sentence.substr(0, cut + 1), sentence.substr(cut + 2)};
}

std::size_t WatchShortage::suggestedBudget(std::size_t folders, std::size_t budget,
                                           std::size_t othersHold, double share) {
    constexpr std::size_t step = 65536;
    // Clamping the share keeps it above zero. For example, 199,022 folders give 199,022 × 1.1 /
    // 0.75, which rounds up to 291,899.
    const double room = std::ceil(static_cast<double>(folders) * 1.1 / std::clamp(share, 0.1, 1.0));
    // Continuing the example, 291,899 plus 2,000 held by others is 293,899, well above a budget of
    // 65,536 plus one.
    const std::size_t needed = std::max(static_cast<std::size_t>(room) + othersHold, budget + 1);
    // Rounding up gives 5 × 65,536 = 327,680. Since needed is at least budget + 1, the result is
    // above the present budget.
    return (needed + step - 1) / step * step;
}

} // namespace ulmaro
