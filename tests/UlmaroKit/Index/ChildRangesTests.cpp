/*
 * Tests `ChildRanges`, which reads records' parent ids and, for each folder, finds the run of its
 * children lying side by side after it. The result is a `Range{folder, first, count}`, or nothing
 * when the layout has no such runs. `of` builds the ranges from records. The result answers by
 * folder or by a stretch of folder ids, and `adopt` accepts given ranges only when they fit a
 * store of a given size. An `IndexStore` opened with `faultIn` false finds the ranges while it
 * reads the file.
 */
#include "UlmaroKit/Index/ChildRanges.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace ulmaro {
namespace {

using Range = ChildRanges::Range;
// Parent id of a top-level record.
constexpr std::uint32_t none = FileRecord::rootParentID;

// Only `parentID` is set; every other field keeps its default.
std::vector<FileRecord> withParents(const std::vector<std::uint32_t>& parents) {
    std::vector<FileRecord> records;
    for (std::uint32_t p : parents) {
        FileRecord record;
        record.parentID = p;
        records.push_back(record);
    }
    return records;
}

// Copied into a vector so the whole optional result compares with one `EXPECT_EQ`.
std::optional<std::vector<Range>> rangesOf(const std::vector<std::uint32_t>& parents) {
    const auto found = ChildRanges::of(withParents(parents));
    if (!found) return std::nullopt;
    return std::vector<Range>(found->ranges().begin(), found->ranges().end());
}

TEST(ChildRanges, FoundWhereEachFolderHoldsItsEntriesSideBySideAfterIt) {
    struct Case {
        const char* layout;
        std::vector<std::uint32_t> parents;
        std::optional<std::vector<Range>> ranges;
    };
    // Ranges are listed by folder id, not by where the runs lie: in "depth first", folder 1's
    // child 5 comes after the runs of folders 2 and 3. Every `nullopt` case has a folder whose
    // children are not one run after it, or a parent that is itself, comes later, or lies past the
    // records.
    const std::vector<Case> cases = {
        {"empty", {}, std::vector<Range>{}},
        {"roots only", {none, none}, std::vector<Range>{}},
        // 0 ← 1, 2; 1 ← 3, 4; 2 ← 5: a level at a time.
        {"breadth first",
         {none, 0, 0, 1, 1, 2},
         std::vector<Range>{{0, 1, 2}, {1, 3, 2}, {2, 5, 1}}},
        // 0 ← 1, 2; 2 ← 3 (entered first), 3 ← 4; 1 ← 5: ranges come out of folder order.
        {"depth first",
         {none, 0, 0, 2, 3, 1},
         std::vector<Range>{{0, 1, 2}, {1, 5, 1}, {2, 3, 1}, {3, 4, 1}}},
        {"two roots' trees", {none, 0, none, 2, 2}, std::vector<Range>{{0, 1, 1}, {2, 3, 2}}},
        {"a folder's entries split", {none, 0, none, 0}, std::nullopt},
        {"split by another folder's", {none, 0, 1, 0}, std::nullopt},
        {"an entry before its folder", {2, none, none}, std::nullopt},
        {"its own parent", {none, 1}, std::nullopt},
        {"a parent past the records", {none, 7}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(rangesOf(c.parents), c.ranges);
    }
}

TEST(ChildRanges, AnswersByFolderAndByStretchOfRecords) {
    const auto ranges = ChildRanges::of(withParents({none, 0, 0, 2, 3, 1, 1}));
    ASSERT_TRUE(ranges);
    // Folder 4 has no children and 99 is past the records, so neither has a range.
    EXPECT_EQ(ranges->of(2), (Range{2, 3, 1}));
    EXPECT_EQ(ranges->of(4), std::nullopt);
    EXPECT_EQ(ranges->of(99), std::nullopt);
    // A half-open stretch: folders 1 and 2, not 3. Folder 1's children are 5 and 6, giving `{1, 5,
    // 2}`.
    const auto within = ranges->foldersWithin(1, 3);
    EXPECT_EQ(std::vector<Range>(within.begin(), within.end()),
              (std::vector<Range>{{1, 5, 2}, {2, 3, 1}}));
    // Folders 4 to 6 have no children.
    EXPECT_TRUE(ranges->foldersWithin(4, 7).empty());
}

TEST(ChildRanges, AdoptsOnlyRangesThatFitTheStore) {
    struct Case {
        const char* what;
        std::vector<Range> ranges;
        bool adopted;
    };
    // The store holds 4 records. "Past the store" covers records 3 and 4. In "wrapping", 1 +
    // 0xFFFFFFFF wraps to 0 in 32 bits, so the sum alone would look in range.
    const std::vector<Case> cases = {
        {"sound", {{0, 1, 2}, {1, 3, 1}}, true},
        {"out of folder order", {{1, 3, 1}, {0, 1, 2}}, false},
        {"a folder twice", {{0, 1, 1}, {0, 2, 1}}, false},
        {"empty", {{0, 1, 0}}, false},
        {"before its folder", {{2, 1, 1}}, false},
        {"at its folder", {{1, 1, 1}}, false},
        {"past the store", {{0, 3, 2}}, false},
        {"wrapping past the store", {{0, 1, 0xFFFFFFFF}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChildRanges::adopt(c.ranges, 4).has_value(), c.adopted);
    }
}

// A store read through a small buffer finds them on the way, across the ends of its reads;
// one faulted in for many readers does not look.
TEST(ChildRanges, AStoreReadThroughFindsThemWhileChecking) {
    // One root, 9 folders and 13,500 entries give 10 ranges: the root's and each folder's.
    test::TempDir dir;
    IndexBuilder b;
    const std::uint32_t root = b.addEntry("", none, RecordFlags::isDirectory, 0);
    std::vector<std::uint32_t> folders;
    for (int i = 0; i < 9; ++i)
        folders.push_back(b.addEntry("f" + std::to_string(i), root, RecordFlags::isDirectory, 0));
    for (std::uint32_t f : folders)
        for (int i = 0; i < 1500; ++i) // 13,500 entries: runs across reads of 4096 records
            b.addEntry("e" + std::to_string(i), f, {}, 0);
    IndexWriter::write(b, {}, dir / "index.bin");
    // Built from the records in memory, to compare with what the store finds in the file.
    const auto expected = ChildRanges::of(b.records);
    ASSERT_TRUE(expected);
    ASSERT_EQ(expected->ranges().size(), 10u);

    const auto read = IndexStore::open(dir / "index.bin", {.faultIn = false, .checkRecord = {}});
    ASSERT_NE(read->childRanges(), nullptr);
    EXPECT_EQ(*read->childRanges(), *expected);
    // Opened the default way, the store does not look for ranges.
    EXPECT_EQ(IndexStore::open(dir / "index.bin")->childRanges(), nullptr);

    // Added after every other folder's entries, so folder 0's children no longer lie in one run
    // and no ranges are found.
    b.addEntry("late", folders[0], {}, 0); // split from the folder's other entries
    IndexWriter::write(b, {}, dir / "index.bin");
    EXPECT_EQ(
        IndexStore::open(dir / "index.bin", {.faultIn = false, .checkRecord = {}})->childRanges(),
        nullptr);
}

} // namespace
} // namespace ulmaro
