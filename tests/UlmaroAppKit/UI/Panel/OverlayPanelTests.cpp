/*
 * Drives the overlay panel window with synthetic Qt key events and checks what reaches the
 * fixture's model, the search field, the clipboard and the preview window. Before each fixture
 * test, two text files are written to a temporary directory and their paths become the model's
 * results. The panel is then shown and the test waits until it is active; afterwards the panel is
 * hidden again. Further tests cover how setFrame keeps the top edge and stays on screen, dismissal
 * through OverlayPanelController when another window takes focus, the window's flags and its
 * 680×480 frame, and a pixel render of panel and preview.
 */
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Panel/OverlayPanelController.h"
#include "UlmaroAppKit/Panel/PanelPlacement.h"
#include "UlmaroAppKit/Panel/SettingsPanelPositionStore.h"
#include "UlmaroAppKit/UI/Panel/PanelFixture.h"
#include "UlmaroAppKit/UI/Qt/QtMainQueue.h"
#include "UlmaroAppKit/UI/X11/X11FrontmostAppTracker.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <fstream>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using test::PanelUnderTest;

class OverlayPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Real files are written so the paths the preview is asked to show exist; model.selected
        // indexes results, so 0 is notes.txt and 1 is other.txt.
        std::ofstream(dir.path() / "notes.txt") << "some notes\n";
        std::ofstream(dir.path() / "other.txt") << "other notes\n";
        t.model.results = {(dir.path() / "notes.txt").string(),
                           (dir.path() / "other.txt").string()};
        t.panel->makeKeyAndOrderFront();
        t.panel->focusSearchField();
        // Key tests send events to the field, so they must not start before the panel has the
        // keyboard; the ASSERT ends SetUp if activation never comes within 5000 ms.
        ASSERT_TRUE(QTest::qWaitForWindowActive(t.panel.get(), 5000));
        // Cleared so the Ctrl+C test starts without text left on the clipboard by an earlier test.
        QApplication::clipboard()->clear();
    }
    void TearDown() override {
        t.panel->orderOut();
        // Processing events after orderOut lets the hide finish before the next test shows a new
        // panel.
        QApplication::processEvents();
    }
    // keyClicks sends a press and release per character, so the panel's key handling sees each
    // one.
    void type(const QString& text) { QTest::keyClicks(t.field, text); }

    ulmaro::test::TempDir dir;
    PanelUnderTest t;
};

TEST_F(OverlayPanelTest, SpaceTypesUntilBrowsingThenPreviews) {
    type("a b");
    EXPECT_EQ(t.field->text(), "a b");

    t.model.browsing = true; // selection but no path yet
    QTest::keyClick(t.field, Qt::Key_Space);
    EXPECT_EQ(t.field->text(), "a b ");
    EXPECT_FALSE(t.panel->preview().isVisible());

    // With row 0 selected there is a path to show, so Space goes to the preview instead of the
    // field.
    t.model.selected = 0;
    QTest::keyClick(t.field, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(t.field->text(), "a b ") << "Shift+Space previews too, and types nothing";
    ASSERT_TRUE(t.panel->preview().isVisible());
    // shownPath can change after the key event returns, so it is polled for up to 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return t.panel->preview().shownPath() == t.model.results[0]; }, 5000));
    EXPECT_TRUE(t.panel->isVisible()) << "the preview keeps the panel open";

    // The preview has the keyboard now: Down moves the selection and the preview follows.
    QTest::keyClick(&t.panel->preview(), Qt::Key_Down);
    // Down sent to the preview moves model.selected from 0 to 1, and the preview then switches to
    // results[1].
    EXPECT_EQ(t.model.selected, 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return t.panel->preview().shownPath() == t.model.results[1]; }, 5000));
    QTest::keyClick(&t.panel->preview(), Qt::Key_Space);
    // Space in the preview closes it, and activation returns to the panel.
    EXPECT_FALSE(t.panel->preview().isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(t.panel.get(), 5000))
        << "the panel has the keyboard back";

    QTest::keyClick(t.field, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(t.panel->preview().isVisible()) << "Ctrl+Space never previews";
}

