#include "UlmaroKit/Scanning/IndexedFolders.h"
#include "support/ScannedIndex.h"
#include "support/TempDir.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

constexpr std::uint64_t indexedScanStart = 1'000'000'000'000'000'000u;
constexpr std::uint64_t fiveSeconds = 5'000'000'000u;

// A tree scanned below its root "tree", with the scan's start recorded as given.
struct IndexedTree {
    TempDir dir;
    fs::path root = dir / "tree";
    std::shared_ptr<const IndexStore> store;

    explicit IndexedTree(std::uint64_t scanStart) {
        for (const char* file : {"a.txt", "docs/b.md", "docs/old/c.md", "private/d.txt"}) {
            fs::create_directories((root / file).parent_path());
            std::ofstream(root / file) << "x";
        }
        fs::create_directories(root / "empty");
        fs::create_symlink(root / "docs", root / "link");
        store = test::scannedIndex(root, scanStart, dir / "index.bin",
                                   ScanPolicy({(root / "private").string()}));
    }
};

// Known are the child folders (not files, not links) of folders the scan listed whole and
// that have not changed since it began (less the slack); every other folder is read, and the
// folders a changed folder holds go by their numbers still. A folder the index lists only
// files of, or nothing in, holds no folder as far as it knows, unless its link count says
// it holds some (one the scan did not enter).
TEST(IndexedFolders, KnowsOnlyFoldersUnchangedSinceTheScanThatListedThem) {
    IndexedTree tree(indexedScanStart);
    const auto known = IndexedFolders::of(tree.store);
    ASSERT_NE(known, nullptr);
    const std::uint64_t before = indexedScanStart - fiveSeconds - 1;
    auto numberOf = [&](const fs::path& folder) { return known->rootFolder(folder.string()); };
    struct Case {
        fs::path folder;
        std::uint64_t changedAt;
        std::optional<std::vector<std::string>> childFolders;
        bool mayHoldFolders = true; // false where the index lists no folder in it
        std::uint32_t links = 2;
    };
    const Case cases[] = {
        {tree.root, before, std::vector<std::string>{"docs", "empty", "private"}},
        {tree.root / "docs", before, std::vector<std::string>{"old"}},
        {tree.root / "docs" / "old", before, std::vector<std::string>{}, false},
        // Changed since the scan began, or within the slack of coarse clocks.
        {tree.root / "docs", indexedScanStart - fiveSeconds, std::nullopt},
        {tree.root, indexedScanStart + 1, std::nullopt},
        // Nothing in the index: empty, or not entered (excluded; its owner does not watch
        // inside), so empty unless the file system counts a folder in it.
        {tree.root / "empty", before, std::vector<std::string>{}, false},
        {tree.root / "private", before, std::vector<std::string>{}, false, 1},
        {tree.root / "private", before, std::nullopt, false, 3},
        {tree.root / "empty", indexedScanStart, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const std::uint32_t number = numberOf(c.folder);
        ASSERT_NE(number, KnownFolders::unknown) << c.folder;
        std::vector<std::pair<std::string, std::uint32_t>> childFolders;
        const bool isKnown =
            known->childFolders(number, {c.changedAt, 0, 0, c.links}, childFolders);
        ASSERT_EQ(isKnown, c.childFolders.has_value()) << c.folder;
        EXPECT_EQ(known->mayHoldFolders(number), c.mayHoldFolders) << c.folder;
        if (!isKnown) continue;
        std::vector<std::string> names;
        for (const auto& [name, childNumber] : childFolders) {
            names.push_back(name);
            EXPECT_EQ(childNumber, numberOf(c.folder / name)) << name;
        }
        EXPECT_THAT(names, ::testing::UnorderedElementsAreArray(*c.childFolders)) << c.folder;
    }
    // Above the scanned root, and unknown to the index.
    EXPECT_EQ(numberOf(tree.dir.path()), KnownFolders::unknown);
    EXPECT_EQ(numberOf(tree.root / "new"), KnownFolders::unknown);
    EXPECT_EQ(numberOf(tree.root / "link"), KnownFolders::unknown);

    // A changed folder's child folders go by their numbers still, unless only the folder
    // itself changed (its ctime after the scan, its mtime before): renamed or moved there
    // since, it is not the folder the index holds at its path.
    const WatchedFolder changed{indexedScanStart + 1, 0, 0, 3, indexedScanStart + 1};
    const WatchedFolder renamedThere{indexedScanStart + 1, 0, 0, 3, before};
    std::vector<std::uint32_t> numbers;
    known->numberChildren(numberOf(tree.root), changed, {"new", "docs", "a.txt", "link"}, numbers);
    EXPECT_THAT(numbers, ::testing::ElementsAre(KnownFolders::unknown, numberOf(tree.root / "docs"),
                                                KnownFolders::unknown, KnownFolders::unknown));
    known->numberChildren(numberOf(tree.root), renamedThere, {"docs"}, numbers);
    EXPECT_THAT(numbers, ::testing::ElementsAre(KnownFolders::unknown));
}

TEST(IndexedFolders, AnIndexWithoutAScanStartKnowsNothing) {
    IndexedTree tree(0);
    EXPECT_EQ(IndexedFolders::of(tree.store), nullptr);
    EXPECT_EQ(IndexedFolders::of(nullptr), nullptr);
}

} // namespace
} // namespace ulmaro
