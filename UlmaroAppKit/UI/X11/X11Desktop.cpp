/*
 * Wraps Qt's own xcb connection and the first screen's root window, root visual and default
 * colormap to read EWMH properties, query the server and send requests to the window manager. Each
 * query sends one request and blocks on its reply, which `Freed` releases; each request is flushed
 * at once, so the server has it when the call returns. Atoms are interned by name again on every
 * call, not cached.
 */
#include "UlmaroAppKit/UI/X11/X11Desktop.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace ulmaro {
namespace {

// Owns a reply that xcb allocated with malloc and frees it with `free` at scope end; a null reply,
// from a failed request, tests false.
template <class Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace

std::optional<X11Desktop> X11Desktop::current() {
    // With no QGuiApplication, or off X11, there is no native X11 interface and so no desktop.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // A setup with no screens has no root to work on.
    if (!screens.rem) return std::nullopt;
    return X11Desktop(connection, screens.data->root, screens.data->root_visual,
                      screens.data->default_colormap);
}

std::uint32_t X11Desktop::atom(const char* name) const {
    // `only_if_exists` is 0, so the server creates an atom that does not exist yet; XCB_ATOM_NONE
    // comes back only when the request fails.
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr)};
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

namespace {

// A 32-bit property's first item, when the property holds one of `type`.
std::optional<std::uint32_t> cardinalProperty(xcb_connection_t* c, std::uint32_t window,
                                              std::uint32_t property, std::uint32_t type) {
    // An atom that could not be interned names no property.
    if (property == XCB_ATOM_NONE) return std::nullopt;
    // Asks for one 32-bit item (length 1 from offset 0, in 4-byte units) of the given type.
    Freed<xcb_get_property_reply_t> reply{
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr)};
    // A property of another type or format, or shorter than four bytes, gives none.
    if (!reply || reply->format != 32 || reply->type != type ||
        xcb_get_property_value_length(reply.reply) < 4)
        return std::nullopt;
    std::uint32_t value;
    // Copied out with memcpy rather than read through a cast, so the value's alignment inside the
    // reply does not matter.
    std::memcpy(&value, xcb_get_property_value(reply.reply), sizeof value);
    return value;
}

// Builds a 32-bit-format client message; zeroing first leaves the sequence number and any unused
// field at 0, and all five data words are always written.
xcb_client_message_event_t clientMessage(std::uint32_t window, std::uint32_t type,
                                         const std::array<std::uint32_t, 5>& data) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    return event;
}

} // namespace

bool X11Desktop::hasCompositingManager() const {
    // Only the first screen's selection is asked, matching the one root this desktop holds.
    const std::uint32_t selection = atom("_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    Freed<xcb_get_selection_owner_reply_t> reply{xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection), nullptr)};
    return reply && reply->owner != XCB_WINDOW_NONE;
}

std::optional<std::uint32_t> X11Desktop::activeWindow() const {
    auto window = cardinalProperty(connection_, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // A property that holds window 0 means the window manager reports no active window.
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;
    return window;
}

std::optional<std::int32_t> X11Desktop::processIdentifier(std::uint32_t window) const {
    auto pid = cardinalProperty(connection_, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    // A pid of 0, or one too large for int32_t, cannot be returned as a process identifier, so
    // both give none; for example, 0x80000000 is refused rather than turned negative.
    if (!pid || *pid == 0 || *pid > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*pid);
}

bool X11Desktop::windowExists(std::uint32_t window) const {
    Freed<xcb_get_window_attributes_reply_t> reply{xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr)};
    // Any error, such as one for a destroyed window, gives a null reply and so false.
    return static_cast<bool>(reply);
}

std::optional<std::pair<int, int>> X11Desktop::shownTopLeft(std::uint32_t window) const {
    Freed<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr)};
    // Only a viewable window, mapped with all its ancestors mapped, has a place on the screen.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return std::nullopt;
    Freed<xcb_translate_coordinates_reply_t> at{xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr)};
    if (!at) return std::nullopt;
    return std::pair{int(at->dst_x), int(at->dst_y)};
}

