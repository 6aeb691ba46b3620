/*
 * Checks what the overlay model shows when there is nothing to list: the idle hint with the
 * indexed-file count, the rescues offered after a search without matches and what applying one
 * sends, the unreadable-folder warning, the offline notice, and recent items and suggestions that
 * open directly. Each test builds a fresh OverlayFixture, drives it through fixture searches that
 * are answered and drained at once, and then reads the model's derived values.
 */
#include "OverlayViewModelFixture.h"
#include "UlmaroAppKit/Text/UserLocale.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using namespace test;
using State = OverlayViewModel::ResultState;
using Rescue = OverlayViewModel::Rescue;

TEST(OverlayViewModelEmptyState, HintCountsWithEnglishGrouping) {
    // German grouping would use dots, yet the expected hint uses commas, so the count is grouped
    // the English way whatever the user locale.
    ScopedUserLocale pinned("de_DE");
    OverlayFixture f(/*withEngine=*/true, /*withRecents=*/false);
    EXPECT_EQ(f.model->emptyStateHint(), "Type to search\u2026");
    f.model->setTotalIndexedCount(1'234'567);
    EXPECT_EQ(f.model->emptyStateHint(), "Type to search 1,234,567 files");
    // Setting the observable directly feeds the hint just as setTotalIndexedCount does.
    f.model->totalIndexedCount.set(0);
    EXPECT_EQ(f.model->emptyStateHint(), "Nothing indexed yet") << "never a search of 0 files";
    // The fixture was built without a recents store, so both recent lists come back empty instead
    // of failing.
    EXPECT_TRUE(f.model->recentSearches().empty());
    EXPECT_TRUE(f.model->recentFiles().empty());
}

TEST(OverlayViewModelEmptyState, Rescues) {
    struct Case {
        std::string text;
        std::optional<QuickFilter> filter;
        bool contentIndex;
        std::vector<Rescue> offers;
    };
    using Q = QuickFilter;
    // Each case gives the text, quick filter, content-index flag and the rescues in order. Traced
    // from the table: one word with no filter offers inside-files (only with a content index) and
    // then folder paths; a filter other than contents keeps inside-files but drops folder paths;
    // contents offers nothing; two words lose folder paths; blanks around the text are trimmed
    // first; one character, or text with a field prefix, leading slash, bar or bang, offers
    // nothing.
    const std::vector<Case> cases = {
        {"report", std::nullopt, true, {Rescue::searchInsideFiles, Rescue::searchFolderPaths}},
        {"report", std::nullopt, false, {Rescue::searchFolderPaths}},
        {"report", Q::images, true, {Rescue::searchInsideFiles}},
        {"report", Q::images, false, {}},
        {"report", Q::contents, true, {}},
        {"my report", std::nullopt, true, {Rescue::searchInsideFiles}},
        {"my report", std::nullopt, false, {}},
        {"  notes\t", std::nullopt, false, {Rescue::searchFolderPaths}},
        {"r", std::nullopt, true, {}},
        {" r ", std::nullopt, true, {}},
        {"ext:pdf", std::nullopt, true, {}},
        {"/etc", std::nullopt, true, {}},
        {"a|b", std::nullopt, true, {}},
        {"!tmp", std::nullopt, true, {}},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps one case's filter and index flag from leaking into the
        // next.
        OverlayFixture f;
        f.model->hasContentIndex.set(c.contentIndex);
        f.model->activeFilter.set(c.filter);
        f.search(c.text, SearchOutcome::noMatches());
        EXPECT_EQ(f.model->rescues(), c.offers) << c.text;
    }

    // The same setup that offered both rescues offers none once a row matched.
    OverlayFixture f;
    f.model->hasContentIndex.set(true);
    f.search("report", resultsOf({row(1, "/report")}));
    EXPECT_TRUE(f.model->rescues().empty()) << "only without matches";
}

TEST(OverlayViewModelEmptyState, ApplyingRescues) {
    OverlayFixture f;
    auto& m = *f.model;
    // The blanks around "notes" are trimmed before the path: prefix is added, and the new text is
    // both set and searched.
    f.search("  notes ", SearchOutcome::noMatches());
    m.applyRescue(Rescue::searchFolderPaths);
    EXPECT_EQ(m.queryText.get(), "path:notes");
    EXPECT_EQ(f.engine->texts().back(), "path:notes");

    f.search("annual report", SearchOutcome::noMatches());
    // Inside-files leaves the typed text alone and sets the contents filter instead; the engine
    // gets the quoted contains: form because the text has a space.
    m.applyRescue(Rescue::searchInsideFiles);
    EXPECT_EQ(m.activeFilter.get(), QuickFilter(QuickFilter::contents));
    EXPECT_EQ(m.queryText.get(), "annual report");
    EXPECT_EQ(f.engine->texts().back(), "contains:\"annual report\"");
}

