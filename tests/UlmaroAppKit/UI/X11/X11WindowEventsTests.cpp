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

// A window manager's move grabs the keyboard (focus out, mode grab) and gives it back
// (focus in, mode ungrab); only a focus out of another mode sends it elsewhere.
TEST(X11WindowEvents, FocusEventsSayWhereTheKeyboardWent) {
    struct Case {
        std::uint8_t responseType;
        std::uint8_t detail;
        std::uint8_t mode;
        X11FocusChange change;
    };
    const Case cases[] = {
        {XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_GRAB,
         X11FocusChange::takenByGrab},
        {XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_NORMAL, X11FocusChange::gone},
        {XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_WHILE_GRABBED,
         X11FocusChange::gone},
        {XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_NONLINEAR, XCB_NOTIFY_MODE_UNGRAB, X11FocusChange::back},
        {XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_ANCESTOR, XCB_NOTIFY_MODE_NORMAL, X11FocusChange::back},
        // Only because the pointer is over the window, whoever has the keyboard.
        {XCB_FOCUS_OUT, XCB_NOTIFY_DETAIL_POINTER, XCB_NOTIFY_MODE_GRAB, X11FocusChange::none},
        {XCB_FOCUS_IN, XCB_NOTIFY_DETAIL_POINTER, XCB_NOTIFY_MODE_NORMAL, X11FocusChange::none},
        {XCB_CLIENT_MESSAGE, 0, 0, X11FocusChange::none},
    };
    for (const Case& c : cases) {
        xcb_focus_in_event_t event{};
        event.response_type = c.responseType;
        event.detail = c.detail;
        event.mode = c.mode;
        EXPECT_EQ(x11FocusChange("xcb_generic_event_t", &event), c.change)
            << int(c.responseType) << " " << int(c.detail) << " " << int(c.mode);
    }
    xcb_focus_in_event_t grab{};
    grab.response_type = XCB_FOCUS_OUT;
    grab.mode = XCB_NOTIFY_MODE_GRAB;
    EXPECT_EQ(x11FocusChange("windows_generic_MSG", &grab), X11FocusChange::none);
}

TEST(X11WindowEvents, OtherPlatformsEventsAreNone) {
    xcb_generic_event_t event{};
    event.response_type = XCB_MAP_NOTIFY;
    EXPECT_FALSE(isX11PlacementEvent("windows_generic_MSG", &event));
    EXPECT_FALSE(isX11PlacementEvent("xcb_generic_event_t", nullptr));
}

} // namespace
} // namespace ulmaro
