#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/QueryParser.h"
#include "UlmaroKit/Search/SearchSession.h"
#include "support/TempDir.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <numeric>
#include <span>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

/// A store of files directly under the root, in the order given.
std::shared_ptr<const IndexStore> storeOf(const test::TempDir& dir, const std::string& file,
                                          const std::vector<std::string>& sessionNames) {
    IndexBuilder builder;
    const auto root = builder.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    for (const auto& name : sessionNames)
        builder.addEntry(name, root, RecordFlags{}, 0);
    IndexWriter::write(builder, {}, dir / file);
    return IndexStore::open(dir / file);
}

const std::vector<std::string> sessionNames = {
    "report.pdf", "Report-2024.docx", "reporter",    "repo",  "my-report.txt",
    "rep",        "deport",           "readme.md",   "notes", "r",
    "prepare",    "foo bar",          "keyword.txt",
};

class SearchSessionTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::shared_ptr<const IndexStore> store = storeOf(dir, "index.bin", sessionNames);
    SearchSession session{store};

    std::vector<Match> fresh(std::string_view text) {
        Matcher matcher(store);
        return matcher.matchWithFuzzyFallback(QueryParser::parse(text));
    }
};

TEST_F(SearchSessionTest, TypingNarrowsAndDeletingReturnsTheStoredAnswer) {
    std::vector<SearchSession::Results> answers;
    const std::vector<std::string> typed = {"r", "re", "rep", "repo"};
    for (std::size_t i = 0; i < typed.size(); ++i) {
        answers.push_back(session.search(typed[i]));
        EXPECT_EQ(session.stackDepth(), i + 1) << typed[i];
    }
    // Narrowed answers equal fresh ones: a sole word's matches only shrink as it grows.
    EXPECT_EQ(*answers[2], fresh("rep"));
    EXPECT_EQ(*answers[3], fresh("repo"));

    auto back = session.search("rep");
    EXPECT_EQ(back, answers[2]); // the very same stored list, nothing matched
    EXPECT_EQ(session.stackDepth(), 3u);

    EXPECT_EQ(*session.search("repor"), fresh("repor"));
    EXPECT_EQ(session.stackDepth(), 4u);
}

TEST_F(SearchSessionTest, SearchesThatDoNotNarrowStartAfresh) {
    struct Step {
        const char* text;
        std::size_t depthAfter;
    };
    // Each row follows the previous one in one session.
    const std::vector<Step> steps = {
        {"foo", 1},
        {"foo", 1},      // the same text again: the stored answer
        {"foo ", 2},     // one word still: narrows
        {"fo", 1},       // not stored, does not extend: afresh
        {"fo bar", 1},   // a second word: afresh
        {"fo bar x", 1}, // extends, but not one word
        {"rep", 1},
        {"rep|", 1}, // an operator
        {"\"rep", 1},
        {"\"rep\"", 1}, // a phrase
        {"ext:pdf", 1},
        {"ext:pdfx", 1},
        // Decided on the parsed queries: "!!" is the word "!!", "!!a" the word "a".
        {"!", 1},
        {"!!", 2},
        {"!!a", 1},
        {"!!ab", 2},
        {"rep", 1},
        {"REPO", 2}, // no longer an extension of the text, but still a refinement
    };
    for (const Step& step : steps) {
        auto results = session.search(step.text);
        EXPECT_EQ(*results, fresh(step.text)) << step.text;
        EXPECT_EQ(session.stackDepth(), step.depthAfter) << step.text;
    }
}

TEST_F(SearchSessionTest, EmptyTextAnswersNothingAndEmptiesTheStack) {
    session.search("r");
    session.search("re");
    for (const char* text : {"", "   "}) {
        EXPECT_TRUE(session.search(text)->empty());
        EXPECT_EQ(session.stackDepth(), 0u);
    }
    session.search("r");
    session.reset();
    EXPECT_EQ(session.stackDepth(), 0u);
}

TEST_F(SearchSessionTest, NarrowingNeverAddsFuzzyMatches) {
    // "kywr" matches no name plainly, so the fresh search gives fuzzy matches only.
    auto fuzzy = session.search("kywr");
    ASSERT_FALSE(fuzzy->empty());
    EXPECT_EQ(fuzzy->front().quality, MatchQuality::fuzzy);
    // Narrowed from that level: only plain matches among it, which are none, although a
    // fresh search would guess again.
    EXPECT_TRUE(session.search("kywrd")->empty());
    EXPECT_EQ(session.stackDepth(), 2u);
    EXPECT_FALSE(fresh("kywrd").empty());
}

TEST_F(SearchSessionTest, AStoreChangeMakesEveryLevelStale) {
    session.search("rep");
    session.search("repo");
    test::TempDir other;
    auto next = storeOf(other, "index.bin", {"repository", "reporting", "repo.git"});
    session.updateStore(next);
    EXPECT_EQ(session.generation(), 1u);
    EXPECT_EQ(&session.store(), next.get());

    Matcher matcher(next);
    const auto expected = matcher.matchWithFuzzyFallback(QueryParser::parse("repo"));
    EXPECT_EQ(*session.search("repo"), expected); // not the stored answer of the old store
    EXPECT_EQ(session.stackDepth(), 1u);          // and not narrowed from "rep" either
}

