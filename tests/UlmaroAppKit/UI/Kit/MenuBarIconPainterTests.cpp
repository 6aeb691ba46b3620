/*
 * Tests MenuBarIconPainter, which paints a tray glyph for a given phase, pixel size, device pixel
 * ratio and colour, either as an image or as a QIcon. Alpha probes check where ink lands for the
 * ready and failed glyphs. Image comparisons check that phases wrap every four and that only the
 * working glyph changes with phase. A golden test lays out each glyph's frames at every tray size
 * and in both colours on one sheet and compares it with a stored picture.
 */
#include "UlmaroAppKit/UI/Kit/MenuBarIconPainter.h"
#include "support/GoldenImage.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using Glyph = MenuBarIconArt::Glyph;

// Converting first makes qAlpha read a real alpha channel, whatever format the painter returned.
int alphaAt(const QImage& image, int x, int y) {
    return qAlpha(image.convertToFormat(QImage::Format_ARGB32).pixel(x, y));
}

TEST(MenuBarIconPainter, AlphaProbesAtEighteenPixels) {
    // The arguments are glyph, phase, size, ratio and colour. At ratio 1 the image is exactly the
    // requested 18 pixels square.
    const QImage ready = MenuBarIconPainter::image(Glyph::ready, 0, 18, 1.0, Qt::black);
    const QImage failed = MenuBarIconPainter::image(Glyph::failed, 0, 18, 1.0, Qt::black);
    ASSERT_EQ(ready.size(), QSize(18, 18));
    const struct {
        const char* what;
        int x, y;
        bool readyInk, failedInk;
    } probes[] = {
        {"centre dot", 9, 9, true, true},
        {"top spoke, drawn upwards", 9, 3, true, true},
        {"between two spokes", 6, 3, false, false},
        {"a corner", 0, 0, false, false},
        {"badge bar, near the top right", 14, 6, false, true},
        {"below the badge, mirrored", 14, 11, false, false},
    };
    for (const auto& p : probes) {
        // Alpha above 128 counts as ink. Both glyphs share the centre dot and the top spoke, only
        // failed has ink at the badge point, and the mirrored point below it stays clear for both.
        EXPECT_EQ(alphaAt(ready, p.x, p.y) > 128, p.readyInk) << p.what;
        EXPECT_EQ(alphaAt(failed, p.x, p.y) > 128, p.failedInk) << p.what;
    }
}

TEST(MenuBarIconPainter, PhasesTurnTheMarkAndRepeatEveryFour) {
    const auto frame = [](int phase) {
        return MenuBarIconPainter::image(Glyph::working, phase, 22, 1.0, Qt::black);
    };
    // Phase 4 draws as 0 and 5 as 1, so the phase repeats every four. Working at phase 0 is pixel
    // for pixel the ready glyph.
    EXPECT_EQ(frame(4), frame(0));
    EXPECT_EQ(frame(5), frame(1));
    EXPECT_NE(frame(1), frame(0));
    EXPECT_EQ(frame(0), MenuBarIconPainter::image(Glyph::ready, 0, 22, 1.0, Qt::black));
    // A phase given to ready is ignored: phase 3 draws the same picture as phase 0.
    EXPECT_EQ(MenuBarIconPainter::image(Glyph::ready, 3, 22, 1.0, Qt::black), frame(0))
        << "only working turns";
}

TEST(MenuBarIconPainter, IconAtTheTraySizesAndAnyPixelRatio) {
    const QIcon icon = MenuBarIconPainter::icon(Glyph::ready, 0, Qt::black);
    // The icon offers exactly these four sizes. Each pixmap is the size times the ratio, rounded;
    // 22 at 1.25 gives qRound(27.5) = 28. Its centre must be close to opaque.
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {22, 22}, {24, 24}, {32, 32}}));
    for (const int size : {16, 22, 24, 32})
        for (const qreal dpr : {1.0, 1.25, 2.0}) {
            const QPixmap pixmap = icon.pixmap(QSize(size, size), dpr);
            EXPECT_EQ(pixmap.size(), QSize(qRound(size * dpr), qRound(size * dpr)));
            const QImage image = pixmap.toImage();
            EXPECT_GT(alphaAt(image, image.width() / 2, image.height() / 2), 200)
                << size << "@" << dpr;
        }
}

// One sheet per glyph, a band per frame: the frame at 16, 22, 24 and 32 pixels, then 22 at
// twice the ratio, black on white above and white on dark below; at the right the 22-pixel
// frame's pixels four times enlarged, to look at.
QImage sheet(Glyph glyph, int frames) {
    const int sizes[] = {16, 22, 24, 32};
    const int cell = 48;
    const int zoom = 4;
    // The width holds five 48-pixel cells, the 88-pixel enlargement (22×4) and 8 pixels of margin
    // around it. Each phase takes a band two cells high, one cell per colour.
    QImage out(cell * 5 + 22 * zoom + 8, cell * 2 * frames, QImage::Format_ARGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    for (int phase = 0; phase < frames; ++phase) {
        const int top = phase * cell * 2;
        // Darkens the lower cell of each band so the white glyph can be seen.
        painter.fillRect(0, top + cell, cell * 5, cell, QColor(40, 40, 40));
        for (int i = 0; i < 5; ++i) {
            // Cells 0 to 3 are the four tray sizes at ratio 1. Cell 4 is 22 pixels at ratio 2, so
            // its image has twice as many device pixels.
            const int size = i < 4 ? sizes[i] : 22;
            const qreal dpr = i < 4 ? 1.0 : 2.0;
            for (const auto& [row, color] :
                 {std::pair(0, QColor(Qt::black)), std::pair(1, QColor(Qt::white))}) {
                QImage icon = MenuBarIconPainter::image(glyph, phase, size, dpr, color);
                icon.setDevicePixelRatio(1.0); // drawn at its device pixels
                // Centres each image in its cell using its device-pixel width and height.
                painter.drawImage(i * cell + (cell - icon.width()) / 2,
                                  top + row * cell + (cell - icon.height()) / 2, icon);
            }
        }
        // FastTransformation turns each pixel into a hard 4×4 block instead of blending
        // neighbours, so single pixels stay visible.
        const QImage enlarged =
            MenuBarIconPainter::image(glyph, phase, 22, 1.0, Qt::black)
                .scaled(22 * zoom, 22 * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        painter.drawImage(cell * 5 + 4, top + (cell * 2 - enlarged.height()) / 2, enlarged);
    }
    return out;
}

TEST(MenuBarIconPainterGolden, EachGlyph) {
    // Working gets four bands, one per phase; ready and failed have a single phase and get one.
    EXPECT_TRUE(test::matchesGolden(sheet(Glyph::ready, 1), QStringLiteral("tray-icon-ready")));
    EXPECT_TRUE(test::matchesGolden(sheet(Glyph::working, 4), QStringLiteral("tray-icon-working")));
    EXPECT_TRUE(test::matchesGolden(sheet(Glyph::failed, 1), QStringLiteral("tray-icon-failed")));
}

} // namespace
} // namespace ulmaro
