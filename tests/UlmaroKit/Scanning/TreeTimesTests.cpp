/*
 * Checks that TreeTimes, which follows the folders of a tree, reports a change anywhere below the
 * top once and then reports the tree still. It also checks that the inside of a folder a predicate
 * names is dropped, that folders a change brought in or moved are still followed, and that a top
 * removed or replaced by a file reports gone. Each test builds a fresh tree in a temporary folder
 * and takes a first look, which must report changed. It then alternates changes and looks, pausing
 * between steps so that a file time stamped near one look is not counted again by the next.
 */
#include "UlmaroKit/Scanning/TreeTimes.h"
#include "support/TempDir.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using Look = TreeTimes::Look;

// Creates any missing folders on the way, so one call can add a whole new subtree, and gives the
// file one byte.
void makeTreeFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// File times are stamped from a coarse clock: a change that comes within a tick of a look
// counts for the next look too.
void aTickLater() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

struct FollowedTree {
    test::TempDir dir;
    fs::path top = dir / "tree";
    FollowedTree() {
        for (const char* file : {"a/one.txt", "a/deep/er/two.txt", "b/three.txt", "c/four.txt",
                                 "node_modules/pkg/index.js"})
            makeTreeFile(top / file);
        // The pause keeps the building of the tree out of the first look's tick, so a second look
        // with no change in between reports still.
        aTickLater();
    }
};

TEST(TreeTimes, AChangeAnywhereIsSeenOnceThenTheTreeIsStill) {
    struct TimesCase {
        const char* name;
        std::function<void(const fs::path&)> change;
        Look expected;
    };
    const TimesCase cases[] = {
        {"nothing", [](const fs::path&) {}, Look::still},
        {"a file made deep inside",
         [](const fs::path& t) { makeTreeFile(t / "a/deep/er/new.txt"); }, Look::changed},
        {"a file removed", [](const fs::path& t) { fs::remove(t / "b/three.txt"); }, Look::changed},
        {"a folder renamed", [](const fs::path& t) { fs::rename(t / "c", t / "a/deep/c2"); },
         Look::changed},
        {"a subtree removed", [](const fs::path& t) { fs::remove_all(t / "a/deep"); },
         Look::changed},
        {"a new tree with a file at its bottom",
         [](const fs::path& t) { makeTreeFile(t / "b/n1/n2/n3/new.txt"); }, Look::changed},
        {"inside a folder whose inside is dropped",
         [](const fs::path& t) { makeTreeFile(t / "node_modules/pkg/lib/new.js"); }, Look::still},
    };
    for (const TimesCase& c : cases) {
        SCOPED_TRACE(c.name);
        FollowedTree tree;
        // The predicate drops the inside of any folder whose path ends in /node_modules, so the
        // last case's new file under node_modules/pkg/lib goes unseen.
        TreeTimes times(tree.top.string(),
                        [](std::string_view folder) { return folder.ends_with("/node_modules"); });
        EXPECT_EQ(times.look(), Look::changed) << "the first look has nothing to compare with";
        aTickLater();
        c.change(tree.top);
        aTickLater();
        EXPECT_EQ(times.look(), c.expected);
        // A third look must report still, because the change was already reported once.
        aTickLater();
        EXPECT_EQ(times.look(), Look::still);
        // Still followed as the tree now stands: a change in what came or moved is seen.
        for (const char* folder : {"b/n1/n2/n3", "a/deep/c2", "a"}) {
            if (!fs::exists(tree.top / folder)) continue;
            aTickLater();
            makeTreeFile(tree.top / folder / "later.txt");
            aTickLater();
            EXPECT_EQ(times.look(), Look::changed) << folder;
            aTickLater();
            EXPECT_EQ(times.look(), Look::still) << folder;
            break;
        }
    }
}

TEST(TreeTimes, FoldersChangedTogetherAreAllFollowedThoughOneLookEndsAtTheFirst) {
    FollowedTree tree;
    TreeTimes times(tree.top.string());
    ASSERT_EQ(times.look(), Look::changed);
    aTickLater();
    makeTreeFile(tree.top / "a/x/y/one.txt");
    makeTreeFile(tree.top / "b/x/y/two.txt");
    makeTreeFile(tree.top / "c/x/y/three.txt");
    aTickLater();
    EXPECT_EQ(times.look(), Look::changed);
    aTickLater();
    EXPECT_EQ(times.look(), Look::still) << "what the look before ended on is no new change";
    // FollowedTree gives 8 folders, counted here with no predicate: top, a, a/deep, a/deep/er, b,
    // c, node_modules and node_modules/pkg. The test adds x and x/y under each of a, b and c, so 8
    // + 6 = 14.
    EXPECT_EQ(times.folders(), 14u);
    aTickLater();
    // c/x/y belongs to the last branch made, and a change in it is still seen, so that branch is
    // followed even though the look that found the three changes ended early.
    makeTreeFile(tree.top / "c/x/y/later.txt");
    EXPECT_EQ(times.look(), Look::changed);
}

TEST(TreeTimes, ATreeGoneOrNoFolderNowIsGone) {
    for (const bool becomesFile : {false, true}) {
        SCOPED_TRACE(becomesFile ? "a file in its place" : "removed");
        FollowedTree tree;
        TreeTimes times(tree.top.string());
        ASSERT_EQ(times.look(), Look::changed);
        fs::remove_all(tree.top);
        // makeTreeFile on the top's own path writes a one-byte file named tree where the folder
        // stood.
        if (becomesFile) makeTreeFile(tree.top);
        EXPECT_EQ(times.look(), Look::gone);
    }
    // A top that never existed reports gone on its very first look rather than changed.
    TreeTimes never((test::TempDir() / "missing").string());
    EXPECT_EQ(never.look(), Look::gone);
}

} // namespace
} // namespace ulmaro
