/*
 * Checks that an AncestorTable built from a small index comes back word for word after a write and
 * a load. It also checks that load refuses any file written for another store checksum, record
 * count or rules, and any file damaged in any way. The fixture adds one record for each kind of
 * word, opens the store, and builds the table with node_modules as the demoting name. It keeps the
 * path, checksum and count that each write and load is given. The cache file is eight header words
 * followed by one word per record, and the damage test forges such files word by word.
 */
#include "CacheFileWords.h"
#include "SmallIndex.h"
#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/AncestorTable.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

using test::SmallIndex;

// Handed to build as the demoting rule: only a folder named exactly node_modules counts, which is
// what makes index.js under it demoted.
bool demotesNodeModules(std::string_view name) {
    return name == "node_modules";
}
// Demotes no folder at all, so a table built with it differs from built and can be written over
// the cache file.
bool demotesNothing(std::string_view) {
    return false;
}

// Writes the words as raw native-order bytes and replaces any earlier file, so the damage test can
// forge a file word by word.
void writeAncestorFile(const std::filesystem::path& path, const std::vector<std::uint32_t>& words) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(words.data()),
              static_cast<std::streamsize>(words.size() * 4));
}

// Every kind of word the table holds: known ones (an application and what lies inside it, a
// demoting folder, hidden records), and the ones it leaves unknown (more than 256 levels
// deep, a loop of folders).
class AncestorCache : public ::testing::Test {
protected:
    // Members initialize in declaration order, so every record is added to idx before store opens
    // it and before built reads the store.
    SmallIndex idx;
    std::uint32_t root = idx.add("", SmallIndex::none, SmallIndex::dir);
    std::uint32_t app = idx.add("Tool.app", root, SmallIndex::app);
    std::uint32_t inApp = idx.add("tool", idx.add("bin", app, SmallIndex::dir));
    std::uint32_t demoted =
        idx.add("index.js", idx.add("node_modules", root, SmallIndex::dir | SmallIndex::hidden));
    std::uint32_t deep = [this] {
        std::uint32_t folder = root;
        // Three hundred nested folders put f past the 256 levels the table follows, so its word
        // stays unknown.
        for (int i = 0; i < 300; ++i)
            folder = idx.add("d", folder, SmallIndex::dir);
        return idx.add("f", folder);
    }();
    std::uint32_t looped = [this] {
        const auto c1 = idx.add("c1", SmallIndex::none, SmallIndex::dir);
        const auto c2 = idx.add("c2", c1, SmallIndex::dir);
        // c1 is added with no parent and only then given c2, since c2 must exist first; after that
        // the two folders lead back to each other with no root.
        idx.builder.records[c1].parentID = c2;
        return idx.add("in loop", c2);
    }();
    std::shared_ptr<const IndexStore> store = idx.open();
    AncestorTable built = AncestorTable::build(*store, demotesNodeModules, WorkerPool::shared());

    test::TempDir dir;
    std::filesystem::path path = dir / "ancestors.bin";
    // The store's checksum and record count, together with rules, are written into the header and
    // must match again on load.
    std::uint64_t checksum = store->header().checksum;
    std::uint32_t count = static_cast<std::uint32_t>(store->count());
    // An arbitrary rules tag; load compares it with the tag in the file, and rules + 1 is refused
    // below.
    static constexpr std::uint32_t rules = 0x5EED;

    std::optional<AncestorTable> load() {
        return AncestorTable::load(path, checksum, count, rules);
    }
};

TEST_F(AncestorCache, ALoadedTableAnswersWordForWordAsTheBuiltOne) {
    // The fixture holds both kinds of word.
    ASSERT_TRUE(AncestorTable::recordFacts(built.word(inApp)).insideApp);
    ASSERT_TRUE(AncestorTable::recordFacts(built.word(demoted)).demoted);
    ASSERT_FALSE(AncestorTable::known(built.word(deep)));
    ASSERT_FALSE(AncestorTable::known(built.word(looped)));

    built.write(path, checksum, rules);
    const std::vector<std::uint32_t> file = test::readCacheFileWords(path);
    // Eight header words, then one word per record.
    ASSERT_EQ(file.size(), 8 + count);
    // Magic word, version 1, checksum low then high, count and rules; words 6 and 7 hold the hash
    // and are left out here.
    EXPECT_EQ(
        std::vector(file.begin(), file.begin() + 6),
        (std::vector<std::uint32_t>{0x4C554E41u, 1u, static_cast<std::uint32_t>(checksum),
                                    static_cast<std::uint32_t>(checksum >> 32), count, rules}));
    // The folder holds only the cache file, so writing leaves no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator{}),
              1)
        << "no temporary left";

    std::optional<AncestorTable> loaded = load();
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->isMapped());
    EXPECT_FALSE(built.isMapped());
    // Covers every record plus one id past the end, where both tables answer 0.
    for (std::uint32_t id = 0; id <= count; ++id) // one past the store: 0 from both
        ASSERT_EQ(loaded->word(id), built.word(id)) << id;

    // Read in place, yet the table stays whole when its file is replaced or removed.
    const AncestorTable copy = *loaded;
    AncestorTable::build(*store, demotesNothing, WorkerPool::shared()).write(path, checksum, rules);
    std::filesystem::remove(path);
    loaded.reset();
    EXPECT_EQ(copy, built);

    // An empty table written with checksum 7 and loaded with a count of 0 comes back equal to an
    // empty table.
    AncestorTable{}.write(path, 7, rules);
    EXPECT_EQ(AncestorTable::load(path, 7, 0, rules), AncestorTable{});
}

