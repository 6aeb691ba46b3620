// The whole panel driven by keys over a real index: the real engine on its own threads, the
// real view model, view and panel, wired the way the shell wires them.
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualSettleScheduler.h"
#include "UlmaroAppKit/Fakes/RecordingResultActions.h"
#include "UlmaroAppKit/Panel/FrontmostAppTracking.h"
#include "UlmaroAppKit/Panel/OverlayPanelController.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/QuickFilter.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroAppKit/Panel/SettingsPanelPositionStore.h"
#include "UlmaroAppKit/Platform/SystemClock.h"
#include "UlmaroAppKit/Platform/ThreadSerialQueueFactory.h"
#include "UlmaroAppKit/Search/FixtureIndex.h"
#include "UlmaroAppKit/Search/SearchEngine.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Panel/CapsuleButton.h"
#include "UlmaroAppKit/UI/Panel/FilterBar.h"
#include "UlmaroAppKit/UI/Panel/OverlayHeader.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"
#include "UlmaroAppKit/UI/Panel/OverlayView.h"
#include "UlmaroAppKit/UI/Panel/ResultArea.h"
#include "UlmaroAppKit/UI/Panel/ResultListModel.h"
#include "UlmaroAppKit/UI/Panel/ResultListView.h"
#include "UlmaroAppKit/UI/Panel/ResultRowView.h"
#include "UlmaroAppKit/UI/Panel/SearchField.h"
#include "UlmaroAppKit/UI/Qt/QtMainQueue.h"

#include <QAbstractButton>
#include <QMenu>
#include <QTest>
#include <QTextLayout>
#include <ctime>
#include <gtest/gtest.h>
#include <set>

namespace ulmaro {
namespace {

// Builds the index every test searches, and the counts matter: 240 notes, 30 holiday JPEGs plus
// holiday-plan.txt (31 hits for "oliday"), and three names containing "menu". The app record
// carries only a flag, and the video is the one record with a size and a time.
std::shared_ptr<const IndexStore> fixtureStore(test::FixtureIndex& index) {
    for (int i = 0; i < 240; ++i)
        index.add("/home/ana/Notes/note-" + std::to_string(i) + ".txt");
    for (int i = 0; i < 30; ++i)
        index.add("/home/ana/Pictures/holiday-" + std::to_string(i) + ".jpg");
    index.add("/home/ana/Pictures/holiday-plan.txt");
    for (const char* child : {"src/main.cpp", "src/panel.cpp", "docs/guide.md", "README.md"})
        index.add(std::string("/home/ana/Projects/ulmaro/") + child);
    index.add("/usr/share/applications/editor.desktop", {.flags = RecordFlags::isApp});
    index.add("/home/ana/caf\xE9-menu.txt");
    index.add("/home/ana/menu-plan.txt");
    index.add("/home/ana/Notes/menu-ideas.txt");
    // Five million bytes, modified an hour before the run, so this video is the only record that
    // passes "size:>1mb dm:<7d".
    index.add("/home/ana/Videos/trip.mp4",
              {.size = 5'000'000, .mtime = static_cast<std::uint32_t>(std::time(nullptr) - 3600)});
    return index.open();
}

/// The shell's part: the panel, its controller and the hooks of the view model.
struct Shell {
    // Declared before store, so it exists when store's initializer fills and opens it.
    test::FixtureIndex index;
    ThreadSerialQueueFactory queues;
    std::shared_ptr<QtMainQueue> mainQueue = std::make_shared<QtMainQueue>();
    std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<RecentsStore> recents = std::make_shared<RecentsStore>(
        settings, "app.ulmaro.recentSearches", "app.ulmaro.recentFiles");
    std::shared_ptr<RecordingResultActions> actions = std::make_shared<RecordingResultActions>();
    std::shared_ptr<const IndexStore> store = fixtureStore(index);
    // Each hook appends a tag here, so a test can check the order in which a key press reached the
    // hooks.
    std::vector<std::string> events;
    // Saved queries as the shell would keep them; read by isQuerySaved and flipped by
    // onToggleSavedQuery.
    std::set<std::string> saved;
    std::shared_ptr<OverlayViewModel> model;
    std::shared_ptr<OverlayPanel> panel = std::make_shared<OverlayPanel>();
    // Handed to the controller through a shared_ptr with an empty owner, so nothing frees it. It
    // is declared before controller, so it is destroyed after the controller that points at it.
    SettingsPanelPositionStore positions{*settings};
    std::unique_ptr<OverlayPanelController> controller;
    OverlayView* view = nullptr;

