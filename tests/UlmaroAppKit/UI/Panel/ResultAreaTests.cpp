/*
 * Checks ResultArea, the part of the panel under the search field that shows either the result
 * list or one state view (status line, indexing progress, recent lists, a zero-height placeholder,
 * or the no-match block with its offer links), plus the banners above it, row heights, scrolling,
 * menus and drag data. AreaUnderTest builds a ResultArea over the fixture's OverlayViewModel and
 * counts the dismiss and preview callbacks the area itself makes. Tests change model state
 * directly or through the fixture's search and showRows helpers; engine answers take effect only
 * after mainQueue->drain(). Recent lists are read when the area shows, so cases set them up before
 * show().
 */
#include "UlmaroAppKit/Panel/IconResolver.h"
#include "UlmaroAppKit/Panel/OverlayLayout.h"
#include "UlmaroAppKit/Panel/OverlayViewModelFixture.h"
#include "UlmaroAppKit/Panel/PanelMenu.h"
#include "UlmaroAppKit/Panel/ResultAreaRules.h"
#include "UlmaroAppKit/UI/Panel/CapsuleButton.h"
#include "UlmaroAppKit/UI/Panel/IndexingStatusView.h"
#include "UlmaroAppKit/UI/Panel/PanelMenuPopup.h"
#include "UlmaroAppKit/UI/Panel/RecentRowViews.h"
#include "UlmaroAppKit/UI/Panel/ResultArea.h"
#include "UlmaroAppKit/UI/Panel/ResultListModel.h"
#include "UlmaroAppKit/UI/Panel/ResultListView.h"
#include "UlmaroAppKit/UI/Panel/StatusLine.h"
#include "UlmaroAppKit/UI/Qt/QtIconSource.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using test::row;

// The dismiss and preview callbacks only count calls, which lets tests tell hiding done by the
// area apart from hiding recorded by the model in events.
struct AreaUnderTest : test::OverlayFixture {
    int dismissals = 0;
    int previews = 0;
    std::unique_ptr<ResultArea> area;

    explicit AreaUnderTest(bool withRecents = true) : OverlayFixture(true, withRecents) {
        area = std::make_unique<ResultArea>(
            model, std::make_shared<IconResolver>(std::make_shared<QtIconSource>()),
            [this] { ++dismissals; }, [this] { ++previews; });
        // A fixed size, so list heights and scrolling behave the same on every run.
        area->resize(680, 300);
    }
    void show() {
        area->show();
        // Processes events so visibility and layout are settled before any check.
        QCoreApplication::processEvents();
    }
    // Rows get ids 1..count and paths /data/fileN.txt; with previewEvery > 0 every row whose index
    // is a multiple of it carries a content match, e.g. manyRows(4, 2) puts one on rows 0 and 2.
    std::vector<RankedRow> manyRows(int count, int previewEvery = 0) {
        std::vector<RankedRow> rows;
        for (int i = 0; i < count; ++i) {
            RankedRow r = row(std::uint32_t(i + 1), "/data/file" + std::to_string(i) + ".txt");
            if (previewEvery > 0 && i % previewEvery == 0)
                r.contentMatch = ContentSearcher::Hit{r.path, 12, "a line that matched"};
            rows.push_back(std::move(r));
        }
        return rows;
    }
};

// text and symbol are checked only for "status", and the row counts only for "recents".
struct Expected {
    const char* view; // "list", "status", "indexing", "recents", "nothing"
    const char* text = "";
    const char* symbol = "";
    int searchRows = 0;
    int fileRows = 0;
};

