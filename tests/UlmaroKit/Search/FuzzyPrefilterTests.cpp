// The fuzzy fallback scores only names that hold the needle's bytes in order, and stops once the
// records read hold enough matches at the best score the rest can reach. Against a plain scan
// that scores every name, it must give the same matches in the same order, on one thread and on
// many, with names in record order and shuffled in the blob, in place and read through.

#include "MatcherTestsSupport.h"
#include "UlmaroKit/Index/IndexCheckRecord.h"
#include "UlmaroKit/Index/NameLetters.h"
#include "UlmaroKit/Platform/UnicodeText.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/FuzzyMatcher.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/SubstringScan.h"
#include "tests/UlmaroKit/Index/MappedPages.h"
#include "tests/support/SyntheticIndex.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace ulmaro {
namespace {

using Ids = std::vector<std::uint32_t>;

// Realistic names mixed with noise over a small alphabet (both cases, separators, digits,
// two-byte UTF-8), lengths 0 to 60, a few deleted records.
IndexBuilder variedNames(std::size_t count) {
    bench::SyntheticNames g(23);
    static const char* const pieces[] = {"a", "b", "c", "k", "y", "w",        "r",        "d",
                                         "K", "Y", "W", "R", "_", "-",        ".",        " ",
                                         "/", "0", "9", "x", "q", "\xc3\xa9", "\xc3\x89", "z"};
    IndexBuilder b;
    const auto root = b.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    while (b.count() < count) {
        std::string name;
        if (g.chance(50)) {
            name = g.fileName();
        } else {
            const std::size_t len = g.below(61);
            while (name.size() < len)
                name += pieces[g.below(std::size(pieces))];
        }
        b.addEntry(name, root, g.chance(4) ? RecordFlags::deleted : RecordFlags{}, 0);
    }
    return b;
}

// The fallback as it was before the prefilter: every live name scored.
std::vector<Match> plainFuzzyFallback(Matcher& m, const std::string& text,
                                      Matcher::Candidates candidates = std::nullopt) {
    std::vector<Match> results = m.match(test::andQuery({Term::substring(text)}), candidates);
    if (results.size() >= Matcher::fuzzyFallbackThreshold) return results;
    const std::string needle = UnicodeText::lowercased(text);
    const IndexStore& s = m.store();
    struct Hit {
        std::uint32_t id;
        int score, offset;
    };
    std::vector<Hit> hits;
    for (std::uint32_t id = 0; id < s.count(); ++id) {
        if (s[id].flags.contains(RecordFlags::deleted)) continue;
        if (std::any_of(results.begin(), results.end(), [&](const Match& r) { return r.id == id; }))
            continue;
        const auto r = FuzzyMatcher::match(needle, s.nameBytes(id));
        if (r && r->score >= FuzzyMatcher::minimumScore(needle.size()))
            hits.push_back({id, r->score, r->firstMatch});
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const Hit& a, const Hit& b) { return a.score > b.score; });
    for (std::size_t i = 0; i < hits.size() && i < Matcher::maxFuzzyResults; ++i)
        results.push_back({hits[i].id, MatchQuality::fuzzy, hits[i].offset});
    return results;
}

// Words joined by separators or in camel case, as a real tree names its files, among noise: a
// misspelt word has many near matches, and "invoice_server" or "InvoiceServer" reach the best
// score that "invoise" can reach in a name without it. Past the first shards of the scan lie
// names that a stop too early would miss: ones that hold the word (found by the fuzzy scan when
// the exact pass did not look at them) and ones holding it only in lower case where it was
// typed in upper case.
constexpr std::size_t wordyCount = 150000;
IndexBuilder wordyNames() {
    bench::SyntheticNames g(41);
    static const char* const words[] = {"invoice", "server",  "sample", "report",
                                        "notes",   "summary", "budget", "draft"};
    static const char* const separators[] = {"_", "-", " ", ".", ""};
    IndexBuilder b = variedNames(wordyCount / 10);
    const auto root = b.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    auto add = [&](const std::string& name) { b.addEntry(name, root, RecordFlags{}, 0); };
    for (int i = 0; i < 60; ++i)
        add("\xc3\xa9t_\xc3\xa9" + std::to_string(i));
    add("keyword.txt");
    add("Keyword-list");
    while (b.count() < wordyCount - 8) {
        const std::string separator = separators[g.below(std::size(separators))];
        std::string name;
        for (std::size_t w = 1 + g.below(4); w > 0; --w) {
            std::string word = words[g.below(std::size(words))];
            if (separator.empty()) word[0] = static_cast<char>(word[0] - 0x20);
            name += (name.empty() ? "" : separator) + word;
        }
        if (g.chance(40)) name = g.fileName();
        add(g.chance(30) ? name + std::to_string(g.below(100)) + ".txt" : name);
    }
    for (const char* late : {"invoise_late.txt", "\xc3\xa9t\xc3\xa9 late", "keyword late",
                             "sumary.md", "InvoiSe", "invoicse", "sevrer", "smaple"})
        add(late);
    return b;
}

