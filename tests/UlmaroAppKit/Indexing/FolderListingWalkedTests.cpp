// A tree the watcher hands back is listed from what its walk read in each folder once watched,
// and from disk wherever the walk read nothing the listing may use: a folder it did not enter,
// or another folder at the tree's path since.
#include "UlmaroAppKit/Indexing/FolderListing.h"
#include "UlmaroKit/Platform/InotifyTree.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

void makeTree(const fs::path& top, const std::string& prefix) {
    for (const char* folder : {"a", "a/deep", "b", "skipped", "skipped/inner"}) {
        fs::create_directories(top / folder);
        for (int i = 0; i < 3; ++i)
            std::ofstream(top / folder / (prefix + std::to_string(i)));
    }
}

std::set<std::string> pathsOf(const FolderListing& listing) {
    std::set<std::string> paths;
    for (std::size_t i = 0; i < listing.size(); ++i)
        paths.emplace(listing.path(listing[i]));
    return paths;
}

TEST(FolderListingWalked, ReadsOnlyWhatTheWalkDidNotReadOnceWatched) {
    struct Case {
        const char* what;
        bool replaced; // another folder made at the tree's path after the walk
        std::size_t foldersRead;
    };
    for (const Case& c : {Case{"the walk's names, the skipped folders read", false, 2},
                          Case{"another folder at the path: read whole", true, 6}}) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const fs::path top = dir.path() / "tree";
        makeTree(top, "f");
        InotifyTree tree(0, nullptr, [](const std::string& folder) {
            return folder.find("/skipped") != std::string::npos;
        });
        InotifyChanges placed;
        ASSERT_TRUE(tree.addRoot(dir.path().string(), placed));
        tree.absorb(top.string());
        InotifyChanges changes;
        tree.handBack(top.string(), changes);
        ASSERT_EQ(changes.walkedNames.size(), 1u);
        const WalkedNames& names = *changes.walkedNames.front();
        EXPECT_EQ(names.folderCount(), 4u); // the top, a, a/deep, b
        if (c.replaced) {
            fs::rename(top, dir.path() / "old");
            makeTree(top, "g");
        }
        const FolderListing fromWalk = FolderListing::of(top.string(), {}, &names);
        const FolderListing fromDisk = FolderListing::of(top.string(), {});
        EXPECT_EQ(pathsOf(fromWalk), pathsOf(fromDisk));
        EXPECT_EQ(fromWalk.foldersRead(), c.foldersRead);
    }
}

} // namespace
} // namespace ulmaro
