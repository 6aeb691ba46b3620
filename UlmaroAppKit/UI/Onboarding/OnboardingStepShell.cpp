/*
 * Builds the frame shared by the first-run steps, stacking a fixed-height title zone, a body zone
 * that takes the rest of the height and a fixed-height action zone. Body widgets pass through
 * `stack`, which centres their wrapped text and decides for each child whether it spans the full
 * width or sits at its own width in the middle. Action widgets are centred horizontally and held
 * in the vertical middle of their zone by stretches above and below. The layouts reparent every
 * widget handed in, so the shell becomes their owner.
 */
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepShell.h"

#include "UlmaroAppKit/Onboarding/OnboardingLayout.h"
#include "UlmaroAppKit/UI/Kit/PlainText.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingBodyZone.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ulmaro {
namespace {

// Looks at `root` itself and at every descendant label. Only word-wrapped labels without the
// `ownAlignment` property change: their horizontal bits become centre and their vertical bits are
// kept, so AlignLeft|AlignTop becomes AlignHCenter|AlignTop.
void centreWrappedText(QWidget& root) {
    auto centre = [](QLabel* label) {
        if (label->wordWrap() && !label->property(OnboardingStepShell::ownAlignment).isValid())
            label->setAlignment(Qt::AlignHCenter | (label->alignment() & Qt::AlignVertical_Mask));
    };
    if (auto* label = qobject_cast<QLabel*>(&root)) centre(label);
    for (auto* label : root.findChildren<QLabel*>())
        centre(label);
}

// The holder has no margins, so the body zone alone sets the inset, and adding each child to the
// column reparents it into the holder.
QWidget* stack(std::vector<QWidget*> children, int spacing) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    for (auto* child : children) {
        centreWrappedText(*child);
        // Rows that ask for width, and wrapped text, take all of it; the rest sit in the
        // middle.
        const auto* label = qobject_cast<QLabel*>(child);
        const bool fills = (child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) ||
                           (label && label->wordWrap());
        // An empty alignment lets the layout give the child the full column width; AlignHCenter
        // keeps the child at its size hint.
        column->addWidget(child, 0, fills ? Qt::Alignment() : Qt::AlignHCenter);
    }
    return holder;
}

} // namespace

OnboardingStepShell::OnboardingStepShell(const QString& title, std::vector<QWidget*> body,
                                         std::vector<QWidget*> actions, QWidget* parent,
                                         int bodySpacing)
    : QWidget(parent) {
    auto* zones = new QVBoxLayout(this);
    zones->setContentsMargins(0, 0, 0, 0);
    zones->setSpacing(0);

    title_ = PlainText::label(title, this);
    title_->setFont(Theme::font(OnboardingLayout::TypeScale::title, Theme::Weight::semibold,
                                Theme::Design::rounded));
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFixedHeight(int(OnboardingLayout::titleZoneHeight));
    zones->addWidget(title_);

    // Stretch 1 gives the body whatever height is left after the two fixed zones.
    body_ = new OnboardingBodyZone(stack(std::move(body), bodySpacing), this);
    zones->addWidget(body_, 1);

    actions_ = new QWidget(this);
    actions_->setFixedHeight(int(OnboardingLayout::actionZoneHeight));
    auto* buttons = new QVBoxLayout(actions_);
    buttons->setContentsMargins(0, 0, 0, 0);
    // With equal stretches before and after the buttons, any spare height in the action zone is
    // split evenly around them.
    buttons->addStretch(1);
    for (auto* action : actions) {
        centreWrappedText(*action);
        buttons->addWidget(action, 0, Qt::AlignHCenter);
    }
    buttons->addStretch(1);
    zones->addWidget(actions_);
}

} // namespace ulmaro
