#include "IndexFiles.h"
#include "UlmaroKit/Index/IndexCheckRecord.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/NameLetters.h"
#include "UlmaroKit/Index/NameWindows.h"
#include "support/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace ulmaro {
namespace {

using namespace test;
using namespace std::chrono_literals;

class IndexCheckRecordFile : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path path = dir / "index.bin";
    std::filesystem::path recordFile = dir / "cache" / "index-check";
    IndexStore::Opening opening{.faultIn = false, .checkRecord = recordFile};

    // Names out of record order (the second starts inside the first), so that what the check
    // found is seen to come back from the record.
    void writeIndex(const std::string& lastName = "notes.txt") {
        IndexBuilder b;
        b.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
        b.addEntry("home", 0, RecordFlags::isDirectory, 0);
        b.addEntry(lastName, 1, {}, 0);
        b.records[2].nameOffset -= 1;
        b.records[2].nameLen += 1;
        IndexWriter::write(b, {}, path);
    }

    // A version is remembered only once its change time lies a little in the past.
    void waitUntilSettled() const {
        struct stat st {};
        for (;;) {
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            const auto changed = std::chrono::system_clock::time_point(
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds(st.st_ctim.tv_sec) +
                    std::chrono::nanoseconds(st.st_ctim.tv_nsec)));
            if (std::chrono::system_clock::now() - changed > 200ms) return;
            std::this_thread::sleep_for(20ms);
        }
    }

    std::shared_ptr<const IndexStore> open() const { return IndexStore::open(path, opening); }
};

TEST_F(IndexCheckRecordFile, APassedCheckVouchesForTheSameFileNextTime) {
    writeIndex();
    waitUntilSettled();
    const auto first = open();
    EXPECT_TRUE(first->checkedWhole());
    EXPECT_FALSE(first->namesInRecordOrder());
    ASSERT_TRUE(std::filesystem::exists(recordFile));

    const auto again = open();
    EXPECT_FALSE(again->checkedWhole());
    EXPECT_FALSE(again->namesInRecordOrder());
    EXPECT_EQ(again->count(), 3u);
    EXPECT_EQ(again->nameBytes(2), "enotes.txt");
    EXPECT_EQ(again->nameBlob(), first->nameBlob());
    // The folders' entries, found by the check, come back with it: the root's, the two
    // folders'.
    ASSERT_NE(first->children(), nullptr);
    ASSERT_NE(again->children(), nullptr);
    EXPECT_EQ(*again->children(), *first->children());
    EXPECT_EQ(first->children()->runs().size(), 3u);
    // And the folders' parents and names, a name overlapping the next included.
    ASSERT_NE(first->folderTable(), nullptr);
    ASSERT_NE(again->folderTable(), nullptr);
    EXPECT_EQ(*again->folderTable(), *first->folderTable());
    ASSERT_NE(again->folderTable()->find(1), nullptr);
    EXPECT_EQ(again->folderTable()->name(*again->folderTable()->find(1)), "home");
    EXPECT_EQ(again->folderTable()->find(1)->parent, 0u);
}

TEST_F(IndexCheckRecordFile, RemembersTheEntriesOfAnyLayout) {
    IndexBuilder b;
    b.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    b.addEntry("a", 0, {}, 0);
    b.addEntry("b", FileRecord::rootParentID, {}, 0);
    b.addEntry("c", 0, {}, 0); // the root's entries split
    IndexWriter::write(b, {}, path);
    waitUntilSettled();
    const auto first = open();
    EXPECT_TRUE(first->checkedWhole());
    const auto again = open();
    EXPECT_FALSE(again->checkedWhole());
    ASSERT_NE(again->children(), nullptr);
    EXPECT_EQ(*again->children(), ChildrenTable(b.records));
    EXPECT_EQ(again->children()->entries(0).ids(), (std::vector<std::uint32_t>{1, 3}));
}

