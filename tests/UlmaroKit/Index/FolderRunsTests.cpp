/*
 * Checks that FolderRuns, built straight from records or fetched per store through FolderRuns::of,
 * lists each folder's entries in record order, resolves slash-separated paths to record ids, and
 * counts records at and below one up to a limit. The path and count checks run against a small
 * index written to a temporary file and reopened. ChildrenTables::recordsRead is a running total
 * across the process, so the caching test compares it before and after each look-up rather than
 * against fixed values.
 */
#include "UlmaroKit/Index/ChildrenTables.h"
#include "UlmaroKit/Index/FolderRuns.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

using test::TempDir;
// Serves both as the root's parent and as the id recordAt returns for a path that names nothing.
constexpr std::uint32_t parentless = FileRecord::rootParentID;

// Record ids are vector positions; parentID is the only field set, which is all FolderRuns reads
// here.
std::vector<FileRecord> recordsUnder(const std::vector<std::uint32_t>& parents) {
    std::vector<FileRecord> records(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i)
        records[i].parentID = parents[i];
    return records;
}

TEST(FolderRuns, ListEachFolderEntriesInRecordOrderWhateverTheLayout) {
    struct Layout {
        const char* name;
        std::vector<std::uint32_t> parents;
        // Matches the number of maximal stretches of consecutive records sharing a parent: the
        // scan layout gives [0], [1..3] under 0, [4,5] under 3, [6,7] under 1, [8] under 4, so 5.
        std::size_t runs;
    };
    const std::vector<Layout> layouts = {
        // Each folder's entries side by side after it, folders of a subtree depth first.
        {"as a scan lays it out", {parentless, 0, 0, 0, 3, 3, 1, 1, 4}, 5},
        // A folder's entries split, one before its folder, a root in the middle.
        {"entries split and before their folder",
         {parentless, 3, 0, 0, 3, 0, parentless, 6, 3, 6, 2},
         10},
        {"no records", {}, 0},
    };
    for (const Layout& layout : layouts) {
        const auto records = recordsUnder(layout.parents);
        const FolderRuns runs(records);
        EXPECT_EQ(runs.runs().size(), layout.runs) << layout.name;
        // Built by brute force from the parent ids, grouping each record under its parent in
        // increasing id order.
        std::map<std::uint32_t, std::vector<std::uint32_t>> expected;
        for (std::uint32_t id = 0; id < records.size(); ++id)
            expected[records[id].parentID].push_back(id);
        // Also queries parentless and records.size(), one past the last id; only parents that
        // appear in the layout may yield entries.
        std::vector<std::uint32_t> folders{parentless};
        for (std::uint32_t id = 0; id <= records.size(); ++id)
            folders.push_back(id);
        for (const std::uint32_t folder : folders) {
            std::vector<std::uint32_t> entries;
            // The callback's order is compared exactly, so runs must be visited in record order.
            runs.forEachEntry(folder, [&](std::uint32_t id) { entries.push_back(id); });
            EXPECT_EQ(entries, expected[folder]) << layout.name << ", folder " << folder;
        }
    }
}

// "" ─ a ─ x.txt, b ─ y, dup (a file), dup (a folder, later) ─ z
struct SmallIndex {
    TempDir tmp;
    std::map<std::string, std::uint32_t> ids;
    std::shared_ptr<const IndexStore> store;

    SmallIndex() {
        IndexBuilder builder;
        const RecordFlags folder = RecordFlags::isDirectory;
        ids["/"] = builder.addEntry("", parentless, folder, 0);
        ids["/a"] = builder.addEntry("a", ids["/"], folder, 0);
        ids["/a/x.txt"] = builder.addEntry("x.txt", ids["/a"], {}, 0);
        ids["/a/b"] = builder.addEntry("b", ids["/a"], folder, 0);
        // Keyed apart from "/a/dup" because both siblings share the name dup.
        ids["dup file"] = builder.addEntry("dup", ids["/a"], {}, 0);
        ids["/a/dup"] = builder.addEntry("dup", ids["/a"], folder, 0);
        ids["/a/b/y"] = builder.addEntry("y", ids["/a/b"], {}, 0);
        ids["/a/dup/z"] = builder.addEntry("z", ids["/a/dup"], {}, 0);
        IndexWriter::write(builder, {}, tmp / "index.bin");
        store = IndexStore::open(tmp / "index.bin");
    }
};

TEST(FolderRuns, FindARecordByItsPathAndCountWhatLiesBelowIt) {
    SmallIndex index;
    const auto runs = FolderRuns::of(index.store);
    // Repeated and trailing slashes are skipped; a relative path, a missing name, or a step
    // through a file all give parentless.
    const std::vector<std::pair<std::string, std::uint32_t>> paths = {
        {"/", index.ids["/"]},
        {"/a/b/y", index.ids["/a/b/y"]},
        {"//a///b/", index.ids["/a/b"]},
        {"/a/dup", index.ids["/a/dup"]}, // of two siblings with one name, the later
        {"/a/dup/z", index.ids["/a/dup/z"]},
        {"/a/nope", parentless},
        {"/a/x.txt/under", parentless},
        {"a/b", parentless},
    };
    for (const auto& [path, id] : paths)
        EXPECT_EQ(runs->recordAt(*index.store, path), id) << path;

    // At and below /a: seven records. Past a limit, counted to the limit + 1 at least.
    const std::uint32_t a = index.ids["/a"];
    // Seven records: a, x.txt, b, dup file, dup, y and z. A limit of 6 still gives the exact 7,
    // while 5 and 0 may stop early once past the limit.
    EXPECT_EQ(runs->countBelow(*index.store, a, 100), 7u);
    EXPECT_EQ(runs->countBelow(*index.store, a, 6), 7u);
    EXPECT_GT(runs->countBelow(*index.store, a, 5), 6u);
    EXPECT_GT(runs->countBelow(*index.store, a, 0), 1u);
    // A leaf counts itself, so a limit of 0 still returns 1.
    EXPECT_EQ(runs->countBelow(*index.store, index.ids["/a/b/y"], 0), 1u);
}

TEST(FolderRuns, OneTablePerIndexKeptWhileTheIndexLives) {
    SmallIndex first;
    SmallIndex second;
    const std::uint64_t before = ChildrenTables::recordsRead();
    // A weak_ptr keeps nothing alive, so the table surviving shows the cache holds it while the
    // store lives.
    std::weak_ptr<const FolderRuns> firstTable = FolderRuns::of(first.store);
    EXPECT_EQ(ChildrenTables::recordsRead(), before + first.store->count());
    // Nobody holds it, and the next reader finds it still: it is not made again.
    EXPECT_FALSE(firstTable.expired());
    EXPECT_EQ(FolderRuns::of(first.store), firstTable.lock());
    EXPECT_EQ(ChildrenTables::recordsRead(), before + first.store->count());

    const auto secondTable = FolderRuns::of(second.store);
    EXPECT_NE(secondTable, firstTable.lock());
    EXPECT_EQ(FolderRuns::of(nullptr), nullptr);

    // The index gone, its table goes with the next look-up.
    first.store.reset();
    EXPECT_EQ(FolderRuns::of(second.store), secondTable);
    EXPECT_TRUE(firstTable.expired());
}

} // namespace
} // namespace ulmaro
