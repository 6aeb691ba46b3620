// Several plain words against their meaning written out plainly, on random trees whose folders
// lend words (deleted folders, chains past the reach, a loop), on every road; and what
// answering them costs: it follows the rarest word, and a folder's name is read once a word.

#include "MatcherTestsSupport.h"
#include "UlmaroKit/Index/TrigramPostings.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/FolderWords.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/QueryParser.h"
#include "UlmaroKit/Search/Ranker.h"
#include "UlmaroKit/Search/TrigramIndex.h"
#include "support/TempDir.h"
#include "tests/UlmaroKit/Index/MappedPages.h"
#include "tests/support/SyntheticIndex.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>

namespace ulmaro {
namespace {

using test::idsOf;
using test::StoreBuilder;
using test::trigramsOf;
using Ids = std::vector<std::uint32_t>;

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// The meaning, read directly: a live record matches when some word stands in its own name and
// every word in its own name or in one of the 255 names above it; it is graded by the best of
// the words in its name, the earlier word on a tie.
std::vector<Match> meaningOf(const IndexStore& s, const std::vector<std::string>& typed) {
    std::vector<std::string> words;
    for (const std::string& w : typed)
        if (std::find(words.begin(), words.end(), lowerAscii(w)) == words.end())
            words.push_back(lowerAscii(w));
    auto holds = [&](std::uint32_t id, const std::string& w) {
        return lowerAscii(s.nameBytes(id)).find(w) != std::string::npos;
    };
    std::vector<Match> out;
    for (std::uint32_t id = 0; id < s.count(); ++id) {
        if (s[id].flags.contains(RecordFlags::deleted)) continue;
        const std::string name(s.nameBytes(id));
        std::optional<Match> best;
        bool all = true;
        for (const std::string& w : words) {
            const std::size_t p = lowerAscii(name).find(w);
            if (p != std::string::npos) {
                MatchQuality q = MatchQuality::substring;
                if (p == 0)
                    q = w.size() == name.size() ? MatchQuality::exact : MatchQuality::prefix;
                else if (std::string_view(" -./_").find(name[p - 1]) != std::string_view::npos)
                    q = MatchQuality::wordBoundary;
                if (!best || q < best->quality) best = Match{id, q, static_cast<std::int32_t>(p)};
                continue;
            }
            bool above = false;
            std::uint32_t f = s[id].parentID;
            for (int names = 0; names < 255 && !above; ++names) {
                if (f == FileRecord::rootParentID || f >= s.count()) break;
                above = holds(f, w);
                f = s[f].parentID;
            }
            all = all && above;
        }
        if (best && all) out.push_back(*best);
    }
    return out;
}

// Alternatives: the best of the groups' grades, the earlier group on a tie.
std::vector<Match> meaningOfGroups(const IndexStore& s,
                                   const std::vector<std::vector<std::string>>& groups) {
    std::map<std::uint32_t, Match> best;
    for (const auto& words : groups)
        for (const Match& m : meaningOf(s, words))
            if (auto [at, added] = best.emplace(m.id, m); !added && m.quality < at->second.quality)
                at->second = m;
    std::vector<Match> out;
    for (const auto& entry : best)
        out.push_back(entry.second);
    return out;
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// What the lists answer to `text`, checked against the scan of a store without them and the
// words' meaning.
std::vector<Match> listedAnswer(Matcher& fromLists,
                                const std::shared_ptr<const IndexStore>& scanned,
                                const char* text) {
    const Query q = QueryParser::parse(text);
    std::vector<Match> found = fromLists.match(q);
    EXPECT_EQ(found, Matcher(scanned).match(q));
    EXPECT_EQ(found, meaningOf(*scanned, wordsOf(text)));
    return found;
}

// Names of a few short pieces, so that words meet in names and in folders alike; one piece is
// rare, so that some queries walk the store from it.
std::string randomName(bench::SyntheticNames& g) {
    static const char* const pieces[] = {"ab", "Cd", "ef", "7", "x", "txt", "abc", "de", "QU"};
    static const char* const joins[] = {"", "_", ".", "-", " "};
    std::string name = g.chance(2) ? "Qz-" : "";
    for (std::size_t i = 0, n = 1 + g.below(3); i < n; ++i) {
        if (i > 0) name += joins[g.below(5)];
        name += pieces[g.below(9)];
    }
    return name;
}

// A random tree of `count` records: folders of one to a few hundred entries, some deleted,
// a chain of 300 folders with files along it, and two folders that are each other's parent.
std::shared_ptr<const IndexStore> randomTree(std::size_t count, std::uint64_t seed) {
    bench::SyntheticNames g(seed);
    StoreBuilder b;
    std::vector<std::uint32_t> folders{b.addFolder("")};
    std::uint32_t deep = b.addFolder("deepab", folders[0]);
    for (int i = 0; i < 300; ++i) {
        deep = b.addFolder(i % 50 == 0 ? "cd" : "d", deep);
        if (i % 7 == 0) b.add(randomName(g), deep);
    }
    const std::uint32_t loopA = b.addFolder("loopef");
    const std::uint32_t loopB = b.addFolder("loop7", loopA);
    b.builder.records[loopA].parentID = loopB;
    for (int i = 0; i < 20; ++i)
        b.add(randomName(g), i % 2 == 0 ? loopA : loopB);
    // A file that is a parent, as a damaged index may hold ("zw"); "zy" names files only.
    const std::uint32_t odd = b.add("zw-parent.txt", folders[0]);
    for (const char* child : {"7 ab", "cd", "7"})
        b.add(child, odd);
    while (b.builder.count() < count) {
        const std::uint32_t parent = folders[g.below(folders.size())];
        const RecordFlags flags = g.chance(3) ? RecordFlags::deleted : RecordFlags{};
        if (g.chance(8))
            folders.push_back(b.addFolder(randomName(g), parent, flags));
        else
            b.add((g.chance(1) ? "Zy_" : "") + randomName(g), parent, flags);
    }
    return b.open();
}

// The same tree laid out as a scan lays it out, each folder's entries side by side after it (a
// level at a time), so that a store read through finds the folders' child ranges; what no root
// reaches (the loop) is left out. Opened with `checkRecord`, as `lu` opens it: it keeps lists of
// the records holding each rare trigram too.
std::shared_ptr<const IndexStore> laidOutByFolder(const IndexStore& s, StoreBuilder& into,
                                                  const std::filesystem::path& checkRecord = {}) {
    std::vector<std::vector<std::uint32_t>> children(s.count());
    std::vector<std::uint32_t> level;
    for (std::uint32_t id = 0; id < s.count(); ++id) {
        if (s[id].parentID == FileRecord::rootParentID)
            level.push_back(id);
        else
            children[s[id].parentID].push_back(id);
    }
    std::vector<std::uint32_t> newID(s.count(), FileRecord::rootParentID);
    for (std::uint32_t id : level)
        newID[id] = into.add(s.nameBytes(id), FileRecord::rootParentID, s[id].flags);
    for (std::size_t at = 0; at < level.size(); ++at)
        for (std::uint32_t child : children[level[at]]) {
            newID[child] = into.add(s.nameBytes(child), newID[level[at]], s[child].flags);
            level.push_back(child);
        }
    return into.open({.faultIn = false, .checkRecord = checkRecord});
}

const std::vector<std::string>& randomQueries() {
    static const std::vector<std::string> q = {
        "ab 7",    "7 ab",      "cd ef",    "txt 7 ab", "qu txt 7", "QU TXT",   "ab ab",
        "de ab",   "x ef 7 cd", "abc de x", "7 x",      "loop 7",   "deep cd",  "deepab d x",
        "zz ab",   "ef loop",   "d 7",      "ab.7 cd",  "e d c",    "cd_ef ab", "qz 7",
        "ab qz",   "qz txt 7",  "x qz ef",  "qz-ab cd", "qz qu",    "zy 7",     "ab zy",
        "zw cd 7", "zy_ab x",   "zw 7"};
    return q;
}

TEST(SeveralWordsMeaning, AlternativesGiveTheBestOfTheirGroups) {
    for (std::size_t count : {std::size_t{3000}, std::size_t{25000}}) {
        SCOPED_TRACE(count);
        auto s = randomTree(count, count + 1);
        Matcher plain(s), narrowed(s);
        narrowed.setTrigrams(trigramsOf(*s));
        for (const auto& groups : std::vector<std::vector<std::string>>{
                 {"qz 7", "ab cd"}, {"ab", "qz txt"}, {"x ef 7", "de", "qz"}, {"zz", "qu 7"}}) {
            std::string text;
            std::vector<std::vector<std::string>> words;
            for (const std::string& g : groups) {
                text += (text.empty() ? "" : " | ") + g;
                words.push_back(wordsOf(g));
            }
            SCOPED_TRACE(text);
            const Query q = QueryParser::parse(text);
            const std::vector<Match> expected = meaningOfGroups(*s, words);
            EXPECT_EQ(plain.match(q), expected);
            EXPECT_EQ(narrowed.match(q), expected);
            EXPECT_EQ(test::recordByRecord(plain, q), expected);
        }
    }
}

TEST(SeveralWordsMeaning, EveryRoadGivesTheMeaning) {
    for (std::size_t count : {std::size_t{3000}, std::size_t{25000}}) {
        SCOPED_TRACE(count);
        auto s = randomTree(count, count);
        // Laid out by folder and read through, the store answers from its folders' child ranges
        // and their table (a file that is a parent is missing from it: read from its record).
        StoreBuilder laidOut, laidOutListed;
        auto ranged = laidOutByFolder(*s, laidOut);
        ASSERT_NE(ranged->children(), nullptr);
        ASSERT_NE(ranged->folderTable(), nullptr);
        test::TempDir cache;
        auto listed = laidOutByFolder(*s, laidOutListed, cache / "index-check");
        ASSERT_NE(listed->trigramPostings(), nullptr);
        WorkerPool one(1), many(8);
        Matcher serial(s, &one), parallel(s, &many), narrowed(s, &many);
        Matcher rangedSerial(ranged, &one), rangedParallel(ranged, &many);
        Matcher listedSerial(listed, &one), listedParallel(listed, &many);
        narrowed.setTrigrams(trigramsOf(*s));
        for (const std::string& text : randomQueries()) {
            SCOPED_TRACE(text);
            const Query q = QueryParser::parse(text);
            const std::vector<Match> expected = meaningOf(*s, wordsOf(text));
            EXPECT_EQ(serial.match(q), expected);
            EXPECT_EQ(parallel.match(q), expected);
            EXPECT_EQ(narrowed.match(q), expected);
            const std::vector<Match> rangedMeaning = meaningOf(*ranged, wordsOf(text));
            EXPECT_EQ(rangedSerial.match(q), rangedMeaning);
            EXPECT_EQ(rangedParallel.match(q), rangedMeaning);
            EXPECT_EQ(listedSerial.match(q), rangedMeaning);
            EXPECT_EQ(listedParallel.match(q), rangedMeaning);
            // On the big store, from the rare word: the common words' names are not gathered.
            if (text == "qz 7" && count >= Matcher::wholeStoreDispatchThreshold) {
                EXPECT_LT(narrowed.lastWork().wordHits, count / 10);
            }
            EXPECT_EQ(test::recordByRecord(parallel, q), expected);
            // A filter narrows the words' answer and grades nothing.
            std::vector<Match> txt;
            for (const Match& m : expected) {
                const std::string name = lowerAscii(s->nameBytes(m.id));
                const std::size_t dot = name.rfind('.');
                if (dot != std::string::npos && dot > 0 && name.substr(dot) == ".txt")
                    txt.push_back(m);
            }
            const Query filtered = QueryParser::parse(text + " .txt");
            EXPECT_EQ(parallel.match(filtered), txt);
            EXPECT_EQ(narrowed.match(filtered), txt);
        }
    }
}

// The rare word names a folder and, 200 levels below it, another: what lies more than 255
// levels below the first but near the second is reached from the second.
TEST(SeveralWordsMeaning, FolderRangesReachFromTheNearestFolderHoldingTheWord) {
    StoreBuilder b;
    std::uint32_t folder = b.addFolder("qq-top");
    for (int depth = 1; depth <= 400; ++depth) {
        folder = b.addFolder(depth == 200 ? "qq-mid" : "d", folder);
        b.add("f7", folder);
    }
    b.padTo(25000, "z7");
    auto s = b.open({.faultIn = false, .checkRecord = {}});
    ASSERT_NE(s->children(), nullptr);
    Matcher m(s);
    const std::vector<Match> found = m.match(QueryParser::parse("qq 7"));
    EXPECT_EQ(found, meaningOf(*s, {"qq", "7"}));
    EXPECT_EQ(found.size(), 400u); // 254 reached from the top, the rest from the middle
    EXPECT_LT(m.lastWork().recordsRead, 1000u);
}

// MARK: - Cost

// A rare word among names that nearly all hold a digit.
struct RareAndCommon {
    StoreBuilder b;
    std::uint32_t folder = b.addFolder("Quasar");
    RareAndCommon() {
        for (int i = 0; i < 10; ++i)
            b.add("quasar-" + std::to_string(i) + ".dat");
        for (int i = 0; i < 50; ++i)
            b.add("f" + std::to_string(i) + "_7", folder);
        b.padTo(30000, "z7");
    }
};

TEST(SeveralWordsCost, FollowsTheRarestWord) {
    RareAndCommon f;
    auto s = f.b.open();
    Matcher plain(s);
    Matcher narrowed(s);
    narrowed.setTrigrams(trigramsOf(*s));
    for (const char* text :
         {"quasar 7", "7 quasar", "7 f quasar", "quasar 7 .dat", "quasar 7 | quasar-1"}) {
        SCOPED_TRACE(text);
        const Query q = QueryParser::parse(text);
        for (Matcher* m : {&plain, &narrowed}) {
            const std::vector<Match> found = m->match(q);
            EXPECT_FALSE(found.empty());
            // The names holding "quasar" (ten files and the folder; one more for the second
            // group), and what lies below the folder, tested again by the filter or the
            // groups: not the 30,000 names holding a 7.
            EXPECT_LE(m->lastWork().wordHits, 11u + 1u);
            EXPECT_LE(m->lastWork().recordsTested, 2u * (11u + 50u));
        }
    }
}

// What lies below the rare word's folder is read from the folder's entries, not found by a
// walk over the parents of all 30,000 records; a store that knows no child ranges walks. Both
// give the same answer.
TEST(SeveralWordsCost, BelowTheRareWordsFoldersOnlyTheirEntriesAreRead) {
    RareAndCommon f;
    auto readThrough = f.b.open({.faultIn = false, .checkRecord = {}});
    auto faultedIn = f.b.open();
    ASSERT_NE(readThrough->children(), nullptr);
    for (const char* text : {"quasar 7", "7 f quasar", "quasar 7 .dat"}) {
        SCOPED_TRACE(text);
        const Query q = QueryParser::parse(text);
        Matcher ranged(readThrough), walking(faultedIn);
        const std::vector<Match> found = ranged.match(q);
        EXPECT_EQ(found, walking.match(q));
        EXPECT_FALSE(found.empty());
        EXPECT_LE(ranged.lastWork().recordsRead, 50u);
        EXPECT_GE(walking.lastWork().recordsRead, 30000u);
        EXPECT_GT(ranged.lastWork().piecesCopied, 0u);
        EXPECT_EQ(walking.lastWork().piecesCopied, 0u);
    }
}

// The records and names a one-off search reads lie scattered over the file, and on virtual
// machines the first read of each page of the mapping costs several times a copy of it: a
// store read through answers and ranks several plain words, along the folders below the rare
// word and among the names holding every word, without reading a page of its mapping, and the
// same as a store faulted in.
TEST(SeveralWordsCost, AStoreReadThroughIsAnsweredAndRankedWithoutItsMapping) {
    RareAndCommon f;
    auto readThrough = f.b.open({.faultIn = false, .checkRecord = {}});
    auto faultedIn = f.b.open();
    const IndexStore& s = *readThrough;
    const auto mapped = [&] {
        const auto records = test::pagesMapped(s.records(), s.count() * sizeof(FileRecord));
        const auto names = test::pagesMapped(s.nameBlob().data(), s.nameBlob().size());
        return records && names ? std::optional(*records + *names) : std::nullopt;
    };
    if (!mapped()) GTEST_SKIP() << "the kernel does not tell which pages are mapped";
    WorkerPool two(2);
    for (const char* text : {"quasar 7", "7 f quasar", "quasar dat", "f1 quasar"}) {
        SCOPED_TRACE(text);
        const Query q = QueryParser::parse(text);
        Matcher ranged(readThrough, &two), faulted(faultedIn, &two);
        const std::vector<Match> found = ranged.match(q);
        EXPECT_EQ(found, faulted.match(q));
        EXPECT_FALSE(found.empty());
        EXPECT_EQ(Ranker(readThrough).rank(found, 20), Ranker(faultedIn).rank(found, 20));
        EXPECT_EQ(mapped(), 0u);
    }
}

// The rare word's hits lie far apart, each in a folder of its own whose name holds the common
// word: the scan that places each hit holds its record and name, so the other words are read
// there, and the folders' parents and names come from the store's folder table, so nothing is
// copied again: neither every hit's record and name a second time, nor a piece of records and
// one of names for each folder.
TEST(SeveralWordsCost, TheRareWordsHitsAreReadWhereTheScanPlacedThem) {
    constexpr std::size_t folders = 40;
    StoreBuilder b;
    for (std::size_t f = 0; f < folders; ++f) {
        const std::uint32_t folder = b.addFolder("d7-" + std::to_string(f));
        for (int i = 0; i < 600; ++i)
            b.add(i == 300 ? "quasar.dat" : "z7-" + std::to_string(i), folder);
    }
    auto readThrough = b.open({.faultIn = false, .checkRecord = {}});
    auto faultedIn = b.open();
    ASSERT_NE(readThrough->children(), nullptr);
    ASSERT_NE(readThrough->folderTable(), nullptr);
    Matcher m(readThrough), faulted(faultedIn);
    const Query q = QueryParser::parse("quasar 7");
    const std::vector<Match> found = m.match(q);
    EXPECT_EQ(found.size(), folders);
    EXPECT_EQ(found, meaningOf(*faultedIn, {"quasar", "7"}));
    EXPECT_EQ(found, faulted.match(q));
    EXPECT_LE(m.lastWork().piecesCopied, 8u);
    EXPECT_LE(m.lastWork().folderNamesTested, 2 * folders); // each folder once a word
}

// Words spread evenly over the names, as made-up ones are: every stretch of names holds each
// of them, so only the lists of the records holding their rare trigrams spare a scan of every
// name. Two rare words and a digit: the records the lists name, and what lies below the
// folders among them, are the only names read.
TEST(SeveralWordsCost, RareWordsAreFoundFromTheirListsWithoutReadingEveryName) {
    StoreBuilder b;
    const char* const common[] = {"kalo", "misu", "tepa", "rodi", "vune", "zafe"};
    std::uint32_t folder = FileRecord::rootParentID;
    for (std::uint32_t i = 0; b.builder.count() < 40000; ++i) {
        if (i % 400 == 0) {
            // One folder in twenty holds "quasar" in its name, and its entries lie below it.
            const std::string word = i % 8000 == 0 ? "quasar" : common[i / 400 % 6];
            folder = b.addFolder(word + "_" + std::to_string(i % 97), FileRecord::rootParentID);
        }
        const char* word = i % 1300 == 7 ? "nebula" : i % 1700 == 3 ? "quasar" : common[i % 6];
        b.add(std::string(word) + "_" + std::to_string(i % 9973) + ".txt", folder);
    }
    test::TempDir cache;
    auto listed = b.open({.faultIn = false, .checkRecord = cache / "index-check"});
    auto scanned = b.open({.faultIn = false, .checkRecord = {}});
    ASSERT_NE(listed->trigramPostings(), nullptr);
    ASSERT_NE(listed->nameWindows(), nullptr);
    const std::size_t blob = listed->nameBlob().size();
    // Each record tested costs a piece of names around it; one rare word reads the entries of
    // its folders too.
    const std::vector<std::pair<const char*, std::size_t>> cases = {
        {"quasar nebula 7", blob / 16},
        {"nebula quasar", blob / 16},
        {"quasar nebula 7 .txt", blob / 16},
        {"absent 7", 0},
        {"quasar 3", blob / 2},
        {"nebula 5 txt", blob / 2}};
    for (const auto& [text, bound] : cases) {
        SCOPED_TRACE(text);
        const Query q = QueryParser::parse(text);
        Matcher fromLists(listed), fromScan(scanned);
        listed->nameSample(); // taken once per store, to judge words by
        scanned->nameSample();
        const std::size_t listedBefore = listed->nameBytesCopied();
        const std::size_t scannedBefore = scanned->nameBytesCopied();
        const std::vector<Match> found = fromLists.match(q);
        EXPECT_EQ(found, fromScan.match(q));
        EXPECT_EQ(found, meaningOf(*scanned, wordsOf(text)));
        // Before, and without the lists: every name, for the rarest word's scan.
        EXPECT_GE(scanned->nameBytesCopied() - scannedBefore, blob - 64);
        EXPECT_LE(listed->nameBytesCopied() - listedBefore, bound);
    }
    EXPECT_FALSE(Matcher(listed).match(QueryParser::parse("quasar nebula 7")).empty());
    EXPECT_FALSE(Matcher(listed).match(QueryParser::parse("nebula 5 txt")).empty());
}

// Common words that rarely meet, as on a used machine: each folder's files share one word (a
// camera's pictures, a project's notes) and its name holds another. Every trigram of every word
// stands in thousands of names, yet the lists of all trigrams tell which stretches of records
// hold each word, so names are read only where the words meet (and in the cells at the
// folders' edges, which hold names of both); without the lists, the rarest word's scan reads
// every name.
TEST(SeveralWordsCost, CommonWordsThatRarelyMeetAreFoundWithoutReadingEveryName) {
    const char* const words[] = {"meeting", "notes", "summary", "holiday"};
    // Which files each kind of folder holds: a meeting folder never holds holiday files, nor a
    // holiday folder meeting ones.
    const int filesIn[] = {1, 2, 0, 2};
    StoreBuilder b;
    for (int f = 0; f < 12; ++f) {
        const int kind = f % 4;
        const std::uint32_t folder = b.addFolder(std::string(words[kind]) + "_" + std::to_string(f),
                                                 FileRecord::rootParentID);
        for (int i = 0; i < 4000; ++i)
            b.add(std::string(words[filesIn[kind]]) + "-" + std::to_string(i) + ".txt", folder);
        if (f == 4) b.add("notes summary.txt", folder);         // the three words meet once,
        if (f == 6) b.add("Holiday Meeting.txt", folder);       // two of them once apart,
        if (f == 8) b.add("meeting notes summary.txt", folder); // and all three in one name
    }
    test::TempDir cache;
    auto listed = b.open({.faultIn = false, .checkRecord = cache / "index-check"});
    auto scanned = b.open({.faultIn = false, .checkRecord = {}});
    ASSERT_NE(listed->trigramPostings(), nullptr);
    const std::size_t blob = listed->nameBlob().size();
    for (const char* text : {"meeting notes summary", "holiday meeting", "meeting holiday .txt",
                             "summary holiday notes"}) {
        SCOPED_TRACE(text);
        const Query q = QueryParser::parse(text);
        Matcher fromLists(listed), fromScan(scanned);
        listed->nameSample();
        scanned->nameSample();
        const std::size_t listedBefore = listed->nameBytesCopied();
        const std::size_t scannedBefore = scanned->nameBytesCopied();
        const std::vector<Match> found = fromLists.match(q);
        EXPECT_EQ(found, fromScan.match(q));
        EXPECT_EQ(found, meaningOf(*scanned, wordsOf(text)));
        EXPECT_LE(found.size(), 2u);
        EXPECT_GE(scanned->nameBytesCopied() - scannedBefore, blob - 64);
        EXPECT_LE(listed->nameBytesCopied() - listedBefore, blob / 8);
        // The plan's sets follow the words' stretches of records: all of them together are
        // smaller than one bit per record of the store.
        EXPECT_GT(fromLists.lastWork().candidateSetBytes, 0u);
        EXPECT_LT(fromLists.lastWork().candidateSetBytes, listed->count() / 8);
    }
    EXPECT_EQ(Matcher(listed).match(QueryParser::parse("meeting notes summary")).size(), 2u);
    EXPECT_EQ(Matcher(listed).match(QueryParser::parse("holiday meeting")).size(), 1u);
}

// Two common words that never meet, the wider in every other cell of the store and the narrower
// in every eighth, as "img cpp": the wider word is looked for only within what the narrower
// allows, so the plan's sets follow the narrower word's stretches, never the wider's.
TEST(SeveralWordsCost, TheWiderWordsStretchesAreMadeOnlyWithinWhatTheNarrowerAllows) {
    StoreBuilder b;
    for (int f = 0; f < 40; ++f) {
        const std::uint32_t folder = b.addFolder("box_" + std::to_string(f));
        for (int i = 0; i < 1600; ++i) {
            const std::size_t cell = b.builder.count() / TrigramPostings::cellRecords;
            const char* word = cell % 2 == 0 ? "report" : cell % 8 == 1 ? "alpha" : "misc";
            b.add(std::string(word) + "_" + std::to_string(i) + ".dat", folder);
        }
    }
    test::TempDir cache;
    auto listed = b.open({.faultIn = false, .checkRecord = cache / "index-check"});
    auto scanned = b.open();
    ASSERT_NE(listed->trigramPostings(), nullptr);
    const std::size_t narrower = listed->trigramPostings()->cells("alpha")->size();
    ASSERT_GT(narrower, 400u);
    for (const char* text : {"alpha report", "report alpha .dat"}) {
        SCOPED_TRACE(text);
        Matcher fromLists(listed);
        listedAnswer(fromLists, scanned, text);
        // The narrower word's stretches, what it allows, and little more: the wider word's
        // own stretches, four times as many, would take far more.
        EXPECT_LE(fromLists.lastWork().candidateSetBytes, 3 * narrower * 8);
    }
}

// Two common words, the rarer naming folders that hold much, as ".config" folders do: walking
// down from the rarer word's hits would test every entry of its folders, more names than the
// other word stands in, so the names holding either word are the only ones tested. The lists
// cannot narrow such words (their cells meet all over the store); a store without child ranges
// walks the store as before. All give the same answer.
TEST(SeveralWordsCost, BigFoldersOfTheRarerWordAreNotReadPastTheOtherWordsNames) {
    StoreBuilder b;
    std::size_t eitherWord = 0;
    for (int f = 0; f < 40; ++f) {
        const bool config = f % 2 == 0;
        const std::uint32_t folder =
            b.addFolder((config ? "config_" : "data_") + std::to_string(f));
        eitherWord += config;
        for (int i = 0; i < 1000; ++i) {
            std::string name = "item-" + std::to_string(i);
            if (config)
                name += i % 100 == 0 ? ".json" : ".dat";
            else
                name += i % 4 == 0 ? ".json" : i % 8 == 1 ? ".config" : ".dat";
            if (f == 7 && i == 500) name = "config.json";
            eitherWord +=
                name.find("json") != std::string::npos || name.find("config") != std::string::npos;
            b.add(name, folder);
        }
    }
    test::TempDir cache;
    auto listed = b.open({.faultIn = false, .checkRecord = cache / "index-check"});
    auto ranged = b.open({.faultIn = false, .checkRecord = {}});
    auto walking = b.open();
    ASSERT_NE(listed->trigramPostings(), nullptr);
    ASSERT_NE(ranged->children(), nullptr);
    for (const char* text : {"config json", "json config", "JSON Config .json"}) {
        SCOPED_TRACE(text);
        const Query q = QueryParser::parse(text);
        Matcher fromLists(listed), fromRanges(ranged), walked(walking);
        const std::vector<Match> found = fromRanges.match(q);
        EXPECT_EQ(found.size(), 20u * 10u + 1u);
        EXPECT_EQ(found, meaningOf(*walking, {"config", "json"}));
        EXPECT_EQ(found, fromLists.match(q));
        EXPECT_EQ(found, walked.match(q));
        // Walking down, the 20,000 entries of the config folders; the extension's test reads
        // the answer again.
        for (Matcher* m : {&fromLists, &fromRanges}) {
            EXPECT_LE(m->lastWork().recordsTested, eitherWord + found.size());
            EXPECT_LE(m->lastWork().recordsRead, eitherWord);
        }
    }
    // The names, read through, are copied once for all the words (the folders tell before the
    // rarer word is scanned that the walk would not pay), as for the widest word alone, never
    // once a word; also beside a word that stands in every name.
    const std::size_t blob = ranged->nameBlob().size();
    for (const auto& store : {listed, ranged}) {
        store->nameSample(); // taken once per store, to judge words by
        auto copied = [&](const std::string& text) {
            const std::size_t before = store->nameBytesCopied();
            const std::vector<Match> found = Matcher(store).match(QueryParser::parse(text));
            EXPECT_EQ(found, meaningOf(*store, wordsOf(text))) << text;
            return store->nameBytesCopied() - before;
        };
        for (const char* text : {"config json", "json config", "item json", "json item config"}) {
            SCOPED_TRACE(text);
            std::size_t widest = 0;
            for (const std::string& word : wordsOf(text))
                widest = std::max(widest, copied(word));
            EXPECT_GE(widest, blob - 64);
            EXPECT_LE(copied(text), widest + blob / 8);
        }
    }
}

// A rare word beside two common ones that name folders holding the whole store, as "report
// 2023 pdf": once the rare word's cells leave a few records, the common words are not looked for
// below their folders (40,000 records to mark), the record tests decide for them on those few.
TEST(SeveralWordsCost, CommonWordsBesideARareOneAreNotLookedForBelowTheirFolders) {
    StoreBuilder b;
    for (int f = 0; f < 40; ++f) {
        const std::uint32_t folder =
            b.addFolder((f % 2 == 0 ? "report_" : "pdf_") + std::to_string(f));
        for (int i = 0; i < 1000; ++i) {
            std::string name = (i % 3 == 0 ? "report-" : "scan-") + std::to_string(i) +
                               (i % 2 == 0 ? ".txt" : ".pdf");
            if (f == 5 && i == 10) name = "report-2023.txt";  // pdf from its folder
            if (f == 8 && i == 20) name = "summary 2023.pdf"; // report from its folder
            if (f == 9 && i == 30) name = "2023.dat";         // no report
            b.add(name, folder);
        }
    }
    test::TempDir cache;
    auto listed = b.open({.faultIn = false, .checkRecord = cache / "index-check"});
    auto scanned = b.open();
    ASSERT_NE(listed->trigramPostings(), nullptr);
    for (const char* text : {"report 2023 pdf", "2023 PDF report", "pdf 2023 .txt"}) {
        SCOPED_TRACE(text);
        Matcher fromLists(listed);
        const std::vector<Match> found = listedAnswer(fromLists, scanned, text);
        EXPECT_FALSE(found.empty());
        // Three cells of sixteen records hold "2023"; an extension's test reads the words'
        // answer again.
        EXPECT_LE(fromLists.lastWork().recordsTested, 3u * 16u + 3u);
        EXPECT_LE(fromLists.lastWork().recordsRead, 3u * 16u);
    }
}

// Hits whose names straddle the windows a store read through is scanned in are read again
// where they lie; the answer is the same either way.
TEST(SeveralWordsMeaning, HitsAcrossTheScansWindowsAreReadWhereTheyLie) {
    constexpr std::size_t window = 64 * 1024;
    const std::string hitName = "quasar-" + std::string(180, 'q');
    for (const std::size_t filler : {7u, 10u, 13u}) {
        SCOPED_TRACE(filler);
        // Long names holding the rare word laid across the windows' ends, among short ones.
        StoreBuilder b;
        const std::uint32_t folder = b.addFolder("nebula7");
        std::size_t bytes = std::string_view("nebula7").size();
        std::vector<std::uint32_t> across;
        for (int i = 0; i < 30000; ++i) {
            const std::size_t end = (bytes / window + 1) * window;
            const bool hit = bytes + hitName.size() > end && bytes + 20 < end;
            // Every other hit in the folder, whose name lends two of the words.
            const std::uint32_t parent =
                (hit ? across.size() % 2 == 0 : i % 3 == 0) ? folder : FileRecord::rootParentID;
            const std::string name =
                hit ? hitName + "3.txt" : std::string(filler, 'z') + std::to_string(i % 10);
            const std::uint32_t id = b.add(name, parent);
            if (name.starts_with("quasar")) across.push_back(id);
            bytes += name.size();
        }
        auto readThrough = b.open({.faultIn = false, .checkRecord = {}});
        auto faultedIn = b.open();
        ASSERT_GE(across.size(), 3u);
        for (const std::uint32_t id : across) {
            const std::size_t start = (*readThrough)[id].nameOffset;
            ASSERT_LT(start % window + (*readThrough)[id].nameLen, 2 * window);
            ASSERT_GT(start % window + (*readThrough)[id].nameLen, window);
        }
        for (const char* text : {"quasar 7", "quasar nebula", "quasar 3 .txt"}) {
            SCOPED_TRACE(text);
            const Query q = QueryParser::parse(text);
            Matcher ranged(readThrough), faulted(faultedIn);
            const std::vector<Match> found = ranged.match(q);
            EXPECT_FALSE(found.empty());
            EXPECT_EQ(found, faulted.match(q));
        }
        EXPECT_EQ(Matcher(readThrough).match(QueryParser::parse("quasar 3 .txt")),
                  meaningOf(*faultedIn, {"quasar", "3", ".txt"}));
    }
}

TEST(SeveralWordsCost, EachFolderNameIsReadOnceAWord) {
    // 5000 files in one folder, the folder word missing from each file's name.
    StoreBuilder b;
    const std::uint32_t top = b.addFolder("top");
    const std::uint32_t alpha = b.addFolder("alpha", top);
    for (int i = 0; i < 5000; ++i)
        b.add("x7_" + std::to_string(i), alpha);
    auto small = b.open();
    b.padTo(25000, "z");
    auto big = b.open();
    WorkerPool two(2);
    for (const char* text : {"alpha 7", "x7 alpha top", "path:alpha 7", "alpha 7 | qqq zzz"}) {
        SCOPED_TRACE(text);
        const Query q = QueryParser::parse(text);
        Matcher onSmall(small, &two);
        EXPECT_EQ(onSmall.match(q).size(), 5000u);
        // Two folders, at most three words; a shard reads each folder once.
        EXPECT_LE(onSmall.lastWork().folderNamesTested, 2u * 3u);
        Matcher onBig(big, &two);
        EXPECT_EQ(test::recordByRecord(onBig, q).size(), 5000u);
        EXPECT_LE(onBig.lastWork().folderNamesTested, 2u * 3u * 8u);
    }
}

// MARK: - Folder words

TEST(FolderWords, ReadsEachFolderOnceAndReachesAsFarAsAFolderWord) {
    StoreBuilder b;
    const std::uint32_t top = b.addFolder("Top-ab");
    std::uint32_t deep = top;
    std::vector<std::uint32_t> chain;
    for (int i = 0; i < 300; ++i)
        chain.push_back(deep = b.addFolder(i == 150 ? "mid-cd" : "d", deep));
    const std::uint32_t gone = b.addFolder("gone-ef", top, RecordFlags::deleted);
    const std::uint32_t loopA = b.addFolder("loop-a");
    const std::uint32_t loopB = b.addFolder("loop-b", loopA);
    b.builder.records[loopA].parentID = loopB;
    auto s = b.open();
    FolderWords words(*s, {"ab", "cd", "", "ef", "loop-b"});
    EXPECT_EQ(words.above(FileRecord::rootParentID), 0u);
    EXPECT_EQ(words.above(top), 0b1u);
    EXPECT_EQ(words.above(gone), 0b1001u); // a deleted folder still lends its name
    // From the chain's 254th folder the top is the 255th name up; from the 255th, out of reach.
    EXPECT_EQ(words.above(chain[253]), 0b11u);
    EXPECT_EQ(words.above(chain[254]), 0b10u);
    EXPECT_EQ(words.above(chain[299]), 0b10u);
    EXPECT_EQ(words.above(chain[149]), 0b1u);
    EXPECT_EQ(words.above(loopA), 0b10000u);
    EXPECT_EQ(words.above(static_cast<std::uint32_t>(s->count())), 0u);
    // Each folder's name once a word, however often asked (a chain past the reach is read
    // name by name).
    const std::size_t read = words.namesTested();
    for (std::uint32_t f : {top, chain[10], chain[100], gone})
        words.above(f);
    EXPECT_EQ(words.namesTested(), read);
}

} // namespace
} // namespace ulmaro