    // The sort order is fixed when the engine is made, so a new order needs a new engine. Every
    // engine shares the same store, queue factory and clock.
    std::shared_ptr<SearchEngine> engine(SortOrder order) {
        return SearchEngine::make({.store = store, .sortOrder = order}, queues, clock);
    }

    Shell() {
        // The open hook records "open <path>" and reports completion at once by calling done with
        // an empty optional, when done is set.
        model = OverlayViewModel::create(
            engine(SortOrder::relevance),
            [this](const std::string& path, const ActionDone& done, const LateFailure&) {
                events.push_back("open " + path);
                if (done) done(std::nullopt);
            },
            false, recents, std::make_shared<ManualSettleScheduler>(), 1.2, actions, mainQueue,
            clock);
        controller = std::make_unique<OverlayPanelController>(
            panel, std::make_shared<NoFrontmostAppTracking>(),
            std::shared_ptr<PanelPositionStoring>(std::shared_ptr<void>(), &positions), *mainQueue);
        // Records only the newest recent file, so a test sees when the open reached the recents
        // store.
        recents->onChange = [this] {
            if (!recents->recentFiles().empty())
                events.push_back("recent " + recents->recentFiles().front().path);
        };
        // As the application's coordinator: hidden without giving the keyboard back, emptied.
        model->dismissAfterAction = [this] {
            events.push_back("hide");
            controller->dismiss(false);
            // Resetting here empties the query, which the Return test checks after the panel
            // hides.
            model->reset();
        };
        model->onOpenedPath = [this](const std::string& path) {
            events.push_back("frecency " + path);
        };
        model->isQuerySaved = [this](const std::string& q) { return saved.count(q) > 0; };
        model->onToggleSavedQuery = [this](const std::string& q) {
            // erase returns 0 when the query was not saved, and only then is it inserted, so each
            // call flips the query between saved and not saved.
            if (!saved.erase(q)) saved.insert(q);
        };
        // Replaces the engine instead of changing it in place, then reruns the query so the rows
        // come back in the new order.
        model->onSortChanged = [this](SortOrder order) {
            model->setEngine(engine(order));
            model->rerunCurrentQuery();
        };
        panel->previewURLProvider = [this] { return model->selectedPath(); };
        panel->onQuickLookMove = [this](int step) { model->moveSelection(step); };
        panel->isBrowsingResults = [this] { return model->isBrowsingResults.get(); };
        // A digit with no filter is ignored. Pressing the digit of the filter that is already on
        // sets nullopt, so the same shortcut turns its chip on and off.
        panel->onFilterDigit = [this](char digit) {
            const auto filter = QuickFilter::forDigit(std::string(1, digit));
            if (!filter) return;
            model->activeFilter.set(model->activeFilter.get() == filter
                                        ? std::nullopt
                                        : std::optional<QuickFilter>(filter));
        };
        panel->onFindCopies = [this] { model->findCopiesOfSelected(); };
        panel->onCopyPath = [this] { return model->copySelectedPath(); };
        panel->onToggleCheatSheet = [this] { model->toggleCheatSheet(); };
        panel->onOpenTerminal = [this] { model->openTerminalAtSelected(); };
        // Always false, so no shortcut here has to yield to a text selection in the field.
        panel->fieldHasSelectedText = [] { return false; };
        panel->onReveal = [this] { model->revealSelected(); };
        OverlayView::Callbacks callbacks;
        // Routes the view's dismissal, Escape included, through dismiss() below, which also
        // records "dismiss".
        callbacks.onDismiss = [this] { dismiss(); };
        view = new OverlayView(model, nullptr, callbacks);
        panel->setContent(view);
    }
    // Hides the panel so it does not stay on screen after the test's Shell is gone.
    ~Shell() { panel->orderOut(); }