TEST(ResultArea, StateTable) {
    // withRecents defaults to true; only the "idle without recents" case turns it off.
    const struct Case {
        const char* name;
        std::function<void(AreaUnderTest&)> setup;
        Expected expected;
        bool withRecents = true;
    } cases[] = {
        {"indexing", [](auto& t) { t.model->applyIndexingState(12); }, {"indexing"}},
        {"failed",
         [](auto& t) { t.model->state.set(OverlayResultState::failed("Disk gone")); },
         {"status", "Disk gone", "exclamationmark.triangle"}},
        {"no matches, no offers",
         [](auto& t) { t.search("x", SearchOutcome::noMatches()); },
         {"status", "No matches", "questionmark.circle"}},
        {"no matches with offers",
         [](auto& t) { t.search("report", SearchOutcome::noMatches()); },
         {"status", "No file is named that", "questionmark.circle"}},
        {"results", [](auto& t) { t.showRows({row(1, "/a/b.txt")}, "b"); }, {"list"}},
        {"idle on a first run", [](auto& t) { t.model->isFirstRun.set(true); }, {"nothing"}},
        {"idle without recents",
         [](auto&) {},
         {"status", "Type to search…", "sparkle.magnifyingglass"},
         false},
        {"idle with an empty store",
         [](auto& t) { t.model->setTotalIndexedCount(1234); },
         {"status", "Type to search 1,234 files", "sparkle.magnifyingglass"}},
        {"idle with opened files only",
         [](auto& t) { t.recents->recordOpened("/a/notes.txt", "notes.txt", WallTime{}); },
         {"recents", "", "", 0, 1}},
        {"idle with searches only",
         [](auto& t) {
             t.recents->recordSearch("tax", 3, WallTime{});
             t.recents->recordSearch("invoice", 9, WallTime{});
         },
         {"recents", "", "", 2, 0}},
        {"a first run with recents takes no height",
         [](auto& t) {
             t.recents->recordSearch("tax", 3, WallTime{});
             t.recents->recordOpened("/a/notes.txt", "notes.txt", WallTime{});
             t.model->isFirstRun.set(true);
         },
         {"nothing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so no state from an earlier case leaks in.
        AreaUnderTest t(c.withRecents);
        c.setup(t);
        t.show(); // the recent lists are read again each time the panel shows
        const std::string view = c.expected.view;
        // The list shows exactly when the expected view is "list", and the state view is null
        // exactly then.
        EXPECT_EQ(t.area->list()->isVisibleTo(t.area.get()), view == "list");
        QWidget* state = t.area->stateView();
        EXPECT_EQ(state == nullptr, view == "list");
        if (view == "status") {
            // The line itself, or the first of the no-match block.
            auto* line = qobject_cast<StatusLine*>(state);
            // The no-match block is a container, so its first StatusLine is searched for inside
            // it.
            if (!line) line = state->findChild<StatusLine*>();
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->text().toStdString(), c.expected.text);
            EXPECT_EQ(line->systemImage(), c.expected.symbol);
            EXPECT_EQ(line->detail(), std::nullopt);
            EXPECT_EQ(line->layout()->contentsMargins(), QMargins(16, 18, 16, 18));
        } else if (view == "indexing") {
            auto* indexing = qobject_cast<IndexingStatusView*>(state);
            ASSERT_NE(indexing, nullptr);
            EXPECT_EQ(indexing->filesSoFar(), 12);
        } else if (view == "nothing") {
            // The placeholder exists but is capped at zero height, so the area takes no room.
            EXPECT_EQ(state->maximumHeight(), 0);
        } else if (view == "recents") {
            EXPECT_EQ(state->findChildren<RecentFileRowView*>().size(), c.expected.fileRows);
            EXPECT_EQ(state->findChildren<RecentSearchRowView*>().size(), c.expected.searchRows);
            // A section without entries has no header either.
            QStringList headers;
            // Gathers every label's text to check that a header appears only when its section has
            // rows.
            for (const QLabel* label : state->findChildren<QLabel*>())
                headers << label->text();
            EXPECT_EQ(headers.contains("RECENT SEARCHES"), c.expected.searchRows > 0);
            EXPECT_EQ(headers.contains("RECENTLY OPENED"), c.expected.fileRows > 0);
        }
    }
}

// Under load on a large index the first answer to a typed query can take a second: the
// line under the field says the search runs, never the idle panel's "Type to search", and
// keeps its height so the panel does not jump.
TEST(ResultArea, ATypedQueryAwaitingItsFirstAnswerSaysSearching) {
    // Without recents the idle view is the count line, which is what this test compares with the
    // searching line.
    AreaUnderTest t(false);
    t.model->setTotalIndexedCount(3'000'000);
    t.show();
    auto line = [&]() -> std::string {
        // Flushes deferred deletes so state views that were replaced are gone before the current
        // one is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto* status = qobject_cast<StatusLine*>(t.area->stateView());
        return status ? status->text().toStdString() + " · " + status->systemImage() : "";
    };
    EXPECT_EQ(line(), "Type to search 3,000,000 files · sparkle.magnifyingglass");
    // The searching line must keep this height so the panel does not change size while waiting.
    const int idleHeight = t.area->stateView()->sizeHint().height();

    t.model->updateQuery("report");
    EXPECT_EQ(line(), "Searching… · magnifyingglass");
    EXPECT_EQ(t.area->stateView()->sizeHint().height(), idleHeight);
    // A second keystroke before any answer still shows the searching line.
    t.model->updateQuery("reports");
    EXPECT_EQ(line(), "Searching… · magnifyingglass");

    // Answers the newest query; draining the main queue delivers the answer, after which the list
    // is visible.
    t.engine->answerLast(test::resultsOf({row(1, "/a/reports.txt")}, 1));
    t.mainQueue->drain();
    EXPECT_TRUE(t.area->list()->isVisibleTo(t.area.get()));
    // Clearing the query goes back to the idle count line, not the searching line.
    t.model->updateQuery("");
    EXPECT_EQ(line(), "Type to search 3,000,000 files · sparkle.magnifyingglass");
}

TEST(ResultArea, NoMatchesOffersCoverageAndNotice) {
    AreaUnderTest t;
    // Sets every input the notice uses: a content index, three gap folders with two paths, and
    // incomplete attribute data.
    t.model->hasContentIndex.set(true);
    t.model->indexGapFolders.set(3);
    t.model->indexGapPaths.set({"/srv/a", "/srv/b"});
    t.model->attributeDataIncomplete.set(true);
    t.search(" report ", SearchOutcome::noMatches());
    const auto lines = t.area->stateView()->findChildren<StatusLine*>();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->text(), "No file is named that");
    EXPECT_EQ(lines[1]->systemImage(), "exclamationmark.triangle");
    EXPECT_EQ(lines[1]->layout()->contentsMargins().top(), 8);
    EXPECT_TRUE(lines[1]->detail().has_value());
    // The query is trimmed for the title: " report " becomes “report”.
    EXPECT_EQ(ResultAreaRules::rescueTitle(OverlayViewModel::Rescue::searchInsideFiles, " report "),
              "Look inside documents for “report”");
    EXPECT_EQ(ResultAreaRules::rescueTitle(OverlayViewModel::Rescue::searchFolderPaths, "report"),
              "Look for a folder called “report”");

    // The folder offer searches the text as a path.
    auto buttons = t.area->stateView()->findChildren<QAbstractButton*>();
    // The two offers in the block's order: inside documents first, then the folder link at index
    // 1.
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    // The folder link searches the trimmed query as a path term.
    EXPECT_EQ(t.engine->texts().back(), "path:report");

    // A size term with sizes still unknown brings the notice under the list.
    t.showRows({row(1, "/a/big.iso")}, "size:>1gb");
    EXPECT_NE(t.area->listNotice(), nullptr);
    // The same row under a query without a size term leaves no notice.
    t.showRows({row(1, "/a/big.iso")}, "big");
    EXPECT_EQ(t.area->listNotice(), nullptr);
}

