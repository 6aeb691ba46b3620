// Which native events make the panel look at its place again.
#include "UlmaroAppKit/UI/X11/X11WindowEvents.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace ulmaro {
namespace {

TEST(X11WindowEvents, PlacementEventsAreTheOnesAWindowManagerAnswersAMoveWith) {
    struct Case {
        std::uint8_t responseType;
        bool placement;
    };
    const Case cases[] = {
        {XCB_MAP_NOTIFY, true},
        {XCB_REPARENT_NOTIFY, true},
        {XCB_CONFIGURE_NOTIFY, true},
        {XCB_EXPOSE, true},
        // Sent by another client (the high bit), as a window manager sends a synthetic
        // configure notify.
        {XCB_CONFIGURE_NOTIFY | 0x80, true},
        {XCB_KEY_PRESS, false},
        {XCB_FOCUS_IN, false},
        {XCB_PROPERTY_NOTIFY, false},
        {XCB_UNMAP_NOTIFY, false},
    };
    for (const Case& c : cases) {
        xcb_generic_event_t event{};
        event.response_type = c.responseType;
        EXPECT_EQ(isX11PlacementEvent("xcb_generic_event_t", &event), c.placement)
            << int(c.responseType);
    }
}

TEST(X11WindowEvents, OtherPlatformsEventsAreNone) {
    xcb_generic_event_t event{};
    event.response_type = XCB_MAP_NOTIFY;
    EXPECT_FALSE(isX11PlacementEvent("windows_generic_MSG", &event));
    EXPECT_FALSE(isX11PlacementEvent("xcb_generic_event_t", nullptr));
}

} // namespace
} // namespace ulmaro
