/*
 * Works out where the panel and its preview go, using only plain rectangles with y growing
 * downwards, and keeps no state. `restoredOrCentred` picks between a saved top-left clamped onto
 * the screen that holds it and a centred position. `keepingTopEdge`, `clampedInto` and
 * `raisedIntoView` adjust a frame after a resize or move. `beside` places the preview next to the
 * panel.
 */
#include "UlmaroAppKit/Panel/PanelPlacement.h"

#include <algorithm>
#include <cmath>

namespace ulmaro::PanelPlacement {

PanelPoint centred(const PanelRect& available, double width, double height) {
    // Spare height of the area. Example: area height 900 and panel 500 give room 400 ≥ 200, so the
    // top sits 200 down. A panel of 800 gives room 100, so the top sits 50 down. A panel of 1000
    // gives room -100, so max(0, -50) puts it at the area's top.
    const double room = available.height - height;
    // Where the gap does not fit, the middle: on the lower edge, a card as tall as the first
    // run's at a large scale or font lost its corners to the screen's edge.
    return {available.x + available.width / 2 - width / 2,
            available.y + (room >= centredTopGap ? centredTopGap : std::max(0.0, room / 2))};
}

std::optional<PanelPoint> restoredOrCentred(std::optional<PanelPoint> savedTopLeft, double width,
                                            double height, std::span<const PanelRect> screens,
                                            std::optional<PanelRect> active) {
    // The first screen in `screens` order whose area contains the saved point wins.
    if (savedTopLeft)
        for (const PanelRect& screen : screens)
            if (screen.contains(*savedTopLeft))
                return clampedInto({savedTopLeft->x, savedTopLeft->y, width, height}, screen);
    // An explicitly given active screen takes precedence over the first screen.
    if (!active && !screens.empty()) active = screens.front();
    if (!active) return std::nullopt;
    return centred(*active, width, height);
}

PanelRect keepingTopEdge(const PanelRect& current, const PanelRect& wanted) {
    PanelRect frame = wanted;
    // Example: current y=100, h=400 (bottom 500), wanted y=200, h=300 (bottom 500). The height
    // differs by 100 and the bottom is unchanged, so y stays 100. The `current.height > 0` test
    // lets a first, sizeless frame through as wanted.
    if (current.height > 0 && std::abs(wanted.height - current.height) > 0.5 &&
        std::abs(wanted.bottom() - current.bottom()) < 0.5)
        frame.y = current.y;
    return frame;
}

PanelPoint clampedInto(const PanelRect& frame, const PanelRect& available) {
    // The min is applied before the max, so when the frame is wider or taller than the area, the
    // left and top edges win and the overflow goes right or down.
    return {std::max(available.x, std::min(frame.x, available.right() - frame.width)),
            std::max(available.y, std::min(frame.y, available.bottom() - frame.height))};
}

PanelRect raisedIntoView(const PanelRect& frame, const PanelRect& available) {
    PanelRect raised = frame;
    // Only moves up; a frame lying above the area's top is left where it is.
    if (raised.bottom() > available.bottom())
        raised.y = std::max(available.y, available.bottom() - raised.height);
    return raised;
}

std::optional<PanelRect> beside(const PanelRect& panel, const PanelRect& available, double width,
                                double height) {
    // Free width on each side of the panel, less the gap the preview keeps from it.
    const double right = available.right() - panel.right() - previewGap;
    const double left = panel.x - available.x - previewGap;
    // Right is chosen when it has at least as much room, or when it fits the full width even if
    // left has more. Example: area 0–1920 and panel 600–1200 give right 708 and left 588, so the
    // preview goes right, 708 wide for an 800 request.
    const bool onRight = right >= left || right >= width;
    const double room = onRight ? right : left;
    if (room < minimumPreviewWidth) return std::nullopt;
    const double w = std::min(width, room);
    const double h = std::min(height, available.height);
    const double x = onRight ? panel.right() + previewGap : panel.x - previewGap - w;
    // `h` is at most the area's height, so the clamp's lower bound never exceeds its upper bound.
    const double y = std::clamp(panel.y, available.y, available.bottom() - h);
    return PanelRect{x, y, w, h};
}

} // namespace ulmaro::PanelPlacement
