// A store read through, opened as `lu search` opens it (with a check record), scans only the
// windows of its names that may hold a word: the same answers as the whole scan, for less.

#include "UlmaroKit/Index/IndexCheckRecord.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/NameWindows.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/QueryParser.h"
#include "UlmaroKit/Search/SubstringScan.h"
#include "support/TempDir.h"
#include "tests/UlmaroKit/Index/IndexFiles.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace ulmaro {
namespace {

using namespace std::chrono_literals;
constexpr std::size_t window = std::size_t{1} << NameWindows::minWindowShift;

// 24,000 names of digits (five windows of names), with words placed across and beside the
// windows' edges: a name across the first edge holds "quasar" across it; a name starting two
// bytes before the second edge holds "nebula" past it; a deleted folder lends "orion" to its
// file; "comet" opens the blob and ends it; "Zebra" is in capitals.
class NameWindowsScan : public ::testing::Test {
protected:
    void SetUp() override {
        IndexBuilder b;
        std::size_t at = 0;
        auto add = [&](const std::string& name, std::uint32_t parent = FileRecord::rootParentID,
                       RecordFlags flags = {}) {
            at += name.size();
            return b.addEntry(name, parent, flags, 0);
        };
        auto fillTo = [&](std::size_t offset) {
            while (at + 32 <= offset) {
                char name[17];
                std::snprintf(name, sizeof name, "%016zu", at * 7919 % 9999999999999999);
                add(name);
            }
            add(std::string(offset - at, '0'));
        };
        add("comet-first.txt");
        fillTo(window - 5);
        add("xxxquasarxxx.txt");
        fillTo(2 * window - 2);
        add("ab" + std::string(40, '1') + "nebula.log");
        fillTo(3 * window + 500);
        const std::uint32_t folder =
            add("orion", FileRecord::rootParentID, RecordFlags::isDirectory | RecordFlags::deleted);
        add("notes.txt", folder);
        add("Zebra.TXT");
        while (b.count() < 24000)
            fillTo(at + 32);
        add("last.comet");
        IndexWriter::write(b, {}, path);
        // A version is remembered only once it has settled.
        std::this_thread::sleep_for(150ms);
    }

    std::shared_ptr<const IndexStore> open(bool withRecord) const {
        return IndexStore::open(
            path, {.faultIn = false, .checkRecord = withRecord ? record : std::filesystem::path{}});
    }

    // The answers, and the name bytes the match copied.
    static std::pair<std::vector<Match>, std::size_t> answer(const IndexStore& store,
                                                             std::shared_ptr<const IndexStore> keep,
                                                             const std::string& text) {
        Matcher m(std::move(keep));
        store.nameSample(); // taken once per store, to judge words by
        const std::size_t before = store.nameBytesCopied();
        std::vector<Match> found = m.match(QueryParser::parse(text));
        return {std::move(found), store.nameBytesCopied() - before};
    }

