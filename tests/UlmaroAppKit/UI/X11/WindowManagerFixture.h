#pragma once

#include "UlmaroAppKit/UI/X11/X11Desktop.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <gtest/gtest.h>

namespace ulmaro::test {

constexpr int waitLimitMs = 10'000;

inline bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(waitLimitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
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

/// Presses `key` through the X server and waits until `receiver` gets it. The server gives a
/// key to one window only, so no other had it; and what the server and the window manager
/// did before the press (a map, a focus change) is done by then.
inline bool keyReaches(QWidget& receiver, const QString& key) {
    struct Watch final : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) ++presses;
            return false;
        }
    } watch;
    receiver.installEventFilter(&watch);
    const bool reached = xdotool({QStringLiteral("key"), key}) &&
                         QTest::qWaitFor([&] { return watch.presses > 0; }, waitLimitMs);
    receiver.removeEventFilter(&watch);
    return reached;
}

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