// Each no-match outcome rebuilds the block: its title and links follow the newest query,
// and a link that no longer applies is gone, never left dead.
TEST(ResultArea, TheNoMatchBlockFollowsTheNewestQuery) {
    AreaUnderTest t;
    t.model->hasContentIndex.set(true);
    t.show();
    auto shown = [&] {
        QStringList texts;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const auto* line : t.area->stateView()->findChildren<StatusLine*>())
            texts << line->text();
        for (const auto* button : t.area->stateView()->findChildren<CapsuleButton*>())
            texts << button->look().label;
        return texts.join(" | ").toStdString();
    };
    t.search("zebra", SearchOutcome::noMatches());
    // "zebra" gets both offers, "zebra quartet" only the document one, and the one-letter "x" gets
    // plain "No matches" with no links.
    EXPECT_EQ(shown(), "No file is named that | Look inside documents for “zebra” | "
                       "Look for a folder called “zebra”");
    t.search("zebra quartet", SearchOutcome::noMatches());
    EXPECT_EQ(shown(), "No file is named that | Look inside documents for “zebra quartet”");
    t.search("x", SearchOutcome::noMatches());
    EXPECT_EQ(shown(), "No matches");

    // The content index going away takes its offer with it, with no new outcome.
    t.search("quartet", SearchOutcome::noMatches());
    // Only the model flag changes here; the block is rebuilt from it without a new search outcome.
    t.model->hasContentIndex.set(false);
    EXPECT_EQ(shown(), "No file is named that | Look for a folder called “quartet”");
    // And a link pressed acts on what it says.
    const auto buttons = t.area->stateView()->findChildren<CapsuleButton*>();
    ASSERT_EQ(buttons.size(), 1);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(t.engine->texts().back(), "path:quartet");
}

