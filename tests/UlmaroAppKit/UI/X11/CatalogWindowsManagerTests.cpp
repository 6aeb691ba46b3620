// The drive offer and the kept windows under a real window manager: openbox on Xvfb,
// clicks from xdotool, close requests as a task bar sends them.
#include "UlmaroAppKit/Catalogs/CatalogPromptQueue.h"
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogPromptPanel.h"
#include "UlmaroAppKit/UI/Catalogs/CatalogPromptView.h"
#include "UlmaroAppKit/UI/Catalogs/PromptFixture.h"
#include "UlmaroAppKit/UI/Kit/KeptWindow.h"
#include "UlmaroAppKit/UI/Kit/StyledButton.h"
#include "UlmaroAppKit/UI/X11/WindowManagerFixture.h"
#include "UlmaroAppKit/UI/X11/X11Desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <xcb/xcb.h>

namespace ulmaro {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

using test::activeWindow;
using test::waitActive;
using test::waitLimitMs;
using test::xdotool;

// Clicks button 1 at the widget's centre in screen coordinates as real X input through xdotool;
// --sync waits until the pointer is there before clicking. Returns whether xdotool succeeded.
bool clickAt(const QWidget& widget) {
    const QPoint centre = widget.mapToGlobal(widget.rect().center());
    return xdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()),
                    "click", "1"});
}

/// A connection of the test's own, to speak to the window manager as a task bar does.
class Pager {
public:
    // With a null display name xcb_connect uses DISPLAY, so this is a second client of the
    // application's server, separate from Qt's connection.
    Pager() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~Pager() { xcb_disconnect(connection_); }

    /// `_NET_CLOSE_WINDOW`, which the window manager turns into WM_DELETE_WINDOW.
    void requestClose(const QWidget& window) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = std::uint32_t(window.winId());
        event.type = atom("_NET_CLOSE_WINDOW");
        // In the EWMH close request the first data word is a timestamp and the second the source
        // indication, where 2 marks a pager or other tool acting for the user.
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2;
        // Sent to the root with the substructure masks and not propagated, the message goes to the
        // window manager, which holds the redirect on the root.
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    /// The atoms of the window's `_NET_WM_STATE`, by name.
    std::vector<std::string> states(const QWidget& window) {
        std::vector<std::string> names;
        // Asks for up to 32 atoms of type ATOM; a window without the property yields an empty
        // list.
        auto* reply =
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, std::uint32_t(window.winId()),
                                                    atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32),
                                   nullptr);
        if (!reply) return names;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so dividing by 4 counts the atoms; each name costs one
        // round trip, and one that cannot be fetched is left out.
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            auto* name = xcb_get_atom_name_reply(connection_,
                                                 xcb_get_atom_name(connection_, atoms[i]), nullptr);
            if (!name) continue;
            names.emplace_back(xcb_get_atom_name_name(name),
                               std::size_t(xcb_get_atom_name_name_length(name)));
            std::free(name);
        }
        std::free(reply);
        return names;
    }

private:
    xcb_atom_t atom(const char* name) { return test::internAtom(connection_, name); }

    xcb_connection_t* connection_;
    xcb_window_t root_;
};

/// The tests' other window sits below the offer's place.
class UnderWindowManager : public test::OtherWindowActive {
protected:
    // Set in the constructor, which gtest runs before SetUp.
    UnderWindowManager() { otherGeometry = QRect(100, 300, 400, 250); }
    void TearDown() override {
        other.hide();
        QApplication::processEvents();
    }

    Pager pager;
};

class PromptUnderWindowManager : public UnderWindowManager {
protected:
    // Declared before the three members below, which are initialised from it; moving it after them
    // would read an unconstructed object.
    test::PromptUnderTest prompt;
    CatalogPromptPanel* panel = prompt.panel.get();
    CatalogPromptQueue* queue = prompt.queue.get();
    std::vector<std::string>& answers = prompt.answers;
};

