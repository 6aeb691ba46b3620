#pragma once

#include "UlmaroAppKit/UI/X11/X11Desktop.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <string>
#include <sys/types.h>
#include <xcb/xcb.h>

namespace ulmaro::test {

constexpr int waitLimitMs = 10'000;

/// Runs xdotool; a failure is told with what xdotool said, all that a CI run leaves of it.
inline bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    const bool finished = process.waitForFinished(waitLimitMs);
    if (!finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    const bool ok =
        finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        ADD_FAILURE() << "xdotool " << arguments.join(' ').toStdString()
                      << (finished ? " exited " + std::to_string(process.exitCode())
                                   : std::string(" did not end"))
                      << ": " << process.readAllStandardError().toStdString();
    return ok;
}

inline std::uint32_t activeWindow() {
    return X11Desktop::current()->activeWindow().value_or(0);
}

/// Waits until `window` is active as the window manager says and as Qt has taken it. Qt asks
/// for the keyboard for a window it has just mapped once it sees the map, which can come
/// after the window manager gave that window the keyboard: with the manager's word alone, a
/// later step's request can be overtaken by that late one.
inline bool waitActive(const QWidget& window) {
    return QTest::qWaitFor(
        [&] { return activeWindow() == window.winId() && QApplication::activeWindow() == &window; },
        waitLimitMs);
}

inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

/// Counts the events of one type that reach a widget, while it lives.
class EventCount final : public QObject {
public:
    EventCount(QWidget& widget, QEvent::Type type) : widget_(widget), type_(type) {
        widget_.installEventFilter(this);
    }
    ~EventCount() override { widget_.removeEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count_;
        return false;
    }

private:
    QWidget& widget_;
    QEvent::Type type_;
    int count_ = 0;
};

/// Returns once the window manager has handled every request this process sent it before.
/// It handles them in turn, and answers the one sent last, a flip of `window`'s "skip pager"
/// state (which nothing here looks at), by writing the window's state.
inline bool windowManagerCaughtUp(const QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return false;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipPager = internAtom(connection, "_NET_WM_STATE_SKIP_PAGER");
    const auto skipping = [&] {
        auto* reply = xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, window.winId(), state, XCB_ATOM_ATOM, 0, 64), nullptr);
        bool found = false;
        if (reply && reply->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                found = found || atoms[i] == skipPager;
        }
        std::free(reply);
        return found;
    };
    const bool before = skipping();
    xcb_client_message_event_t flip{};
    flip.response_type = XCB_CLIENT_MESSAGE;
    flip.format = 32;
    flip.window = xcb_window_t(window.winId());
    flip.type = state;
    flip.data.data32[0] = 2; // toggle
    flip.data.data32[1] = skipPager;
    flip.data.data32[3] = 1; // an application's request
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&flip));
    xcb_flush(connection);
    return QTest::qWaitFor([&] { return skipping() != before; }, waitLimitMs);
}

/// Presses `key` through the X server and waits until `receiver` gets it. The server gives a
/// key to one window only, so no other had it; and what the server and the window manager
/// did before the press (a map, a focus change) is done by then.
inline bool keyReaches(QWidget& receiver, const QString& key) {
    const EventCount presses(receiver, QEvent::KeyPress);
    return xdotool({QStringLiteral("key"), key}) &&
           QTest::qWaitFor([&] { return presses.count() > 0; }, waitLimitMs);
}

/// The window manager of the private X server, paused while this lives: what it is sent
/// waits, as it would for a manager the machine keeps busy. Nothing when the session's
/// record of it is missing or names another process.
class PausedWindowManager {
public:
    PausedWindowManager() {
        const char* state = std::getenv("ULMARO_X11_STATE");
        const std::string folder = state ? state : ULMARO_X11_STATE_DEFAULT;
        std::ifstream pidFile(folder + "/openbox.pid");
        std::ifstream comm;
        pid_t pid = 0;
        if (pidFile >> pid && pid > 0) comm.open("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (comm >> name && name == "openbox" && ::kill(pid, SIGSTOP) == 0) pid_ = pid;
    }
    ~PausedWindowManager() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }
    PausedWindowManager(const PausedWindowManager&) = delete;
    PausedWindowManager& operator=(const PausedWindowManager&) = delete;
    bool paused() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

/// Another program's window, as far as the tests care: shown and active before each test.
class OtherWindowActive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(X11Desktop::current()) << "not on X11";
        other.setWindowTitle(QStringLiteral("Editor"));
        other.setGeometry(otherGeometry);
        other.show();
        other.activateWindow();
        ASSERT_TRUE(waitActive(other));
    }

    QRect otherGeometry{700, 450, 400, 250};
    QWidget other;
};

} // namespace ulmaro::test