TEST(ResultArea, Banners) {
    AreaUnderTest t;
    // No banner widget exists until its model value is set.
    EXPECT_EQ(t.area->copiesBanner(), nullptr);
    t.model->copiesContext.set("3 other copies of report.pdf");
    t.model->offlineNotice.set("Connect Backup to open this.");
    ASSERT_NE(t.area->copiesBanner(), nullptr);
    ASSERT_NE(t.area->offlineBanner(), nullptr);
    auto texts = [](QWidget* w) {
        QStringList all;
        for (auto* label : w->findChildren<QLabel*>())
            if (!label->text().isEmpty()) all << label->text();
        return all;
    };
    // The copies banner carries a second label, "type to search again", after its context text.
    EXPECT_EQ(texts(t.area->copiesBanner()),
              (QStringList{"3 other copies of report.pdf", "type to search again"}));
    EXPECT_EQ(texts(t.area->offlineBanner()), QStringList{"Connect Backup to open this."});
    auto* layout = static_cast<QVBoxLayout*>(t.area->layout());
    // The copies banner sits above the offline banner; when it goes, the offline banner moves up
    // to index 0, so banners are removed from the layout rather than just hidden.
    EXPECT_EQ(layout->indexOf(t.area->copiesBanner()), 0);
    EXPECT_EQ(layout->indexOf(t.area->offlineBanner()), 1);
    t.model->copiesContext.set(std::nullopt);
    EXPECT_EQ(t.area->copiesBanner(), nullptr);
    EXPECT_EQ(layout->indexOf(t.area->offlineBanner()), 0);
}

TEST(ResultArea, RowAndListHeights) {
    AreaUnderTest t;
    t.show();
    t.showRows(t.manyRows(10));
    ResultListView& list = *t.area->list();
    // Height comes from OverlayLayout::resultsHeight(rows, rows with previews); ten plain rows fit
    // without a scroll bar.
    EXPECT_EQ(list.height(), int(OverlayLayout::resultsHeight(10, 0)));
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 0) << "ten rows fit without scrolling";

    t.showRows(t.manyRows(4, 2));
    EXPECT_EQ(list.height(), int(OverlayLayout::resultsHeight(4, 2)));
    const QModelIndex first = list.model()->index(0, 0);
    const QModelIndex second = list.model()->index(1, 0);
    // Row 0 has a preview and is 60 pixels tall; row 1 has none and is 38.
    EXPECT_EQ(list.visualRect(first).height(), 8 + 52);
    EXPECT_EQ(list.visualRect(second).height(), 2 + 36);
    EXPECT_EQ(list.verticalScrollBar()->maximum(), 0);

    t.showRows(t.manyRows(40));
    // Forty rows exceed the cap, so the list stops at resultsMaxHeight and scrolls.
    EXPECT_EQ(list.height(), int(OverlayLayout::resultsMaxHeight));
}