TEST_F(PromptUnderWindowManager, SitsAtTheTopRightOffTheTaskBarAndLeavesTheActiveWindowActive) {
    queue->enqueue(test::promptDrive("Backup"));
    QWidget* window = panel->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, waitLimitMs));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // 12 pixels below the top of the available area, left edge 360 pixels from its right: for a
    // 1280-wide area at x 0 that is (920, 12), which with the 340-pixel width leaves a 20-pixel
    // margin.
    const QPoint expected(area.x() + area.width() - 360, area.y() + 12);
    // Waited for, since the window manager may move the window after mapping it.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->geometry().topLeft() == expected; }, waitLimitMs))
        << window->geometry().x() << "," << window->geometry().y();
    EXPECT_EQ(window->width(), 340);
    // The states as the server holds them show the offer kept out of the task bar and above other
    // windows.
    EXPECT_THAT(pager.states(*window), Contains("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_THAT(pager.states(*window), Contains("_NET_WM_STATE_ABOVE"));

    // Typed keys still reach the other window, and both the window manager and Qt still count it
    // active.
    EXPECT_TRUE(test::keyReaches(other, QStringLiteral("x"))) << "the offer takes no keyboard";
    EXPECT_EQ(activeWindow(), other.winId());
    EXPECT_TRUE(other.isActiveWindow());
}

TEST_F(PromptUnderWindowManager, AClickOnCatalogAnswersAndTheNextDriveFollows) {
    queue->enqueue(test::promptDrive("A"));
    queue->enqueue(test::promptDrive("B"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->panel(), waitLimitMs));
    ASSERT_TRUE(clickAt(panel->view()->catalogButton()));
    // The answer arrives through the event loop, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, waitLimitMs));
    EXPECT_THAT(answers, ElementsAre("catalog A"));

    // The panel then shows the next queued drive, so it is waited on before the current entry is
    // read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->panel(), waitLimitMs));
    EXPECT_EQ(queue->current()->name, "B");
    ASSERT_TRUE(clickAt(panel->view()->declineButton()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, waitLimitMs));
    EXPECT_THAT(answers, ElementsAre("catalog A", "decline B"));
    // With the queue empty the panel has no window.
    EXPECT_EQ(panel->panel(), nullptr);
}

// A click on the offer gives it the keyboard; Return then answers "Catalog".
TEST_F(PromptUnderWindowManager, ReturnAnswersOnceAClickGaveItTheKeyboard) {
    queue->enqueue(test::promptDrive("A"));
    QWidget* window = panel->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, waitLimitMs));
    ASSERT_TRUE(test::keyReaches(other, QStringLiteral("Return")));
    EXPECT_TRUE(answers.empty()) << "Return belongs to the active window";

    // The label, not a button, is clicked, so the click activates the offer without answering.
    ASSERT_TRUE(clickAt(panel->view()->explanationLabel()));
    // Both the window manager's and Qt's activation are awaited, or Return could still go to the
    // other window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window->winId(); }, waitLimitMs));
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, waitLimitMs));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, waitLimitMs));
    EXPECT_THAT(answers, ElementsAre("catalog A"));
}

// The same request closes an ordinary window, so it did arrive.
TEST_F(PromptUnderWindowManager, ACloseRequestLeavesTheOfferUp) {
    queue->enqueue(test::promptDrive("A"));
    QWidget* window = panel->panel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, waitLimitMs));
    pager.requestClose(*window);
    pager.requestClose(other);
    // The window manager passes the requests on in order, and both windows read them from
    // this process's one connection: the offer's came first and has been handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !other.isVisible(); }, waitLimitMs));
    // Still shown, still the panel's window, with drive A current and no answer.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(panel->panel(), window);
    EXPECT_EQ(queue->current()->name, "A");
    EXPECT_TRUE(answers.empty());
}

class KeptWindowUnderWindowManager : public UnderWindowManager {
protected:
    KeptWindow::Options options{QStringLiteral("Catalog"), "Catalog", QSize(760, 460),
                                QSize(900, 560), true};
    // One store per test, shared by every KeptWindow built in it, so a later window reads what an
    // earlier one left.
    InMemorySettingsStore settings;
};

TEST_F(KeptWindowUnderWindowManager, ClosedAndShownAgainIsTheSameWindowActive) {
    KeptWindow kept(settings, options, [] { return new QLabel(QStringLiteral("Catalogs")); });
    kept.show();
    QWidget* window = kept.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window->winId(); }, waitLimitMs));

    // Closed as a task bar closes it, the window is only hidden: the same pointer comes back after
    // the next show.
    pager.requestClose(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, waitLimitMs));
    // The other window takes activation, so the next show has to win it back.
    other.activateWindow();
    ASSERT_TRUE(waitActive(other));

    kept.show();
    EXPECT_EQ(kept.window(), window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window->winId(); }, waitLimitMs));
    EXPECT_TRUE(QTest::qWaitForWindowActive(window, waitLimitMs));

    // Minimised, it comes back too. The show's activation requests may still be on their way
    // to a busy window manager, and one handled after the minimise would restore the window.
    ASSERT_TRUE(test::windowManagerCaughtUp(other));
    window->showMinimized();
    // Activation moving away confirms the minimise took effect before showing again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() != window->winId(); }, waitLimitMs));
    kept.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window->winId(); }, waitLimitMs));
    // Show must restore the window as well as activate it.
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(KeptWindowUnderWindowManager, ANewWindowComesBackAtTheSizeLeft) {
    {
        KeptWindow kept(settings, options, {});
        kept.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(kept.window(), waitLimitMs));
        // The new size reaches the widget only once the window manager has configured the window,
        // so it is waited for.
        kept.window()->resize(1000, 640);
        ASSERT_TRUE(QTest::qWaitFor([&] { return kept.window()->size() == QSize(1000, 640); },
                                    waitLimitMs));
    }
    // 1000×640 matches neither size in the options, so the second window, built on the same
    // settings after the first is destroyed, can only come back at it from what the first left
    // there.
    KeptWindow again(settings, options, {});
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.window(), waitLimitMs));
    EXPECT_EQ(again.window()->size(), QSize(1000, 640));
}

// With ULMARO_UI_SNAPSHOT_DIR set, the screen with the offer over another window is kept.
TEST_F(PromptUnderWindowManager, ScreenWithTheOffer) {
    const char* out = std::getenv("ULMARO_UI_SNAPSHOT_DIR");
    if (!out) GTEST_SKIP() << "ULMARO_UI_SNAPSHOT_DIR not set";
    queue->enqueue(test::promptDrive("Seagate Expansion Desk Photos Archive 2019 to 2024"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel->panel(), waitLimitMs));
    // A short wait lets the offer paint before the whole screen is grabbed through the root
    // window.
    QTest::qWait(200);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(screen.save(QString::fromUtf8(out) + "/screen-prompt.png"));
}

} // namespace
} // namespace ulmaro
