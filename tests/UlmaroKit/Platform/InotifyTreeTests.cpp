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

// The watches of a large tree stay for as long as the app runs: their bookkeeping is a
// few words a folder, not a string and a list of its own each.
TEST(InotifyTreeMemory, FewBytesAWatch) {
    test::TempDir dir;
    const std::size_t folders = makeFolders(dir.path(), 10, 3);
    InotifyTree tree;
    InotifyChanges changes;
    ASSERT_TRUE(tree.addRoot(dir.path().string(), changes));
    ASSERT_EQ(tree.watchCount(), folders + 1);
    EXPECT_LE(tree.bytesHeld(), 100 * tree.watchCount());
}

} // namespace
} // namespace ulmaro
