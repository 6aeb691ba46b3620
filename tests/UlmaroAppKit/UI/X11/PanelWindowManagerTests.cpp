// The panel under a real window manager: openbox on a private Xvfb, driven with xdotool.
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Panel/OverlayPanelController.h"
#include "UlmaroAppKit/Panel/SettingsPanelPositionStore.h"
#include "UlmaroAppKit/UI/Panel/PanelFixture.h"
#include "UlmaroAppKit/UI/Qt/QtMainQueue.h"
#include "UlmaroAppKit/UI/X11/WindowManagerFixture.h"
#include "UlmaroAppKit/UI/X11/X11Desktop.h"
#include "UlmaroAppKit/UI/X11/X11FrontmostAppTracker.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xtest.h>

namespace ulmaro {
namespace {

using test::activeWindow;
using test::waitActive;
using test::waitLimitMs;
using test::xdotool;

class PanelUnderWindowManager : public test::OtherWindowActive {
protected:
    void SetUp() override {
        test::OtherWindowActive::SetUp();
        if (HasFatalFailure()) return;
    }
    void TearDown() override {
        controller.dismiss(false);
        QApplication::processEvents();
    }

    test::PanelUnderTest t;
    QtMainQueue mainQueue;
    InMemorySettingsStore settings;
    std::shared_ptr<SettingsPanelPositionStore> positions =
        std::make_shared<SettingsPanelPositionStore>(settings);
    OverlayPanelController controller{t.panel, X11FrontmostAppTracker::make(), positions,
                                      mainQueue};
};

TEST_F(PanelUnderWindowManager, BecomesActiveAndGetsTypedKeys) {
    controller.toggle(false);
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.panel.get(), waitLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == t.panel->winId(); }, waitLimitMs))
        << "the window manager sees the panel active";
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.field->hasFocus(); }, waitLimitMs));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", "notes"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.field->text() == "notes"; }, waitLimitMs))
        << t.field->text().toStdString();
    EXPECT_EQ(controller.capturedFrontmost()->window, other.winId());
    EXPECT_EQ(controller.capturedFrontmost()->processIdentifier, getpid());
}

TEST_F(PanelUnderWindowManager, DismissWithRestoreHandsFocusBack) {
    controller.toggle(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == t.panel->winId(); }, waitLimitMs));
    controller.toggle(false);
    EXPECT_FALSE(t.panel->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == other.winId(); }, waitLimitMs));
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other, waitLimitMs));
}

// A drag by the background moves the panel by the window manager, which takes the keyboard
// for the drag without dismissing the panel; a click elsewhere then keeps the place, and the
// next show comes back there.
TEST_F(PanelUnderWindowManager, ADraggedPlaceIsKeptAndTheNextShowRestoresIt) {
    controller.show(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == t.panel->winId(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.panel->shownTopLeft().has_value(); }, waitLimitMs));
    const PanelPoint placed = *t.panel->shownTopLeft();

    EXPECT_EQ(t.panel->movedTopLeft(), std::nullopt) << "placed, not moved";

    // The drag, with this process's event loop running as a user's would. The pointer moves
    // once the panel has taken the press and the window manager the move it asks for: each
    // starts from where the pointer is when it looks.
    const test::EventCount presses(*t.panel, QEvent::MouseButtonPress);
    const QString window = QString::number(t.panel->winId());
    for (const QStringList& step :
         {QStringList{"mousemove", "--window", window, "340", "6", "mousedown", "1"},
          QStringList{"mousemove_relative", "--sync", "--", "-60", "-40"},
          QStringList{"mousemove_relative", "--sync", "--", "-60", "-40", "mouseup", "1"}}) {
        QProcess xdo;
        xdo.start(QStringLiteral("xdotool"), step);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return xdo.state() == QProcess::NotRunning; }, waitLimitMs));
        ASSERT_EQ(xdo.exitCode(), 0);
        if (step.contains("mousedown")) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return presses.count() > 0; }, waitLimitMs));
            ASSERT_TRUE(test::windowManagerCaughtUp(other));
        }
    }
    const PanelPoint dragged{placed.x - 120, placed.y - 80};
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.panel->shownTopLeft() == dragged; }, waitLimitMs))
        << t.panel->shownTopLeft().value_or(PanelPoint{}).x << ","
        << t.panel->shownTopLeft().value_or(PanelPoint{}).y;

    const QPoint inOther = other.mapToGlobal(QPoint(200, 200));
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(inOther.x()),
                         QString::number(inOther.y()), "click", "1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !t.panel->isVisible(); }, waitLimitMs));
    EXPECT_EQ(positions->savedTopLeft(), dragged);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == other.winId(); }, waitLimitMs));

    t.panel->move(0, 0);
    controller.show(false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(t.panel.get(), waitLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.panel->shownTopLeft() == dragged; }, waitLimitMs))
        << t.panel->frame().x << "," << t.panel->frame().y;
}

