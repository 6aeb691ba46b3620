#pragma once

#include <QByteArray>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace ulmaro {

/// A move of a window by the window manager (`QWindow::startSystemMove`), followed until it
/// is over. The manager grabs the keyboard for the move and gives it back once the button
/// is up; Qt, busy, may see the grab long after the server made it, and the keyboard's
/// return later still. The move lasts until Qt has seen every event the server sent before
/// the button came up, and has seen the keyboard back while the server still gives it to the
/// window. A deactivation in between is the grab's, not a loss of the keyboard. GUI thread
/// only; off X11 a move ends as soon as the button is up.
class WindowManagerMove {
public:
    /// `ended` runs once a started move is over, the window still shown or not.
    WindowManagerMove(QWidget& window, std::function<void()> ended);

    void start();
    bool isUnderWay() const { return underWay_; }
    /// To be called from the window's `nativeEvent`; true when the event is the move's own
    /// and taken.
    bool handleNativeEvent(const QByteArray& eventType, const void* message);

private:
    void check();
    void end();

    QWidget& window_;
    std::function<void()> ended_;
    QTimer watch_;
    bool underWay_ = false;
    /// The last focus event the window had said a grab took its keyboard.
    bool keyboardTakenByGrab_ = false;
    /// The marker sent through the server once the button was seen up (its type), and
    /// whether it came back.
    std::optional<std::uint32_t> marker_;
    bool markerBack_ = false;
};

} // namespace ulmaro
