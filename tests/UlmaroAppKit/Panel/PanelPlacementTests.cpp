/*
 * Table tests for where the search panel and its preview window go on screen, using
 * PanelPlacement's static functions and OverlayLayout's height rules with fixed rectangles.
 * PanelRect is x, y, width, height, with y growing downward, so right() is x plus width and
 * bottom() is y plus height. Each row names its case in words and gives the expected point or
 * rectangle, or nullopt where nothing should be placed.
 */
#include "UlmaroAppKit/Panel/OverlayLayout.h"
#include "UlmaroAppKit/Panel/PanelPlacement.h"

#include <gtest/gtest.h>
#include <vector>

namespace ulmaro {
namespace {

// Every row places a 680 by 480 panel. Centring on left gives x = (1920 − 680) / 2 = 620 and y =
// 30 + 200 = 230. A saved corner is kept only when it lies inside a screen's area, so a y of 0
// under the 30-high top inset is refused.
TEST(PanelPlacement, RestoresOrCentres) {
    const PanelRect left{0, 30, 1920, 1050};
    const PanelRect right{1920, 0, 1280, 1024};
    // This screen is too short for 200 plus 480, so the panel is centred both ways: (800 − 680) /
    // 2 = 60 and (600 − 480) / 2 = 60. The 400-high screen cannot hold 480, so the panel goes to
    // its top, 30.
    const PanelRect shortScreen{0, 0, 800, 600};
    struct Row {
        const char* what;
        std::optional<PanelPoint> saved;
        std::vector<PanelRect> screens;
        std::optional<PanelRect> active;
        std::optional<PanelPoint> expected;
    };
    // The two clamping rows keep the panel on the screen it was on. On left it comes to 1920 − 680
    // = 1240 and 30 + 1050 − 480 = 600; on right it comes to 1920 + 1280 − 680 = 2520. With no
    // active screen, "the first" is the first listed, right: 1920 + 300 = 2220 and 0 + 200 = 200.
    const std::vector<Row> rows = {
        {"nothing saved centres 200 below the top",
         std::nullopt,
         {left, right},
         left,
         PanelPoint{620, 230}},
        {"saved corner on the second screen stays",
         PanelPoint{2000, 100},
         {left, right},
         left,
         PanelPoint{2000, 100}},
        {"a corner off every screen's area is not used, though the panel would meet one",
         PanelPoint{-600, 40},
         {left},
         left,
         PanelPoint{620, 230}},
        {"a corner under a bar at the top of the screen is not used either",
         PanelPoint{0, 0},
         {left},
         left,
         PanelPoint{620, 230}},
        {"a corner just inside the area stays", PanelPoint{0, 30}, {left}, left, PanelPoint{0, 30}},
        {"a panel past the right edge comes back onto the area, its height kept in view",
         PanelPoint{1800, 900},
         {left, right},
         left,
         PanelPoint{1240, 600}},
        {"past the second screen's right edge: onto that screen, never back to the first",
         PanelPoint{3100, 100},
         {left, right},
         left,
         PanelPoint{2520, 100}},
        {"the screen it was on is gone", PanelPoint{2000, 100}, {left}, left, PanelPoint{620, 230}},
        {"no active screen centres on the first",
         PanelPoint{5000, 5000},
         {right, left},
         std::nullopt,
         PanelPoint{2220, 200}},
        {"a screen shorter than 200 plus the panel centres it, off both edges",
         std::nullopt,
         {shortScreen},
         shortScreen,
         PanelPoint{60, 60}},
        {"a screen shorter than the panel puts it at the top",
         std::nullopt,
         {PanelRect{0, 30, 800, 400}},
         PanelRect{0, 30, 800, 400},
         PanelPoint{60, 30}},
        {"no screen at all leaves it where it is",
         PanelPoint{10, 10},
         {},
         std::nullopt,
         std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PanelPlacement::restoredOrCentred(row.saved, 680, 480, row.screens, row.active),
                  row.expected)
            << row.what;
}

// The current bottom is 200 + 480 = 680. A wanted frame with that same bottom keeps the top at 200
// and takes only its height, 580 or 380; a different bottom is a move, taken whole. At the
// half-pixel line, a top moved by 0.5 with the bottom still at 680 is taken as it is. A bottom at
// 680.5 counts as a move.
TEST(PanelPlacement, HeightChangesKeepTheTopEdge) {
    const PanelRect current{100, 200, 680, 480};
    struct Row {
        const char* what;
        PanelRect wanted, expected;
    };
    const std::vector<Row> rows = {
        {"grows with its bottom anchored: top kept", {100, 100, 680, 580}, {100, 200, 680, 580}},
        {"shrinks with its bottom anchored: top kept", {100, 300, 680, 380}, {100, 200, 680, 380}},
        {"grows downwards already", {100, 200, 680, 600}, {100, 200, 680, 600}},
        {"a change of exactly half a pixel is taken as it is",
         {100, 199.5, 680, 480.5},
         {100, 199.5, 680, 480.5}},
        {"a move of the bottom by half a pixel is a move",
         {100, 100.5, 680, 580},
         {100, 100.5, 680, 580}},
        {"a drag moves it", {300, 50, 680, 480}, {300, 50, 680, 480}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PanelPlacement::keepingTopEdge(current, row.wanted), row.expected) << row.what;
    // A height of 0 marks a window never sized, so its first frame is taken unchanged, negative
    // top included.
    const PanelRect never{0, 0, 680, 0};
    EXPECT_EQ(PanelPlacement::keepingTopEdge(never, {0, -100, 680, 100}),
              (PanelRect{0, -100, 680, 100}))
        << "a window never sized takes its first frame as it is";
}

// The area runs from 24 to 800. A frame ending at 793 stays, and one ending at 833 rises to 800 −
// 593 = 207. A 900-high frame cannot fit, so its top is pinned at 24.
TEST(PanelPlacement, RaisedIntoView) {
    const PanelRect screen{0, 24, 1280, 776};
    const std::pair<PanelRect, PanelRect> rows[] = {
        {{300, 200, 680, 593}, {300, 200, 680, 593}},
        {{300, 240, 680, 593}, {300, 207, 680, 593}},
        {{300, 100, 680, 900}, {300, 24, 680, 900}},
    };
    for (const auto& [frame, expected] : rows)
        EXPECT_EQ(PanelPlacement::raisedIntoView(frame, screen), expected) << frame.y;
}

// The preview is asked for at 800 by 600 and sits 12 from the panel. On the wide screen the
// panel's right edge is 1300, so the preview starts at 1312 with 1920 − 1312 = 608 of room. From
// the panel at 1200 it goes left at full size: 1200 − 12 − 800 = 388. From a panel low at 800 its
// top rises to 1080 − 600 = 480. On narrow, 288 of room is enough, but 138 or 128 on each side
// gives nullopt.
TEST(PanelPlacement, ThePreviewGoesBesideThePanel) {
    const PanelRect wide{0, 30, 1920, 1050};
    const PanelRect narrow{0, 0, 1280, 800};
    struct Row {
        const char* what;
        PanelRect panel;
        PanelRect screen;
        std::optional<PanelRect> expected;
    };
    const std::vector<Row> rows = {
        {"centred on a wide screen: right of it, as wide as the room",
         {620, 230, 680, 400},
         wide,
         PanelRect{1312, 230, 608, 600}},
        {"moved to the right: left of it, at full size",
         {1200, 100, 680, 400},
         wide,
         PanelRect{388, 100, 800, 600}},
        {"low on the screen: its top rises to fit",
         {620, 800, 680, 200},
         wide,
         PanelRect{1312, 480, 608, 600}},
        {"centred at 1280 pixels: beside it, narrower, never over it",
         {300, 200, 680, 500},
         narrow,
         PanelRect{992, 200, 288, 600}},
        {"no side wide enough: no preview rather than one over the panel",
         {150, 200, 980, 500},
         narrow,
         std::nullopt},
        {"a scale of 2 on 1920 by 1080, the panel centred: 128 on each side is too little",
         {140, 134, 680, 400},
         {0, 0, 960, 540},
         std::nullopt},
        {"a screen shorter than the preview: as tall as the area",
         {20, 100, 680, 400},
         {0, 0, 1280, 540},
         PanelRect{712, 0, 568, 540}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto got = PanelPlacement::beside(row.panel, row.screen, 800, 600);
        EXPECT_EQ(got, row.expected);
        if (!got) continue;
        EXPECT_GE(got->x, row.screen.x);
        EXPECT_LE(got->right(), row.screen.right());
        EXPECT_LE(got->bottom(), row.screen.bottom());
        // Beside means wholly right of the panel or wholly left of it; a vertical overlap is
        // allowed.
        EXPECT_TRUE(got->x >= row.panel.right() || got->right() <= row.panel.x) << "beside";
    }
}

// A negative row count gives 0. Rows take 52 or 36 as rowHeight shows, so 3 rows with 2 previews
// are 52 + 52 + 36 plus 4 and 16. With 5 previews for 2 rows, only two 52-high rows count.
TEST(OverlayLayout, Heights) {
    struct Row {
        int rows, previews;
        double expected;
    };
    const std::vector<Row> rows = {
        {0, 0, 0},    {-1, 3, 0},
        {1, 0, 52},   {1, 1, 68},
        {10, 0, 394}, {3, 2, 52 + 52 + 36 + 4 + 16},
        {12, 0, 460}, {2, 5, 52 * 2 + 2 + 16},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OverlayLayout::resultsHeight(row.rows, row.previews), row.expected)
            << row.rows << " rows, " << row.previews << " previews";
    EXPECT_EQ(OverlayLayout::rowHeight(true), 52);
    EXPECT_EQ(OverlayLayout::rowHeight(false), 36);
    EXPECT_EQ(OverlayLayout::cheatSheetHeight(12, 12), 540);
    EXPECT_EQ(OverlayLayout::cheatSheetHeight(2, 3), 118 + 46 + 57);
}

} // namespace
} // namespace ulmaro