// Ctrl with 1, 9, 0 and keypad 3 is recorded in that order; the KeypadModifier does not keep
// keypad 3 from counting.
TEST_F(OverlayPanelTest, CtrlDigitsAreFilterKeysOnlyWithCtrlAlone) {
    type("x");
    QTest::keyClick(t.field, Qt::Key_1, Qt::ControlModifier);
    QTest::keyClick(t.field, Qt::Key_9, Qt::ControlModifier);
    QTest::keyClick(t.field, Qt::Key_0, Qt::ControlModifier);
    QTest::keyClick(t.field, Qt::Key_3, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(t.field->text(), "x") << "swallowed, whether or not a filter has the digit";
    // Not filter keys: they go on to the field, which does with them what it does.
    QTest::keyClick(t.field, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(t.field, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(t.field, Qt::Key_1, Qt::ControlModifier | Qt::MetaModifier);
    // Only the four Ctrl-alone digits are recorded; the Shift, Alt and Meta combinations add
    // nothing.
    EXPECT_EQ(t.model.filterDigits, (std::vector<char>{'1', '9', '0', '3'}));
}

TEST_F(OverlayPanelTest, CtrlReturnAndCtrlKeypadEnterReveal) {
    QTest::keyClick(t.field, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(t.field, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    QTest::keyClick(t.field, Qt::Key_Return, Qt::ControlModifier | Qt::MetaModifier);
    QTest::keyClick(t.field, Qt::Key_Return);
    // Only Ctrl+Return and Ctrl+keypad Enter log "reveal"; Ctrl+Meta+Return and plain Return add
    // no call, which leaves exactly two entries.
    EXPECT_EQ(t.model.calls, (std::vector<std::string>{"reveal", "reveal"}));
}

// Ctrl+C picks its source in order: the field's text selection, then the selected row's path, then
// the field's own copy.
TEST_F(OverlayPanelTest, CtrlCCopiesTheFieldsSelectionElseThePath) {
    type("query text");
    // setSelection(0, 5) selects the 5 characters from position 0, which is "query".
    t.field->setSelection(0, 5);
    t.model.selected = 0;
    QTest::keyClick(t.field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "query");

    t.field->deselect();
    QTest::keyClick(t.field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), t.model.results[0]);

    // Nothing selected anywhere: the field's ordinary copy, which copies nothing.
    t.model.selected = -1;
    // A known value is placed first, so a copy of nothing shows up as the clipboard staying
    // "before".
    QApplication::clipboard()->setText("before");
    QTest::keyClick(t.field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_EQ(t.field->text(), "query text");
}

TEST_F(OverlayPanelTest, TheWindowActionsReachTheirClosures) {
    QTest::keyClick(t.field, Qt::Key_D, Qt::ControlModifier);
    QTest::keyClick(t.field, Qt::Key_T, Qt::ControlModifier);
    QTest::keyClick(t.field, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(t.field, Qt::Key_Slash, Qt::ControlModifier);
    // Each key reaches one closure, and the closures are logged in key order.
    EXPECT_EQ(t.model.calls,
              (std::vector<std::string>{"copies", "terminal", "settings", "cheatsheet"}));

    QTest::keyClick(t.field, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_FALSE(t.panel->preview().isVisible()) << "no selection, no preview";
    t.model.selected = 0;
    QTest::keyClick(t.field, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_TRUE(t.panel->preview().isVisible()) << "Ctrl+Y previews even while typing";
    // Ctrl+Shift+Y sent to the preview itself closes it again.
    QTest::keyClick(&t.panel->preview(), Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(t.panel->preview().isVisible());
}

// move(100,150) sets before.y to 150. Asked for y 50 with the height 100 larger, the frame stays
// at y 150. Asked for y 350 with the height 100 smaller, it also stays at 150; only the height
// changes.
TEST_F(OverlayPanelTest, AHeightChangeNeverMovesTheTopEdge) {
    t.panel->move(100, 150);
    const PanelRect before = t.panel->frame();
    // Grown from the bottom (the top edge would move up), then shrunk.
    t.panel->setFrame({before.x, before.y - 100, before.width, before.height + 100});
    EXPECT_EQ(t.panel->frame(), (PanelRect{100, 150, before.width, before.height + 100}));
    t.panel->setFrame({before.x, before.y + 200, before.width, before.height - 100});
    EXPECT_EQ(t.panel->frame(), (PanelRect{100, 150, before.width, before.height - 100}));
}

// A panel that grows past the screen's lower edge (the help opened low on the screen)
// rises until it is all in view, and never above the screen's top.
TEST_F(OverlayPanelTest, GrowingPastTheScreensEdgeRaisesThePanel) {
    // availableGeometry leaves out the space the desktop reserves, so the expected tops are taken
    // against the usable area.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int width = int(t.panel->frame().width);
    struct Row {
        const char* what;
        int top, height, expectedTop;
    };
    const Row rows[] = {
        {"fits below its top", screen.top() + 10, screen.height() / 2, screen.top() + 10},
        {"grown past the bottom", screen.bottom() - 100, 300, screen.bottom() + 1 - 300},
        {"taller than the screen", screen.top() + 40, screen.height() + 50, screen.top()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row first sets height 100 at row.top, so the next setFrame is a growth from that
        // top, as when the help opens.
        t.panel->setFrame({double(screen.left()), double(row.top), double(width), 100});
        t.panel->setFrame(
            {double(screen.left()), double(row.top), double(width), double(row.height)});
        EXPECT_EQ(t.panel->frame().y, row.expectedTop);
        EXPECT_EQ(t.panel->frame().height, row.height);
    }
}

TEST_F(OverlayPanelTest, LosingTheKeyboardDismissesExceptToThePreview) {
    QtMainQueue mainQueue;
    InMemorySettingsStore settings;
    // A real controller with an in-memory settings store lets the test see whether a dismissal
    // stored a position.
    OverlayPanelController controller(t.panel, X11FrontmostAppTracker::make(),
                                      std::make_shared<SettingsPanelPositionStore>(settings),
                                      mainQueue);

    t.model.browsing = true;
    t.model.selected = 0;
    QTest::keyClick(t.field, Qt::Key_Space);
    // With browsing on and a row selected, Space gives the keyboard to the preview; the panel
    // stays visible, so this handover is not treated as losing focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&t.panel->preview(), 5000));
    EXPECT_TRUE(t.panel->isVisible());

    // Focus leaves both for another window: the preview closes and the panel is dismissed.
    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 5000));
    EXPECT_FALSE(t.panel->preview().isVisible());
    EXPECT_FALSE(t.panel->isVisible());
    EXPECT_FALSE(settings.contains(SettingsPanelPositionStore::originXKey))
        << "the panel was not dragged: no place is stored";
}

// The search is depth first in child order. box comes before root's second QLineEdit, and inside
// box the read-only field is passed over, so the result is inner.
TEST(OverlayPanel, FirstTextFieldIsTheFirstEditableOneDepthFirst) {
    QWidget root;
    auto* box = new QWidget(&root);
    auto* readOnly = new QLineEdit(box);
    readOnly->setReadOnly(true);
    auto* inner = new QLineEdit(box);
    // Widgets made with new have Qt parents and are destroyed with root.
    new QLineEdit(&root);
    EXPECT_EQ(OverlayPanel::firstTextField(&root), inner);
    EXPECT_EQ(OverlayPanel::firstTextField(nullptr), nullptr);
}

TEST(OverlayPanel, IsAFramelessToolWindowAboveOthers) {
    OverlayPanel panel;
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(panel.windowType(), Qt::Tool);
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(panel.frame().width, 680);
    EXPECT_EQ(panel.frame().height, 480);
}

} // namespace
} // namespace ulmaro

namespace ulmaro {
namespace {

// The panel and its preview as pixels; with ULMARO_UI_SNAPSHOT_DIR set they are kept as PNG
// files to look at.
TEST(OverlayPanelRender, PanelAndPreviewRender) {
    test::TempDir dir;
    const std::string notes = (dir.path() / "notes.txt").string();
    std::ofstream(notes) << "Shopping\n- caf\xC3\xA9 beans\n- bread\n";
    PanelUnderTest t;
    t.model.results = {notes};
    t.model.selected = 0;
    t.panel->makeKeyAndOrderFront();
    t.panel->focusSearchField();
    QTest::keyClicks(t.field, "notes");
    // At 680×480 the corner pixel (0,0) lies outside the rounded shape, and the centre (340,240)
    // lies inside the opaque body.
    const QImage panel = t.panel->grab().toImage();
    ASSERT_EQ(panel.size(), QSize(680, 480));
    EXPECT_EQ(qAlpha(panel.pixel(0, 0)), 0) << "the rounded corner is transparent";
    EXPECT_GT(qAlpha(panel.pixel(340, 240)), 200);

    // Shows row 0 in the preview directly, with no key event.
    t.panel->quickLookSelected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.panel->preview().shownPath() == notes; }, 5000));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto beside = PanelPlacement::beside(
        t.panel->frame(),
        {double(screen.x()), double(screen.y()), double(screen.width()), double(screen.height())},
        PanelPlacement::previewWidth, PanelPlacement::previewHeight);
    // The rest of the test needs beside to return a place, so an empty optional ends it here.
    ASSERT_TRUE(beside.has_value());
    // The frame the platform puts around the preview is known once it is shown; it is then
    // placed again so that, frame included, it takes the room beside the panel.
    auto framedSize = [&] {
        const QMargins m = t.panel->preview().windowHandle()->frameMargins();
        return t.panel->preview().size().grownBy(m);
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return framedSize() == QSize(qRound(beside->width), qRound(beside->height)); }, 5000))
        << framedSize().width() << "x" << framedSize().height();
    const QImage preview = t.panel->preview().grab().toImage();

    // Files are written only when the variable is set; the image checks run either way.
    if (const char* out = std::getenv("ULMARO_UI_SNAPSHOT_DIR")) {
        panel.save(QString::fromUtf8(out) + "/panel.png");
        preview.save(QString::fromUtf8(out) + "/preview.png");
    }
    t.panel->orderOut();
}

} // namespace
} // namespace ulmaro
