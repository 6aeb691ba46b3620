// The panel as the application puts it together: the real coordinator (over the shell's
// fakes), the real panel window, its keys and its face built by the functions the program's
// own entry calls. Nothing here sets a hook of the panel, the controller or the views.
#include "UlmaroAppKit/Panel/IconResolver.h"
#include "UlmaroAppKit/Panel/OverlayViewModelFixture.h"
#include "UlmaroAppKit/Shell/AppCoordinatorFixture.h"
#include "UlmaroAppKit/UI/Kit/ElidedLabel.h"
#include "UlmaroAppKit/UI/Kit/MenuSpecFiller.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepView.h"
#include "UlmaroAppKit/UI/Onboarding/SuggestionRow.h"
#include "UlmaroAppKit/UI/Panel/FilterBar.h"
#include "UlmaroAppKit/UI/Panel/OverlayHeader.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"
#include "UlmaroAppKit/UI/Panel/OverlayView.h"
#include "UlmaroAppKit/UI/Panel/PanelContent.h"
#include "UlmaroAppKit/UI/Panel/PanelKeyCallbacks.h"
#include "UlmaroAppKit/UI/Panel/PreviewWindow.h"
#include "UlmaroAppKit/UI/Panel/ResultArea.h"
#include "UlmaroAppKit/UI/Panel/ResultListView.h"
#include "UlmaroAppKit/UI/Panel/SearchField.h"
#include "UlmaroAppKit/UI/Qt/QtIconSource.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

constexpr int waitMs = 5000;

/// The coordinator over fakes, with the real panel in place of the fake window.
struct AssembledPanel {
    test::AppFixture fixture;
    std::shared_ptr<OverlayPanel> panel = std::make_shared<OverlayPanel>();
    std::shared_ptr<AppCoordinator> app;
    OverlayView* view = nullptr;
    std::shared_ptr<test::FakeSearchEngine> engine = std::make_shared<test::FakeSearchEngine>();

    explicit AssembledPanel(bool onboardingDone = true) {
        if (onboardingDone) fixture.completeOnboarding();
        auto env = fixture.environment();
        env.panel = panel;
        app = AppCoordinator::create(env, fixture.options);
        app->setupOnboarding(true, std::nullopt);
        // As the program's launch does, in its order.
        PanelKeyCallbacks::install(*panel, app);
        view = PanelContent::build(*panel, app, fixture.preferences);
    }
    ~AssembledPanel() {
        panel->orderOut();
        QApplication::processEvents();
    }

    OverlayViewModel& model() { return app->overlayViewModel(); }
    SearchField& field() { return *view->header()->field(); }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            fixture.main->drain();
            QApplication::processEvents();
        }
    }
    /// `other` shown and given the keyboard, as another program's window would take it.
    bool activateAnother(QWidget& other) {
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        const bool active = QTest::qWaitForWindowActive(&other, waitMs);
        settle();
        return active;
    }
    /// Summoned, with the engine answering `text` with `rows`.
    void summonWithRows(const std::string& text, std::vector<RankedRow> rows) {
        model().setEngine(engine);
        app->summon();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get(), waitMs));
        settle();
        QTest::keyClicks(&field(), QString::fromStdString(text));
        engine->answerLast(test::resultsOf(std::move(rows)));
        settle();
    }
};

class PanelAssembly : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string file(const std::string& name) {
        const auto path = dir / name;
        std::ofstream(path) << "Agenda: the budget, the garden, the roof.\n";
        return path.string();
    }
};

