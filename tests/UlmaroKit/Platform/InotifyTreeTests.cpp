#include "UlmaroKit/Platform/InotifyTree.h"
#include "support/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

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

} // namespace
} // namespace ulmaro
