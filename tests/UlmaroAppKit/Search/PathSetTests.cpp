#include "UlmaroAppKit/Search/PathSet.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

TEST(PathSet, InsertsEachPathOnceAndFindsOnlyWhatItHolds) {
    // Paths that differ in one byte, a prefix of another, the empty path and the root: only
    // whole equal paths are the same.
    const std::vector<std::string> paths = {
        "/home/u/a.txt", "/home/u/b.txt", "/home/u/a.tx", "/home/u/a.txt/x", "", "/"};
    PathSet set(paths.size());
    for (const std::string& path : paths)
        EXPECT_TRUE(set.insert(path)) << path;
    for (const std::string& path : paths) {
        EXPECT_TRUE(set.contains(path)) << path;
        EXPECT_FALSE(set.insert(std::string(path))) << path; // equal text, another string
    }
    EXPECT_FALSE(set.contains("/home/u/c.txt"));
    EXPECT_FALSE(set.contains("/home/u"));
}

TEST(PathSet, GrowsPastTheCountItWasSizedFor) {
    std::vector<std::string> paths;
    for (int i = 0; i < 5000; ++i)
        paths.push_back("/home/u/f" + std::to_string(i));
    PathSet set(3);
    for (const std::string& path : paths)
        ASSERT_TRUE(set.insert(path)) << path;
    for (const std::string& path : paths)
        ASSERT_TRUE(set.contains(path)) << path;
    EXPECT_FALSE(set.contains("/home/u/f5000"));
}

} // namespace
} // namespace ulmaro
