#include "UlmaroKit/Scanning/DistinctPaths.h"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>
#include <vector>

namespace ulmaro {
namespace {

// A batch of a copy: every file named several times, runs of one folder, the table grown
// many times over; then taken, and gathered anew.
TEST(DistinctPaths, KeepsEachPathOnceInTheOrderItFirstCame) {
    DistinctPaths paths;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> expected;
        std::unordered_set<std::string> seen;
        for (int n = 0; n < 20000; ++n) {
            // Repeats near (a file's run of events) and far (a folder named again later).
            const int file = n % 7 == 0 ? n / 3 : n / 2;
            std::string path = "/home/u/copy/g";
            path += std::to_string(file / 100);
            path += "/zq";
            path += std::to_string(file);
            if (round == 0) path += ".c";
            const bool fresh = seen.insert(path).second;
            if (fresh) expected.push_back(path);
            ASSERT_EQ(paths.add(std::move(path)), fresh) << n;
        }
        EXPECT_EQ(paths.size(), expected.size());
        EXPECT_EQ(paths.take(), expected);
        EXPECT_TRUE(paths.empty());
    }
}

} // namespace
} // namespace ulmaro
