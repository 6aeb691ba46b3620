// The lists of every trigram by cells of records, as `lu search` opens a store (read through,
// with a check record): built by the first opening's check, read back from the record when it
// vouches.

#include "IndexFiles.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/TrigramPostings.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace ulmaro {
namespace {

using namespace test;
using namespace std::chrono_literals;
using Ids = std::vector<std::uint32_t>;

std::string foldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    return folded;
}

std::string trigramText(std::uint32_t key) {
    return {static_cast<char>(key >> 16), static_cast<char>(key >> 8), static_cast<char>(key)};
}

class TrigramPostingsStore : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path path = dir / "index.bin";
    std::filesystem::path recordFile = dir / "cache" / "index-check";

    // A root folder, then a file for each name; every seventh deleted.
    void write(const std::vector<std::string>& names) {
        IndexBuilder b;
        b.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
        for (std::size_t i = 0; i < names.size(); ++i)
            b.addEntry(names[i], 0, i % 7 == 3 ? RecordFlags::deleted : RecordFlags{}, 0);
        IndexWriter::write(b, {}, path);
        // A version is remembered only once it has settled.
        std::this_thread::sleep_for(150ms);
    }

    std::shared_ptr<const IndexStore> open() const {
        return IndexStore::open(path, {.faultIn = false, .checkRecord = recordFile});
    }

    // Every trigram of the folded names, with the records that hold it, counted by brute force.
    static std::map<std::uint32_t, Ids> trigramsOf(const IndexStore& store) {
        std::map<std::uint32_t, Ids> all;
        for (std::uint32_t id = 0; id < store.count(); ++id) {
            const std::string name = foldedName(store.nameBytes(id));
            std::set<std::uint32_t> keys;
            for (std::size_t i = 0; i + 2 < name.size(); ++i)
                keys.insert(std::uint32_t{static_cast<unsigned char>(name[i])} << 16 |
                            std::uint32_t{static_cast<unsigned char>(name[i + 1])} << 8 |
                            static_cast<unsigned char>(name[i + 2]));
            for (const std::uint32_t k : keys)
                all[k].push_back(id);
        }
        return all;
    }

    // The cells of the records whose names hold `needle`, by brute force.
    static Ids holding(const IndexStore& store, std::string_view needle) {
        Ids cells;
        for (std::uint32_t id = 0; id < store.count(); ++id)
            if (foldedName(store.nameBytes(id)).find(foldedName(needle)) != std::string::npos &&
                (cells.empty() || cells.back() != id / TrigramPostings::cellRecords))
                cells.push_back(id / TrigramPostings::cellRecords);
        return cells;
    }
};

// Names from a small alphabet with capitals, a two-byte letter and punctuation, 1 to 14 bytes:
// some trigrams stand in a few names, most in many.
std::vector<std::string> generatedNames(std::size_t count) {
    static const std::vector<std::string> letters = {"a", "b",        "c", "d", "e", "f",
                                                     "g", "h",        "i", "k", "A", "B",
                                                     "C", "\xC3\xA9", ".", "_", "7", "\xC3\x89"};
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (std::size_t n = 0; n < count; ++n) {
        std::string name;
        for (std::size_t i = 0, length = 1 + random() % 14; i < length; ++i)
            name += letters[random() % letters.size()];
        names.push_back(name);
    }
    return names;
}