TEST_F(IndexCheckRecordFile, RemembersAStoreWithoutNameBytes) {
    IndexBuilder b;
    b.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    IndexWriter::write(b, {}, path);
    waitUntilSettled();
    EXPECT_TRUE(open()->checkedWhole());
    const auto again = open();
    EXPECT_FALSE(again->checkedWhole());
    EXPECT_EQ(again->nameWindows(), nullptr);
}

TEST_F(IndexCheckRecordFile, AFileChangedSinceIsCheckedAgain) {
    writeIndex();
    waitUntilSettled();
    ASSERT_TRUE(open()->checkedWhole());
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    // Damaged in place, with its modification time set back: the change time still tells.
    auto bytes = readBytes(path);
    bytes.back() ^= 0x20;
    writeBytes(path, bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(loadIndex(path, opening).reason, RebuildReason::corrupt());

    // Replaced by a new, sound file: checked, and the record follows it.
    writeIndex("other.txt");
    waitUntilSettled();
    EXPECT_TRUE(open()->checkedWhole());
    EXPECT_FALSE(open()->checkedWhole());
}

TEST_F(IndexCheckRecordFile, ADamagedRecordOrAFreshFileVouchesForNothing) {
    writeIndex();
    waitUntilSettled();
    ASSERT_TRUE(open()->checkedWhole());
    // The fields and their hash, three runs of entries, the name windows' table, then two
    // folders and their names ("" and "home").
    const auto good = readBytes(recordFile);
    const std::size_t rangesEnd = 160 + 3 * 12;
    const std::size_t tableAt = rangesEnd + NameWindows::Shape::of(13).tableBytes();
    ASSERT_EQ(good.size(), tableAt + 2 * 16 + 4);
    for (std::size_t at : {std::size_t{0}, std::size_t{20}, std::size_t{48}, std::size_t{64},
                           std::size_t{72}, std::size_t{80}, std::size_t{88}, std::size_t{96},
                           std::size_t{104}, std::size_t{112}, std::size_t{120}, std::size_t{128},
                           std::size_t{136}, std::size_t{144}, std::size_t{159}}) {
        auto bytes = good;
        bytes[at] ^= 0x01;
        writeBytes(recordFile, bytes);
        EXPECT_TRUE(open()->checkedWhole()) << "byte " << at; // and remembered anew
        EXPECT_EQ(readBytes(recordFile), good) << "byte " << at;
    }
    // The children table is read only when asked for: damaged, it is not served.
    auto bytes = good;
    bytes[rangesEnd - 1] ^= 0x01;
    writeBytes(recordFile, bytes);
    const auto damagedRanges = open();
    EXPECT_FALSE(damagedRanges->checkedWhole());
    EXPECT_EQ(damagedRanges->children(), nullptr);
    EXPECT_NE(damagedRanges->folderTable(), nullptr);
    // So is the folder table, entries or names; the children table is still served.
    for (const std::size_t at : {tableAt + 4, good.size() - 1}) {
        bytes = good;
        bytes[at] ^= 0x01;
        writeBytes(recordFile, bytes);
        const auto damagedTable = open();
        EXPECT_FALSE(damagedTable->checkedWhole());
        EXPECT_EQ(damagedTable->folderTable(), nullptr) << "byte " << at;
        EXPECT_NE(damagedTable->children(), nullptr);
    }
    writeBytes(recordFile, good);
    auto longer = readBytes(recordFile);
    longer.push_back(0);
    writeBytes(recordFile, longer);
    EXPECT_TRUE(open()->checkedWhole());

    // A file changed a moment ago might be written again within the same tick of the file
    // system's clock, leaving the same times: it is checked and not remembered. Only a try
    // whose write and open fit within the settling time (100 ms, less the clock's coarse
    // tick) shows it; a loaded machine may stall between the two.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::filesystem::remove(recordFile);
        const auto began = std::chrono::system_clock::now();
        writeIndex();
        EXPECT_TRUE(open()->checkedWhole());
        if (std::chrono::system_clock::now() - began > 80ms) continue;
        EXPECT_FALSE(std::filesystem::exists(recordFile));
        return;
    }
    GTEST_SKIP() << "every write and open took longer than the settling time";
}