// Names of words without "k", "y" or "w", and, far apart, a few holding every letter of
// "kywrd" (some in order): the misspelling's letters stand in few names.
IndexBuilder namesWithoutKeyLetters() {
    bench::SyntheticNames g(7);
    static const char* const words[] = {"invoice", "notes", "draft", "sample", "budget", "report"};
    IndexBuilder b;
    const auto root = b.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    for (std::size_t i = 1; i < 120000; ++i) {
        std::string name = std::string(words[g.below(std::size(words))]) + "_" +
                           words[g.below(std::size(words))] + std::to_string(g.below(1000));
        if (i % 20000 == 0) name = i % 40000 == 0 ? "Key Word " + name : "draw_key" + name;
        b.addEntry(name, root, RecordFlags{}, 0);
    }
    return b;
}

// Whether `file` changed long enough ago for a check record to remember it.
bool settled(const std::filesystem::path& file) {
    const auto changed = std::filesystem::last_write_time(file);
    return std::filesystem::file_time_type::clock::now() - changed >
           2 * IndexCheckRecord::defaultSettle;
}

class FuzzyPrefilter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        const IndexBuilder ordered = variedNames(30000);
        IndexWriter::write(ordered, {}, *dir_ / "ordered.bin");
        IndexWriter::write(test::withShuffledBlob(ordered), {}, *dir_ / "shuffled.bin");
        const IndexBuilder wordy = wordyNames();
        IndexWriter::write(wordy, {}, *dir_ / "wordy.bin");
        IndexWriter::write(test::withShuffledBlob(wordy), {}, *dir_ / "wordy-shuffled.bin");
        IndexWriter::write(test::withBytesBetweenNames(wordy, "Invoise-keywrd"), {},
                           *dir_ / "wordy-gapped.bin");
        IndexWriter::write(namesWithoutKeyLetters(), {}, *dir_ / "few-letters.bin");
        // A check record remembers only files that have settled: the names' letters are then
        // read back from it, as `lu` reads them.
        while (!settled(*dir_ / "few-letters.bin"))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static test::TempDir* dir_;
};
test::TempDir* FuzzyPrefilter::dir_ = nullptr;

TEST_F(FuzzyPrefilter, SameMatchesInTheSameOrderAsScoringEveryName) {
    // Rare and common rarest bytes, a letter found in upper case only, UTF-8, separators,
    // needles longer than most names, and some whose words do exist (so no fallback).
    const std::vector<std::string> needles = {"kywrd",
                                              "KYWRD",
                                              "abc",
                                              "kkk",
                                              "aaa",
                                              "wyr",
                                              "zq9",
                                              "r.d",
                                              "y w",
                                              "x\xc3\xa9z",
                                              "\xc3\xa9\xc3\xa9"
                                              "e",
                                              "qqqqq",
                                              "ab_cd",
                                              "a/b",
                                              "report",
                                              "photo",
                                              "img_1",
                                              "\xc3\x89t\xc3\x89",
                                              std::string(32, 'k'),
                                              "kbcywdrqxzkbcywd",
                                              "mnt",
                                              "d0c"};
    WorkerPool one(1), many(8);
    for (const char* file : {"ordered.bin", "shuffled.bin"}) {
        const auto store = IndexStore::open(*dir_ / file);
        Matcher serial(store, &one), parallel(store, &many);
        for (const std::string& needle : needles) {
            SCOPED_TRACE(std::string(file) + " " + needle);
            const Query q = test::andQuery({Term::substring(needle)});
            const std::vector<Match> expected = plainFuzzyFallback(serial, needle);
            EXPECT_EQ(serial.matchWithFuzzyFallback(q), expected);
            EXPECT_EQ(parallel.matchWithFuzzyFallback(q), expected);
        }
    }
}