    void dismiss() {
        events.push_back("dismiss");
        // Unlike dismissAfterAction, this passes true to the controller, then empties the model
        // the same way.
        controller->dismiss(true);
        model->reset();
    }
    void summon() {
        // Processing events after show lets the show take effect before the search field asks for
        // focus.
        controller->show(false);
        QCoreApplication::processEvents();
        panel->focusSearchField();
    }
    SearchField& field() const { return *view->header()->field(); }
    ResultListView& list() const { return *view->resultArea()->list(); }
    /// Waits for the engine's answer to reach the panel.
    bool settled() {
        // Waits up to 5000 ms and returns false on timeout. An empty query never counts as
        // settled, so a caller must have typed something.
        return QTest::qWaitFor(
            [this] {
                return !model->resultsAreStale.get() && !model->queryText.get().empty() &&
                       !model->state.get().isIdle();
            },
            5000);
    }
    void type(const char* text) {
        // Sends one key event per character. A failed ASSERT inside this helper returns only from
        // type(), not from the calling test.
        QTest::keyClicks(&field(), text);
        ASSERT_TRUE(settled()) << text;
        // Lets the view take in the settled results before the caller reads its widgets.
        QCoreApplication::processEvents();
    }
};

TEST(PanelEndToEnd, KeysDriveTheWholePanel) {
    Shell shell;
    shell.summon();
    ASSERT_TRUE(shell.panel->isVisible());

    // A word: rows, the pill, the first row selected. (Typed from its start, the word would
    // be completed inline, and the hint would stand in the pill's place.)
    shell.type("oliday");
    // A copy of the rows as they were before the key presses below.
    const auto rows = shell.model->rows();
    // 30 JPEGs plus holiday-plan.txt give 31 rows, hence at least 30.
    ASSERT_GE(rows.size(), 30u);
    EXPECT_EQ(shell.list().rows().rows().size(), rows.size());
    EXPECT_TRUE(
        shell.view->header()->pillText().startsWith(QString::number(rows.size()) + " results · "));
    EXPECT_EQ(shell.model->selectedID.get(), rows[0].id);

    // Down, down, up.
    QTest::keyClick(&shell.field(), Qt::Key_Down);
    QTest::keyClick(&shell.field(), Qt::Key_Down);
    QTest::keyClick(&shell.field(), Qt::Key_Up);
    // Starting from row 0: Down to 1, Down to 2, Up back to 1.
    EXPECT_EQ(shell.model->selectedID.get(), rows[1].id);
    EXPECT_TRUE(shell.model->isBrowsingResults.get());

    // Ctrl+C copies the selected path.
    QTest::keyClick(&shell.field(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(shell.actions->copied, std::vector<std::string>{rows[1].path});

    // Ctrl+1: the images chip turns on and the query runs again with it.
    QTest::keyClick(&shell.field(), Qt::Key_1, Qt::ControlModifier);
    // The change goes through panel->onFilterDigit with '1'.
    EXPECT_EQ(shell.model->activeFilter.get(), QuickFilter::images);
    ASSERT_TRUE(shell.settled());
    EXPECT_EQ(shell.view->filterBar()->chip(QuickFilter::images)->look().fill, Theme::accent(0.85));
    // Every row must now be a JPEG, so holiday-plan.txt has dropped out.
    for (const auto& row : shell.model->rows())
        EXPECT_TRUE(row.name.ends_with(".jpg")) << row.name;
    // The same shortcut again finds the filter already on and clears it.
    QTest::keyClick(&shell.field(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(shell.model->activeFilter.get(), std::nullopt);
    ASSERT_TRUE(shell.settled());

    // "Move to Trash" from a row's menu: recorded, and the row leaves the list.
    const RankedRow doomed = shell.model->rows()[2];
    QMenu* menu = shell.list().menuFor(2);
    // Triggers the item by its label, so renaming the menu item breaks this step.
    for (QAction* action : menu->actions())
        if (action->text() == "Move to Trash") action->trigger();
    EXPECT_EQ(shell.actions->trashed, std::vector<std::string>{doomed.path});
    for (const auto& row : shell.list().rows().rows())
        EXPECT_NE(row.id, doomed.id);

    // Escape hides the panel and empties it.
    QTest::keyClick(&shell.field(), Qt::Key_Escape);
    EXPECT_FALSE(shell.panel->isVisible());
    EXPECT_EQ(shell.model->queryText.get(), "");
}

TEST(PanelEndToEnd, ReturnOpensTheRawPathAndHides) {
    Shell shell;
    shell.summon();
    shell.type("menu");
    const auto rows = shell.model->rows();
    // The three names containing "menu": the escaped-byte name, menu-plan.txt and menu-ideas.txt.
    ASSERT_EQ(rows.size(), 3u);
    bool rawByte = false;
    for (const auto& row : rows)
        rawByte = rawByte || row.path == "/home/ana/caf\xE9-menu.txt";
    EXPECT_TRUE(rawByte) << "paths keep their bytes";

    QTest::keyClick(&shell.field(), Qt::Key_Down);
    // Cleared so that only the hooks reached by Return are recorded.
    shell.events.clear();
    QTest::keyClick(&shell.field(), Qt::Key_Return);
    const std::string& path = rows[1].path;
    // Expected order: the opened-path hook, the open itself, the recents update that open
    // triggers, then the hide through dismissAfterAction.
    EXPECT_EQ(shell.events, (std::vector<std::string>{"frecency " + path, "open " + path,
                                                      "recent " + path, "hide"}));
    EXPECT_FALSE(shell.panel->isVisible());
    EXPECT_EQ(shell.model->queryText.get(), "");
    EXPECT_EQ(shell.field().text(), "");
    ASSERT_FALSE(shell.recents->recentSearches().empty());
    // The query is saved as a recent search even though the model reset emptied it.
    EXPECT_EQ(shell.recents->recentSearches().front().query, "menu");
}

TEST(PanelEndToEnd, AQueryWithoutMatchesOffersAFolderSearch) {
    Shell shell;
    shell.summon();
    shell.type("qqzzxx");
    ASSERT_TRUE(shell.model->state.get().isNoMatches());
    // The state view shown for no matches is expected to hold exactly one button, the folder
    // search.
    const auto buttons = shell.view->resultArea()->stateView()->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 1u);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // Clicking the button rewrites the query with a "path:" prefix; the field shows it only once
    // the new search settles.
    EXPECT_EQ(shell.model->queryText.get(), "path:qqzzxx");
    ASSERT_TRUE(shell.settled());
    EXPECT_EQ(shell.field().text(), "path:qqzzxx");
}

TEST(PanelEndToEnd, FiltersAloneEmphasiseNothingInTheNames) {
    Shell shell;
    shell.summon();
    // The bold runs of every listed name, as the row view lays them out.
    const auto boldRuns = [&] {
        std::vector<std::vector<std::pair<int, int>>> all;
        for (const RankedRow& row : shell.list().rows().rows()) {
            std::vector<std::pair<int, int>> runs;
            for (const auto& range : ResultRowView::nameLayout(row, QFont(), 600)->formats())
                runs.emplace_back(range.start, range.length);
            all.push_back(std::move(runs));
        }
        return all;
    };
    using Runs = std::vector<std::vector<std::pair<int, int>>>;

    shell.type("ext:jpg");
    ASSERT_EQ(shell.list().rows().rows().size(), 30u);
    // Runs(30) is thirty empty lists: the extension filter bolds no part of any name.
    EXPECT_EQ(boldRuns(), Runs(30));

    // Clearing first means settled() cannot pass until the new text has been typed and searched.
    shell.field().clear();
    // Only the video passes all three filters.
    shell.type("size:>1mb dm:<7d path:home");
    ASSERT_EQ(shell.list().rows().rows().size(), 1u);
    EXPECT_EQ(boldRuns(), Runs(1));

    // A word beside the filter: only the word.
    shell.field().clear();
    shell.type("oliday ext:jpg");
    ASSERT_EQ(shell.list().rows().rows().size(), 30u);
    // In "holiday-N.jpg", the word "oliday" starts at offset 1 and has 6 characters, giving one
    // run of {1, 6} in each of the 30 rows.
    EXPECT_EQ(boldRuns(), Runs(30, {{1, 6}}));
}

} // namespace
} // namespace ulmaro