// A record in the layout before the names' letters (seventeen fields, version 7), as an earlier
// build wrote it: it vouches for nothing, and the check writes the current one in its place.
TEST_F(IndexCheckRecordFile, ARecordOfAnEarlierLayoutIsCheckedAndWrittenAnew) {
    writeIndex();
    waitUntilSettled();
    ASSERT_TRUE(open()->checkedWhole());
    const auto current = readBytes(recordFile);
    constexpr std::size_t earlierFields = 8 + 17 * 8, currentFixed = 8 + 18 * 8 + 8;
    std::vector<unsigned char> earlier(current.begin(), current.begin() + earlierFields);
    putAt<std::uint32_t>(earlier, 4, 7);
    const std::uint64_t hash = FastHash64::hash(earlier.data(), earlier.size());
    earlier.resize(earlierFields + 8);
    putAt(earlier, earlierFields, hash);
    earlier.insert(earlier.end(), current.begin() + currentFixed, current.end());
    writeBytes(recordFile, earlier);

    EXPECT_TRUE(open()->checkedWhole());
    EXPECT_EQ(readBytes(recordFile), current);
    EXPECT_FALSE(open()->checkedWhole());
}

// The letters only spare reading names: kept while the whole record stays within its share of
// the index file, left out past it; damaged, a block of them is not served.
TEST(IndexCheckRecordLetters, KeptWithinTheRecordsShareOfTheIndex) {
    TempDir dir;
    const std::filesystem::path file = dir / "index-check";
    constexpr std::uint32_t records = 1000;
    NameLetters noted(records);
    std::vector<NameLetters::Mask> expected;
    for (std::uint32_t id = 0; id < records; ++id) {
        const std::string name = id % 3 == 0 ? "Key Word.txt" : "notes " + std::to_string(id);
        noted.note(id, name);
        expected.push_back(NameLetters::of(name));
    }
    const IndexCheckRecord::Passed passed{
        .namesInRecordOrder = true,
        .children = std::nullopt,
        .nameWindows = nullptr,
        .folders = std::nullopt,
        .postings = nullptr,
        .letters = std::make_shared<const NameLetters>(std::move(noted))};
    // The fields, then 8 bytes of hash and 2 a record: 2,168 bytes.
    for (const auto& [indexBytes, kept] :
         {std::pair{std::uint64_t{7000}, false}, std::pair{std::uint64_t{20000}, true},
          std::pair{std::uint64_t{7500}, true}}) {
        SCOPED_TRACE(indexBytes);
        const FileVersion version{
            .device = 1, .inode = 2, .size = indexBytes, .modifiedNs = 0, .changedNs = 0};
        IndexCheckRecord(file).remember(version, 42, passed, std::chrono::system_clock::now());
        IndexCheckRecord reading(file);
        ASSERT_TRUE(reading.lookup(version, 42));
        const auto letters = reading.nameLetters(records);
        ASSERT_EQ(letters != nullptr, kept);
        if (!kept) continue;
        std::vector<NameLetters::Mask> block;
        ASSERT_TRUE(letters->block(0, block));
        EXPECT_EQ(block, expected);
        EXPECT_EQ(reading.nameLetters(records + 1), nullptr);
    }
    auto bytes = readBytes(file);
    bytes.back() ^= 0x01;
    writeBytes(file, bytes);
    IndexCheckRecord reading(file);
    ASSERT_TRUE(reading.lookup(
        {.device = 1, .inode = 2, .size = 7500, .modifiedNs = 0, .changedNs = 0}, 42));
    std::vector<NameLetters::Mask> block;
    EXPECT_FALSE(reading.nameLetters(records)->block(0, block));
}

TEST_F(IndexCheckRecordFile, AFailedCheckIsNotRemembered) {
    writeIndex();
    auto bytes = readBytes(path);
    bytes.back() ^= 0x20;
    writeBytes(path, bytes);
    waitUntilSettled();
    EXPECT_EQ(loadIndex(path, opening).reason, RebuildReason::corrupt());
    EXPECT_FALSE(std::filesystem::exists(recordFile));
}

} // namespace
} // namespace ulmaro
