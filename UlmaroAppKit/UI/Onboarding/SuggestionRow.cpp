/*
 * Builds one suggested-file button: an icon label and a column of two elided labels, name over
 * path, taken from a RankedRow's bytes. QAbstractButton draws nothing by itself, so `paintEvent`
 * paints the rounded background, darker while pressed, and a ring while focused, under the child
 * labels.
 */
#include "UlmaroAppKit/UI/Onboarding/SuggestionRow.h"

#include "UlmaroAppKit/Panel/IconResolver.h"
#include "UlmaroAppKit/UI/Kit/ElidedLabel.h"
#include "UlmaroAppKit/UI/Kit/PlainText.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Qt/QtIconSource.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QVBoxLayout>

namespace ulmaro {

SuggestionRow::SuggestionRow(const RankedRow& row, IconResolver* icons, QWidget* parent)
    : QAbstractButton(parent) {
    // The button text is never painted by `paintEvent`; the visible name comes from `name_`.
    setText(PlainText::fromBytes(row.name));
    setFocusPolicy(Qt::StrongFocus);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(10, 6, 10, 6);
    line->setSpacing(10);

    auto* icon = new QLabel(this);
    icon->setFixedSize(iconSide, iconSide);
    if (icons) {
        const QIcon image = QtIconSource::qIcon(icons->icon(row));
        // The pixmap is asked for at the widget's device pixel ratio so it stays sharp on high-DPI
        // screens, and scaled contents fit it to the fixed 22×22 label.
        icon->setPixmap(image.pixmap(QSize(iconSide, iconSide), devicePixelRatioF()));
        icon->setScaledContents(true);
    }
    line->addWidget(icon, 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    name_ = new ElidedLabel(PlainText::fromBytes(row.name), Qt::ElideRight, this);
    name_->setFont(Theme::font(13, Theme::Weight::medium));
    name_->setColor(Theme::text(Theme::Level::primary));
    path_ = new ElidedLabel(PlainText::fromBytes(row.path), Qt::ElideMiddle, this);
    path_->setFont(Theme::font(11));
    path_->setColor(Theme::text(Theme::Level::tertiary));
    for (auto* label : {name_, path_}) {
        // With Ignored width the labels can shrink below their text width, so long names and paths
        // get elided instead of widening the row.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        text->addWidget(label);
    }
    line->addLayout(text, 1);
    // Expanding width makes `stack` in the shell stretch the row across the body instead of
    // centring it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SuggestionRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 7, 7);
    // The tint strength is 0.1 while pressed and 0.05 otherwise.
    p.fillPath(background, Theme::primaryTint(isDown() ? 0.1 : 0.05, palette()));
    if (hasFocus()) {
        p.setPen(QPen(Theme::accent(), 2));
        // Insetting by 1 keeps the 2-pixel pen inside the widget, and the 6-pixel radius follows
        // the 7-pixel background curve shrunk by that inset.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
}

} // namespace ulmaro