TEST(OverlayViewModelEmptyState, CoverageWarningUnderAQueryWithoutMatches) {
    // Pinned so the folder count is written as 1,234.
    ScopedUserLocale pinned("en_US");
    TempDir home;
    // HOME points at a fresh temp dir, so paths under it can be shown with a leading ~.
    ScopedEnv env("HOME", home.path().string());
    const std::string h = home.path().string();

    OverlayFixture f;
    auto& m = *f.model;
    m.indexGapFolders.set(1234);
    // Expected below: both .cache paths appear once as ~/.cache/x, the deep /srv path as
    // /srv/data, and /root only inside the "+1 more place" count.
    m.indexGapPaths.set({h + "/.cache/x/y", "/srv/data/deep/er", h + "/.cache/x/z", "/root"});
    f.search("ab", resultsOf({row(1, "/ab")}));
    EXPECT_EQ(m.coverageWarning(), std::nullopt) << "never beside results";
    EXPECT_EQ(m.coverageExamples(), std::nullopt);

    f.search("abc", SearchOutcome::noMatches());
    EXPECT_EQ(m.coverageWarning(), "1,234 folders couldn't be read");
    EXPECT_EQ(m.coverageExamples(), "~/.cache/x \u00B7 /srv/data \u00B7 +1 more place");

    // One folder takes the singular wording.
    m.indexGapFolders.set(1);
    EXPECT_EQ(m.coverageWarning(), "1 folder couldn't be read");
    // Zero gaps hides both lines even though gap paths are still set.
    m.indexGapFolders.set(0);
    EXPECT_EQ(m.coverageWarning(), std::nullopt);
    EXPECT_EQ(m.coverageExamples(), std::nullopt);
}

TEST(OverlayViewModelEmptyState, OfflineNoticeText) {
    // The notice names the catalog whether its availability argument is false or true; a row with
    // the default mac() origin falls back to the generic drive wording.
    EXPECT_EQ(OverlayViewModel::offlineNoticeText(row(1, "/x", offlineCatalog("Backup"))),
              "Connect Backup to open this.");
    EXPECT_EQ(OverlayViewModel::offlineNoticeText(
                  row(1, "/x", RowOrigin::fromCatalog("c", "Photos 2019", true))),
              "Connect Photos 2019 to open this.");
    EXPECT_EQ(OverlayViewModel::offlineNoticeText(row(1, "/x")), "Connect the drive to open this.");
}

TEST(OverlayViewModelEmptyState, RecentItemsAndSuggestionsOpenWithoutRanking) {
    OverlayFixture f;
    auto& m = *f.model;
    f.recents->recordSearch("invoice", 3, f.clock->now());
    f.recents->recordOpened("/home/u/a.txt", "a.txt", f.clock->now());
    // Drops the "search" and "file" events logged while seeding recents, so only the opening is
    // compared.
    f.events.clear();
    ASSERT_EQ(m.recentSearches().size(), 1u);
    ASSERT_EQ(m.recentFiles().size(), 1u);

    // Moves time on so the refreshed opened time can be told apart from the one recorded above.
    f.clock->advance(Seconds(5));
    m.selectRecentFile(m.recentFiles()[0]);
    // The opener runs, the file is recorded and the panel dismisses; no "frecency" event appears,
    // which is what "without ranking" means here.
    EXPECT_EQ(f.events,
              (std::vector<std::string>{"open /home/u/a.txt", "file /home/u/a.txt", "dismiss"}));
    EXPECT_EQ(f.recents->recentFiles()[0].openedAt, f.clock->now());

    f.events.clear();
    m.openSuggestion(row(4, "/home/u/b.pdf"));
    EXPECT_EQ(f.events,
              (std::vector<std::string>{"open /home/u/b.pdf", "file /home/u/b.pdf", "dismiss"}));
    // The opened suggestion now heads the recent files.
    EXPECT_EQ(f.recents->recentFiles()[0].name, "b.pdf");

    // Picking a recent search both sets the text and searches it.
    m.selectRecentSearch("invoice");
    EXPECT_EQ(m.queryText.get(), "invoice");
    EXPECT_EQ(f.engine->texts().back(), "invoice");
}

} // namespace
} // namespace ulmaro
