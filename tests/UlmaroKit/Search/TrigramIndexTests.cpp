/*
 * Checks the trigram index built over record names. It covers building the index from a name
 * source in blocks of 1024 records, the key, posting-start and posting arrays that result, and the
 * candidate-block lists returned for a query word. It also covers writing the index to a cache
 * file and loading it back. Helpers turn a vector of names into an index and pack three bytes into
 * the 24-bit key the index stores. The TrigramCache fixture builds one three-block index in a
 * temporary folder and loads it with a fixed checksum and a record count of 3000, so each cache
 * test starts from a known word layout.
 */
#include "CacheFileWords.h"
#include "UlmaroKit/Search/TrigramIndex.h"
#include "support/TempDir.h"

#include <cstring>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

using ::testing::ElementsAre;
using Blocks = std::vector<std::uint32_t>;

/// Names of `count` records, all "zz" except those given.
std::vector<std::string>
namesWith(std::uint32_t count, std::initializer_list<std::pair<std::uint32_t, std::string>> set) {
    // Every record not named gets "zz". At two bytes it yields no trigram, so only the given names
    // post keys.
    std::vector<std::string> names(count, "zz");
    // Each id must be below count.
    for (const auto& [id, name] : set)
        names[id] = name;
    return names;
}

TrigramIndex buildFrom(const std::vector<std::string>& names) {
    // The source returns views into names, so names must stay alive while build runs.
    auto index = TrigramIndex::build([&](std::uint32_t i) { return std::string_view(names[i]); },
                                     static_cast<std::uint32_t>(names.size()));
    // A failed build is recorded as a test failure. The default index is returned so the caller's
    // expectations still run and report.
    EXPECT_TRUE(index.has_value());
    return index.value_or(TrigramIndex{});
}

std::uint32_t key(const char* s) {
    // Packs the first three bytes big-endian into 24 bits: key("abc") = 0x61 << 16 | 0x62 << 8 |
    // 0x63 = 0x616263. Going through unsigned char keeps bytes above 0x7F from sign-extending.
    return (std::uint32_t{static_cast<unsigned char>(s[0])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(s[1])} << 8) |
           static_cast<unsigned char>(s[2]);
}

TEST(TrigramIndexBuild, EmptyStoreAnswersEveryWordWithNoBlocks) {
    TrigramIndex index = buildFrom({});
    EXPECT_TRUE(index.keys().empty());
    EXPECT_THAT(index.postingStart(), ElementsAre(0u));
    EXPECT_TRUE(index.postings().empty());
    EXPECT_EQ(index.blockCount(), 0u);
    // The only word is the single posting start, 0, since there are no keys and no postings.
    EXPECT_EQ(index.byteSize(), 4u);
    EXPECT_EQ(index.candidateBlocks("abc"), Blocks{});
    // A word under three bytes has no trigram to filter by, so the answer is no list at all rather
    // than an empty one.
    EXPECT_EQ(index.candidateBlocks("ab"), std::nullopt);
}

TEST(TrigramIndexBuild, BlockCountRoundsUp) {
    // 1024 records fill exactly one block and 1025 need a second. For 0xFFFFFFFF records, the
    // division gives 4194303.999…, which rounds up to 4194304.
    EXPECT_EQ(buildFrom(namesWith(1024, {})).blockCount(), 1u);
    EXPECT_EQ(buildFrom(namesWith(1025, {})).blockCount(), 2u);
    EXPECT_EQ(TrigramIndex::blockCountFor(0xFFFFFFFFu), 4194304u);
}

TEST(TrigramIndexBuild, KeysArePostedOncePerBlockFoldedAndOnlyFromThreeByteNames) {
    // Block 0: "abc" twice and "ABC" once; short names give nothing. Block 1: "xabcab".
    auto names = namesWith(2048, {{0, "abc"}, {1, "ABC"}, {2, "ab"}, {3, "a"}, {1500, "xabcab"}});
    // Block 0 posts "abc" once, even though records 0 and 1 both give it after folding. Record
    // 1500 lies in block 1 and gives xab, abc, bca and cab. The sorted keys are abc, bca, cab,
    // xab. abc has postings {0, 1}, and each other key has {1}.
    TrigramIndex index = buildFrom(names);
    EXPECT_THAT(index.keys(), ElementsAre(key("abc"), key("bca"), key("cab"), key("xab")));
    EXPECT_THAT(index.postingStart(), ElementsAre(0u, 2u, 3u, 4u, 5u));
    EXPECT_THAT(index.postings(), ElementsAre(0u, 1u, 1u, 1u, 1u));
    // Four bytes each for the 4 keys, the 5 posting starts (K + 1) and the 5 postings: 56 bytes.
    EXPECT_EQ(index.byteSize(), 4u * (4 + 5 + 5));
}