TEST_F(TrigramPostingsStore, EveryTrigramListsExactlyTheCellsOfTheNamesHoldingIt) {
    write(generatedNames(3000));
    const auto built = open();
    const auto readBack = open();
    ASSERT_TRUE(built->checkedWhole());
    ASSERT_FALSE(readBack->checkedWhole());
    const auto trigrams = trigramsOf(*built);
    for (const auto& store : {built, readBack}) {
        const TrigramPostings* postings = store->trigramPostings();
        ASSERT_NE(postings, nullptr);
        EXPECT_EQ(postings->keyCount(), trigrams.size());
        for (const auto& [key, ids] : trigrams) {
            Ids cells;
            for (const std::uint32_t id : ids)
                if (cells.empty() || cells.back() != id / TrigramPostings::cellRecords)
                    cells.push_back(id / TrigramPostings::cellRecords);
            EXPECT_EQ(postings->cells(trigramText(key)), cells) << trigramText(key);
        }

        // Longer needles: the cell of every record that holds one is among its cells.
        for (std::uint32_t id = 1; id < 400; ++id) {
            const std::string_view name = store->nameBytes(id);
            for (const std::string_view needle : {name, name.substr(1, 4)}) {
                if (needle.size() < 3) continue;
                const auto found = postings->cells(foldedName(needle));
                ASSERT_TRUE(found) << needle;
                const Ids expected = holding(*store, needle);
                EXPECT_TRUE(
                    std::includes(found->begin(), found->end(), expected.begin(), expected.end()))
                    << needle;
            }
        }
    }
}

class PlantedTrigrams : public TrigramPostingsStore {
protected:
    // 1,000 names of "a" and "b" (trigrams in hundreds of names each), then "xyz" in 16 names
    // (one deleted, one holding it twice, some in capitals), "\xC3\xA9t" in four, and names whose
    // neighbours would make "xyz" across them.
    void SetUp() override {
        std::vector<std::string> names;
        std::mt19937 random(3);
        for (std::size_t n = 0; n < 1000; ++n) {
            std::string name;
            for (std::size_t i = 0; i < 6; ++i)
                name += "ab"[random() % 2];
            names.push_back(name);
        }
        for (std::size_t n = 0; n < 16; ++n)
            names.insert(names.begin() + static_cast<std::ptrdiff_t>(n * 60 + 5),
                         n % 3 == 0 ? "aXyZb"
                         : n == 4   ? "xyzaxyz"
                                    : "bxyz");
        for (std::size_t n = 0; n < 4; ++n)
            names.push_back("caf\xC3\xA9t");
        for (const char* name : {"abxy", "zab", "x", "yz", "xy", "z"})
            names.push_back(name);
        write(names);
    }
};

TEST_F(PlantedTrigrams, AWordIsFoundInTheCellsOfEveryTrigramOfIt) {
    const auto built = open();
    const auto readBack = open();
    ASSERT_FALSE(readBack->checkedWhole());
    for (const auto& store : {built, readBack}) {
        const TrigramPostings* postings = store->trigramPostings();
        ASSERT_NE(postings, nullptr);
        struct Case {
            std::string needle;
            std::optional<Ids> expected;
        };
        const Case cases[] = {
            {"xyz", holding(*store, "xyz")},   // names across two left out
            {"axyz", holding(*store, "axyz")}, // cells of both "axy" and "xyz"
            {"\xC3\xA9t", holding(*store, "\xC3\xA9t")},
            {"aba", holding(*store, "aba")}, // in most cells: a bit per cell
            {"xy", std::nullopt},            // under three bytes
            {"qrs", Ids{}},                  // in no name
            {"xyzq", Ids{}},                 // "yzq" in no name
        };
        // The same cells a bit each.
        auto asBits =
            [&](const std::optional<Ids>& cells) -> std::optional<std::vector<std::uint64_t>> {
            if (!cells) return std::nullopt;
            std::vector<std::uint64_t> bits(
                (TrigramPostings::cellsOf(static_cast<std::uint32_t>(store->count())) + 63) / 64,
                0);
            for (const std::uint32_t cell : *cells)
                bits[cell / 64] |= std::uint64_t{1} << (cell % 64);
            return bits;
        };
        for (const Case& c : cases) {
            EXPECT_EQ(postings->cells(c.needle), c.expected) << c.needle;
            EXPECT_EQ(postings->cellBits(c.needle), asBits(c.expected)) << c.needle;
        }
        EXPECT_EQ(postings->cells("xyz")->size(), 16u);
        EXPECT_EQ(postings->cells("\xC3\xA9t")->size(), 1u);
        // Two lists of a bit per cell, and one beside a short list: each trigram's cells met.
        for (const auto& [needle, trigrams] :
             {std::pair<std::string, std::vector<std::string>>{"abab", {"aba", "bab"}},
              {"zaba", {"zab", "aba"}}}) {
            Ids every = *postings->cells(trigrams[0]), both;
            const Ids other = *postings->cells(trigrams[1]);
            std::set_intersection(every.begin(), every.end(), other.begin(), other.end(),
                                  std::back_inserter(both));
            EXPECT_EQ(postings->cells(needle), both) << needle;
            EXPECT_EQ(postings->cellBits(needle), asBits(both)) << needle;
        }
    }
}

