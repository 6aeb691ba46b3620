#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace ulmaro {

// For the failure messages of the runs compared below.
void PrintTo(const ChildrenTable::Run& r, std::ostream* os) {
    *os << "{" << r.folder << ", " << r.first << ", " << r.count << "}";
}

namespace {

using test::TempDir;
using TableRun = ChildrenTable::Run;
using Ids = std::vector<std::uint32_t>;
constexpr std::uint32_t none = FileRecord::rootParentID;

std::vector<FileRecord> recordsUnder(const std::vector<std::uint32_t>& parents,
                                     const std::vector<std::uint32_t>& deleted = {}) {
    std::vector<FileRecord> records(parents.size());
    for (std::size_t i = 0; i < parents.size(); ++i)
        records[i].parentID = parents[i];
    for (const std::uint32_t id : deleted)
        records[id].flags = RecordFlags::deleted;
    return records;
}

TEST(ChildrenTable, ListsEachFolderEntriesInRecordOrderWhateverTheLayout) {
    struct Layout {
        const char* name;
        std::vector<std::uint32_t> parents;
        std::vector<std::uint32_t> deleted;
        ChildrenTable::Which which;
        std::size_t runs;
        bool afterFolders;
    };
    const std::vector<Layout> layouts = {
        // Each folder's entries side by side after it, folders of a subtree depth first.
        {"as a scan lays it out",
         {none, 0, 0, 0, 3, 3, 1, 1, 4},
         {},
         ChildrenTable::Which::all,
         5,
         true},
        // A folder's entries split, one before its folder, a root in the middle.
        {"entries split and before their folder",
         {none, 3, 0, 0, 3, 0, none, 6, 3, 6, 2},
         {},
         ChildrenTable::Which::all,
         10,
         false},
        {"its own parent", {none, 1}, {}, ChildrenTable::Which::all, 2, false},
        {"no records", {}, {}, ChildrenTable::Which::all, 0, true},
        // Live entries only: a deleted record is nobody's entry and splits its folder's run.
        {"live entries", {none, 0, 0, 0, 1, 1, 0}, {2, 4}, ChildrenTable::Which::live, 5, true},
        // A parent past the records is no folder a reader asks for; nor is it before its entry.
        {"a parent past the records", {none, 0, 4000}, {}, ChildrenTable::Which::all, 3, false},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const auto records = recordsUnder(layout.parents, layout.deleted);
        const ChildrenTable table(records, layout.which);
        EXPECT_EQ(table.runs().size(), layout.runs);
        EXPECT_EQ(table.entriesAfterFolders(), layout.afterFolders);
        std::map<std::uint32_t, Ids> expected;
        for (std::uint32_t id = 0; id < records.size(); ++id)
            if (layout.which == ChildrenTable::Which::all ||
                !records[id].flags.contains(RecordFlags::deleted))
                expected[records[id].parentID].push_back(id);
        Ids folders{none};
        for (std::uint32_t id = 0; id <= records.size(); ++id)
            folders.push_back(id);
        for (const std::uint32_t folder : folders) {
            SCOPED_TRACE(folder);
            const ChildrenTable::Entries entries = table.entries(folder);
            EXPECT_EQ(entries.ids(), expected[folder]);
            EXPECT_EQ(Ids(entries.begin(), entries.end()), expected[folder]);
            EXPECT_EQ(entries.size(), expected[folder].size());
            EXPECT_EQ(entries.empty(), expected[folder].empty());
        }
    }
}

TEST(ChildrenTable, AnswersByStretchOfRecords) {
    const ChildrenTable table(recordsUnder({none, 0, 0, 2, 3, 1, 1}));
    const auto within = table.foldersWithin(1, 3);
    EXPECT_EQ(std::vector<TableRun>(within.begin(), within.end()),
              (std::vector<TableRun>{{1, 5, 2}, {2, 3, 1}}));
    EXPECT_TRUE(table.foldersWithin(4, 7).empty());
}

TEST(ChildrenTable, AdoptsOnlyRunsThatFitTheStore) {
    struct Case {
        const char* what;
        std::vector<TableRun> runs;
        bool adopted;
    };
    const std::vector<Case> cases = {
        {"sound", {{0, 1, 2}, {1, 3, 1}, {none, 0, 1}}, true},
        {"a folder's two runs", {{0, 1, 1}, {0, 3, 1}}, true},
        {"out of folder order", {{1, 3, 1}, {0, 1, 2}}, false},
        {"a folder's runs out of order", {{0, 3, 1}, {0, 1, 1}}, false},
        {"empty", {{0, 1, 0}}, false},
        {"past the store", {{0, 3, 2}}, false},
        {"wrapping past the store", {{0, 1, 0xFFFFFFFF}}, false},
        {"a folder past the store", {{9, 1, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ChildrenTable::adopt(c.runs, nullptr, 4).has_value(), c.adopted);
    }
}

// A store read through a small buffer finds the table on the way, across the ends of its
// reads, whatever the layout; one faulted in for many readers does not look.
TEST(ChildrenTable, AStoreReadThroughFindsItWhileChecking) {
    TempDir dir;
    IndexBuilder b;
    const std::uint32_t root = b.addEntry("", none, RecordFlags::isDirectory, 0);
    std::vector<std::uint32_t> folders;
    for (int i = 0; i < 9; ++i)
        folders.push_back(b.addEntry("f" + std::to_string(i), root, RecordFlags::isDirectory, 0));
    for (std::uint32_t f : folders)
        for (int i = 0; i < 1500; ++i) // 13,500 entries: runs across reads of 4096 records
            b.addEntry("e" + std::to_string(i), f, {}, 0);
    b.addEntry("late", folders[0], {}, 0); // split from the folder's other entries
    IndexWriter::write(b, {}, dir / "index.bin");
    const ChildrenTable expected(b.records);
    ASSERT_EQ(expected.runs().size(), 12u);

    const auto read = IndexStore::open(dir / "index.bin", {.faultIn = false, .checkRecord = {}});
    ASSERT_NE(read->children(), nullptr);
    EXPECT_EQ(*read->children(), expected);
    EXPECT_EQ(IndexStore::open(dir / "index.bin")->children(), nullptr);
}

// "" ─ a ─ x.txt, b ─ y, dup (a file), dup (a folder, later) ─ z
struct SmallIndex {
    TempDir tmp;
    std::map<std::string, std::uint32_t> ids;
    std::shared_ptr<const IndexStore> store;

    explicit SmallIndex(const IndexStore::Opening& opening = {}) {
        IndexBuilder builder;
        const RecordFlags folder = RecordFlags::isDirectory;
        ids["/"] = builder.addEntry("", none, folder, 0);
        ids["/a"] = builder.addEntry("a", ids["/"], folder, 0);
        ids["/a/x.txt"] = builder.addEntry("x.txt", ids["/a"], {}, 0);
        ids["/a/b"] = builder.addEntry("b", ids["/a"], folder, 0);
        ids["dup file"] = builder.addEntry("dup", ids["/a"], {}, 0);
        ids["/a/dup"] = builder.addEntry("dup", ids["/a"], folder, 0);
        ids["/a/b/y"] = builder.addEntry("y", ids["/a/b"], {}, 0);
        ids["/a/dup/z"] = builder.addEntry("z", ids["/a/dup"], {}, 0);
        IndexWriter::write(builder, {}, tmp / "index.bin");
        store = IndexStore::open(tmp / "index.bin", opening);
    }
};

TEST(ChildrenTable, FindsARecordByItsPathAndCountsWhatLiesBelowIt) {
    SmallIndex index;
    const auto table = ChildrenTable::of(index.store);
    const std::vector<std::pair<std::string, std::uint32_t>> paths = {
        {"/", index.ids["/"]},
        {"/a/b/y", index.ids["/a/b/y"]},
        {"//a///b/", index.ids["/a/b"]},
        {"/a/dup", index.ids["/a/dup"]}, // of two siblings with one name, the later
        {"/a/dup/z", index.ids["/a/dup/z"]},
        {"/a/nope", none},
        {"/a/x.txt/under", none},
        {"a/b", none},
    };
    for (const auto& [path, id] : paths)
        EXPECT_EQ(table->recordAt(*index.store, path), id) << path;

    // At and below /a: seven records. Past a limit, counted to the limit + 1 at least.
    const std::uint32_t a = index.ids["/a"];
    EXPECT_EQ(table->countBelow(*index.store, a, 100), 7u);
    EXPECT_EQ(table->countBelow(*index.store, a, 6), 7u);
    EXPECT_GT(table->countBelow(*index.store, a, 5), 6u);
    EXPECT_GT(table->countBelow(*index.store, a, 0), 1u);
    EXPECT_EQ(table->countBelow(*index.store, index.ids["/a/b/y"], 0), 1u);
}

TEST(ChildrenTable, OneTablePerIndexKeptWhileTheIndexLives) {
    SmallIndex first;
    SmallIndex second;
    const std::uint64_t before = ChildrenTable::recordsReadByBuilds();
    std::weak_ptr<const ChildrenTable> firstTable = ChildrenTable::of(first.store);
    EXPECT_EQ(ChildrenTable::recordsReadByBuilds(), before + first.store->count());
    // Nobody holds it, and the next reader finds it still: it is not made again.
    EXPECT_FALSE(firstTable.expired());
    EXPECT_EQ(ChildrenTable::of(first.store), firstTable.lock());
    EXPECT_EQ(ChildrenTable::recordsReadByBuilds(), before + first.store->count());

    const auto secondTable = ChildrenTable::of(second.store);
    EXPECT_NE(secondTable, firstTable.lock());
    EXPECT_EQ(ChildrenTable::of(nullptr), nullptr);

    // The index gone, its table goes with the next look-up.
    first.store.reset();
    EXPECT_EQ(ChildrenTable::of(second.store), secondTable);
    EXPECT_TRUE(firstTable.expired());

    // A store that found its table while checking serves that one: nothing is read again.
    SmallIndex readThrough({.faultIn = false, .checkRecord = {}});
    const std::uint64_t beforeOwn = ChildrenTable::recordsReadByBuilds();
    const auto own = ChildrenTable::of(readThrough.store);
    EXPECT_EQ(own.get(), readThrough.store->children());
    EXPECT_EQ(ChildrenTable::recordsReadByBuilds(), beforeOwn);
}

} // namespace
} // namespace ulmaro
