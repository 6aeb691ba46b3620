#include "UlmaroAppKit/Indexing/WatchShortage.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

// The advice, followed, lets every folder be watched: the app takes three quarters of what
// the other programs leave, so what they hold counts.
TEST(WatchShortage, TheAdviceFollowedWatchesEveryFolder) {
    const struct {
        std::size_t folders, budget, others;
    } cases[] = {
        {79'210, 192'521, 186'521}, // most of the budget held by another program
        {199'022, 65'536, 0},       {199'022, 65'536, 2'000},
        {10, 8'192, 8'000},         {1'000'000, 1'048'576, 40'000},
    };
    for (const auto& c : cases) {
        const std::size_t advised = WatchShortage::suggestedBudget(c.folders, c.budget, c.others);
        EXPECT_GT(advised, c.budget);
        EXPECT_EQ(advised % 65536, 0u);
        EXPECT_GE(static_cast<double>(advised - c.others) * 0.75, c.folders * 1.1)
            << c.folders << " folders, " << c.others << " held by others: " << advised;
    }
}

TEST(WatchShortage, SentenceNamesWhatOthersHoldOnlyWhenKnown) {
    EXPECT_EQ(WatchShortage::sentence(6'000, 79'210, 192'521, 186'521, 0),
              "live updates watch 6,000 of 79,210 folders (fs.inotify.max_user_watches is "
              "192,521, other programs hold 186,521 of it); folders without a watch are checked "
              "when you search. To watch all: sudo sysctl fs.inotify.max_user_watches=327680");
    EXPECT_EQ(WatchShortage::lines(WatchShortage::sentence(48'000, 199'022, 65'536, 0, 0)),
              (std::vector<std::string>{
                  "live updates watch 48,000 of 199,022 folders (fs.inotify.max_user_watches "
                  "is 65,536); folders without a watch are checked when you search.",
                  "To watch all: sudo sysctl fs.inotify.max_user_watches=327680"}));
}

} // namespace
} // namespace ulmaro
