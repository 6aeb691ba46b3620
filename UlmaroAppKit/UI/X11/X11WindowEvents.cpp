/*
 * Classifies the native events Qt hands a window by their xcb response type, once the event type
 * string shows they are xcb events; any other event gets kind 0, which matches no case.
 */
#include "UlmaroAppKit/UI/X11/X11WindowEvents.h"

#include <QByteArray>
#include <xcb/xcb.h>

namespace ulmaro {
namespace {

// The high bit marks an event another client sent.
std::uint8_t kindOf(const QByteArray& eventType, const void* message) {
    if (eventType != "xcb_generic_event_t" || !message) return 0;
    // Masking with 0x7f drops the sent-event bit, so a ConfigureNotify synthesised by the window
    // manager counts like one from the server.
    return static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f;
}

} // namespace

bool isX11PlacementEvent(const QByteArray& eventType, const void* message) {
    switch (kindOf(eventType, message)) {
    case XCB_MAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_EXPOSE:
        return true;
    default:
        return false;
    }
}

X11FocusChange x11FocusChange(const QByteArray& eventType, const void* message) {
    const std::uint8_t kind = kindOf(eventType, message);
    if (kind != XCB_FOCUS_IN && kind != XCB_FOCUS_OUT) return X11FocusChange::none;
    // Focus in and out share one layout.
    const auto* focus = static_cast<const xcb_focus_in_event_t*>(message);
    if (focus->detail == XCB_NOTIFY_DETAIL_POINTER) return X11FocusChange::none;
    // FocusIn counts as back in every mode, including the one sent when a grab ends.
    if (kind == XCB_FOCUS_IN) return X11FocusChange::back;
    // Only a FocusOut in grab mode counts as taken by a grab; a FocusOut in any other mode, ungrab
    // included, counts as gone.
    return focus->mode == XCB_NOTIFY_MODE_GRAB ? X11FocusChange::takenByGrab : X11FocusChange::gone;
}

bool isX11ClientMessage(const QByteArray& eventType, const void* message, std::uint32_t type) {
    return kindOf(eventType, message) == XCB_CLIENT_MESSAGE &&
           static_cast<const xcb_client_message_event_t*>(message)->type == type;
}

} // namespace ulmaro
