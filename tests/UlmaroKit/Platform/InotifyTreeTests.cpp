#include "UlmaroKit/Platform/InotifyTree.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <string>
#include <sys/vfs.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

// A tree of `fanOut` folders a level, `depth` levels deep, with names as long as a home's.
std::size_t makeFolders(const fs::path& at, int fanOut, int depth) {
    std::size_t made = 0;
    for (int i = 0; i < fanOut; ++i) {
        const fs::path folder = at / ("project-folder-" + std::to_string(i));
        fs::create_directory(folder);
        ++made;
        if (depth > 1) made += makeFolders(folder, fanOut, depth - 1);
    }
    return made;
}

// The watches of a large tree stay for as long as the app runs: their bookkeeping is four
// words a folder, its name after its length, and two tables of slot numbers (here 1,111 of
// 2,048 places each), with no spare room once the tree is in place; not a string, a list or
// a sibling's link of its own each (those cost 91 bytes a folder here).
TEST(InotifyTreeMemory, FewBytesAWatch) {
    test::TempDir dir;
    const std::size_t folders = makeFolders(dir.path(), 10, 3);
    InotifyTree tree;
    InotifyChanges changes;
    ASSERT_TRUE(tree.addRoot(dir.path().string(), changes));
    ASSERT_EQ(tree.watchCount(), folders + 1);
    const std::size_t names = 17 + 1; // "project-folder-N" and its length, about
    EXPECT_LE(tree.bytesHeld(), (16 + names + 15) * tree.watchCount());
}

// A copy taken whole is handed back once quiet: every folder inside gets its watch, and only
// those whose links say they hold folders are read to find them. A folder made in a leaf
// afterwards is still heard.
TEST(InotifyTreeHandBack, ReadsOnlyTheFoldersThatHoldFolders) {
    test::TempDir dir;
    struct statfs info {};
    ASSERT_EQ(::statfs(dir.path().c_str(), &info), 0);
    if (info.f_type != EXT4_SUPER_MAGIC && info.f_type != XFS_SUPER_MAGIC &&
        info.f_type != TMPFS_MAGIC)
        GTEST_SKIP() << "the file system may not count folders in their links";
    const fs::path copy = dir.path() / "copy";
    fs::create_directory(copy);
    InotifyTree tree;
    InotifyChanges changes;
    ASSERT_TRUE(tree.addRoot(dir.path().string(), changes));
    tree.absorb(copy.string());
    fs::path leaf;
    for (int f = 0; f < 3; ++f)
        for (int g = 0; g < 5; ++g) {
            leaf = copy / ("f" + std::to_string(f)) / ("g" + std::to_string(g));
            fs::create_directories(leaf);
            for (int n = 0; n < 3; ++n)
                std::ofstream(leaf / ("file" + std::to_string(n) + ".c")) << "x";
        }
    tree.readEvents(changes);
    const std::size_t readBefore = tree.foldersRead();
    tree.handBack(copy.string(), changes);
    EXPECT_EQ(tree.watchCount(), 2u + 3u + 15u);
    // The copy and its three folders of folders; none of the fifteen leaves.
    EXPECT_EQ(tree.foldersRead() - readBefore, 4u);

    fs::create_directory(leaf / "later");
    bool heard = false;
    ASSERT_TRUE(test::waitFor([&] {
        InotifyChanges read;
        tree.readEvents(read);
        heard =
            heard || std::ranges::find(read.paths, (leaf / "later").string()) != read.paths.end();
        return heard;
    }));
    EXPECT_EQ(tree.watchCount(), 2u + 3u + 15u + 1u);
}

} // namespace
} // namespace ulmaro
