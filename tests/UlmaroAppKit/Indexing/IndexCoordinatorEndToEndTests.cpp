// The shell in small: every update builds a search engine over the published store and the
// live delta, as the application does, and a search finds what the coordinator indexed.
#include "CoordinatorHarness.h"
#include "SearchingShell.h"
#include "support/DeepTree.h"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using namespace test;

TEST(IndexCoordinatorEndToEnd, AFileOfTheTreeIsFoundAfterStart) {
    Harness h;
    Shell shell(h);
    h.coordinator->start();
    EXPECT_TRUE(shell.find("beta").empty()); // nothing served while the first build runs
    h.settle();
    ASSERT_TRUE(std::holds_alternative<Ready>(h.coordinator->state()));
    EXPECT_TRUE(contains(shell.find("beta"), h.root / "docs" / "beta.md"));

    // A second start serves the written index at once, before any scan.
    h.make();
    Shell again(h);
    h.coordinator->start();
    EXPECT_EQ(again.enginesBuilt, 1);
    EXPECT_TRUE(contains(again.find("alpha"), h.root / "alpha.txt"));
}

// A tree deeper than PATH_MAX (4,096 bytes) is listed, and a file made there later is found
// from the live delta: the kernel takes such paths only a stretch at a time.
TEST(IndexCoordinatorEndToEnd, FilesPastPathMaxAreFound) {
    Harness h;
    const std::filesystem::path top = h.root / "archive";
    const std::string deepest = makeDeepChain(top, 25, 200);
    ASSERT_GT(deepest.size(), std::size_t{PATH_MAX});
    ASSERT_TRUE(makeFileIn(top, deepest, "bottom.txt"));
    Shell shell(h);
    h.coordinator->start();
    h.settle();
    ASSERT_TRUE(std::holds_alternative<Ready>(h.coordinator->state()));
    EXPECT_TRUE(contains(shell.find("bottom"), deepest + "/bottom.txt"));

    ASSERT_TRUE(makeFileIn(top, deepest, "arrived.txt"));
    h.watchers.push(FileSystemWatcherSignal::changedPaths({deepest + "/arrived.txt"}));
    h.main.drain();
    h.clock.advance(Seconds(IndexCoordinator::deltaRebuildDelay));
    h.settle();
    EXPECT_TRUE(contains(shell.find("arrived"), deepest + "/arrived.txt"));

    // A folder moved in down there comes with its contents.
    touch(h.dir / "box" / "inside-the-box.txt");
    const int deep = openDeepFolder(top, deepest);
    ASSERT_GE(deep, 0);
    ASSERT_EQ(::renameat(AT_FDCWD, (h.dir / "box").c_str(), deep, "box"), 0);
    ::close(deep);
    const std::string box = deepest + "/box";
    h.watchers.push(FileSystemWatcherSignal::changedPaths({box}, {box}));
    h.main.drain();
    h.clock.advance(Seconds(IndexCoordinator::deltaRebuildDelay));
    h.settle();
    EXPECT_TRUE(contains(shell.find("inside-the-box"), box + "/inside-the-box.txt"));
    removeDeepTree(top);
}

} // namespace
} // namespace ulmaro
