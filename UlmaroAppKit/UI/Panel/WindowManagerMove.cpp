#include "UlmaroAppKit/UI/Panel/WindowManagerMove.h"

#include "UlmaroAppKit/UI/X11/X11Desktop.h"
#include "UlmaroAppKit/UI/X11/X11WindowEvents.h"

#include <QWidget>

namespace ulmaro {

WindowManagerMove::WindowManagerMove(QWidget& window, std::function<void()> ended)
    : window_(window), ended_(std::move(ended)) {
    watch_.setInterval(50);
    QObject::connect(&watch_, &QTimer::timeout, [this] { check(); });
}

void WindowManagerMove::start() {
    underWay_ = true;
    marker_.reset();
    markerBack_ = false;
    watch_.start();
}

bool WindowManagerMove::handleNativeEvent(const QByteArray& eventType, const void* message) {
    switch (x11FocusChange(eventType, message)) {
    case X11FocusChange::takenByGrab:
        keyboardTakenByGrab_ = true;
        break;
    case X11FocusChange::back:
    case X11FocusChange::gone:
        keyboardTakenByGrab_ = false;
        break;
    case X11FocusChange::none:
        break;
    }
    if (!marker_ || !isX11ClientMessage(eventType, message, *marker_)) return false;
    markerBack_ = true;
    return true;
}

void WindowManagerMove::check() {
    const auto desktop = X11Desktop::current();
    if (!window_.isVisible() || !desktop) return end();
    if (desktop->pointerButtonHeld()) {
        marker_.reset();
        markerBack_ = false;
        return;
    }
    // What the server sent before the button came up (the grab, maybe its end) may still
    // wait for Qt: a marker sent now comes back behind it.
    if (!marker_) {
        marker_ = desktop->sendMarker(std::uint32_t(window_.winId()), "_ULMARO_MOVE_DONE");
        // Without a type to send (no atom) there is nothing to wait for.
        markerBack_ = *marker_ == 0;
        return;
    }
    if (!markerBack_) return;
    // The manager lets go of the keyboard after the button is up, and Qt takes the window
    // as active after it has seen that; the server already knows the keyboard is the
    // window's.
    const bool qtSeesKeyboard = !keyboardTakenByGrab_ && window_.isActiveWindow();
    if (!qtSeesKeyboard && desktop->inputFocus() == std::uint32_t(window_.winId())) return;
    end();
}

void WindowManagerMove::end() {
    watch_.stop();
    if (!underWay_) return;
    underWay_ = false;
    marker_.reset();
    if (ended_) ended_();
}

} // namespace ulmaro
