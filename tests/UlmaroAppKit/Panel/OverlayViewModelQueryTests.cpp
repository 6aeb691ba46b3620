/*
 * Checks how the overlay model turns typed text into engine searches and applies their answers:
 * nothing happens without an engine, only the newest search's answer lands and only from the main
 * queue, swapping engines re-asks only an unanswered search, an empty text goes idle at once, and
 * the stale flag, inline completion and notices follow each change. Further tests cover when a
 * settled search enters recents, how quick filters rewrite the query and rerun only on a change,
 * the sort hook, queries that need attributes, and saving the current search.
 */
#include "OverlayViewModelFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace ulmaro {
namespace {

using namespace test;
using State = OverlayViewModel::ResultState;

TEST(OverlayViewModelQuery, WithoutAnEngineNothingChanges) {
    // No engine: typing is not even kept as text, and a rerun neither changes the text nor
    // schedules a settle.
    OverlayFixture f(/*withEngine=*/false);
    auto& m = *f.model;
    m.updateQuery("report");
    EXPECT_EQ(m.queryText.get(), "");
    m.queryText.set("typed before the index");
    m.activeFilter.set(QuickFilter(QuickFilter::images));
    m.rerunCurrentQuery();
    EXPECT_EQ(m.queryText.get(), "typed before the index") << "a rerun keeps the text";
    EXPECT_FALSE(f.settle->hasPending());
    EXPECT_EQ(f.settle->scheduleCount(), 0);
}

TEST(OverlayViewModelQuery, OnlyTheNewestSearchsAnswerIsApplied) {
    OverlayFixture f;
    auto& m = *f.model;
    // The engine numbers these 1 and 2.
    m.updateQuery("r");
    m.updateQuery("re");
    EXPECT_EQ(f.engine->texts(), (std::vector<std::string>{"r", "re"}));

    // Out of order, and from the engine's own thread.
    std::thread([&] { f.engine->answer(1, resultsOf({row(2, "/re")})); }).join();
    std::thread([&] { f.engine->answer(0, resultsOf({row(1, "/r")})); }).join();
    EXPECT_EQ(m.state.get(), State::idle()) << "nothing is applied off the main queue";
    // After the drain only the answer for "re", the newest search, is shown, and its first row is
    // selected.
    f.mainQueue->drain();
    EXPECT_EQ(m.state.get(), State::results({row(2, "/re")}, 1, 0.01));
    EXPECT_EQ(m.selectedID.get(), 2u);

    // A late first answer after the second search started.
    m.updateQuery("rep");
    m.updateQuery("repo");
    f.engine->answer(2, resultsOf({row(3, "/rep")}));
    f.mainQueue->drain();
    EXPECT_EQ(m.rows().front().id, 2u);
    EXPECT_TRUE(m.resultsAreStale.get());
}

TEST(OverlayViewModelQuery, AnOldEnginesAnswerCarryingTheNewestNumberIsDropped) {
    OverlayFixture f;
    auto& m = *f.model;
    // The old engine numbers "a" as 1.
    m.updateQuery("a");
    auto newer = std::make_shared<FakeSearchEngine>();
    m.setEngine(newer);
    m.updateQuery("ab");
    // Both engines called their search number 1.
    f.engine->answer(0, resultsOf({row(1, "/old")}));
    // The old engine's answer is dropped even though the newer engine also uses number 1: the
    // model tells answers apart by engine as well as by number.
    f.mainQueue->drain();
    EXPECT_EQ(m.state.get(), State::idle());
    // Index 1 of the newer engine is "ab", because setEngine already re-asked the unanswered "a"
    // of it, as the next test's first case expects.
    newer->answer(1, resultsOf({row(2, "/new")}));
    f.mainQueue->drain();
    EXPECT_EQ(m.rows().front().path, "/new");
}

// A live change replaces the engine; a search it had not started is dropped with it, and
// the panel would show the earlier text's rows until the next keystroke.
TEST(OverlayViewModelQuery, OnlyAnUnansweredSearchIsAskedAgainOfANewEngine) {
    // A name for the trace, the steps before the swap, and the texts the new engine is expected to
    // be asked.
    struct Case {
        const char* name;
        std::function<void(OverlayFixture&)> before;
        std::vector<std::string> askedOfNewEngine;
    };
    // Traced from the table: typed text still waiting is re-asked, even over shown rows; an answer
    // that has not yet been drained still counts as unanswered; an applied answer, an emptied text
    // or a reset leaves nothing to re-ask; and so does a copies request made after an applied
    // answer.
    const std::vector<Case> cases = {
        {"typed, not answered", [](OverlayFixture& f) { f.model->updateQuery("ab"); }, {"ab"}},
        {"typed over shown rows",
         [](OverlayFixture& f) {
             f.showRows({row(1, "/a")}, "a");
             f.model->updateQuery("ab");
         },
         {"ab"}},
        {"answered", [](OverlayFixture& f) { f.showRows({row(1, "/a")}, "a"); }, {}},
        {"answered, not yet applied",
         [](OverlayFixture& f) {
             f.model->updateQuery("a");
             f.engine->answerLast(resultsOf({row(1, "/a")}));
         },
         {"a"}},
        {"emptied",
         [](OverlayFixture& f) {
             f.model->updateQuery("a");
             f.model->updateQuery("");
         },
         {}},
        {"copies asked after",
         [](OverlayFixture& f) {
             f.showRows({row(1, "/a")}, "a");
             f.model->updateQuery("ab");
             f.engine->answerLast(resultsOf({row(1, "/a")}));
             f.mainQueue->drain();
             f.model->findCopiesOfSelected();
         },
         {}},
        {"reset",
         [](OverlayFixture& f) {
             f.model->updateQuery("a");
             f.model->reset();
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayFixture f;
        c.before(f);
        auto newer = std::make_shared<FakeSearchEngine>();
        f.model->setEngine(newer);
        EXPECT_EQ(newer->texts(), c.askedOfNewEngine);
        // Nothing was asked, so there is no answer to drive.
        if (c.askedOfNewEngine.empty()) continue;
        // Answering the re-asked search replaces the shown rows and clears the stale flag.
        newer->answerLast(resultsOf({row(9, "/new")}));
        f.mainQueue->drain();
        EXPECT_EQ(f.model->rows().front().path, "/new");
        EXPECT_FALSE(f.model->resultsAreStale.get());
    }
}

TEST(OverlayViewModelQuery, AnEmptyQueryGoesIdleAtOnceAndDropsTheSearchUnderWay) {
    OverlayFixture f;
    auto& m = *f.model;
    f.showRows({row(1, "/a")}, "a");
    // Typing over shown rows marks them stale until an answer comes.
    m.updateQuery("ab");
    EXPECT_TRUE(m.resultsAreStale.get());
    const int scheduled = f.settle->scheduleCount();

    // Emptying goes idle at once: no selection, no stale flag, no pending or newly scheduled
    // settle, and nothing sent, so the engine still has 2 searches.
    m.updateQuery("");
    EXPECT_EQ(m.state.get(), State::idle());
    EXPECT_EQ(m.selectedID.get(), std::nullopt);
    EXPECT_FALSE(m.resultsAreStale.get());
    EXPECT_FALSE(f.settle->hasPending());
    EXPECT_EQ(f.settle->scheduleCount(), scheduled);
    EXPECT_EQ(f.engine->searchCount(), 2u) << "an empty text is not searched";

    // The late answer for "ab" is ignored because the search was dropped.
    f.engine->answer(1, resultsOf({row(2, "/ab")}));
    f.mainQueue->drain();
    EXPECT_EQ(m.state.get(), State::idle());
}

TEST(OverlayViewModelQuery, StaleFlagAndFailedOrEmptyAnswers) {
    OverlayFixture f;
    auto& m = *f.model;
    // No rows are on screen yet, so nothing can be stale.
    m.updateQuery("a");
    EXPECT_FALSE(m.resultsAreStale.get()) << "only rows on screen can be stale";
    f.engine->answerLast(resultsOf({row(1, "/a")}));
    f.mainQueue->drain();

    m.updateQuery("ab");
    EXPECT_TRUE(m.resultsAreStale.get());
    // Even an answer without matches clears the stale flag, and it clears the selection.
    f.engine->answerLast(SearchOutcome::noMatches());
    f.mainQueue->drain();
    EXPECT_FALSE(m.resultsAreStale.get());
    EXPECT_EQ(m.state.get(), State::noMatches());
    EXPECT_EQ(m.selectedID.get(), std::nullopt);

    // A failure carries its message into the state.
    f.search("abc", SearchOutcome::failed("broken"));
    EXPECT_EQ(m.state.get(), State::failed("broken"));
}

TEST(OverlayViewModelQuery, EachPropertyNotifiesOnceForAnAnswer) {
    OverlayFixture f;
    auto& m = *f.model;
    f.showRows({row(1, "/old")}, "re");
    m.updateQuery("rep");
    // Counted from here on, so only the answer's notifications are seen: each property notifies
    // once even though several change together. "rep" completes to the first row's name,
    // "report.pdf".
    NotificationCount state(m.state);
    NotificationCount selected(m.selectedID);
    NotificationCount completion(m.inlineCompletion);
    NotificationCount stale(m.resultsAreStale);
    f.engine->answerLast(resultsOf({row(7, "/docs/report.pdf"), row(8, "/b")}));
    f.mainQueue->drain();
    EXPECT_EQ(state.count, 1);
    EXPECT_EQ(selected.count, 1);
    EXPECT_EQ(completion.count, 1);
    EXPECT_EQ(stale.count, 1);
    ASSERT_TRUE(m.inlineCompletion.get());
    EXPECT_EQ(m.inlineCompletion.get()->completed, "report.pdf");
}

TEST(OverlayViewModelQuery, ARerunNeverCountsAsDeleting) {
    OverlayFixture f;
    auto& m = *f.model;
    // Always answers with the same row, so only the deleting decision changes the completion.
    const auto answer = [&] {
        f.engine->answerLast(resultsOf({row(7, "/docs/report.pdf")}));
        f.mainQueue->drain();
    };
    m.updateQuery("repo");
    answer();
    EXPECT_TRUE(m.inlineCompletion.get());
    // Shortening "repo" to "rep" counts as deleting, so no completion is offered.
    m.updateQuery("rep");
    answer();
    EXPECT_FALSE(m.inlineCompletion.get()) << "shortened: deleting";
    // A rerun resends the same text and is not treated as deleting, so the completion comes back.
    m.rerunCurrentQuery();
    EXPECT_EQ(f.engine->texts().back(), "rep");
    answer();
    EXPECT_TRUE(m.inlineCompletion.get());
    // The text grew, but the explicit flag still suppresses the completion.
    m.updateQuery("report", /*deleting=*/true);
    answer();
    EXPECT_FALSE(m.inlineCompletion.get()) << "the caller's flag wins";
}

TEST(OverlayViewModelQuery, AQueryChangeClearsTheNoticesAndTheBrowsing) {
    OverlayFixture f;
    auto& m = *f.model;
    // Everything is set first, so the test shows that a single query change clears each of them.
    m.isBrowsingResults.set(true);
    m.copiesContext.set("1 other copy of a");
    m.offlineNotice.set("Connect Backup to open this.");
    m.emptySelection.set(OverlayViewModel::EmptySelection::search("x"));
    m.updateQuery("a");
    EXPECT_FALSE(m.isBrowsingResults.get());
    EXPECT_EQ(m.copiesContext.get(), std::nullopt);
    EXPECT_EQ(m.offlineNotice.get(), std::nullopt);
    EXPECT_EQ(m.emptySelection.get(), std::nullopt);
}

TEST(OverlayViewModelQuery, SettledSearchesAreRecordedOnlyUnderTheRules) {
    struct Case {
        std::string text;
        SearchOutcome outcome;
        bool recorded;
    };
    // Traced from the table: a search is recorded only when it has results and the text is at
    // least two characters long, blanks included and counted in characters, not bytes; no matches
    // and failures are never recorded. The stored count is the reported total (40), not the row
    // count.
    const std::vector<Case> cases = {
        {"ab", resultsOf({row(1, "/ab")}, 40), true},   {"a", resultsOf({row(1, "/a")}), false},
        {"  ", resultsOf({row(1, "/a b")}), true},      {" ", resultsOf({row(1, "/a b")}), false},
        {"\xC3\xA9", resultsOf({row(1, "/e")}), false}, // one character, two bytes
        {"ab", SearchOutcome::noMatches(), false},      {"ab", SearchOutcome::failed("x"), false},
    };
    for (const auto& c : cases) {
        OverlayFixture f;
        f.search(c.text, c.outcome);
        // The text is sent as typed, blanks and all.
        EXPECT_EQ(f.engine->texts().back(), c.text) << "blanks are searched too";
        // The delay given at construction.
        EXPECT_EQ(f.settle->lastDelay(), 1.2);
        // Recording happens only when the settle fires.
        f.settle->fire();
        const auto& recent = f.recents->recentSearches();
        ASSERT_EQ(recent.size(), c.recorded ? 1u : 0u) << "'" << c.text << "'";
        if (c.recorded) {
            EXPECT_EQ(recent[0].query, c.text);
            EXPECT_EQ(recent[0].resultCount, c.outcome.resultsIfAny()->totalMatches);
            EXPECT_EQ(recent[0].ranAt, f.clock->now());
        }
    }

    OverlayFixture f;
    f.search("ab", resultsOf({row(1, "/ab")}));
    // The text has moved on, so recording "ab" does nothing.
    f.model->queryText.set("abc");
    f.model->considerRecordingSettledSearch("ab");
    EXPECT_TRUE(f.recents->recentSearches().empty()) << "the text moved on";

    // Changing the filter reruns "abc" with the filter applied; once that answer settles, the
    // stored query is the typed text.
    f.model->activeFilter.set(QuickFilter(QuickFilter::images));
    f.engine->answerLast(resultsOf({row(1, "/abc.png")}));
    f.mainQueue->drain();
    f.settle->fire();
    ASSERT_EQ(f.recents->recentSearches().size(), 1u);
    EXPECT_EQ(f.recents->recentSearches()[0].query, "abc") << "the typed text, not the filter's";
}

TEST(OverlayViewModelQuery, FilterWritesRerunOnlyOnAChange) {
    OverlayFixture f;
    auto& m = *f.model;
    f.search("cat", resultsOf({row(1, "/cat")}));
    // A changed filter reruns with the effective query; setting the same value again sends
    // nothing, and neither call alters the typed text.
    m.activeFilter.set(QuickFilter(QuickFilter::folders));
    EXPECT_EQ(f.engine->texts().back(), "cat folder:");
    m.activeFilter.set(QuickFilter(QuickFilter::folders));
    EXPECT_EQ(f.engine->searchCount(), 2u);
    m.activeFilter.set(std::nullopt);
    EXPECT_EQ(f.engine->texts().back(), "cat");
    m.activeFilter.set(std::nullopt);
    EXPECT_EQ(f.engine->searchCount(), 3u);
    EXPECT_EQ(m.queryText.get(), "cat");
}

TEST(OverlayViewModelQuery, TheSortHookRunsOnlyOnAChangeAndSearchesNothing) {
    OverlayFixture f;
    auto& m = *f.model;
    std::vector<SortOrder> calls;
    m.onSortChanged = [&](SortOrder order) { calls.push_back(order); };
    f.search("cat", resultsOf({row(1, "/cat")}));
    // Setting relevance first logs nothing, so it is already the current order; the repeated size
    // is skipped too, and no setting searches.
    for (SortOrder order : {SortOrder::relevance, SortOrder::size, SortOrder::size, SortOrder::name,
                            SortOrder::relevance})
        m.sortOrder.set(order);
    EXPECT_EQ(calls,
              (std::vector<SortOrder>{SortOrder::size, SortOrder::name, SortOrder::relevance}));
    EXPECT_EQ(f.engine->searchCount(), 1u);
}

TEST(OverlayViewModelQuery, EffectiveQuery) {
    struct Case {
        std::optional<QuickFilter> filter;
        std::string text;
        std::string effective;
    };
    using Q = QuickFilter;
    // Traced from the table: with no filter the text passes through untouched, blanks included;
    // with a filter the text is trimmed and the filter query appended after a space; blank text
    // yields only the filter query; each bar-separated alternative gets its own copy; contents
    // wraps the trimmed text in contains:, quoting it when it has a space, and blank text gives an
    // empty query.
    const std::vector<Case> cases = {
        {std::nullopt, "  cat ", "  cat "},
        {Q::images, "cat", "cat ext:png,jpg,jpeg,heic,gif,webp,svg"},
        {Q::documents, "cat", std::string("cat ") + std::string(Q(Q::documents).query())},
        {Q::code, "cat", std::string("cat ") + std::string(Q(Q::code).query())},
        {Q::folders, "\tcat  ", "cat folder:"},
        {Q::apps, "cat", std::string("cat ") + std::string(Q(Q::apps).query())},
        {Q::big, "cat", "cat size:>100mb"},
        {Q::recent, "cat", std::string("cat ") + std::string(Q(Q::recent).query())},
        {Q::big, " \t", "size:>100mb"},
        {Q::big, "cat | dog", "cat size:>100mb | dog size:>100mb"},
        {Q::folders, "a b|c", "a b folder: | c folder:"},
        {Q::contents, "annual report", "contains:\"annual report\""},
        {Q::contents, " budget ", "contains:budget"},
        {Q::contents, "  ", ""},
    };
    for (const auto& c : cases) {
        OverlayFixture f;
        f.model->queryText.set(c.text);
        f.model->activeFilter.set(c.filter);
        EXPECT_EQ(f.model->effectiveQuery(), c.effective) << c.text;
        // The filter is set after the text, so its rerun is what the engine last saw.
        if (!c.text.empty() && c.filter) {
            EXPECT_EQ(f.engine->texts().back(), c.effective) << "the filter's rerun sends it";
        }
    }
}

TEST(OverlayViewModelQuery, QueriesThatNeedSizesAndDates) {
    OverlayFixture f;
    auto& m = *f.model;
    m.queryText.set("cat");
    // A plain name needs no attributes; the big filter needs sizes, and a dm: term counts even
    // inside a negated alternative.
    EXPECT_FALSE(m.currentQueryNeedsAttributes());
    m.activeFilter.set(QuickFilter(QuickFilter::big));
    EXPECT_TRUE(m.currentQueryNeedsAttributes());
    m.activeFilter.set(std::nullopt);
    m.queryText.set("a | !dm:today");
    EXPECT_TRUE(m.currentQueryNeedsAttributes());
}

TEST(OverlayViewModelQuery, SavingTheCurrentSearch) {
    OverlayFixture f;
    auto& m = *f.model;
    std::vector<std::string> toggled;
    std::set<std::string> saved;
    m.isQuerySaved = [&](const std::string& q) { return saved.contains(q); };
    m.onToggleSavedQuery = [&](const std::string& q) {
        toggled.push_back(q);
        if (!saved.erase(q)) saved.insert(q);
    };
    int notified = 0;
    auto subscription = m.modelChanged.subscribe([&] { ++notified; });

    // With blank text, toggling calls no hook and sends no change notice, and nothing reads as
    // saved.
    m.queryText.set(" \t");
    m.toggleSaveCurrentSearch();
    EXPECT_EQ(notified, 0);
    EXPECT_TRUE(toggled.empty());
    EXPECT_FALSE(m.currentQueryIsSaved());

    m.queryText.set(" cat ");
    m.activeFilter.set(QuickFilter(QuickFilter::folders));
    // The saved form is the effective query, with the filter applied and blanks trimmed.
    EXPECT_EQ(m.savableQuery(), "cat folder:");
    EXPECT_FALSE(m.currentQueryIsSaved());
    // Each toggle calls the hook with the savable query and notifies modelChanged; the saved state
    // is read back through isQuerySaved.
    m.toggleSaveCurrentSearch();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(toggled, std::vector<std::string>{"cat folder:"});
    EXPECT_TRUE(m.currentQueryIsSaved());
    m.toggleSaveCurrentSearch();
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(m.currentQueryIsSaved());

    // Without hooks the toggle still notifies, and nothing reads as saved.
    m.isQuerySaved = nullptr;
    m.onToggleSavedQuery = nullptr;
    m.toggleSaveCurrentSearch();
    EXPECT_EQ(notified, 3) << "announced even with no hook";
    EXPECT_FALSE(m.currentQueryIsSaved());
}

} // namespace
} // namespace ulmaro
