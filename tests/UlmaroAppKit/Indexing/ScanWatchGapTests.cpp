#include "UlmaroAppKit/Indexing/ScanWatchGap.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace ulmaro {
namespace {

// What each scan owes: a look from its start when it began before the watches were in place;
// a served index makes the looks owed before it needless, a failed scan does not.
TEST(ScanWatchGap, ALookIsOwedFromTheEarliestUnwatchedScanStillServed) {
    struct Scan {
        std::uint64_t start;
        bool watched;
        bool served;
    };
    struct Case {
        const char* name;
        std::vector<Scan> scans;
        std::optional<std::uint64_t> lookFrom;
    };
    const Case cases[] = {
        {"no scan", {}, std::nullopt},
        {"a first build", {{10, false, true}}, 10},
        {"a scan with every watch in place", {{10, true, true}}, std::nullopt},
        {"a rescan right after the first build", {{10, false, true}, {20, false, true}}, 20},
        {"a watched rescan served after it", {{10, false, true}, {20, true, true}}, std::nullopt},
        {"a rescan that failed after it", {{10, false, true}, {20, true, false}}, 10},
        {"two that failed", {{10, false, false}, {20, false, false}}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanWatchGap gap;
        for (const Scan& scan : c.scans) {
            gap.scanBegan(scan.start, scan.watched);
            // While it runs, the index may miss what was made before a watch was placed.
            if (!scan.watched) {
                EXPECT_TRUE(gap.isOpen());
            }
            gap.scanEnded(scan.served);
        }
        EXPECT_EQ(gap.isOpen(), c.lookFrom.has_value());
        const auto look = gap.startLook();
        EXPECT_EQ(look ? std::optional(look->since) : std::nullopt, c.lookFrom);
    }
}

TEST(ScanWatchGap, OneLookRunsAtATimeAndAForgottenOneIsNotWanted) {
    ScanWatchGap gap;
    gap.scanBegan(10, false);
    gap.scanEnded(true);
    const auto first = gap.startLook();
    ASSERT_TRUE(first);
    EXPECT_TRUE(gap.isOpen());
    gap.scanBegan(20, false);
    gap.scanEnded(true);
    EXPECT_FALSE(gap.startLook()); // waits for the running look
    EXPECT_TRUE(gap.lookEnded(first->number));
    const auto second = gap.startLook();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->since, 20u);

    gap.forget();
    EXPECT_FALSE(gap.isOpen());
    EXPECT_FALSE(gap.lookEnded(second->number));
    EXPECT_FALSE(gap.startLook());
}

} // namespace
} // namespace ulmaro