TEST(ResultArea, OneModelResetPerOutcome) {
    AreaUnderTest t;
    t.show();
    // Counts resets of the list's row model, one per delivered outcome.
    QSignalSpy resets(&t.area->list()->rows(), &QAbstractItemModel::modelReset);
    t.showRows(t.manyRows(5));
    EXPECT_EQ(resets.count(), 1);
    t.model->moveSelection(1);
    // Moving the selection and typing a new query keep the stale rows, so neither resets the
    // model.
    t.model->updateQuery("qq"); // stale rows stay as they are until the answer
    EXPECT_EQ(resets.count(), 1);
    t.engine->answerLast(test::resultsOf(t.manyRows(3)));
    t.mainQueue->drain();
    EXPECT_EQ(resets.count(), 2);
    // Only a count of 1 takes the singular; 0 takes the plural.
    EXPECT_EQ(RecentSearchRowView::countText(1), "1 result");
    EXPECT_EQ(RecentSearchRowView::countText(0), "0 results");
    EXPECT_EQ(RecentSearchRowView::countText(12), "12 results");
}

TEST(ResultArea, StaleRowsDimAndReturn) {
    AreaUnderTest t;
    t.show();
    t.showRows({row(1, "/a/one"), row(2, "/a/two")}, "o");
    ResultListView& list = *t.area->list();
    EXPECT_EQ(list.opacity(), 1.0);
    // A new query dims the stale rows with an animation that settles at opacity 0.45; the answer
    // animates them back to 1.0.
    t.model->updateQuery("on");
    EXPECT_TRUE(list.isAnimating());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list.isAnimating(); }, 2000));
    EXPECT_DOUBLE_EQ(list.opacity(), 0.45);
    t.engine->answerLast(test::resultsOf({row(1, "/a/one")}));
    t.mainQueue->drain();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list.isAnimating(); }, 2000));
    EXPECT_DOUBLE_EQ(list.opacity(), 1.0);
}

TEST(ResultArea, SelectionScrollsIntoView) {
    AreaUnderTest t;
    t.show();
    auto rows = t.manyRows(40);
    t.showRows(rows);
    ResultListView& list = *t.area->list();
    auto shown = [&](int i) {
        const QRect item = list.visualRect(list.model()->index(i, 0));
        return item.top() >= 0 && item.bottom() < list.viewport()->height();
    };
    ASSERT_FALSE(shown(30));
    // Row 30 lies below the viewport at first; selecting it must scroll it into view.
    t.model->selectedID.set(rows[30].id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list.isAnimating(); }, 2000));
    EXPECT_TRUE(shown(30));
    // Least scrolling: the row lies at the bottom edge.
    EXPECT_EQ(list.visualRect(list.model()->index(30, 0)).bottom(), list.viewport()->height() - 1);
    t.model->selectedID.set(rows[0].id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list.isAnimating(); }, 2000));
    // Selecting the first row scrolls back to the very top.
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
}

