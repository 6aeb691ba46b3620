#pragma once

class QByteArray;

namespace ulmaro {

/// Whether a native event Qt hands a window (`QWidget::nativeEvent`) tells that the window
/// was mapped, reparented into a frame, moved or resized, or exposed: after any of these a
/// window manager may have put it elsewhere than asked. False for every other event and off
/// X11.
bool isX11PlacementEvent(const QByteArray& eventType, const void* message);

} // namespace ulmaro
