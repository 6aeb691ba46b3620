#include "UlmaroKit/Index/FolderTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

using Entry = FolderTable::Entry;
constexpr std::uint32_t rootParent = FileRecord::rootParentID;

// A store read through a small buffer finds, on the way, each folder holding entries with its
// parent and its name, names across the ends of the check's reads included; a folder without
// entries is left out, and so is one not flagged as a folder (read from its record instead).
TEST(FolderTable, AStoreReadThroughFindsEachFolderHoldingEntries) {
    test::TempDir dir;
    IndexBuilder b;
    const std::uint32_t root = b.addEntry("", rootParent, RecordFlags::isDirectory, 0);
    std::vector<std::uint32_t> folders;
    for (int i = 0; i < 3000; ++i)
        folders.push_back(b.addEntry("folder-" + std::to_string(i) + std::string(50, 'f'), root,
                                     RecordFlags::isDirectory, 0));
    const std::uint32_t empty = b.addEntry("empty", root, RecordFlags::isDirectory, 0);
    const std::uint32_t unflagged = b.addEntry("unflagged", root, {}, 0);
    for (std::uint32_t f : folders)
        b.addEntry("entry", f, {}, 0);
    b.addEntry("entry", unflagged, {}, 0);
    IndexWriter::write(b, {}, dir / "index.bin");

    const auto read = IndexStore::open(dir / "index.bin", {.faultIn = false, .checkRecord = {}});
    const FolderTable* table = read->folderTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->entries().size(), folders.size() + 1);
    // The check reads 96 KB at a time: some folder's name lies across two of its reads.
    const std::size_t recordBytes = read->count() * sizeof(FileRecord);
    bool across = false;
    for (std::uint32_t f : folders) {
        const Entry* e = table->find(f);
        ASSERT_NE(e, nullptr) << f;
        EXPECT_EQ(e->parent, root);
        EXPECT_EQ(table->name(*e), read->nameBytes(f));
        const std::size_t start = recordBytes + (*read)[f].nameOffset;
        across |= start / (96 * 1024) != (start + (*read)[f].nameLen - 1) / (96 * 1024);
    }
    EXPECT_TRUE(across);
    ASSERT_NE(table->find(root), nullptr);
    EXPECT_EQ(table->find(root)->parent, rootParent);
    EXPECT_EQ(table->find(empty), nullptr);
    EXPECT_EQ(table->find(unflagged), nullptr);
    // One faulted in for many readers does not look.
    EXPECT_EQ(IndexStore::open(dir / "index.bin")->folderTable(), nullptr);
}

// The builder gathers the names in one pass over the blob, given in pieces: a name across two
// pieces is whole, and folders whose names do not follow one another in record order (which
// that pass could not gather) give no table; their records are read instead.
TEST(FolderTable, TheBuilderGathersNamesAcrossPiecesOnlyInRecordOrder) {
    const std::string blob = "xxtopyytwozz";
    auto folder = [](std::uint32_t parent, std::uint32_t offset, std::uint8_t length) {
        FileRecord r;
        r.parentID = parent;
        r.nameOffset = offset;
        r.nameLen = length;
        return r;
    };
    std::vector<FileRecord> records(4);
    records[1].parentID = 0;
    records[2].parentID = 0;
    records[3].parentID = 1;
    const ChildrenTable children(records);
    auto bytes = [&](std::size_t from, std::size_t to) {
        return std::span(reinterpret_cast<const unsigned char*>(blob.data()) + from, to - from);
    };
    FolderTable::Builder inOrder(4);
    inOrder.noteFolder(0, folder(rootParent, 2, 3));
    inOrder.noteFolder(1, folder(0, 7, 3));
    inOrder.noteNames(0, bytes(0, 8)); // "two" across the pieces
    inOrder.noteNames(8, bytes(8, blob.size()));
    const auto table = std::move(inOrder).finish(children);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->name(*table->find(0)), "top");
    EXPECT_EQ(table->name(*table->find(1)), "two");
    EXPECT_EQ(table->find(1)->parent, 0u);

    FolderTable::Builder outOfOrder(4);
    outOfOrder.noteFolder(0, folder(rootParent, 7, 3));
    outOfOrder.noteFolder(1, folder(0, 2, 3));
    outOfOrder.noteNames(0, bytes(0, blob.size()));
    EXPECT_FALSE(std::move(outOfOrder).finish(children));
}

TEST(FolderTable, AdoptsOnlyEntriesThatFitTheStore) {
    const std::string names = "toptwo";
    const Entry top{0, rootParent, 0, 3}, two{4, 0, 3, 3};
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool adopted;
    };
    const std::vector<Case> cases = {
        {"sound", {top, two}, true},
        {"none", {}, true},
        {"out of order", {two, top}, false},
        {"a folder twice", {top, top}, false},
        {"a parent after its folder", {top, {4, 5, 3, 3}}, false},
        {"a folder past the store", {top, {10, 0, 3, 3}}, false},
        {"a name past the names", {top, {4, 0, 4, 3}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto table = FolderTable::adopt(c.entries, names, nullptr, 10);
        ASSERT_EQ(table.has_value(), c.adopted);
        if (c.adopted && !c.entries.empty()) {
            EXPECT_EQ(table->name(*table->find(4)), "two");
        }
    }
}

} // namespace
} // namespace ulmaro