// Space on a row, Ctrl+Y and the row menu's "Preview" show the preview beside a panel that
// stays; Escape in the preview gives the keyboard back to the panel.
TEST_F(PanelAssembly, ThePreviewTakesTheKeyboardAndThePanelStays) {
    AssembledPanel t;
    const std::string old = file("notes-old.txt");
    t.summonWithRows("notes", {test::row(1, file("notes.txt")), test::row(2, old)});
    PreviewWindow& preview = t.panel->preview();

    QTest::keyClick(&t.field(), Qt::Key_Down);
    ASSERT_TRUE(t.model().isBrowsingResults.get());
    QTest::keyClick(&t.field(), Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview, waitMs));
    t.settle();
    EXPECT_TRUE(t.panel->isVisible()) << "the preview taking the keyboard keeps the panel";
    EXPECT_TRUE(preview.isVisible());

    QTest::keyClick(&preview, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitForWindowActive(t.panel.get(), waitMs));
    t.settle();
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(t.panel->isVisible());

    QTest::keyClick(&t.field(), Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview, waitMs));
    t.settle();
    EXPECT_TRUE(t.panel->isVisible()) << "Ctrl+Y";
    QTest::keyClick(&preview, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.panel.get(), waitMs));
    t.settle();

    ResultListView& list = *t.view->resultArea()->list();
    std::unique_ptr<QMenu> menu(list.menuFor(1));
    QAction* previewItem = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("Preview")) previewItem = action;
    ASSERT_NE(previewItem, nullptr);
    previewItem->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&preview, waitMs));
    t.settle();
    EXPECT_TRUE(t.panel->isVisible()) << "the menu's Preview";
    EXPECT_EQ(t.model().selectedPath(), std::optional<std::string>(old)) << "the menu's row";

    // Focus leaving both for another window still closes the preview and dismisses.
    QWidget other;
    ASSERT_TRUE(t.activateAnother(other));
    EXPECT_FALSE(preview.isVisible());
    EXPECT_FALSE(t.panel->isVisible());
}

// A panel shown again keeps its last text selected, so what is typed replaces it.
TEST_F(PanelAssembly, TypingAfterASummonReplacesTheKeptText) {
    AssembledPanel t;
    t.summonWithRows("meet", {test::row(1, file("meeting.txt"))});
    // Another window takes the keyboard: the panel goes with its text kept.
    QWidget other;
    ASSERT_TRUE(t.activateAnother(other));
    ASSERT_FALSE(t.panel->isVisible());
    ASSERT_FALSE(t.field().text().isEmpty());

    t.app->summon();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.panel.get(), waitMs));
    t.settle();
    EXPECT_EQ(t.field().selectedText(), t.field().text());
    QTest::keyClicks(&t.field(), QStringLiteral("meeting"));
    EXPECT_EQ(t.field().text(), QStringLiteral("meeting"));
    EXPECT_EQ(t.model().queryText.get(), "meeting");
}

// A panel left waiting makes its filter bar unseen, so the first key only shows it (the
// bar takes no room until then, and the key shows that same bar, not a new one), and looks
// up the icons of the types the index holds most, so the first rows find them kept.
TEST_F(PanelAssembly, WhileThePanelWaitsItPreparesTheFirstKeysBarAndIcons) {
    AssembledPanel t;
    t.engine->commonExtensionsAnswer = {"pdf", "csv"};
    t.model().setEngine(t.engine);
    t.app->summon();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.panel.get(), waitMs));
    const IconResolver& icons = *t.view->icons();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            t.settle();
            return icons.holds("pdf") && icons.holds("csv");
        },
        waitMs));
    EXPECT_FALSE(icons.holds("zip"));
    FilterBar* bar = t.view->filterBar();
    ASSERT_NE(bar, nullptr) << "made while nothing is typed";
    EXPECT_FALSE(t.view->isShown(OverlayView::Place::filterBar));
    EXPECT_FALSE(bar->isVisibleTo(t.view));

    QTest::keyClicks(&t.field(), QStringLiteral("m"));
    t.engine->answerLast(test::resultsOf({test::row(1, file("meeting.txt"))}));
    t.settle();
    EXPECT_EQ(t.view->filterBar(), bar);
    EXPECT_TRUE(t.view->isShown(OverlayView::Place::filterBar));
    EXPECT_TRUE(bar->isVisibleTo(t.view));
}

/// The heights the window takes, in order, while this lives.
class WindowHeights final : public QObject {
public:
    explicit WindowHeights(QWidget& window) : window_(window) { window.installEventFilter(this); }
    ~WindowHeights() override { window_.removeEventFilter(this); }
    std::vector<int> taken;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            taken.push_back(static_cast<QResizeEvent*>(event)->size().height());
        return false;
    }