TEST(ResultArea, ClickSelectsOpensAndDismisses) {
    AreaUnderTest t;
    t.show();
    t.showRows({row(1, "/a/one"), row(2, "/a/two")}, "o");
    ResultListView& list = *t.area->list();
    const QRect second = list.visualRect(list.model()->index(1, 0));
    // Clicking the second row's centre selects it (id 2) and opens it; the last three events are
    // open, recording as recent, and dismiss.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_EQ(t.model->selectedID.get(), 2u);
    EXPECT_EQ(t.events[t.events.size() - 3], "open /a/two");
    EXPECT_EQ(t.events[t.events.size() - 2], "file /a/two") << "recent once it opened";
    EXPECT_EQ(t.events.back(), "dismiss") << "hidden by the model once it opened";

    // An offline row does not open: the panel stays.
    t.events.clear();
    // A row from the offline catalog: clicking it sets the offline notice and neither the model
    // nor the area dismisses.
    t.showRows({row(3, "/media/x", test::offlineCatalog())}, "x");
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualRect(list.model()->index(0, 0)).center());
    EXPECT_EQ(std::count(t.events.begin(), t.events.end(), "dismiss"), 0);
    EXPECT_EQ(t.dismissals, 0);
    EXPECT_TRUE(t.model->offlineNotice.get().has_value());
}

// Turns menu items into titles, with each divider shown as "|".
std::vector<std::string> titles(const std::vector<PanelMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.isDivider() ? "|" : item.title);
    return out;
}

TEST(ResultArea, ResultMenuItemsActOnTheirRow) {
    AreaUnderTest t;
    t.showRows({row(1, "/a/one.txt"), row(2, "/a/two.txt")}, "t");
    const RankedRow second = t.model->rows()[1];
    const auto items = PanelMenu::forResult(t.model, second, [&] { ++t.previews; });
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"Open", "Reveal in File Manager", "Preview", "Other Copies",
                                        "|", "Copy Path", "Copy Name", "|", "Move to Trash"}));
    // Each run resets the selection to row 1 and expects row 2 afterwards, so every menu action
    // first selects the row it was built for.
    auto run = [&](const char* title) {
        t.model->selectedID.set(1u);
        for (const auto& item : items)
            if (item.title == title) item.action();
        EXPECT_EQ(t.model->selectedID.get(), 2u) << title;
    };
    run("Reveal in File Manager");
    EXPECT_EQ(t.actions->revealed, std::vector<std::string>{"/a/two.txt"});
    run("Preview");
    EXPECT_EQ(t.previews, 1);
    run("Other Copies");
    // Other Copies sends one copies request, for the menu's row path.
    ASSERT_EQ(t.engine->copiesRequests().size(), 1u);
    EXPECT_EQ(t.engine->copiesRequests()[0].path, "/a/two.txt");
    run("Copy Path");
    run("Copy Name");
    EXPECT_EQ(t.actions->copied, (std::vector<std::string>{"/a/two.txt", "two.txt"}));
    run("Open");
    EXPECT_EQ(t.events[t.events.size() - 3], "open /a/two.txt");
    EXPECT_EQ(t.events[t.events.size() - 2], "file /a/two.txt") << "recent once it opened";
    EXPECT_EQ(t.events.back(), "dismiss");
    EXPECT_EQ(t.dismissals, 0) << "the menu's Open leaves hiding to the model's hook";
    t.model->selectedID.set(1u);
    // The last item is Move to Trash; the trashed row leaves the model's rows, leaving one.
    items.back().action();
    EXPECT_EQ(t.actions->trashed, std::vector<std::string>{"/a/two.txt"});
    EXPECT_EQ(t.model->rows().size(), 1u);

    // The list shows the same items as a menu.
    QMenu* menu = t.area->list()->menuFor(0);
    QStringList shown;
    for (QAction* action : menu->actions())
        shown << (action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(shown.size(), 9);
    EXPECT_EQ(shown[4], "|");
    EXPECT_TRUE(menu->actions()[0]->shortcut().isEmpty());
}