TEST(TrigramIndexBuild, MultiByteSequencesTakePartUnfolded) {
    TrigramIndex index = buildFrom(namesWith(2048, {{0, "\xC3\x89T"}})); // "ÉT", block 0 of 2
    // The ASCII 'T' folds to 't' (0x74) while the two UTF-8 bytes stay as written, giving the
    // single key 0xC38974.
    EXPECT_THAT(index.keys(), ElementsAre(0xC38974u));
    EXPECT_EQ(index.candidateBlocks("\xC3\x89t"), Blocks{0});
    EXPECT_EQ(index.candidateBlocks("\xC3\xA9t"), Blocks{}); // "ét": no Unicode folding
}

TEST(TrigramIndexBuild, CancelledBuildGivesNoIndex) {
    int polls = 0;
    auto source = [](std::uint32_t) { return std::string_view("abc"); };
    // The cancel callback is polled before any record is read, so answering true at once gives no
    // index even for 10 records.
    EXPECT_FALSE(TrigramIndex::build(source, 10, [] { return true; }).has_value());
    // Polled at records 0, 65536 and 131072: cancelling at the second poll still gives nothing.
    EXPECT_FALSE(TrigramIndex::build(source, 131073, [&] { return ++polls == 2; }).has_value());
    // The build stops at the poll that answered true, so the third poll never happens.
    EXPECT_EQ(polls, 2);
    // A callback that never cancels lets the build finish.
    EXPECT_TRUE(TrigramIndex::build(source, 10, [] { return false; }).has_value());
}

TEST(TrigramIndexCandidates, ListsTheBlocksHoldingEveryTrigram) {
    // Six blocks. "report" in blocks 0, 2 and 5; "rep" alone in block 1, "port" in block 3.
    auto names = namesWith(6 * 1024 - 100, {{5, "report.pdf"},
                                            {2100, "My-Report"},
                                            {5500, "reportage"},
                                            {1030, "rep"},
                                            {3100, "port"},
                                            {4100, "xaaaa"}});
    // 6044 records make six blocks, the last holding only records 5120 to 6043. Records 5, 1030,
    // 2100, 3100, 4100 and 5500 fall in blocks 0, 1, 2, 3, 4 and 5.
    TrigramIndex index = buildFrom(names);
    // value_or turns a missing list into {99}, so a nullopt fails the match instead of comparing
    // equal to nothing.
    EXPECT_THAT(index.candidateBlocks("report").value_or(Blocks{99}), ElementsAre(0u, 2u, 5u));
    // The query is folded the same way the names were.
    EXPECT_EQ(index.candidateBlocks("REPORT"), index.candidateBlocks("report"));
    // Four blocks of six hold "rep", and four "port": over 55 %, so no list.
    EXPECT_EQ(index.candidateBlocks("rep"), std::nullopt);
    EXPECT_EQ(index.candidateBlocks("port"), std::nullopt);
    EXPECT_EQ(index.candidateBlocks("re"), std::nullopt);
    EXPECT_EQ(index.candidateBlocks("rexport"), Blocks{}); // "rex" occurs nowhere
    EXPECT_EQ(index.candidateBlocks("repport"), Blocks{}); // trigrams occur, never together
    // "xaaaa" posts xaa and aaa in block 4. Every trigram of "aaaaaa" is aaa, so only block 4
    // qualifies.
    EXPECT_EQ(index.candidateBlocks("aaaaaa"), Blocks{4}); // a repeated trigram changes nothing
}

TEST(TrigramIndexCandidates, FiftyFivePercentIsStillSelective) {
    // 20 blocks; the word stands in the first 11 (exactly 55 %) or the first 12.
    for (std::uint32_t holding : {11u, 12u}) {
        auto names = namesWith(20 * 1024, {});
        for (std::uint32_t b = 0; b < holding; ++b)
            names[b * 1024 + 7] = "word";
        TrigramIndex index = buildFrom(names);
        auto blocks = index.candidateBlocks("word");
        if (holding == 11) {
            ASSERT_TRUE(blocks.has_value());
            EXPECT_EQ(blocks->size(), 11u);
        } else {
            EXPECT_EQ(blocks, std::nullopt);
        }
    }
}

