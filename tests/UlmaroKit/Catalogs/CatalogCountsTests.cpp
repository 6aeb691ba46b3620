/*
 * Checks that folder sizes roll up from files into every live folder, that catalog statistics
 * count live files, folders and bytes under a chosen root, and that a children index built from a
 * stored index lists live records by parent. Each test builds records through `IndexBuilder` with
 * the `add` helper. The statistics cases call `FolderSizes::rollUp` before measuring. The children
 * test writes the builder with `IndexWriter` and reopens it with `IndexStore`, so the index is
 * read back from its file.
 */
#include "UlmaroKit/Catalogs/CatalogStats.h"
#include "UlmaroKit/Catalogs/ChildrenIndex.h"
#include "UlmaroKit/Catalogs/FolderSizes.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using test::TempDir;
constexpr auto folderFlags = RecordFlags::isDirectory;
constexpr auto fileFlags = RecordFlags{};
constexpr auto deleted = RecordFlags::deleted;
// Parent ID given to top-level records; later assertions show such records become the index's
// roots.
constexpr std::uint32_t none = FileRecord::rootParentID;

// The record's size is set after `addEntry`, which is passed no size. The new ID is returned so
// that later rows can name it as their parent.
std::uint32_t add(IndexBuilder& b, const char* name, std::uint32_t parent, RecordFlags flags,
                  std::uint64_t size = 0) {
    std::uint32_t id = b.addEntry(name, parent, flags, 0);
    b.records[id].size = size;
    return id;
}

TEST(FolderSizes, RollsSizesUpToEveryFolder) {
    IndexBuilder b;
    auto root = add(b, "", none, folderFlags);
    auto a = add(b, "a", root, folderFlags, 999); // a stale folder size is replaced
    add(b, "f1", a, fileFlags, 10);
    auto sub = add(b, "sub", a, folderFlags);
    add(b, "f2", sub, fileFlags, 5);
    auto onlyDeleted = add(b, "empty", root, folderFlags);
    add(b, "ghost", onlyDeleted, fileFlags | deleted, 70);
    auto gone = add(b, "gone", root, folderFlags | deleted, 123);
    add(b, "kept", gone, fileFlags, 40);
    add(b, "huge", root, fileFlags, ~std::uint64_t{0}); // holds at the largest size
    b.records[a].mtime = 77;

    // Traced: sub gets f2's 5, and a gets f1's 10 plus sub's 5, which gives 15 and replaces the
    // stale 999. "empty" stays 0 because its only file is deleted. gone's "kept" never reaches
    // root. Root holds huge's maximum, and adding 15 to it stays at the maximum instead of
    // wrapping.
    FolderSizes::rollUp(b);
    EXPECT_EQ(b.records[sub].size, 5u);
    EXPECT_EQ(b.records[a].size, 15u);
    EXPECT_EQ(b.records[a].mtime, 77u);
    EXPECT_EQ(b.records[onlyDeleted].size, 0u);
    EXPECT_EQ(b.records[gone].size, 123u); // a deleted folder keeps its size and passes none on
    // Only the live folders that rollUp filled are marked with attrsFilled; the deleted one is
    // left unmarked.
    EXPECT_FALSE(b.records[gone].flags.contains(RecordFlags::attrsFilled));
    EXPECT_EQ(b.records[root].size, ~std::uint64_t{0});
    EXPECT_TRUE(b.records[root].flags.contains(RecordFlags::attrsFilled));

    // An empty builder is accepted and stays empty.
    IndexBuilder empty;
    FolderSizes::rollUp(empty);
    EXPECT_TRUE(empty.records.empty());
}

TEST(CatalogStats, CountsFilesFoldersAndBytes) {
    IndexBuilder b; // two drives listed without a common root
    auto c = add(b, "C:", none, folderFlags);
    add(b, "a", c, fileFlags, 10);
    add(b, "b", c, fileFlags, 20);
    auto d = add(b, "D:", none, folderFlags);
    add(b, "e", d, fileFlags, 5);
    add(b, "x", d, fileFlags | deleted, 50);
    FolderSizes::rollUp(b);
    // Three live files a, b and e; two folders C: and D:; 10 + 20 + 5 = 35 bytes. The deleted x
    // and its 50 bytes are left out.
    EXPECT_EQ(CatalogStats::measure(b), (CatalogStats{3, 2, 35}));
    // A root ID past the last record gives the same counts as passing no root.
    EXPECT_EQ(CatalogStats::measure(b, 4000), CatalogStats::measure(b));

    IndexBuilder scanned; // "/", "media", "disk" is the scanned root
    auto r = add(scanned, "", none, folderFlags);
    auto media = add(scanned, "media", r, folderFlags);
    auto disk = add(scanned, "disk", media, folderFlags);
    add(scanned, "f", disk, fileFlags, 8);
    add(scanned, "g", add(scanned, "sub", disk, folderFlags), fileFlags, 4);
    add(scanned, "other", media, fileFlags, 1000); // beside the root (not in a real scan)
    FolderSizes::rollUp(scanned);
    // From disk, the bytes are 8 + 4 = 12. The "other" file beside disk is left out, and it is
    // counted only when measuring from record 0.
    EXPECT_EQ(CatalogStats::measure(scanned, disk), (CatalogStats{3, 1, 12}));
    EXPECT_EQ(CatalogStats::measure(scanned, 0), (CatalogStats{3, 3, 1012}));

    IndexBuilder small;
    add(small, "", none, folderFlags);
    // The root record itself is not counted as a folder.
    EXPECT_EQ(CatalogStats::measure(small, 0), (CatalogStats{0, 0, 0}));
}

TEST(ChildrenIndex, ListsLiveChildrenByParent) {
    TempDir tmp;
    IndexBuilder b;
    auto root = add(b, "", none, folderFlags);
    auto a = add(b, "a", root, folderFlags);
    add(b, "x", a, fileFlags | deleted);
    auto y = add(b, "y", a, fileFlags);
    auto bb = add(b, "b", root, fileFlags);
    add(b, "dead-root", none, folderFlags | deleted);
    auto second = add(b, "second-root", none, folderFlags);
    // The index is written and reopened, so `ChildrenIndex` reads the stored form, not the
    // builder.
    IndexWriter::write(b, {}, tmp / "i.bin");
    auto store = IndexStore::open(tmp / "i.bin");

    ChildrenIndex index(*store);
    // Roots are the live parentless records in ID order; the deleted "dead-root" is dropped.
    EXPECT_EQ(index.roots, (std::vector<std::uint32_t>{root, second}));
    EXPECT_EQ(index.children(root), (std::vector<std::uint32_t>{a, bb}));
    EXPECT_EQ(index.children(a), (std::vector<std::uint32_t>{y}));
    EXPECT_TRUE(index.children(y).empty());
    // An ID with no record gives an empty list rather than failing.
    EXPECT_TRUE(index.children(9999).empty());
    EXPECT_TRUE(index.children(none).empty()); // the roots are nobody's children

    // An index with no records yields no runs, no roots and no children.
    IndexWriter::write(IndexBuilder(), {}, tmp / "empty.bin");
    ChildrenIndex empty(*IndexStore::open(tmp / "empty.bin"));
    EXPECT_TRUE(empty.table.runs().empty() && empty.roots.empty() && empty.children(0).empty());
}

} // namespace
} // namespace ulmaro