TEST(ResultArea, RecentFileMenuItemsActOnTheirFile) {
    AreaUnderTest t;
    const RecentFileEntry entry{"/a/notes.txt", "notes.txt", WallTime{}};
    t.recents->recordOpened(entry.path, entry.name, entry.openedAt);
    // Clears the event recorded by recordOpened so later checks see only the menu's own events.
    t.events.clear();
    const auto items = PanelMenu::forRecentFile(t.model, entry, [&] { ++t.previews; });
    EXPECT_EQ(titles(items),
              (std::vector<std::string>{"Open", "Reveal in File Manager", "Preview",
                                        "Open Terminal Here", "|", "Copy Path", "Copy Name"}));
    auto run = [&](const char* title) {
        for (const auto& item : items)
            if (item.title == title) item.action();
    };
    run("Reveal in File Manager");
    EXPECT_EQ(t.actions->revealed, std::vector<std::string>{"/a/notes.txt"});
    // Reveal also marks the file as the selection of the empty panel.
    EXPECT_EQ(t.model->emptySelection.get(),
              OverlayViewModel::EmptySelection::file("/a/notes.txt"));
    run("Preview");
    EXPECT_EQ(t.previews, 1);
    run("Open Terminal Here");
    // The terminal opens in the file's parent folder, "/a".
    EXPECT_EQ(t.actions->terminalFolders, std::vector<std::string>{"/a"});
    run("Copy Name");
    // Only Copy Name has run on this menu, so only the name was copied.
    EXPECT_EQ(t.actions->copied, std::vector<std::string>{"notes.txt"});
    t.events.clear();
    run("Open");
    EXPECT_EQ(t.events,
              (std::vector<std::string>{"open /a/notes.txt", "file /a/notes.txt", "dismiss"}))
        << "recorded, opened and then hidden, without frecency";
    EXPECT_EQ(t.dismissals, 0) << "the model hides the panel, once the file opened";
}

TEST(ResultArea, AnOpenedRecentFileComesFirstNextTime) {
    AreaUnderTest t;
    // The clock advances between records so the two opening times differ and "new" ranks first.
    t.clock->advance(Seconds(1));
    t.recents->recordOpened("/a/old.txt", "old.txt", t.clock->now());
    t.clock->advance(Seconds(1));
    t.recents->recordOpened("/a/new.txt", "new.txt", t.clock->now());
    t.show();
    auto rows = t.area->stateView()->findChildren<RecentFileRowView*>();
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows[1]->entry().path, "/a/old.txt");
    // Advances the clock so opening the old file again stamps it later than the new one.
    t.clock->advance(Seconds(1));
    t.events.clear();
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(t.events,
              (std::vector<std::string>{"open /a/old.txt", "file /a/old.txt", "dismiss"}));
    EXPECT_EQ(t.dismissals, 0);
    // Hiding and showing again rereads the recent lists, which now put the file opened last first.
    t.area->hide();
    t.show();
    rows = t.area->stateView()->findChildren<RecentFileRowView*>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->entry().path, "/a/old.txt");
}

TEST(ResultArea, DragOffersTheFileByItsBytes) {
    test::TempDir dir;
    // The name holds a Latin-1 byte, a control character, a percent sign and a space, all of which
    // must be percent-encoded in the URI.
    const std::string odd = (dir.path() / "caf\xE9 \x01%.txt").string();
    std::ofstream(odd) << "x";
    ResultListModel model;
    model.setRows({row(1, odd), row(2, (dir.path() / "gone.txt").string())});
    std::unique_ptr<QMimeData> present(model.mimeData({model.index(0)}));
    const QByteArray uri = present->data(QStringLiteral("text/uri-list"));
    ASSERT_TRUE(uri.startsWith("file:///"));
    ASSERT_TRUE(uri.endsWith("\r\n"));
    EXPECT_EQ(QByteArray::fromPercentEncoding(uri.mid(7).chopped(2)).toStdString(), odd);
    EXPECT_FALSE(uri.contains(' '));
    // gone.txt was never created, so its drag offers no formats at all.
    std::unique_ptr<QMimeData> missing(model.mimeData({model.index(1)}));
    EXPECT_TRUE(missing->formats().isEmpty());
}

} // namespace
} // namespace ulmaro