bool X11Desktop::pointerButtonHeld() const {
    Freed<xcb_query_pointer_reply_t> pointer{
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr)};
    constexpr std::uint16_t buttons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 |
                                      XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
    // A failed query counts as no button held.
    return pointer && (pointer->mask & buttons) != 0;
}

std::optional<std::uint32_t> X11Desktop::inputFocus() const {
    Freed<xcb_get_input_focus_reply_t> reply{
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)};
    // PointerRoot names no window: the keyboard follows the pointer.
    if (!reply || reply->focus == XCB_NONE || reply->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    return reply->focus;
}

std::uint32_t X11Desktop::sendMarker(std::uint32_t window, const char* name) const {
    const xcb_client_message_event_t event = clientMessage(window, atom(name), {});
    // No event mask: the message goes to the client that made the window, this one.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
    // The atom is returned so that the caller can recognise the marker when it comes back, for
    // example with `isX11ClientMessage`.
    return event.type;
}

void X11Desktop::moveWindow(std::uint32_t window, int x, int y) const {
    // Negative coordinates are passed as their two's-complement bits; for example, -10 goes as
    // 0xFFFFFFF6, which the server reads back as the signed position.
    const std::uint32_t values[] = {std::uint32_t(x), std::uint32_t(y)};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection_);
}

std::optional<X11Desktop::FrameExtents> X11Desktop::frameExtents(std::uint32_t window) const {
    const std::uint32_t property = atom("_NET_FRAME_EXTENTS");
    if (property == XCB_ATOM_NONE) return std::nullopt;
    // Asks for four 32-bit items, in EWMH order left, right, top, bottom; a reply shorter than 16
    // bytes or of another type counts as not framed yet.
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 4),
        nullptr)};
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL ||
        xcb_get_property_value_length(reply.reply) < 16)
        return std::nullopt;
    std::uint32_t values[4];
    std::memcpy(values, xcb_get_property_value(reply.reply), sizeof values);
    return FrameExtents{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
}

void X11Desktop::askWindowManager(std::uint32_t window, const char* message,
                                  const std::array<std::uint32_t, 5>& data) const {
    const xcb_client_message_event_t event = clientMessage(window, atom(message), data);
    // Sent to the root with both substructure masks, so the window manager, which selects
    // substructure redirection on the root, receives it.
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
}

void X11Desktop::placeWindow(std::uint32_t window, int x, int y, int width, int height) const {
    // Static gravity (the place is the window's own, not its frame's), x, y, width and
    // height given, from an application.
    constexpr std::uint32_t staticGravity = 10;
    askWindowManager(window, "_NET_MOVERESIZE_WINDOW",
                     {staticGravity | 0xf00u | (1u << 12), std::uint32_t(x), std::uint32_t(y),
                      std::uint32_t(width), std::uint32_t(height)});
}

void X11Desktop::requestActivation(std::uint32_t window, Source source,
                                   std::uint32_t timestamp) const {
    // The data words are the source, the timestamp and the requester's currently active window (0
    // when none), as EWMH lays out `_NET_ACTIVE_WINDOW`.
    askWindowManager(window, "_NET_ACTIVE_WINDOW",
                     {static_cast<std::uint32_t>(source), timestamp,
                      activeWindow().value_or(XCB_WINDOW_NONE), 0, 0});
}

void X11Desktop::keepOffTaskBar(std::uint32_t window) const {
    // Qt merges the states it sets on mapping with those already there.
    const std::uint32_t states[] = {atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                    atom("_NET_WM_STATE_SKIP_PAGER")};
    // APPEND adds the two atoms after whatever states the property already holds, and creates the
    // property on a window that has none.
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, window, atom("_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(connection_);
}

void X11Desktop::useDefaultColormap(std::uint32_t window) const {
    Freed<xcb_get_window_attributes_reply_t> reply{xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr)};
    // Only a window of the root visual can take the default colormap; a window already using it,
    // or one whose attributes cannot be read, is left alone.
    if (!reply || reply->visual != rootVisual_ || reply->colormap == defaultColormap_) return;
    const std::uint32_t colormap = defaultColormap_;
    xcb_change_window_attributes(connection_, window, XCB_CW_COLORMAP, &colormap);
    xcb_flush(connection_);
}

} // namespace ulmaro