// Several words keep their meaning while the user adds a filter: it only narrows.
TEST(SearchSessionSeveralWords, AFilterOnlyNarrows) {
    IndexBuilder builder;
    const auto docs =
        builder.addEntry("docs", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    const auto pdf = builder.addEntry("report.pdf", docs, RecordFlags{}, 0);
    const auto draft = builder.addEntry("report-draft.pdf", docs, RecordFlags{}, 0);
    const auto txt = builder.addEntry("report.txt", docs, RecordFlags{}, 0);
    test::TempDir dir;
    IndexWriter::write(builder, {}, dir / "index.bin");
    SearchSession session(IndexStore::open(dir / "index.bin"));
    auto ids = [&](std::string_view text) {
        std::vector<std::uint32_t> out;
        for (const Match& m : *session.search(text))
            out.push_back(m.id);
        return out;
    };
    using V = std::vector<std::uint32_t>;
    EXPECT_EQ(ids("report docs"), (V{pdf, draft, txt}));
    EXPECT_EQ(ids("report docs ."), (V{pdf, draft, txt}));
    EXPECT_EQ(ids("report docs .pdf"), (V{pdf, draft}));
    EXPECT_EQ(ids("report docs .pdf !"), V{});
    EXPECT_EQ(ids("report docs .pdf !draft"), (V{pdf}));
}

/// A store past the whole-store dispatch, whose one-letter words hold most names.
class SearchSessionLargeAnswers : public ::testing::Test {
protected:
    static std::vector<std::string> names() {
        std::vector<std::string> names;
        const char* const stems[] = {"Invoice", "mini", "ink", "pin", "Img_", "kiwi.in", "tin-in"};
        for (std::size_t i = 0; names.size() < 3 * Matcher::wholeStoreDispatchThreshold; ++i)
            names.push_back(stems[i % std::size(stems)] + std::to_string(i % 997));
        return names;
    }

    test::TempDir dir;
    std::shared_ptr<const IndexStore> store = storeOf(dir, "index.bin", names());
    SearchSession session{store};

    std::vector<Match> fresh(std::string_view text) const {
        return Matcher(store).matchWithFuzzyFallback(QueryParser::parse(text));
    }
};

// A one-letter word's answer is larger than the pools the matcher tests one by one: the words
// that grow from it are found in the whole store, and must still be those of a fresh search,
// with their grades and offsets, as the typing goes on and back.
TEST_F(SearchSessionLargeAnswers, GrowingWordsFindWhatAFreshSearchFinds) {
    ASSERT_GE(session.search("i")->size(), Matcher::wholeStoreDispatchThreshold);
    for (const char* text : {"in", "ini", "in", "inv", "invoice1", "I", "IN", "in-", "img"}) {
        EXPECT_EQ(*session.search(text), fresh(text)) << text;
        session.search("i");
    }
}

// An answer the session drops lends its memory to the next large one, unless someone still
// holds it; reset gives back all the memory kept.
TEST_F(SearchSessionLargeAnswers, ADroppedAnswerLendsItsMemoryOnlyWhenNobodyHoldsIt) {
    // Held by the caller: the answers after it write elsewhere.
    SearchSession::Results held = session.search("i");
    const std::vector<Match> heldCopy = *held;
    EXPECT_EQ(*session.search("k"), fresh("k"));
    EXPECT_EQ(*session.search("n"), fresh("n"));
    EXPECT_EQ(*held, heldCopy);
    held.reset();

    // Held by nobody: "k" and "n", smaller than "i", lie where "i" lay.
    const Match* const spent = session.search("i")->data();
    for (const char* text : {"k", "n", "i", "img", "k"}) {
        const SearchSession::Results answer = session.search(text);
        EXPECT_EQ(*answer, fresh(text)) << text;
        if (std::string_view(text) != "img") {
            EXPECT_EQ(answer->data(), spent) << text;
        }
    }

    EXPECT_GT(session.keptBytes(), 0u);
    session.reset();
    EXPECT_EQ(session.keptBytes(), 0u);
    EXPECT_EQ(*session.search("n"), fresh("n"));
}

/// A store past the whole-store dispatch where a word ("img") stands in a few names, some of
/// them folders, and a letter ("c") in most names: several words then reach below the folders.
class SearchSessionAddedWords : public ::testing::Test {
protected:
    static std::shared_ptr<const IndexStore> make(const test::TempDir& dir) {
        IndexBuilder b;
        const auto dir_ = RecordFlags::isDirectory;
        const auto root = b.addEntry("", FileRecord::rootParentID, dir_, 0);
        const auto camera = b.addEntry("Camera", root, dir_, 0);
        const auto plain = b.addEntry("Pictures", root, dir_, 0);
        for (int i = 0; i < 1500; ++i) {
            b.addEntry("IMG_" + std::to_string(i) + ".jpg", camera, RecordFlags{}, 0);
            b.addEntry("IMG_" + std::to_string(i) + (i % 3 ? ".png" : "-cut.png"), plain,
                       RecordFlags{}, 0);
        }
        // Folders holding the word lend it to what lies below; a deleted one too.
        const auto assets = b.addEntry("img", root, dir_, 0);
        b.addEntry("cat.png", assets, RecordFlags{}, 0);
        b.addEntry("dog.png", assets, RecordFlags{}, 0);
        const auto old = b.addEntry("oldimg", root, dir_ | RecordFlags::deleted, 0);
        b.addEntry("cover.txt", old, RecordFlags{}, 0);
        b.addEntry("IMG_gone.c", old, RecordFlags::deleted, 0);
        // As far as a folder word reaches (255 links) and one link past it.
        auto deep = b.addEntry("img-deep", root, dir_, 0);
        for (int depth = 1; depth <= 256; ++depth) {
            if (depth >= 254) b.addEntry("c" + std::to_string(depth) + ".txt", deep, {}, 0);
            deep = b.addEntry("d" + std::to_string(depth), deep, dir_, 0);
        }
        const auto docs = b.addEntry("Documents", root, dir_, 0);
        for (std::size_t i = 0; i < 2 * Matcher::wholeStoreDispatchThreshold; ++i)
            b.addEntry((i % 2 ? "doc-" : "note-") + std::to_string(i) + ".txt", docs, {}, 0);
        IndexWriter::write(b, {}, dir / "index.bin");
        return IndexStore::open(dir / "index.bin");
    }

    test::TempDir dir;
    std::shared_ptr<const IndexStore> store = make(dir);
    SearchSession session{store};

    // Every record tested one by one: no road of the whole-store dispatch.
    std::vector<Match> tested(std::string_view text) const {
        std::vector<std::uint32_t> every(store->count());
        std::iota(every.begin(), every.end(), 0u);
        return Matcher(store).match(QueryParser::parse(text),
                                    std::span<const std::uint32_t>(every));
    }
};

// A word added to one answered alone is looked for among what lies at and below the names that
// hold it: those names are not read again for it, and erasing back finds every answer stored.
TEST_F(SearchSessionAddedWords, AWordAddedIsFoundFromTheWordAnsweredAlone) {
    const std::size_t imgNames = session.search("img")->size();
    ASSERT_GT(imgNames, 3000u);
    session.search("img ");
    struct Step {
        const char* text;
        bool readsWordAgain; // the names holding "img" are scanned for it
    };
    const std::vector<Step> typed = {
        {"img c", false},  {"img cu", false},  {"img cut", false}, {"img cu", false},
        {"img c", false},  {"img c 2", false}, {"c img", false},   {"img d", false},
        {"img d2", false}, {"img d25", false}, {"img", false},     {"c", false},
        {"c img", true}, // "img" no longer answered alone: afresh
    };
    for (const Step& step : typed) {
        const SearchSession::Results answer = session.search(step.text);
        EXPECT_EQ(*answer, tested(step.text)) << step.text;
        EXPECT_EQ(session.lastWork().wordHits >= imgNames, step.readsWordAgain) << step.text;
    }
}

TEST_F(SearchSessionAddedWords, ErasingBackReturnsTheStoredAnswers) {
    std::vector<SearchSession::Results> answers;
    for (const char* text : {"img", "img ", "img c", "img cu", "img cut"})
        answers.push_back(session.search(text));
    EXPECT_EQ(session.search("img cu"), answers[3]);
    EXPECT_EQ(session.search("img c"), answers[2]);
    EXPECT_EQ(session.search("img"), answers[0]);
}

TEST(SearchSessionTrigrams, TheIndexReachesTheMatcherUntilTheStoreChanges) {
    // Large enough for the whole-store dispatch, where a sole word consults the trigram index.
    std::vector<std::string> many(Matcher::wholeStoreDispatchThreshold, "filler");
    many[12345] = "quarterly.pdf";
    test::TempDir dir;
    auto store = storeOf(dir, "index.bin", many);
    SearchSession session(store);
    ASSERT_EQ(session.search("quarterly")->size(), 1u);

    // An index that claims no block holds the word: the matcher believes it.
    auto lying = TrigramIndex::build([](std::uint32_t) { return std::string_view("filler"); },
                                     static_cast<std::uint32_t>(store->count()));
    session.setTrigrams(std::make_shared<const TrigramIndex>(*lying));
    EXPECT_NE(session.trigrams(), nullptr);
    session.reset();
    auto filtered = session.search("quarterly"); // at most the fuzzy fallback's guesses
    EXPECT_TRUE(std::ranges::all_of(
        *filtered, [](const Match& m) { return m.quality == MatchQuality::fuzzy; }));

    session.updateStore(store);
    EXPECT_EQ(session.trigrams(), nullptr);
    ASSERT_EQ(session.search("quarterly")->size(), 1u);
}

} // namespace
} // namespace ulmaro
