/*
 * Draws menu-bar glyphs from `MenuBarIconArt`'s data with `QPainter`: straight onto a painter,
 * into a transparent image, or as an icon whose engine redraws at each size asked for. All three
 * end in `paint()`, and the image and engine share `canvas()` for pixel output.
 */
#include "UlmaroAppKit/UI/Kit/MenuBarIconPainter.h"

#include <QIconEngine>
#include <QPainterPath>
#include <QPixmap>
#include <algorithm>

namespace ulmaro::MenuBarIconPainter {
namespace {

QRectF toQt(const MenuBarIconArt::Rect& r) {
    return {r.x, r.y, r.width, r.height};
}

// Paints across the whole buffer in device pixels, then tags the ratio; for example, size 16 at
// ratio 2 is a 32 by 32 image shown as 16 logical pixels.
QImage canvas(QSize pixels, qreal dpr, Glyph glyph, int phase, const QColor& color) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paint(painter, QRectF(QPointF(0, 0), QSizeF(pixels)), glyph, phase, color);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

class Engine final : public QIconEngine {
public:
    Engine(Glyph glyph, int phase, const QColor& color)
        : glyph_(glyph), phase_(phase), color_(color) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        MenuBarIconPainter::paint(*painter, rect, glyph_, phase_, color_);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        // Qt asks in device pixels already: `size` is the logical size times `scale`.
        return QPixmap::fromImage(canvas(size, scale, glyph_, phase_, color_));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32)};
    }
    // The engine draws at any size, so it reports the asked size unchanged rather than one of
    // `availableSizes`.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new Engine(glyph_, phase_, color_); }
    QString key() const override { return QStringLiteral("ulmaro.ping"); }

private:
    Glyph glyph_;
    int phase_;
    QColor color_;
};

} // namespace

void paint(QPainter& painter, const QRectF& target, Glyph glyph, int animationPhase,
           const QColor& color) {
    const double side = std::min(target.width(), target.height());
    // A target with no area draws nothing.
    if (side <= 0) return;
    const MenuBarIconArt::Drawing art = MenuBarIconArt::drawing(glyph, animationPhase);
    // Art units to pixels: a 36-pixel side over the 18-unit box gives 2.
    const double scale = side / MenuBarIconArt::boxSize;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The art grows upwards: its origin is the square's bottom-left corner.
    painter.translate(target.center().x() - side / 2, target.center().y() + side / 2);
    // The negative y scale turns the art's y-up into Qt's y-down about the corner just placed.
    painter.scale(scale, -scale);

    QPainterPath spokes;
    for (const auto& spoke : art.spokes) {
        spokes.moveTo(spoke.from.x, spoke.from.y);
        spokes.lineTo(spoke.to.x, spoke.to.y);
    }
    // All spokes are stroked as one path with round caps; the line width is in art units and
    // scales with the painter.
    painter.strokePath(spokes, QPen(color, art.lineWidth, Qt::SolidLine, Qt::RoundCap));

    // The dot and badge are filled with no outline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double radius = art.dotDiameter / 2;
    painter.drawEllipse(QPointF(art.dotCentre.x, art.dotCentre.y), radius, radius);
    if (art.badge) {
        painter.drawRoundedRect(toQt(art.badge->bar), art.badge->cornerRadius,
                                art.badge->cornerRadius);
        painter.drawEllipse(toQt(art.badge->dot));
    }
    // Restoring undoes the transform, pen, brush and hint, so the caller's painter is as it was.
    painter.restore();
}

QImage image(Glyph glyph, int animationPhase, int size, qreal dpr, const QColor& color) {
    // At least one pixel, so a zero size still gives a valid image; 22 at ratio 1.5 gives 33.
    const int pixels = std::max(1, qRound(size * dpr));
    return canvas(QSize(pixels, pixels), dpr, glyph, animationPhase, color);
}

QIcon icon(Glyph glyph, int animationPhase, const QColor& color) {
    return QIcon(new Engine(glyph, animationPhase, color));
}

} // namespace ulmaro::MenuBarIconPainter
