#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/RecordReader.h"
#include "support/TempDir.h"
#include "tests/UlmaroKit/Index/MappedPages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

// Names of 1 to 255 bytes, so that some lie across the ends of the pieces names are copied in,
// and enough records for several pieces of them.
std::filesystem::path writeVariedIndex(const std::filesystem::path& dir) {
    IndexBuilder b;
    const std::uint32_t root =
        b.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    std::uint32_t folder = root;
    for (int i = 0; i < 700; ++i) {
        const std::string name = std::to_string(i) + std::string((i * 37) % 250, 'a' + i % 26);
        const bool isFolder = i % 50 == 0;
        const std::uint32_t id =
            b.addEntry(name, folder, isFolder ? RecordFlags::isDirectory : RecordFlags{}, 0);
        if (isFolder) folder = id;
    }
    IndexWriter::write(b, {}, dir / "index.bin");
    return dir / "index.bin";
}

TEST(RecordReader, GivesTheStoresRecordsAndNamesReadThroughOrInPlace) {
    test::TempDir dir;
    const auto path = writeVariedIndex(dir.path());
    for (const bool faultIn : {false, true}) {
        SCOPED_TRACE(faultIn ? "faulted in" : "read through");
        const auto store = IndexStore::open(path, {.faultIn = faultIn, .checkRecord = {}});
        ASSERT_GT(store->nameBlob().size(), 8 * RecordReader::nameBytesPerPiece);
        RecordReader reader(*store);
        EXPECT_EQ(reader.readsThrough(), !faultIn);
        // Backwards and forwards, so that pieces are dropped and copied again.
        for (const bool backwards : {true, false}) {
            for (std::size_t k = 0; k < store->count(); ++k) {
                const auto id = static_cast<std::uint32_t>(backwards ? store->count() - 1 - k : k);
                ASSERT_EQ(reader.record(id), (*store)[id]) << id;
                ASSERT_EQ(reader.name(id), store->nameBytes(id)) << id;
            }
        }
        if (faultIn) {
            EXPECT_EQ(reader.copies(), 0u);
        }
    }
}

// A piece copied once serves the reads near it; and nothing is read through the mapping, whose
// first read of each page is what reading through saves.
TEST(RecordReader, ReadsNearOneAnotherShareACopyAndTouchNoPageOfTheMapping) {
    test::TempDir dir;
    const auto store =
        IndexStore::open(writeVariedIndex(dir.path()), {.faultIn = false, .checkRecord = {}});
    RecordReader reader(*store);
    for (std::uint32_t id = 0; id < RecordReader::recordsPerPiece; ++id)
        reader.record(id);
    EXPECT_EQ(reader.copies(), 1u);
    reader.record(RecordReader::recordsPerPiece);
    reader.record(0);
    EXPECT_EQ(reader.copies(), 2u);

    for (std::uint32_t id = 0; id < store->count(); ++id)
        reader.name(id);
    const auto recordPages =
        test::pagesMapped(store->records(), store->count() * sizeof(FileRecord));
    if (!recordPages) GTEST_SKIP() << "the kernel does not tell which pages are mapped";
    EXPECT_EQ(*recordPages, 0u);
    EXPECT_EQ(test::pagesMapped(store->nameBlob().data(), store->nameBlob().size()), 0u);
    // The helper sees a page that was read.
    static_cast<void>(*static_cast<const volatile char*>(store->nameBytes(1).data()));
    EXPECT_GT(test::pagesMapped(store->nameBlob().data(), store->nameBlob().size()), 0u);
}

// A walk up a chain of folders and back down (the ranker's) meets again records whose pieces the
// later ones have taken the place of: the last records read are kept one by one.
TEST(RecordReader, AWalkBackDownAChainCopiesNoPieceAgain) {
    test::TempDir dir;
    IndexBuilder b;
    for (int i = 0; i < 12000; ++i)
        b.addEntry("n" + std::to_string(i), FileRecord::rootParentID, {}, 0);
    IndexWriter::write(b, {}, dir.path() / "index.bin");
    const auto store =
        IndexStore::open(dir.path() / "index.bin", {.faultIn = false, .checkRecord = {}});
    // Ten records in pieces 0, 8, 16, …: pieces that take one another's place.
    std::vector<std::uint32_t> chain;
    for (std::uint32_t k = 0; k < 10; ++k)
        chain.push_back(k * 8 * RecordReader::recordsPerPiece + k);
    RecordReader reader(*store);
    for (const std::uint32_t id : chain)
        ASSERT_EQ(reader.record(id), (*store)[id]);
    EXPECT_EQ(reader.copies(), chain.size());
    for (auto id = chain.rbegin(); id != chain.rend(); ++id)
        ASSERT_EQ(reader.record(*id), (*store)[*id]);
    EXPECT_EQ(reader.copies(), chain.size());
}

} // namespace
} // namespace ulmaro