// Substitutions, transpositions, deletions, insertions, case, a word held by a few names (left
// out of the fuzzy matches), repeated trigrams, upper-case UTF-8 that lower-cases to other
// bytes than ASCII folding gives, and candidates that leave the word's own names to the scan;
// also with misspelt words lying between the names in the blob.
TEST_F(FuzzyPrefilter, MisspeltWordsMatchAsWhenScoringEveryName) {
    const std::vector<std::string> needles = {"invoise",
                                              "INVOISE",
                                              "invocie",
                                              "invice",
                                              "invoicxe",
                                              "sevrer",
                                              "smaple",
                                              "sumary",
                                              "keyword",
                                              "keywrd",
                                              "nts",
                                              "dft",
                                              "sesesese",
                                              "invinvinv",
                                              "\xc3\x89T\xc3\x89",
                                              "\xc3\xa9t\xc3\xa9",
                                              "reportsummary"};
    const Ids none;
    WorkerPool one(1), many(8);
    // The same records in both files: one answer each.
    Matcher oracle(IndexStore::open(*dir_ / "wordy.bin"), &many);
    std::vector<std::pair<std::vector<Match>, std::vector<Match>>> expected;
    for (const std::string& needle : needles)
        expected.emplace_back(plainFuzzyFallback(oracle, needle),
                              plainFuzzyFallback(oracle, needle, none));
    // In place, read through, and read through with the names' letters the check notes (read
    // back from its record below).
    enum Opening { inPlace, readThrough, noting };
    test::TempDir cache;
    for (const char* file : {"wordy.bin", "wordy-shuffled.bin", "wordy-gapped.bin"}) {
        for (const Opening opening : {inPlace, readThrough, noting}) {
            const auto store = IndexStore::open(
                *dir_ / file, {.faultIn = opening == inPlace,
                               .checkRecord = opening == noting ? cache / file : ""});
            if (opening == noting && std::string(file) == "wordy.bin") {
                EXPECT_NE(store->nameLetters(), nullptr);
            }
            Matcher serial(store, &one), parallel(store, &many);
            for (std::size_t k = 0; k < needles.size(); ++k) {
                SCOPED_TRACE(std::string(file) + " opening " + std::to_string(opening) + " " +
                             needles[k]);
                const Query q = test::andQuery({Term::substring(needles[k])});
                EXPECT_EQ(serial.matchWithFuzzyFallback(q), expected[k].first);
                EXPECT_EQ(parallel.matchWithFuzzyFallback(q), expected[k].first);
                EXPECT_EQ(parallel.matchWithFuzzyFallback(q, none), expected[k].second);
            }
        }
    }
}

// "invoise" in a store read through, as `lu` reads it: fifty names at the best score a name
// without the word can reach lie among the first records, so the rest are never read, and the
// mapping's pages are never built. On one thread, as `lu` reads a store this small (with more,
// the shards under way when the scan stops have read their part).
TEST_F(FuzzyPrefilter, StopsOnceEnoughNamesReachTheBestScoreLeft) {
    test::TempDir cache;
    const auto store =
        IndexStore::open(*dir_ / "wordy.bin", {.faultIn = false, .checkRecord = cache / "check"});
    WorkerPool pool(1);
    Matcher m(store, &pool), oracle(IndexStore::open(*dir_ / "wordy.bin"), &pool);
    const Query q = test::andQuery({Term::substring("invoise")});
    // What the exact pass copies, apart.
    const std::size_t start = store->nameBytesCopied();
    m.match(q);
    const std::size_t exact = store->nameBytesCopied() - start;
    const std::vector<Match> found = m.matchWithFuzzyFallback(q);
    EXPECT_EQ(found, plainFuzzyFallback(oracle, "invoise"));
    ASSERT_EQ(found.size(), 2 + Matcher::maxFuzzyResults); // the two holding it, then fuzzy
    EXPECT_LE(m.lastWork().fuzzyRecordsRead, store->count() / 2);
    EXPECT_LE(store->nameBytesCopied() - start - 2 * exact, store->nameBlob().size() / 2);
    const auto records = test::pagesMapped(store->records(), store->count() * sizeof(FileRecord));
    const auto names = test::pagesMapped(store->nameBlob().data(), store->nameBlob().size());
    if (records && names) {
        EXPECT_EQ(*records + *names, 0u);
    }
    // No name reaches that score for this one: every record is read.
    m.matchWithFuzzyFallback(test::andQuery({Term::substring("sevrer")}));
    EXPECT_EQ(m.lastWork().fuzzyRecordsRead, store->count());
}

