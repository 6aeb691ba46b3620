// Folders moved inside an indexed tree, taken into the index without reading the tree again:
// the result must be what a scan of the tree after the moves gives, record for record.
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "UlmaroKit/Scanning/AttributeFiller.h"
#include "UlmaroKit/Scanning/DirectoryScanner.h"
#include "UlmaroKit/Scanning/RerootedIndex.h"
#include "support/TempDir.h"

#include <array>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <tuple>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Tree {
    TempDir dir;
    fs::path root = dir / "tree";

    explicit Tree(const std::vector<std::string>& files) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            const fs::path path = root / files[i];
            if (files[i].ends_with('/')) {
                fs::create_directories(path);
                continue;
            }
            fs::create_directories(path.parent_path());
            // Sizes tell the files apart: one carried to the wrong place shows.
            std::ofstream(path) << std::string(i + 1, 'x');
        }
        // Folders dated long ago: the folders a move touches then show their new dates.
        const timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        for (const auto& entry : fs::recursive_directory_iterator(root))
            ::utimensat(AT_FDCWD, entry.path().c_str(), longAgo, AT_SYMLINK_NOFOLLOW);
    }

    std::shared_ptr<const IndexStore> write(IndexBuilder& builder, const std::string& name) const {
        const std::array volumes{VolumeEntry{VolumeEntry::folderScanUUID, root.string(), 7, true}};
        IndexWriter::write(builder, volumes, dir / name, Durability::unsynced);
        return IndexStore::open(dir / name);
    }

    std::shared_ptr<const IndexStore> scan(const std::string& name) const {
        const DirectoryScanner scanner(ScanPolicy({}), 0, 0, "/");
        ScanResult result = scanner.scan(root.string(), 0);
        AttributeFiller::fill(result.builder, [] { return true; });
        return write(result.builder, name);
    }
};

using Facts = std::tuple<std::uint8_t, std::uint64_t, std::uint32_t>;

// Every record by path at or below `root`: flags, size and date; each parent before its
// children. The folders above the root are left out: other programs' files and the indexes
// written beside the tree move their dates between two scans.
std::map<std::string, Facts> facts(const IndexStore& store, const fs::path& root) {
    const std::string top = root.string();
    std::map<std::string, Facts> byPath;
    const PathResolver paths(store);
    for (std::uint32_t id = 0; id < store.count(); ++id) {
        const FileRecord& record = store[id];
        EXPECT_TRUE(record.parentID == FileRecord::rootParentID || record.parentID < id) << id;
        const auto path = paths.rawAbsolutePath(id);
        EXPECT_TRUE(path.has_value()) << id;
        if (!path || !(*path == top || path->starts_with(top + '/'))) continue;
        EXPECT_TRUE(
            byPath.emplace(*path, Facts{record.flags.rawValue, record.size, record.mtime}).second)
            << *path;
    }
    return byPath;
}

struct Case {
    const char* what;
    std::vector<std::string> files;
    /// Renamed on disk in this order.
    std::vector<std::pair<std::string, std::string>> renames;
    /// The same, as the index holds each folder and where it is now.
    std::vector<std::pair<std::string, std::string>> moves;
};

TEST(RerootedIndex, GivesWhatAScanOfTheMovedTreeGives) {
    const std::vector<Case> cases = {
        {"renamed in place",
         {"a/one.txt", "a/sub/two.txt", "b/three.txt"},
         {{"a", "renamed"}},
         {{"a", "renamed"}}},
        {"moved below a folder laid out after everything in it",
         {"a/one.txt", "a/sub/two.txt", "d/e/f/deep.txt"},
         {{"a", "d/e/f/a"}},
         {{"a", "d/e/f/a"}}},
        {"two folders swapped",
         {"alpha/only-alpha.txt", "alpha/both.txt", "beta/only-beta.txt", "beta/both.txt",
          "beta/deep/x.txt"},
         {{"alpha", "swaptmp"}, {"beta", "alpha"}, {"swaptmp", "beta"}},
         {{"alpha", "beta"}, {"beta", "alpha"}}},
        {"renamed, then a folder inside renamed",
         {"a/c/one.txt", "a/keep.txt"},
         {{"a", "b"}, {"b/c", "b/d"}},
         {{"a", "b"}, {"a/c", "b/d"}}},
        {"moved over an empty folder", {"a/one.txt", "b/"}, {{"a", "b"}}, {{"a", "b"}}},
        {"names that make an application, a launcher's folder, a hidden folder",
         {"tools/run.sh", "bin/x.desktop", "bin/y.desktop", "src/main.cpp",
          "applications/z.desktop"},
         {{"tools", "tools.app"},
          {"bin", "applications2"},
          {"applications", "apps"},
          {"applications2", "applications"},
          {"src", ".src"}},
         {{"tools", "tools.app"},
          {"bin", "applications"},
          {"applications", "apps"},
          {"src", ".src"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tree tree(c.files);
        const auto before = tree.scan("before.bin");
        for (const auto& [from, to] : c.renames)
            fs::rename(tree.root / from, tree.root / to);
        std::vector<RerootedIndex::Move> moves;
        for (const auto& [from, to] : c.moves)
            moves.push_back({(tree.root / from).string(), (tree.root / to).string()});

        auto rerooted = RerootedIndex::of(before, moves);
        ASSERT_TRUE(rerooted.has_value());
        EXPECT_EQ(facts(*tree.write(*rerooted, "rerooted.bin"), tree.root),
                  facts(*tree.scan("after.bin"), tree.root));
    }
}

TEST(RerootedIndex, GivesNothingForAMoveItCannotPlace) {
    const Tree tree({"a/b/one.txt", "c/two.txt", "file.txt"});
    const auto store = tree.scan("index.bin");
    auto at = [&](const char* path) { return (tree.root / path).string(); };
    const std::vector<std::pair<const char*, std::vector<RerootedIndex::Move>>> cases = {
        {"a folder the index does not hold", {{at("nowhere"), at("x")}}},
        {"a file", {{at("file.txt"), at("x")}}},
        {"into a folder the index does not hold", {{at("a"), at("nowhere/a")}}},
        {"into a folder moved away", {{at("c"), at("elsewhere")}, {at("a"), at("c/a")}}},
        {"into itself", {{at("a"), at("a/b/a")}}},
        {"two to one place", {{at("a"), at("x")}, {at("c"), at("x")}}},
        {"one folder twice", {{at("a"), at("x")}, {at("a"), at("y")}}},
    };
    for (const auto& [what, moves] : cases)
        EXPECT_FALSE(RerootedIndex::of(store, moves).has_value()) << what;
}

} // namespace
} // namespace ulmaro