TEST(TrigramIndexCandidates, RangeOfBlockStopsAtTheRecordCount) {
    // A range is half-open from block × 1024 to the next block start, clipped to the record count.
    // Block 1 of 1500 records runs from 1024 to 1500.
    EXPECT_EQ(TrigramIndex::range(0, 1024), (TrigramIndex::RecordRange{0, 1024}));
    EXPECT_EQ(TrigramIndex::range(1, 1500), (TrigramIndex::RecordRange{1024, 1500}));
    // For the last block, 4194303 × 1024 = 4294966272. The next block start would be 2^32, which
    // does not fit in 32 bits, so the end is the record count.
    EXPECT_EQ(TrigramIndex::range(4194303, 0xFFFFFFFFu),
              (TrigramIndex::RecordRange{4294966272u, 0xFFFFFFFFu}));
}

// -- cache file ---------------------------------------------------------------------------

constexpr std::uint64_t checksum = 0x1122334455667788ull;

// Writes raw bytes, truncating any old file, so tests can plant padded or damaged caches.
void writeBytes(const std::filesystem::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

class TrigramCache : public ::testing::Test {
protected:
    // Keys abc -> {0, 1}, bcd -> {0, 1, 2}, cde -> {2}: K = 3, P = 6, blockCount 3.
    std::vector<std::string> names = namesWith(3000, {{0, "abcd"}, {1024, "abcd"}, {2048, "bcde"}});
    // Records 0 and 1024 give abc and bcd in blocks 0 and 1. Record 2048 gives bcd and cde in
    // block 2. 3000 records make three blocks.
    TrigramIndex index = buildFrom(names);
    test::TempDir dir;
    std::filesystem::path path = dir / "trigrams.bin";

    // The checksum and record count given must match the ones the file was written for.
    std::optional<TrigramIndex> load() { return TrigramIndex::load(path, checksum, 3000); }
};

TEST_F(TrigramCache, WritesTheDocumentedLayoutAndReadsItBack) {
    index.write(path, checksum);
    // Header words are the magic, version 1, the checksum's low then high half, block count 3, key
    // count 3, posting count 6 and a zero word. Then come the three keys, the four posting starts
    // and the six postings.
    EXPECT_THAT(test::readCacheFileWords(path),
                ElementsAre(0x4C555447u, 1u, 0x55667788u, 0x11223344u, 3u, 3u, 6u, 0u, //
                            key("abc"), key("bcd"), key("cde"),                        //
                            0u, 2u, 5u, 6u,                                            //
                            0u, 1u, 0u, 1u, 2u, 2u));
    // 8 header words, plus 3 keys and 3 starts, plus the final start, plus 6 postings: 21 words,
    // 84 bytes.
    EXPECT_EQ(std::filesystem::file_size(path), 4u * (9 + 2 * 3 + 6));
    EXPECT_FALSE(std::filesystem::exists(dir / "trigrams.bin.tmp"));
    EXPECT_EQ(load(), index);
    // A built index is not mapped. A loaded one reads from its mapped file.
    EXPECT_FALSE(index.isMapped());
    EXPECT_TRUE(load()->isMapped());

    TrigramIndex empty = buildFrom({});
    empty.write(dir / "empty.cache", 7);
    // An empty index round-trips with a record count of 0.
    EXPECT_EQ(TrigramIndex::load(dir / "empty.cache", 7, 0), empty);
}

TEST_F(TrigramCache, WritingReplacesAnOldCacheAndNeedsTheFolder) {
    buildFrom({}).write(path, checksum);
    index.write(path, checksum);
    EXPECT_EQ(load(), index);
    // A missing parent folder makes write throw, and the folder is not created.
    EXPECT_THROW(index.write(dir / "gone" / "trigram.cache", checksum), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

// A loaded index reads the mapped file in place: replacing or removing the file (a rebuild
// writing its cache) leaves the index that was read, and its copies, answering as before.
TEST_F(TrigramCache, ALoadedIndexOutlivesItsFile) {
    index.write(path, checksum);
    std::optional<TrigramIndex> loaded = load();
    ASSERT_TRUE(loaded);
    const TrigramIndex copy = *loaded;
    // The replacement file holds other keys, so answers read from the new file would differ from
    // index.
    buildFrom(namesWith(3000, {{5, "xyzw"}})).write(path, checksum);
    std::filesystem::remove(path);
    // With loaded gone, only copy still refers to the mapped data.
    loaded.reset();
    EXPECT_EQ(copy, index);
    EXPECT_THAT(copy.candidateBlocks("cde"), ::testing::Optional(Blocks{2}));
}

TEST_F(TrigramCache, StrayBytesAfterTheLastWordAreTolerated) {
    index.write(path, checksum);
    auto words = test::readCacheFileWords(path);
    // Adds 1 to 3 bytes of 0xEE after the last whole word. The load ignores a tail shorter than a
    // word.
    for (std::size_t extra = 1; extra <= 3; ++extra) {
        std::vector<unsigned char> bytes(words.size() * 4 + extra, 0xEE);
        std::memcpy(bytes.data(), words.data(), words.size() * 4);
        writeBytes(path, bytes.data(), bytes.size());
        EXPECT_EQ(load(), index) << extra << " extra bytes";
    }
}

TEST_F(TrigramCache, RefusesFilesOfAnotherStore) {
    index.write(path, checksum);
    EXPECT_EQ(TrigramIndex::load(path, checksum + 1, 3000), std::nullopt);
    // Same checksum, but a store of another block count.
    EXPECT_EQ(TrigramIndex::load(path, checksum, 2048), std::nullopt);
    EXPECT_EQ(TrigramIndex::load(path, checksum, 3073), std::nullopt);
    EXPECT_EQ(TrigramIndex::load(dir / "missing.bin", checksum, 3000), std::nullopt);
    // A folder in place of the file is refused like a missing file.
    EXPECT_EQ(TrigramIndex::load(dir.path(), checksum, 3000), std::nullopt);
}

TEST_F(TrigramCache, RefusesEveryDamagedFile) {
    index.write(path, checksum);
    const auto good = test::readCacheFileWords(path);
    // Word positions: header 0-7, keys 8-10, posting starts 11-14, postings 15-20.
    struct Damage {
        const char* what;
        std::function<void(std::vector<std::uint32_t>&)> apply;
    };
    // Header word 5 is the key count and word 6 the posting count. The block count is 3, so
    // setting the last posting to 3 names a block past blocks 0 to 2.
    const std::vector<Damage> damages = {
        {"magic", [](auto& w) { w[0] ^= 1; }},
        {"version 2", [](auto& w) { w[1] = 2; }},
        {"cut short by one word", [](auto& w) { w.pop_back(); }},
        {"header only", [](auto& w) { w.resize(8); }},
        {"shorter than a header", [](auto& w) { w.resize(7); }},
        {"empty", [](auto& w) { w.clear(); }},
        {"key count against length", [](auto& w) { w[5] = 4; }},
        {"posting count against length", [](auto& w) { w[6] = 5; }},
        {"keys out of order", [](auto& w) { std::swap(w[8], w[9]); }},
        {"key repeated", [](auto& w) { w[9] = w[8]; }},
        {"key wider than 24 bits", [](auto& w) { w[10] = 0x1000000; }},
        {"first start not 0", [](auto& w) { w[11] = 1; }},
        {"starts decreasing", [](auto& w) { w[12] = 5, w[13] = 2; }},
        {"start beyond the postings", [](auto& w) { w[12] = 1000000; }},
        {"last start not the posting count", [](auto& w) { w[14] = 5; }},
        {"run descending", [](auto& w) { w[15] = 1, w[16] = 0; }},
        {"run repeating a block", [](auto& w) { w[16] = 0; }},
        {"block beyond the store", [](auto& w) { w[20] = 3; }},
        {"huge block number", [](auto& w) { w[20] = 0xFFFFFFFF; }},
    };
    for (const auto& damage : damages) {
        // Each damage starts from an unharmed copy, so every case tests exactly one fault.
        auto words = good;
        damage.apply(words);
        writeBytes(path, words.data(), words.size() * 4);
        EXPECT_EQ(load(), std::nullopt) << damage.what;
    }
}

} // namespace
} // namespace ulmaro