private:
    QWidget& window_;
};

// The filter bar a text's first key asks for waits for the search's answer, so the window
// grows once, to the answer's height, not for the bar and again for the rows; an answer that
// takes longer than the wait finds the bar shown, and the text's next keys keep it.
TEST_F(PanelAssembly, ATextsFirstKeyGrowsThePanelOnceWhenItsAnswerComesSoon) {
    AssembledPanel t;
    t.model().setEngine(t.engine);
    t.app->summon();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.panel.get(), waitMs));
    t.settle();
    // What the panel shows before a text (here the first build's progress).
    int idle = t.panel->height();
    const auto bar = [&] { return t.view->isShown(OverlayView::Place::filterBar); };

    {
        WindowHeights heights(*t.panel);
        QElapsedTimer sinceKey;
        sinceKey.start();
        QTest::keyClicks(&t.field(), QStringLiteral("m"));
        t.settle();
        const bool answeredSoon = sinceKey.elapsed() < OverlayView::barWaitMs;
        if (answeredSoon) {
            EXPECT_FALSE(bar()) << "the bar waits for the answer";
            EXPECT_EQ(t.panel->height(), idle);
        }
        t.engine->answerLast(test::resultsOf({test::row(1, file("meeting.txt"))}));
        t.settle();
        EXPECT_TRUE(bar());
        EXPECT_NE(t.panel->height(), idle);
        if (answeredSoon && sinceKey.elapsed() < OverlayView::barWaitMs) {
            EXPECT_EQ(heights.taken, std::vector<int>{t.panel->height()})
                << "the bar and the rows are one growth";
        }
    }
    QTest::keyClicks(&t.field(), QStringLiteral("e"));
    t.settle();
    EXPECT_TRUE(bar()) << "a text's next key keeps the bar";

    // Erased to the idle list; then an answer that does not come.
    QTest::keyClick(&t.field(), Qt::Key_Backspace);
    QTest::keyClick(&t.field(), Qt::Key_Backspace);
    t.settle();
    ASSERT_FALSE(bar());
    idle = t.panel->height();
    QTest::keyClicks(&t.field(), QStringLiteral("q"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            t.settle();
            return bar();
        },
        waitMs))
        << "a slow answer finds the bar shown";
    EXPECT_NE(t.panel->height(), idle);
}

// A first answer of many folders and applications: each kind's icon is looked up once and
// kept, not made again for every row the list asks about and every time it paints one.
TEST_F(PanelAssembly, TheFirstRowsOfFoldersAndApplicationsShareOneIconEachKind) {
    AssembledPanel t;
    std::vector<RankedRow> rows;
    for (std::uint32_t i = 0; i < 120; ++i) {
        const std::string name = "m" + std::to_string(i) + (i % 2 ? "-x86_64.AppImage" : "");
        RankedRow row = test::row(i + 1, (dir / name).string());
        row.isApp = i % 2 == 1;
        row.isDirectory = i % 2 == 0;
        rows.push_back(std::move(row));
    }
    t.summonWithRows("m", rows);
    ASSERT_TRUE(t.view->resultArea()->list()->isVisibleTo(t.view));
    t.panel->grab();
    IconResolver& icons = *t.view->icons();
    const auto folder = icons.icon(rows[0]);
    const auto application = icons.icon(rows[1]);
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(application, nullptr);
    EXPECT_NE(folder, application);
    for (const RankedRow& row : rows)
        EXPECT_EQ(icons.icon(row), row.isApp ? application : folder) << row.path;
}

QImage iconImage(const QIcon& icon) {
    return icon.pixmap(QSize(22, 22), 1.0).toImage();
}