TEST_F(AncestorCache, WritingReplacesAnOldCacheAndNeedsTheFolder) {
    AncestorTable{}.write(path, checksum, rules);
    built.write(path, checksum, rules);
    EXPECT_EQ(load(), built);
    // Writing into a folder that does not exist throws, and the folder is not created.
    EXPECT_THROW(built.write(dir / "gone" / "ancestors.bin", checksum, rules), std::system_error);
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST_F(AncestorCache, RefusesFilesOfAnotherStoreOrRules) {
    built.write(path, checksum, rules);
    // Each mismatch is refused: checksum, count one fewer or one more, and rules. A missing file
    // and a path that names a folder are refused as well.
    EXPECT_EQ(AncestorTable::load(path, checksum + 1, count, rules), std::nullopt);
    EXPECT_EQ(AncestorTable::load(path, checksum, count - 1, rules), std::nullopt);
    EXPECT_EQ(AncestorTable::load(path, checksum, count + 1, rules), std::nullopt);
    EXPECT_EQ(AncestorTable::load(path, checksum, count, rules + 1), std::nullopt);
    EXPECT_EQ(AncestorTable::load(dir / "missing.bin", checksum, count, rules), std::nullopt);
    EXPECT_EQ(AncestorTable::load(dir.path(), checksum, count, rules), std::nullopt);
}

TEST_F(AncestorCache, RefusesEveryDamagedFile) {
    built.write(path, checksum, rules);
    const std::vector<std::uint32_t> good = test::readCacheFileWords(path);
    // Header words 0-7 (the words' hash in 6-7), then one word per record.
    const std::size_t rootWord = 8 + root, deepWord = 8 + deep, demotedWord = 8 + demoted;
    struct Damage {
        const char* what;
        std::function<void(std::vector<std::uint32_t>&)> apply;
        bool hashMadeGood = false; // what only the word checks can catch
    };
    const std::vector<Damage> damages = {
        {"magic", [](auto& w) { w[0] ^= 1; }},
        {"version 2", [](auto& w) { w[1] = 2; }},
        {"record count against length", [](auto& w) { w[4] -= 1; }},
        {"cut short by one word", [](auto& w) { w.pop_back(); }},
        {"one word more", [](auto& w) { w.push_back(0); }},
        {"header only", [](auto& w) { w.resize(8); }},
        {"shorter than a header", [](auto& w) { w.resize(7); }},
        {"empty", [](auto& w) { w.clear(); }},
        {"a word changed", [&](auto& w) { w[rootWord] ^= 1; }},
        {"an unknown word filled in", [&](auto& w) { w[deepWord] = w[rootWord]; }},
        {"the hash", [](auto& w) { w[7] ^= 1; }},
        {"a spare bit set", [&](auto& w) { w[rootWord] |= 1u << 25; }, true},
        {"deeper than the table goes", [&](auto& w) { w[rootWord] |= 257; }, true},
        {"an application farther than the top", [&](auto& w) { w[rootWord] |= 5u << 9; }, true},
        {"facts without the known bit", [&](auto& w) { w[demotedWord] &= ~(1u << 31); }, true},
    };
    // Each damage starts from the good file. Without hashMadeGood, the hash in words 6 and 7 may
    // no longer fit the words, so such a file can be refused for that alone.
    for (const Damage& damage : damages) {
        std::vector<std::uint32_t> words = good;
        damage.apply(words);
        if (damage.hashMadeGood) {
            // Recomputes the hash over the record words, the bytes from word 8 on, and stores it
            // low then high, leaving only the per-word checks to refuse the file. Every case with
            // the flag keeps at least eight words, so the size never underflows.
            const std::uint64_t hash = FastHash64::hash(words.data() + 8, (words.size() - 8) * 4);
            words[6] = static_cast<std::uint32_t>(hash);
            words[7] = static_cast<std::uint32_t>(hash >> 32);
        }
        writeAncestorFile(path, words);
        EXPECT_EQ(load(), std::nullopt) << damage.what;
    }
}

} // namespace
} // namespace ulmaro