// A quick drag under a window manager the machine keeps busy: the button is up before the
// manager has taken it and let go of the keyboard, and Qt reports the grab's loss of focus
// meanwhile. That is still the drag, not a dismissal; the place it ends at is kept.
TEST_F(PanelUnderWindowManager, AQuickDragKeepsThePanelWhileTheManagerHoldsTheKeyboard) {
    controller.show(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == t.panel->winId(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.panel->shownTopLeft().has_value(); }, waitLimitMs));
    const PanelPoint placed = *t.panel->shownTopLeft();

    const test::EventCount presses(*t.panel, QEvent::MouseButtonPress);
    QProcess down;
    down.start(
        QStringLiteral("xdotool"),
        {"mousemove", "--window", QString::number(t.panel->winId()), "340", "6", "mousedown", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return down.state() == QProcess::NotRunning; }, waitLimitMs));
    ASSERT_EQ(down.exitCode(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return presses.count() > 0; }, waitLimitMs));
    // The manager has begun the move and grabbed the keyboard for it.
    ASSERT_TRUE(test::windowManagerCaughtUp(other));

    const test::EventCount deactivations(*t.panel, QEvent::WindowDeactivate);
    {
        const test::PausedWindowManager busy;
        ASSERT_TRUE(busy.paused());
        // Straight through the server, in this process: no time for Qt to see anything first.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        auto* pointer =
            xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
        ASSERT_NE(pointer, nullptr);
        const int x = pointer->root_x - 120;
        const int y = pointer->root_y - 80;
        std::free(pointer);
        xcb_test_fake_input(connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root,
                            std::int16_t(x), std::int16_t(y), 0);
        xcb_test_fake_input(connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
        // Qt gives up waiting for the keyboard's return and reports the window inactive.
        ASSERT_TRUE(QTest::qWaitFor([&] { return deactivations.count() > 0; }, waitLimitMs));
        EXPECT_TRUE(t.panel->isVisible()) << "dismissed by the drag's own grab";
    }

    const PanelPoint dragged{placed.x - 120, placed.y - 80};
    EXPECT_TRUE(QTest::qWaitFor([&] { return t.panel->shownTopLeft() == dragged; }, waitLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == t.panel->winId(); }, waitLimitMs));
    const QPoint inOther = other.mapToGlobal(QPoint(200, 200));
    ASSERT_TRUE(xdotool({"mousemove", "--sync", QString::number(inOther.x()),
                         QString::number(inOther.y()), "click", "1"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !t.panel->isVisible(); }, waitLimitMs));
    EXPECT_EQ(positions->savedTopLeft(), dragged);
}

TEST_F(PanelUnderWindowManager, AWindowThatIsGoneIsSkipped) {
    auto gone = std::make_unique<QWidget>();
    gone->show();
    gone->activateWindow();
    ASSERT_TRUE(waitActive(*gone));
    controller.show(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == t.panel->winId(); }, waitLimitMs));
    gone.reset();
    controller.dismiss(true); // must neither fail nor activate anything else
    EXPECT_FALSE(t.panel->isVisible());
    EXPECT_EQ(controller.capturedFrontmost(), std::nullopt);
}

} // namespace
} // namespace ulmaro

namespace ulmaro {
namespace {

// With ULMARO_UI_SNAPSHOT_DIR set, the whole screen with the panel in front is kept as a
// PNG file to look at (ImageMagick's import, when installed).
TEST_F(PanelUnderWindowManager, ScreenWithThePanel) {
    const char* out = std::getenv("ULMARO_UI_SNAPSHOT_DIR");
    if (!out) GTEST_SKIP() << "ULMARO_UI_SNAPSHOT_DIR not set";
    controller.show(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == t.panel->winId(); }, waitLimitMs));
    ASSERT_TRUE(xdotool({"type", "--delay", "10", "report"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return t.field->text() == "report"; }, waitLimitMs));
    QTest::qWait(100);
    QProcess import;
    import.start(QStringLiteral("import"),
                 {"-window", "root", QString::fromUtf8(out) + "/screen.png"});
    if (!import.waitForFinished(waitLimitMs)) import.kill();
    EXPECT_EQ(import.exitCode(), 0);
}

} // namespace
} // namespace ulmaro
