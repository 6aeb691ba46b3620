#include "UlmaroAppKit/Indexing/DeltaPathStats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ulmaro {
namespace {

using Path = DeltaPathStats::Path;
using Stat = DeltaPathStats::Stat;

const Stat fileStat{S_IFREG, 10, 100};
const Stat folderStat{S_IFDIR, 0, 100};

// Kept from a build of `paths` (sorted), each read as `found`.
void build(DeltaPathStats& stats, const std::vector<Path>& paths,
           const std::vector<std::optional<Stat>>& found) {
    DeltaPathStats::Reading reading(stats);
    reading.keep(paths, found);
}

// Which of `paths` (sorted) a build would not read again.
std::vector<bool> keptOf(DeltaPathStats& stats, const std::vector<Path>& paths) {
    DeltaPathStats::Reading reading(stats);
    std::vector<bool> kept;
    for (const auto& stat : reading.kept(paths))
        kept.push_back(stat.has_value());
    return kept;
}

TEST(DeltaPathStats, KeepsAFileWhileItsChangeIsTheOneReadNeverAFolderOrAPathGone) {
    DeltaPathStats stats;
    build(stats, {{"/h/a.txt", 1}, {"/h/b.txt", 2}, {"/h/dir", 3}, {"/h/gone", 4}},
          {fileStat, fileStat, folderStat, std::nullopt});
    EXPECT_EQ(keptOf(stats, {{"/h/a.txt", 1}, {"/h/b.txt", 5}, {"/h/dir", 3}, {"/h/gone", 4}}),
              (std::vector<bool>{true, false, false, false}));
    // A path the next build does not hold goes.
    build(stats, {{"/h/b.txt", 5}}, {fileStat});
    EXPECT_EQ(stats.size(), 1u);
}

TEST(DeltaPathStats, ReadsAgainWhatLiesAtOrUnderAPathByWholeComponents) {
    const std::vector<Path> paths{{"/h/a", 1},     {"/h/a b/x", 2}, {"/h/a-b/x", 3},
                                  {"/h/a/b/y", 4}, {"/h/a/x", 5},   {"/h/ab", 6}};
    const std::vector<std::optional<Stat>> files(paths.size(), fileStat);
    struct Case {
        std::string readAgain;
        std::vector<bool> kept;
    };
    const std::vector<Case> cases{
        {"/h/a", {false, true, true, false, false, true}},
        {"/h/a/", {false, true, true, false, false, true}},
        {"/h/a/b", {true, true, true, false, true, true}},
        {"/h/a-b", {true, true, false, true, true, true}},
        {"/", {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        DeltaPathStats stats;
        build(stats, paths, files);
        stats.readAgainAtOrUnder(c.readAgain);
        EXPECT_EQ(keptOf(stats, paths), c.kept) << c.readAgain;
    }
}

// The word that a folder changed comes while a build reads: what the build read below it may
// be from before, so it is not kept; other builds keep what they read.
TEST(DeltaPathStats, WhatIsReadAgainWhileABuildReadsIsNotKeptFromIt) {
    DeltaPathStats stats;
    const std::vector<Path> paths{{"/h/a/x", 1}, {"/h/c", 2}};
    const std::vector<std::optional<Stat>> files{fileStat, fileStat};
    {
        DeltaPathStats::Reading reading(stats);
        EXPECT_EQ(reading.kept(paths), (std::vector<std::optional<Stat>>(2)));
        stats.readAgainAtOrUnder("/h/a");
        reading.keep(paths, files);
    }
    EXPECT_EQ(keptOf(stats, paths), (std::vector<bool>{false, true}));
    build(stats, paths, {fileStat, fileStat});
    EXPECT_EQ(keptOf(stats, paths), (std::vector<bool>{true, true}));
    {
        DeltaPathStats::Reading reading(stats);
        stats.clear();
        reading.keep(paths, files);
    }
    EXPECT_EQ(stats.size(), 0u);
}

} // namespace
} // namespace ulmaro