TEST_F(PlantedTrigrams, ADamagedRecordGivesNoListsNeverWrongOnes) {
    const auto built = open();
    ASSERT_NE(built->trigramPostings(), nullptr);
    const TrigramPostings& good = *built->trigramPostings();
    const Ids xyz = *good.cells("xyz");
    const auto bytes = readBytes(recordFile);
    // The lists close the record: keys, starts, lengths, then the lists, each led by its hash;
    // the last list is that of "\xC3\xA9t", the highest key.
    const std::size_t at =
        bytes.size() - TrigramPostings::storedBytes(good.keyCount(), good.wordCount());
    const std::size_t listsAt = at + good.keyCount() * 12 + 4;
    struct Case {
        const char* part;
        std::size_t offset;
        std::string damagedList; // none when the lists cannot be read at all
    };
    const std::string first = trigramText(trigramsOf(*built).begin()->first);
    for (const Case& c :
         {Case{"a key", at + 1, ""}, Case{"a start", at + good.keyCount() * 4, ""},
          Case{"a length", listsAt - 3, ""}, Case{"the first list's hash", listsAt + 5, first},
          Case{"the last list", bytes.size() - 1, "\xC3\xA9t"}}) {
        auto damaged = bytes;
        damaged[c.offset] ^= 0x04;
        writeBytes(recordFile, damaged);
        const auto store = open();
        ASSERT_FALSE(store->checkedWhole()) << c.part;
        const TrigramPostings* postings = store->trigramPostings();
        if (c.damagedList.empty()) {
            EXPECT_EQ(postings, nullptr) << c.part;
            continue;
        }
        ASSERT_NE(postings, nullptr) << c.part;
        // The damaged list is served to no word; the others as they were.
        EXPECT_EQ(postings->cells(c.damagedList), std::nullopt) << c.part;
        EXPECT_EQ(postings->cellBits(c.damagedList), std::nullopt) << c.part;
        EXPECT_EQ(postings->cells("xyz"), xyz) << c.part;
    }
    // Cut short, the record vouches for nothing: the check runs again and builds them anew.
    writeBytes(recordFile, std::vector<unsigned char>(bytes.begin(), bytes.end() - 1));
    const auto checkedAgain = open();
    EXPECT_TRUE(checkedAgain->checkedWhole());
    ASSERT_NE(checkedAgain->trigramPostings(), nullptr);
    EXPECT_EQ(checkedAgain->trigramPostings()->cells("xyz"), xyz);
}

TEST_F(TrigramPostingsStore, NamesOutOfRecordOrderHaveNoLists) {
    IndexBuilder b;
    b.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    b.addEntry("quasar", 0, {}, 0);
    b.addEntry("nebula", 0, {}, 0);
    b.records[2].nameOffset -= 2; // "arnebu": starts inside the name before it
    IndexWriter::write(b, {}, path);
    std::this_thread::sleep_for(150ms);
    const auto built = open();
    ASSERT_TRUE(built->checkedWhole());
    EXPECT_EQ(built->trigramPostings(), nullptr);
    const auto readBack = open();
    ASSERT_FALSE(readBack->checkedWhole());
    EXPECT_EQ(readBack->trigramPostings(), nullptr);
}

} // namespace
} // namespace ulmaro
