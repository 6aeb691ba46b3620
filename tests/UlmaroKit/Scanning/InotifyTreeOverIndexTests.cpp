#include "UlmaroKit/Platform/InotifyTree.h"
#include "UlmaroKit/Scanning/IndexedFolders.h"
#include "support/ScannedIndex.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

// A restart's walk over a tree its index lists, with levels wide enough to be placed by
// threads of their own: every folder is watched as itself, the index's leaves by their names
// and the folders that hold folders through their own descriptors, so a file made in any
// of them is reported at its own path.
TEST(InotifyTreeOverIndex, EveryFolderOfAWideTreeIsWatchedAsItself) {
    test::TempDir dir;
    const fs::path root = dir.path() / "tree";
    std::vector<fs::path> folders{root};
    for (int i = 0; i < 150; ++i) {
        const fs::path wide = root / ("wide-" + std::to_string(i));
        folders.push_back(wide);
        for (int k = 0; k < (i % 3 == 0 ? 2 : 0); ++k) {
            folders.push_back(wide / ("inner-" + std::to_string(k)));
            folders.push_back(folders.back() / "leaf");
        }
    }
    for (const fs::path& folder : folders)
        fs::create_directories(folder);
    // Every folder counts as unchanged since the scan, so none needs reading.
    const auto scanStart =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    const auto store = test::scannedIndex(root, scanStart, dir.path() / "index.bin");
    ASSERT_NE(store, nullptr);
    const auto known = IndexedFolders::of(store, 0.0);
    ASSERT_NE(known, nullptr);

    InotifyTree tree;
    InotifyChanges changes;
    WatchedFolders watched;
    ASSERT_TRUE(tree.addRoot(root.string(), changes, {}, &watched, known.get()));
    EXPECT_EQ(tree.watchCount(), folders.size());
    EXPECT_EQ(watched.size(), folders.size());
    // Empty folders among them: the index tells them as it tells the rest.
    EXPECT_EQ(tree.foldersRead(), 0u);

    std::set<std::string> expected;
    for (const fs::path& folder : folders) {
        std::ofstream(folder / "made-after");
        expected.insert((folder / "made-after").string());
    }
    std::set<std::string> reported;
    ASSERT_TRUE(test::waitFor([&] {
        InotifyChanges read;
        tree.readEvents(read);
        for (const std::string& path : read.paths)
            if (expected.contains(path)) reported.insert(path);
        return reported.size() == expected.size();
    })) << reported.size()
        << " of " << expected.size() << " reported";
}

std::uint64_t wallClockNow() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// What a restart's walk costs follows what changed since the index: of a tree whose folders
// are empty, hold files or hold folders, it reads only a folder changed since the scan and
// keeps the times of that folder alone for the catch-up (kept from `watchedFrom` on), however
// many the tree holds; the rest goes by the index.
TEST(InotifyTreeOverIndex, AnUnchangedTreeIsWatchedWithoutReadingOrKeepingItsFolders) {
    test::TempDir dir;
    const fs::path root = dir.path() / "tree";
    std::vector<fs::path> folders{root};
    for (int i = 0; i < 40; ++i) {
        const fs::path project = root / ("project-" + std::to_string(i));
        for (const char* inside : {"", "empty", "src", "src/lib", "src/lib/empty"})
            folders.push_back(project / inside);
        fs::create_directories(project / "src/lib/empty");
        fs::create_directories(project / "empty");
        std::ofstream(project / "src/lib/a.c");
        std::ofstream(project / "notes.txt");
    }
    const std::uint64_t scanStart = wallClockNow();
    const auto store = test::scannedIndex(root, scanStart, dir.path() / "index.bin");
    ASSERT_NE(store, nullptr);
    const auto known = IndexedFolders::of(store, 0.0);
    ASSERT_NE(known, nullptr);
    // One folder changes after the scan began, as the file system's clock tells.
    const fs::path changed = root / "project-7" / "src";
    ASSERT_TRUE(test::waitFor([&] {
        std::ofstream(changed / "later.c");
        struct stat status {};
        return ::stat(changed.c_str(), &status) == 0 &&
               static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1'000'000'000u +
                       static_cast<std::uint64_t>(status.st_mtim.tv_nsec) >=
                   scanStart;
    }));

    InotifyTree tree;
    InotifyChanges changes;
    WatchedFolders watched;
    ASSERT_TRUE(tree.addRoot(root.string(), changes, {}, &watched, known.get(), scanStart));
    EXPECT_EQ(tree.watchCount(), folders.size());
    EXPECT_EQ(tree.foldersRead(), 1u);
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched.begin()->first, changed.string());
}

} // namespace
} // namespace ulmaro