// The first run's suggested files show their icons, and a completed folder's "— Open"
// shows a folder's.
TEST_F(PanelAssembly, SuggestionsAndTheCompletedFolderHaveTheirIcons) {
    AssembledPanel t(false);
    auto& flow = t.app->onboardingViewModel();
    ASSERT_TRUE(flow.isShowing());
    const std::string report = file("report.pdf");
    flow.applyIndexingComplete(1234, {test::row(1, report), test::row(2, file("plan.txt"))});
    flow.step.set(OnboardingStep::tryThese);
    t.settle();
    const auto rows = t.view->findChildren<SuggestionRow*>();
    ASSERT_EQ(rows.size(), 2);
    for (const SuggestionRow* row : rows) {
        bool hasIcon = false;
        for (const QLabel* label : row->findChildren<QLabel*>())
            hasIcon = hasIcon || !label->pixmap().isNull();
        EXPECT_TRUE(hasIcon);
    }

    AssembledPanel s;
    const auto folderPath = dir / "Projects";
    std::filesystem::create_directory(folderPath);
    RankedRow folder = test::row(7, folderPath.string());
    folder.isDirectory = true;
    s.summonWithRows("Pro", {folder});
    ASSERT_TRUE(s.model().inlineCompletion.get().has_value());
    const QLabel* hint = s.view->header()->hintIcon();
    ASSERT_TRUE(hint->isVisibleTo(s.view));
    QtIconSource source;
    RankedRow asFile = folder;
    asFile.isDirectory = false;
    const QImage shown = hint->pixmap().toImage();
    EXPECT_EQ(shown, iconImage(QtIconSource::qIcon(source.iconForFolder(folder.path))));
    EXPECT_NE(shown, iconImage(QtIconSource::qIcon(
                         IconResolver(std::make_shared<QtIconSource>()).icon(asFile))));
}

// The first run's last step, by keys: its suggestions may land while it shows (the index
// finished after the user moved on), and the keys stay with the step, so Return still
// presses "Done"; Tab reaches each suggested file, and Return on one ends the flow with a
// search for it.
TEST_F(PanelAssembly, TheLastStepKeepsTheKeysAndItsSuggestionsAreChosenByThem) {
    for (const bool chooseARow : {false, true}) {
        SCOPED_TRACE(chooseARow ? "a row" : "Done");
        AssembledPanel t(false);
        auto& flow = t.app->onboardingViewModel();
        // Indexing started at the welcome step; names are searchable by the last step.
        flow.advanceFromWelcome();
        t.settle();
        t.model().setEngine(t.engine);
        flow.step.set(OnboardingStep::tryThese);
        t.app->presentFirstRunAutomatically({});
        ASSERT_TRUE(QTest::qWaitForWindowActive(t.panel.get(), waitMs));
        t.settle();
        auto focused = [] { return qobject_cast<QAbstractButton*>(QApplication::focusWidget()); };
        ASSERT_TRUE(focused() && focused()->text() == "Done") << "the fallback's Done";

        flow.applyIndexingComplete(
            1234, {test::row(1, file("report.pdf")), test::row(2, file("plan.txt"))});
        t.settle();
        // The page the rows replaced is gone, with whatever it held.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(t.view->findChildren<SuggestionRow*>().size(), 2);
        ASSERT_TRUE(focused() && focused()->isVisible())
            << "the keys went out of the step with the rows made anew";
        EXPECT_EQ(focused()->text(), "Done");
        if (chooseARow) {
            std::vector<QString> visited;
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                ASSERT_TRUE(focused());
                visited.push_back(focused()->text());
            }
            EXPECT_EQ(visited, (std::vector<QString>{"report.pdf", "plan.txt", "Done"}));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        t.settle();
        EXPECT_FALSE(flow.isShowing());
        EXPECT_EQ(t.model().queryText.get(), chooseARow ? "plan.txt" : "");
    }
}

// The panel's content holds the coordinator that holds the panel; held strongly both ways,
// neither went, and the preview's loader thread was still reading an image at exit.
TEST_F(PanelAssembly, ThePanelAndItsCoordinatorGoTogether) {
    std::weak_ptr<AppCoordinator> coordinator;
    std::weak_ptr<OverlayPanel> panel;
    {
        AssembledPanel t;
        t.summonWithRows("notes", {test::row(1, file("notes.txt"))});
        QTest::keyClick(&t.field(), Qt::Key_Down);
        QTest::keyClick(&t.field(), Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&t.panel->preview(), waitMs));
        coordinator = t.app;
        panel = t.panel;
    }
    EXPECT_TRUE(coordinator.expired());
    EXPECT_TRUE(panel.expired());
}

