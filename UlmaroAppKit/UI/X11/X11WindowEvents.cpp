#include "UlmaroAppKit/UI/X11/X11WindowEvents.h"

#include <QByteArray>
#include <xcb/xcb.h>

namespace ulmaro {

bool isX11PlacementEvent(const QByteArray& eventType, const void* message) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    // The high bit marks an event another client sent.
    switch (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
    case XCB_REPARENT_NOTIFY:
    case XCB_CONFIGURE_NOTIFY:
    case XCB_EXPOSE:
        return true;
    default:
        return false;
    }
}

} // namespace ulmaro