    test::TempDir dir;
    std::filesystem::path path = dir / "index.bin";
    std::filesystem::path record = dir / "cache" / "index-check";
};

TEST_F(NameWindowsScan, AnswersAsTheWholeScanDoesOnEveryRoad) {
    const auto whole = open(false);
    ASSERT_EQ(whole->nameWindows(), nullptr);
    const auto built = open(true);
    ASSERT_TRUE(built->checkedWhole());
    const auto remembered = open(true);
    ASSERT_FALSE(remembered->checkedWhole());
    ASSERT_GE(whole->nameBlob().size(), 5 * window);
    for (const auto& store : {built, remembered}) {
        ASSERT_NE(store->nameWindows(), nullptr);
        ASSERT_EQ(store->nameWindows()->shape().windowCount, 6u);
        for (const std::string text :
             {"quasar", "asarx", "nebula", "b111", "comet", "ZEBRA", "zebra txt", "orion txt",
              "notes orion", "quasar txt", "absent", "ab", "qu", "0000", "comet txt"}) {
            SCOPED_TRACE(text);
            const auto expected = answer(*whole, whole, text);
            const auto got = answer(*store, store, text);
            EXPECT_EQ(got.first, expected.first);
            EXPECT_LE(got.second, expected.second);
        }
    }
    // Not vacuous: the words stand in few windows, and the digits everywhere.
    const NameWindows& windows = *remembered->nameWindows();
    EXPECT_EQ(windows.passing("quasar")->count(), 1u);
    EXPECT_TRUE(windows.passing("quasar")->passes(0));
    EXPECT_EQ(windows.passing("nebula")->count(), 2u);
    EXPECT_TRUE(windows.passing("nebula")->passes(1));
    EXPECT_EQ(windows.passing("0000")->count(), 6u);
    EXPECT_FALSE(windows.passing("qu"));
    EXPECT_EQ(answer(*whole, whole, "nebula").first.size(), 1u);
    EXPECT_EQ(answer(*whole, whole, "orion txt").first.size(), 1u);
}

// Several words in one read of the names: each finds what it finds alone, across the windows'
// edges and in ranges cut anywhere, and a window that several may lie in is copied once for
// them all.
TEST_F(NameWindowsScan, SeveralWordsInOneReadFindWhatEachFindsAlone) {
    const auto whole = open(false);
    const auto built = open(true);
    const auto remembered = open(true);
    const std::vector<std::vector<std::string_view>> sets = {
        {"quasar", "nebula"}, {"nebula", "b111", "1n"}, {"comet", "zebra", "orion", "notes"},
        {"0000", "quasar"},   {"qu", "quasar"},         {"absent", "comet"},
        {"", "nebula"}};
    const std::uint32_t n = static_cast<std::uint32_t>(whole->count());
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {
        {0, n}, {1, n - 1}, {2000, 9000}, {4500, 4501}, {n - 1, n}};
    for (const auto& store : {whole, built, remembered})
        for (const auto& words : sets)
            for (const auto& [begin, end] : ranges)
                for (const bool deleted : {false, true}) {
                    SCOPED_TRACE(std::string(words[0]) + " " + std::string(words[1]) + " from " +
                                 std::to_string(begin) + (deleted ? ", deleted too" : ""));
                    std::vector<std::vector<Match>> alone(words.size()), together(words.size());
                    std::size_t copiedAlone = 0;
                    for (std::size_t w = 0; w < words.size(); ++w) {
                        const std::size_t before = store->nameBytesCopied();
                        SubstringScan::scanRange(*store, begin, end, words[w], true, deleted,
                                                 alone[w]);
                        copiedAlone += store->nameBytesCopied() - before;
                    }
                    const std::size_t before = store->nameBytesCopied();
                    SubstringScan::scanRangeForEach(*store, begin, end, words, true, deleted,
                                                    together);
                    EXPECT_EQ(together, alone);
                    // A few bytes more past each piece, for the longest word.
                    EXPECT_LE(store->nameBytesCopied() - before, copiedAlone + 16);
                }
    // Not vacuous: the words lie in different windows, and the digits fill them all.
    std::vector<std::vector<Match>> found(2);
    SubstringScan::scanRangeForEach(*built, 0, n, std::vector<std::string_view>{"quasar", "nebula"},
                                    true, false, found);
    EXPECT_EQ(found[0].size(), 1u);
    EXPECT_EQ(found[1].size(), 1u);
}

// What a word costs: the whole blob copied before, now the windows that may hold it.
TEST_F(NameWindowsScan, AWordCopiesOnlyTheWindowsThatMayHoldIt) {
    const auto built = open(true);
    const auto remembered = open(true);
    ASSERT_FALSE(remembered->checkedWhole());
    for (const auto& store : {built, remembered}) {
        const std::size_t blob = store->nameBlob().size();
        EXPECT_EQ(answer(*store, store, "absent").second, 0u);
        EXPECT_EQ(answer(*store, store, "absent txt").second, 0u);
        const auto quasar = answer(*store, store, "quasar");
        EXPECT_EQ(quasar.first.size(), 1u);
        EXPECT_LE(quasar.second, 2 * window + 2 * NameWindows::reach);
        // A word of two bytes narrows nothing.
        EXPECT_GE(answer(*store, store, "qu").second, blob - 16);
    }
}

TEST_F(NameWindowsScan, ARecordOfAnotherVersionCutShortOrDamagedGivesTheWholeScan) {
    ASSERT_TRUE(open(true)->checkedWhole());
    const auto good = test::readBytes(record);
    const std::size_t blob = open(false)->nameBlob().size();
    const auto expected = [&] {
        const auto s = open(false);
        return answer(*s, s, "quasar").first;
    }();

    auto previous = good; // the version before the windows
    test::putAt<std::uint32_t>(previous, 4, 2);
    auto cut = good;
    cut.resize(cut.size() - 100);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool checkedAgain;
    };
    // The group of the table that "quasar" reads first, damaged in its rows or in its hash.
    const NameWindows::Shape shape = NameWindows::Shape::of(blob);
    const std::size_t group =
        NameWindows::bucketOf('q' << 16 | 'u' << 8 | 'a') / NameWindows::rowsPerGroup;
    // The table follows the record's fields (160 bytes) and the child ranges (12 bytes each).
    const auto ranges = test::getAt<std::uint64_t>(good, 64);
    const std::size_t tableAt = 160 + (ranges == UINT64_MAX ? 0 : ranges * 12);
    const std::size_t groupAt = tableAt + group * shape.groupBytes();
    auto damagedRow = good;
    damagedRow[groupAt + 8 + 5] ^= 0x01;
    auto damagedHash = good;
    damagedHash[groupAt + 2] ^= 0x10;
    for (const Case& c :
         {Case{"previous version", previous, true}, Case{"cut short", cut, true},
          Case{"a damaged row", damagedRow, false}, Case{"a damaged hash", damagedHash, false}}) {
        SCOPED_TRACE(c.what);
        test::writeBytes(record, c.bytes);
        const auto s = open(true);
        EXPECT_EQ(s->checkedWhole(), c.checkedAgain);
        const auto got = answer(*s, s, "quasar");
        EXPECT_EQ(got.first, expected);
        // The record's windows are not trusted: the whole blob is scanned.
        if (!c.checkedAgain) {
            EXPECT_GE(got.second, blob - 16);
        }
    }
}

} // namespace
} // namespace ulmaro