/// The line over the rows, empty while there is none.
std::string failureLine(OverlayView& view) {
    const QWidget* banner = view.resultArea()->failureBanner();
    if (!banner || !banner->isVisibleTo(&view)) return {};
    const auto* label = banner->findChild<ElidedLabel*>();
    return label ? label->text().toStdString() : std::string();
}

// Without a file manager an open or a reveal that fails keeps the panel, its rows and its
// text, and says why in the panel and in the log; once they work the panel goes.
TEST_F(PanelAssembly, AnOpenOrARevealThatFailsKeepsThePanelAndSaysWhy) {
    AssembledPanel t;
    const std::string notes = file("notes.txt");
    t.fixture.opener->fails = "no application is set up to open it";
    t.fixture.actions->revealFails = "no file manager is installed";
    t.summonWithRows("notes", {test::row(1, notes)});

    QTest::keyClick(&t.field(), Qt::Key_Return);
    t.settle();
    EXPECT_TRUE(t.panel->isVisible());
    EXPECT_EQ(failureLine(*t.view),
              "Could not open notes.txt: no application is set up to open it.");
    QTest::keyClick(&t.field(), Qt::Key_Return, Qt::ControlModifier);
    t.settle();
    EXPECT_TRUE(t.panel->isVisible());
    EXPECT_EQ(failureLine(*t.view), "Could not reveal notes.txt: no file manager is installed.");
    EXPECT_EQ(t.model().rows().size(), 1u);
    EXPECT_EQ(t.model().queryText.get(), "notes") << "the query stays";
    EXPECT_EQ(t.fixture.errors,
              (std::vector<std::string>{
                  "Ulmaro: could not open " + notes + ": no application is set up to open it",
                  "Ulmaro: could not reveal " + notes + ": no file manager is installed"}));

    t.fixture.actions->revealFails.reset();
    QTest::keyClick(&t.field(), Qt::Key_Return, Qt::ControlModifier);
    t.settle();
    EXPECT_FALSE(t.panel->isVisible()) << "a reveal that worked hides the panel";
    EXPECT_EQ(t.fixture.actions->revealed, (std::vector<std::string>{notes, notes}));
}

/// Each item of a menu as "title|enabled|checked", submenus' items indented.
std::vector<std::string> itemsOf(const QMenu& menu, const std::string& indent = "") {
    std::vector<std::string> items;
    for (const QAction* action : menu.actions()) {
        items.push_back(indent + (action->isSeparator() ? "--" : action->text().toStdString()) +
                        "|" + (action->isEnabled() ? "on" : "off") + "|" +
                        (action->isChecked() ? "checked" : ""));
        if (action->menu()) {
            auto inner = itemsOf(*action->menu(), indent + "  ");
            items.insert(items.end(), inner.begin(), inner.end());
        }
    }
    return items;
}

std::vector<std::string> itemsOf(const std::vector<MenuItemSpec>& spec,
                                 const std::string& indent = "") {
    std::vector<std::string> items;
    for (const MenuItemSpec& item : spec) {
        items.push_back(
            indent + (item.separator ? "--" : MenuSpecFiller::actionText(item).toStdString()) +
            "|" + (item.enabled ? "on" : "off") + "|" + (item.checked ? "checked" : ""));
        auto inner = itemsOf(item.submenu, indent + "  ");
        items.insert(items.end(), inner.begin(), inner.end());
    }
    return items;
}

/// The item whose title (without its key hint) is `title`, in the menu or a submenu.
QAction* actionTitled(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) == title) return action;
        if (action->menu())
            if (QAction* inner = actionTitled(*action->menu(), title)) return inner;
    }
    return nullptr;
}

