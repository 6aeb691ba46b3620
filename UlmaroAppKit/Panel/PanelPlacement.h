#pragma once

#include "UlmaroAppKit/Panel/PanelGeometry.h"

#include <optional>
#include <span>

namespace ulmaro {

/// Where the panel goes on the desktop. Screens are given by their available rectangles
/// (the desktop less panels and docks), y downwards.
namespace PanelPlacement {

/// The top edge sits this far below the top of the available area when centred.
inline constexpr double centredTopGap = 200;

/// Centred across `available`, its top `centredTopGap` below the area's top, or centred in
/// the area too when the area is too short for that (from its top edge when even the panel
/// alone is taller).
PanelPoint centred(const PanelRect& available, double width, double height);

/// The saved top-left when some screen's available area holds it (the header, by which the
/// panel is moved, is then on screen), moved as far as it must for the whole panel to lie
/// on that area (`clampedInto`), else centred on `active` (the first screen when there is
/// no active one). None when there is no screen at all: the panel then stays
/// where it is.
std::optional<PanelPoint> restoredOrCentred(std::optional<PanelPoint> savedTopLeft, double width,
                                            double height, std::span<const PanelRect> screens,
                                            std::optional<PanelRect> active);

/// The frame to apply when `wanted` replaces `current`: a height change that leaves the
/// bottom edge where it was (a resize anchored the other way) keeps the top edge instead,
/// so the panel always grows and shrinks downwards. Anything that moves the panel, or
/// changes its height by half a pixel or less, is taken as it is.
PanelRect keepingTopEdge(const PanelRect& current, const PanelRect& wanted);

/// The top-left that puts as much of `frame` as fits on `available`: moved left or up as far
/// as it must for the right and bottom edges, never past the area's left and top edges, so
/// the header with its count and buttons stays in reach.
PanelPoint clampedInto(const PanelRect& frame, const PanelRect& available);

/// `frame` moved up as far as it must for its bottom edge to stay on `available` (a panel
/// grown downwards past the screen's edge), never above the top of `available`.
PanelRect raisedIntoView(const PanelRect& frame, const PanelRect& available);

/// The size the preview asks for.
inline constexpr double previewWidth = 800;
inline constexpr double previewHeight = 600;

/// The preview's frame, at most `width` × `height`, beside `panel` on the side with more
/// room, top edges level, so the rows it previews stay in view: narrower rather than over
/// the panel. None where neither side has `minimumPreviewWidth`: the preview never covers
/// the panel.
inline constexpr double previewGap = 12;
inline constexpr double minimumPreviewWidth = 240;
std::optional<PanelRect> beside(const PanelRect& panel, const PanelRect& available, double width,
                                double height);

} // namespace PanelPlacement
} // namespace ulmaro