// A misspelling whose letters stand in few names: only those names, and the records beside
// them, are copied, where every name was (no name reaches the best score, so every record is
// reached). The same answer as scoring every name, with the letters noted by the check and read
// back from its record.
TEST_F(FuzzyPrefilter, ReadsOnlyNamesWhoseLettersAllowTheWord) {
    test::TempDir cache;
    const std::filesystem::path file = *dir_ / "few-letters.bin";
    WorkerPool pool(2);
    Matcher oracle(IndexStore::open(file), &pool);
    const std::vector<Match> expected = plainFuzzyFallback(oracle, "kywrd");
    ASSERT_EQ(expected.size(), 2u); // both "Key Word", neither "draw_key"
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "letters read back" : "letters noted");
        const auto store = IndexStore::open(file, {.faultIn = false, .checkRecord = cache / "c"});
        ASSERT_NE(store->nameLetters(), nullptr);
        EXPECT_EQ(store->checkedWhole(), !reopened);
        Matcher m(store, &pool);
        const Query q = test::andQuery({Term::substring("kywrd")});
        const std::size_t start = store->nameBytesCopied();
        m.match(q);
        const std::size_t exact = store->nameBytesCopied() - start;
        EXPECT_EQ(m.matchWithFuzzyFallback(q), expected);
        EXPECT_EQ(m.lastWork().fuzzyRecordsRead, store->count());
        // The exact pass again, then the fallback.
        EXPECT_LE(store->nameBytesCopied() - start - exact, exact + store->nameBlob().size() / 20);
    }
}

TEST_F(FuzzyPrefilter, RecordsHoldingAByteAgreeWithANameByNameTest) {
    const auto store = IndexStore::open(*dir_ / "ordered.bin");
    const auto n = static_cast<std::uint32_t>(store->count());
    for (unsigned char byte : {'a', 'k', 'y', '_', '.', '9', 'q', '\xc3', '\x89', 'Q', '\0'}) {
        SCOPED_TRACE(static_cast<int>(byte));
        // A lower-case letter stands for both cases; any other byte only for itself.
        const bool letter = byte >= 'a' && byte <= 'z';
        std::vector<std::uint32_t> expected;
        for (std::uint32_t id = 0; id < n; ++id) {
            const std::string name(store->nameBytes(id));
            if (name.find(static_cast<char>(byte)) != std::string::npos ||
                (letter && name.find(static_cast<char>(byte - 0x20)) != std::string::npos))
                expected.push_back(id);
        }
        // Whole, and in ranges that start and end inside runs of hits.
        for (bool inOrder : {true, false}) {
            std::vector<std::uint32_t> got;
            for (std::uint32_t from = 0; from < n; from += 997)
                SubstringScan::recordsHoldingByte(*store, from, std::min(n, from + 997), byte,
                                                  inOrder, got);
            EXPECT_EQ(got, expected) << (inOrder ? "blob" : "names");
        }
    }
}

TEST(FuzzyPrefilterNeedleBytes, RarestFirstAndHeldInNeedleOrder) {
    std::string blob;
    for (int i = 0; i < 200000; ++i)
        blob += (i % 50 == 0) ? 'K' : (i % 7 == 0 ? 'y' : 'a');
    auto bytesOf = [&](std::string_view needle) {
        const SubstringScan::NeedleBytes b(blob, needle);
        return std::string(b.bytes().begin(), b.bytes().end());
    };
    EXPECT_EQ(bytesOf("kya"), "kya"); // counted in either case
    EXPECT_EQ(bytesOf("ayk"), "kya");
    EXPECT_EQ(bytesOf("aaqayz"), "qzya"); // each byte once; absent ones in needle order
    EXPECT_EQ(SubstringScan::NeedleBytes("", "cab").rarest(), 'c');

    const std::string far(40, '-');
    struct Case {
        std::string needle, name;
        bool held;
    } cases[] = {
        {"k.9\xc3", "K.9\xc3", true},
        {"k.9\xc3",
         "\xc3"
         "9.k",
         false},                                                  // every byte, out of order
        {"k.9\xc3", far + "k" + far + "." + far + "9\xc3", true}, // across many 16-byte blocks
        {"k.9\xc3", far + "9" + far + "k." + far + "\xc3", false},
        {"k.9\xc3", "k.9", false},
        {"k.9\xc3", far + "k.9" + far, false},
        {"k.9\xc3", "K.9\xe3", false}, // only A-Z are folded
        {"k.9\xc3", "", false},
        {"k.9\xc3", "k.9" + std::string(13, '-') + "\xc3", true},
        // A repeated byte is sought again after its first.
        {"aba", "aBa", true},
        {"aba", "aab", false},
        {"aba", "ab" + std::string(14, '-') + "A", true},
        {"aba", std::string(15, 'a') + "b", false},
        {"aba", std::string(15, 'a') + "b" + far + "a", true},
    };
    for (const Case& c : cases) {
        const SubstringScan::NeedleBytes b(blob, c.needle);
        EXPECT_EQ(b.heldInOrder(c.name, c.name.size()), c.held) << c.needle << " in " << c.name;
        // Read in place, with bytes after the name that must not count.
        const std::string padded = c.name + c.needle + std::string(16, '-');
        EXPECT_EQ(b.heldInOrder(std::string_view(padded).substr(0, c.name.size()), padded.size()),
                  c.held)
            << c.needle << " in " << c.name;
    }
}

} // namespace
} // namespace ulmaro