// A desktop without a tray (GNOME without an extension): F10 in the panel and the panel's
// menu button open the tray's own menu, item for item, and its items work from there; so a
// login item that onboarding set can be turned off.
TEST_F(PanelAssembly, WithoutATrayTheTraysMenuOpensFromThePanelByKeyAndByMouse) {
    AssembledPanel t;
    t.fixture.login->current = LoginItemStatus::enabled; // onboarding's
    t.app->refreshMenuBar();
    t.app->recentsStore().recordSearch("budget", 3, t.fixture.clock->now());
    std::vector<std::optional<std::string>> catalogsOpened;
    t.app->onOpenCatalog = [&](const std::optional<std::string>& id,
                               const std::optional<std::string>&) { catalogsOpened.push_back(id); };
    // With a tray the panel keeps its look; the tray goes while the panel is hidden.
    t.summonWithRows("notes", {test::row(1, file("notes.txt"))});
    QToolButton* button = t.view->header()->menuButton();
    EXPECT_FALSE(button->isVisibleTo(t.panel.get()));
    t.app->dismissOverlay();
    t.fixture.statusItem->trayShown = false;
    t.summonWithRows("notes", {test::row(1, file("notes.txt"))});
    EXPECT_TRUE(button->isVisibleTo(t.panel.get())) << "the menu has a button where no tray shows";

    auto popup = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
    QTest::keyClick(&t.field(), Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup() != nullptr; }, waitMs)) << "F10";
    QMenu& menu = *popup();
    EXPECT_EQ(itemsOf(menu), itemsOf(t.fixture.statusItem->menu.items)) << "the tray's own menu";

    // By key alone: down to the login item, Return.
    const QString login = QStringLiteral("Start at Login");
    for (int i = 0; i < menu.actions().size() &&
                    !(menu.activeAction() && menu.activeAction()->text() == login);
         ++i)
        QTest::keyClick(&menu, Qt::Key_Down);
    ASSERT_TRUE(menu.activeAction() && menu.activeAction()->text() == login);
    QTest::keyClick(&menu, Qt::Key_Return);
    t.settle();
    EXPECT_EQ(t.fixture.login->current, LoginItemStatus::notRegistered) << "turned off";
    EXPECT_TRUE(t.panel->isVisible());

    // By mouse: the button, then items of a submenu and of the top level.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup() != nullptr; }, waitMs)) << "the button";
    EXPECT_EQ(itemsOf(*popup()), itemsOf(t.fixture.statusItem->menu.items));
    QAction* checked = actionTitled(*popup(), login);
    ASSERT_NE(checked, nullptr);
    EXPECT_FALSE(checked->isChecked()) << "the menu shows the login item off now";
    QAction* clear = actionTitled(*popup(), QStringLiteral("Clear Recents"));
    ASSERT_NE(clear, nullptr);
    clear->trigger();
    popup()->close();
    t.settle();
    EXPECT_TRUE(t.app->recentsStore().recentSearches().empty());

    // "Search…" and "Search Help" keep the panel: the help shows in it.
    for (const char* title : {"Search\u2026", "Search Help"}) {
        QTest::keyClick(&t.field(), Qt::Key_F10);
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup() != nullptr; }, waitMs));
        QAction* item = actionTitled(*popup(), QString::fromUtf8(title));
        ASSERT_NE(item, nullptr) << title;
        item->trigger();
        popup()->close();
        t.settle();
        EXPECT_TRUE(t.panel->isVisible()) << title;
    }
    EXPECT_TRUE(t.model().showingCheatSheet.get());

    QTest::keyClick(&t.field(), Qt::Key_F10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup() != nullptr; }, waitMs));
    QAction* catalog = actionTitled(*popup(), QStringLiteral("Open Catalog\u2026"));
    ASSERT_NE(catalog, nullptr);
    catalog->trigger();
    popup()->close();
    t.settle();
    EXPECT_EQ(catalogsOpened, std::vector<std::optional<std::string>>{std::nullopt});
    EXPECT_FALSE(t.panel->isVisible()) << "the panel steps aside for the catalog window";
}

} // namespace
} // namespace ulmaro
