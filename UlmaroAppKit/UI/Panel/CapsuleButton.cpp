/*
 * Paints a button as a filled capsule holding an optional symbol and an optional label, sized and
 * drawn only from its current look. The owner hands a whole Look to setLook. The static sizeFor
 * measures a look and the static paintLook draws it, so sizeHint and paintEvent share one layout.
 * Because both are static, warmUp can also render any look into a throwaway image before a button
 * first shows it.
 */
#include "UlmaroAppKit/UI/Panel/CapsuleButton.h"

#include "UlmaroAppKit/UI/Kit/Symbols.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace ulmaro {

CapsuleButton::CapsuleButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // The button never takes keyboard focus, so a click leaves focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // A fixed policy makes layouts give the button exactly its size hint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CapsuleButton::setLook(Look look) {
    if (look == look_) return;
    // Only changes that move the measured size ask the layout to re-measure; a change of fill or
    // content colour alone just repaints. A symbol counts only by being present, since a different
    // name at the same size keeps the width.
    const bool resized = look.symbol.empty() != look_.symbol.empty() ||
                         look.symbolSize != look_.symbolSize || look.label != look_.label ||
                         look.font != look_.font || look.paddingX != look_.paddingX ||
                         look.paddingY != look_.paddingY || look.spacing != look_.spacing;
    look_ = std::move(look);
    if (resized) updateGeometry();
    update();
}

QSize CapsuleButton::sizeHint() const {
    return sizeFor(look_);
}

QSize CapsuleButton::sizeFor(const Look& look) {
    const QFontMetrics metrics(look.font);
    int width = 0;
    // Example: symbol 10, a label 40 wide, font height 14, spacing 3, padding 7 and 4 give width
    // 10 + 3 + 40 + 14 = 67 and height 14 + 8 = 22.
    int height = look.symbol.empty() ? 0 : look.symbolSize;
    if (!look.symbol.empty()) width += look.symbolSize;
    if (!look.label.isEmpty()) {
        if (width > 0) width += look.spacing;
        width += metrics.horizontalAdvance(look.label);
        height = std::max(height, metrics.height());
    }
    return {width + 2 * look.paddingX, height + 2 * look.paddingY};
}

void CapsuleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLook(painter, rect(), look_, devicePixelRatioF());
}

void CapsuleButton::warmUp(const Look& look, qreal devicePixelRatio) {
    const QSize size = sizeFor(look);
    // The image is allocated in device pixels, and painting then works in logical pixels through
    // the ratio set on the next line.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintLook(painter, QRect(QPoint(), size), look, devicePixelRatio);
}

void CapsuleButton::paintLook(QPainter& painter, const QRect& bounds, const Look& look,
                              qreal devicePixelRatio) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A corner radius of half the height turns the rounded rectangle into a capsule with round
    // ends.
    capsule.addRoundedRect(QRectF(bounds), bounds.height() / 2.0, bounds.height() / 2.0);
    painter.fillPath(capsule, look.fill);

    int x = bounds.x() + look.paddingX;
    if (!look.symbol.empty()) {
        const QPixmap symbol =
            Symbols::pixmap(look.symbol, look.symbolSize, look.content, devicePixelRatio);
        painter.drawPixmap(x, bounds.y() + (bounds.height() - look.symbolSize) / 2, symbol);
        x += look.symbolSize + look.spacing;
    }
    if (!look.label.isEmpty()) {
        painter.setFont(look.font);
        painter.setPen(look.content);
        // The label's box runs from after the symbol to the right edge, so any width beyond the
        // hint becomes trailing space.
        painter.drawText(QRect(x, bounds.y(), bounds.right() + 1 - x, bounds.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, look.label);
    }
}

} // namespace ulmaro
