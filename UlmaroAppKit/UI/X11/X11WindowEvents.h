#pragma once

#include <cstdint>

class QByteArray;

namespace ulmaro {

/// Whether a native event Qt hands a window (`QWidget::nativeEvent`) tells that the window
/// was mapped, reparented into a frame, moved or resized, or exposed: after any of these a
/// window manager may have put it elsewhere than asked. False for every other event and off
/// X11.
bool isX11PlacementEvent(const QByteArray& eventType, const void* message);

/// What a focus event Qt hands a window says of the window's keyboard: taken by a grab (a
/// window manager moving the window grabs it, and gives it back when done), back with the
/// window, or gone to another window. `none` for every other event, for the events sent
/// only because the pointer is over the window, and off X11.
enum class X11FocusChange { none, takenByGrab, back, gone };
X11FocusChange x11FocusChange(const QByteArray& eventType, const void* message);

/// Whether the native event is a client message of type `type` (an atom).
bool isX11ClientMessage(const QByteArray& eventType, const void* message, std::uint32_t type);

} // namespace ulmaro
