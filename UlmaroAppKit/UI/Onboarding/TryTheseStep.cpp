/*
 * Builds the last step: either up to `rowsShown` suggestion rows with a count footer, or an
 * AllSetFallback when the model has no suggestions, framed in an OnboardingStepShell with a Done
 * button. A change to the suggestions or the shortcut rebuilds the whole shell, swapping it the
 * same deferred way the step view swaps pages. Count changes only call `updateCounts`, which
 * writes `readyCount()` into whichever of the footer and fallback the current shell holds.
 */
#include "UlmaroAppKit/UI/Onboarding/TryTheseStep.h"

#include "UlmaroAppKit/Onboarding/OnboardingCopy.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/Platform/Observable.h"
#include "UlmaroAppKit/UI/Kit/PlainText.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Onboarding/AllSetFallback.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingButton.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepShell.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingText.h"
#include "UlmaroAppKit/UI/Onboarding/SuggestionRow.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ulmaro {

TryTheseStep::TryTheseStep(OnboardingViewModel& model, IconResolver* icons,
                           std::function<void()> onDone, QWidget* parent,
                           std::shared_ptr<TimerService> timers)
    : QWidget(parent), model_(model), icons_(icons), onDone_(std::move(onDone)),
      timers_(std::move(timers)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The shell is built before subscribing, so every handler below finds one.
    rebuild();
    subscriptions_.push_back(model_.suggestions.subscribe([this](const auto&) { rebuild(); }));
    subscriptions_.push_back(model_.hotKey.subscribe([this](const auto&) { rebuild(); }));
    for (auto* count : {&model_.filesSoFar, &model_.finalCount})
        subscriptions_.push_back(count->subscribe([this](const auto&) { updateCounts(); }));
    subscriptions_.push_back(model_.indexComplete.subscribe([this](bool) { updateCounts(); }));
}

TryTheseStep::~TryTheseStep() = default;

void TryTheseStep::rebuild() {
    // Only one of the two branches below sets a pointer, so both are cleared first; otherwise
    // `updateCounts` could reach a widget of the shell being replaced.
    footer_ = nullptr;
    fallback_ = nullptr;
    std::vector<QWidget*> body;
    if (model_.hasTryTheseSuggestions()) {
        auto* rows = new QWidget;
        rows->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        const auto& suggested = model_.suggestions.get();
        // Shows at most `rowsShown` rows. With fewer suggestions, say 2 against a larger limit,
        // there are 2 rows.
        for (std::size_t i = 0; i < std::min(rowsShown, suggested.size()); ++i) {
            auto* row = new SuggestionRow(suggested[i], icons_, rows);
            // The row is captured by value, so a click still passes the chosen file even after
            // `suggestions` has changed.
            connect(row, &QAbstractButton::clicked, this, [this, chosen = suggested[i]] {
                if (onTry) onTry(chosen);
            });
            column->addWidget(row);
        }
        body.push_back(rows);

        footer_ =
            OnboardingText::label({}, {11, Theme::Weight::regular, Theme::Level::secondary}, true);
        body.push_back(footer_);
    } else {
        fallback_ = new AllSetFallback(model_.readyCount(), model_.hotKey.get(), nullptr, timers_);
        fallback_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        body.push_back(fallback_);
    }

    auto* done = OnboardingButton::prominent(PlainText::fromBytes(OnboardingCopy::doneButton),
                                             /*large=*/true);
    connect(done, &QPushButton::clicked, this, [this] {
        if (onDone_) onDone_();
    });

    const QString title =
        PlainText::fromBytes(model_.hasTryTheseSuggestions() ? OnboardingCopy::tryTheseHeader
                                                             : OnboardingCopy::allSetTitle);
    auto* shell = new OnboardingStepShell(title, std::move(body), {done}, this);
    // Rows made anew (the suggestions came while the step showed) take the keyboard from
    // the page they replace: it goes to the new "Done", not out of the step.
    const bool hadKeyboard = shell_ && shell_->isAncestorOf(QApplication::focusWidget());
    if (shell_) {
        // The old one may hold the button whose click brought us here: it goes once that
        // click is over.
        layout()->replaceWidget(shell_, shell);
        shell_->hide();
        shell_->deleteLater();
    } else {
        layout()->addWidget(shell);
    }
    shell_ = shell;
    layout()->activate();
    if (isVisible()) shell_->show();
    if (hadKeyboard) done->setFocus(Qt::OtherFocusReason);
    // Fills the count of whichever widget this rebuild created.
    updateCounts();
}

void TryTheseStep::updateCounts() {
    // The footer and the fallback show the same number, so a count change updates whichever one
    // exists.
    const std::int64_t count = model_.readyCount();
    if (footer_)
        PlainText::setText(*footer_, QString::fromStdString(OnboardingCopy::tryTheseFooter(count)));
    if (fallback_) fallback_->setCount(count);
}

} // namespace ulmaro
