/*
 * Shows the current first-run step's page inside a fixed-size frame, with the step dots below it,
 * and keeps that page in line with the model. A step change rebuilds the page. On the ready page,
 * shortcut or denied-folder changes also rebuild it, and a switch between building and not
 * building the index rebuilds the indexing page; plain count changes only call `refresh`, which
 * updates the indexing or ready page in place. Buttons run the callbacks or model operations each
 * page was made with. Escape and Return are handled here, and the step's main button gets focus on
 * every rebuild and show.
 */
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepView.h"

#include "UlmaroAppKit/Onboarding/OnboardingCopy.h"
#include "UlmaroAppKit/Onboarding/OnboardingLayout.h"
#include "UlmaroAppKit/Onboarding/OnboardingPage.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/UI/Onboarding/ContentFoldersStep.h"
#include "UlmaroAppKit/UI/Onboarding/ExternalDrivesStep.h"
#include "UlmaroAppKit/UI/Onboarding/HowToSearchContent.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingButton.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingPages.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepShell.h"
#include "UlmaroAppKit/UI/Onboarding/StepDots.h"
#include "UlmaroAppKit/UI/Onboarding/TryTheseStep.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace ulmaro {

OnboardingStepView::OnboardingStepView(OnboardingViewModel& model, Callbacks callbacks,
                                       Options options, QWidget* parent)
    : QWidget(parent), model_(model), callbacks_(std::move(callbacks)),
      options_(std::move(options)) {
    auto* column = new QVBoxLayout(this);
    const int side = int(OnboardingLayout::panelHorizontalPadding);
    column->setContentsMargins(side, 30, side, 30);
    column->setSpacing(20);

    const auto size = OnboardingLayout::contentSize(std::nullopt);
    frame_ = new QWidget(this);
    // A fixed size makes every page lay out in the same box, whatever its own size hint.
    frame_->setFixedSize(int(size.width), int(size.height));
    auto* framed = new QVBoxLayout(frame_);
    framed->setContentsMargins(0, 0, 0, 0);
    column->addWidget(frame_, 0, Qt::AlignHCenter);

    dots_ = new StepDots(model_.stepPosition(), model_.totalSteps(), this);
    column->addWidget(dots_, 0, Qt::AlignHCenter);

    // The first page is built before the subscriptions, so each handler below always finds a page.
    rebuild();
    subscriptions_.push_back(model_.step.subscribe([this](const auto&) { rebuild(); }));
    // The shortcut and the denied folders change what the ready page holds, not just its
    // texts.
    subscriptions_.push_back(model_.hotKey.subscribe([this](const auto&) {
        if (pageStep_ == OnboardingStep::ready) rebuild();
    }));
    subscriptions_.push_back(model_.deniedDirectories.subscribe([this](const auto&) {
        if (pageStep_ == OnboardingStep::ready) rebuild();
    }));
    // These values change only counts and texts, so the page is updated in place instead of being
    // rebuilt.
    for (auto* value :
         {&model_.filesSoFar, &model_.fillProgress, &model_.fillTotal, &model_.finalCount})
        subscriptions_.push_back(value->subscribe([this](const auto&) { refresh(); }));
    for (auto* value : {&model_.indexComplete, &model_.expectedTotalIsEstimate})
        subscriptions_.push_back(value->subscribe([this](const auto&) { refresh(); }));
    subscriptions_.push_back(model_.expectedTotal.subscribe([this](const auto&) { refresh(); }));
    // A build that stops or runs again changes what the indexing page holds.
    subscriptions_.push_back(model_.indexingProblem.subscribe([this](const auto& problem) {
        // Rebuilds only when the indexing page on screen is the wrong kind for the new value. For
        // example, a page made while the index builds has showsProblem() false; a problem arriving
        // makes has_value() true, they differ, and the page is rebuilt. Other pages get `refresh`,
        // which touches only an indexing or ready page.
        auto* indexing = qobject_cast<OnboardingPages::Indexing*>(page_);
        if (indexing && indexing->showsProblem() != problem.has_value())
            rebuild();
        else
            refresh();
    }));
}

OnboardingStepView::~OnboardingStepView() = default;

void OnboardingStepView::keyPressEvent(QKeyEvent* event) {
    // Escape counts only with no modifiers; with any modifier it falls through to the default
    // handling below.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (options_.onDismiss) options_.onDismiss();
        return;
    }
    // Return presses the focused button, else the step's main one, as in a dialog; a button
    // outside a dialog lets the key pass.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad Enter key carries KeypadModifier, so that bit is masked off; any other modifier,
    // as in Shift+Return, skips this branch.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
        // The focused button must belong to the current page and be enabled; a disabled button or
        // one elsewhere falls back to the default button.
        if (focused && page_ && page_->isAncestorOf(focused) && focused->isEnabled()) {
            focused->click();
            return;
        }
        if (QPushButton* main = defaultButton()) {
            main->click();
            return;
        }
    }
    // Keys not handled here go to the base class, which passes them on to the parent.
    QWidget::keyPressEvent(event);
}

void OnboardingStepView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // `rebuild` focuses only while visible, so a page built before the view was shown gets its
    // focus here.
    focusDefaultButton();
}

QPushButton* OnboardingStepView::defaultButton() const {
    if (!page_) return nullptr;
    // Returns the first button, in findChildren order, that is marked default, enabled and visible
    // relative to the page; a button hidden inside the page is skipped even before the view itself
    // is shown.
    for (QPushButton* button : page_->findChildren<QPushButton*>())
        if (button->isDefault() && button->isVisibleTo(page_) && button->isEnabled()) return button;
    return nullptr;
}

void OnboardingStepView::focusDefaultButton() {
    if (QPushButton* main = defaultButton()) main->setFocus(Qt::OtherFocusReason);
}

void OnboardingStepView::rebuild() {
    pageStep_ = OnboardingPage::pageFor(model_.step.get());
    QWidget* page = makePage(pageStep_);
    if (page_) {
        // The old one may hold the button whose click brought us here: it goes once that
        // click is over.
        frame_->layout()->replaceWidget(page_, page);
        // Hidden now so it neither paints nor takes input while it waits for deferred deletion.
        page_->hide();
        page_->deleteLater();
    } else {
        frame_->layout()->addWidget(page);
    }
    page_ = page;
    // Laid out and shown now, not on the next turn of the event loop, so the page is never
    // seen at a default size.
    frame_->layout()->activate();
    // While the view is hidden, the page is shown along with it later.
    if (isVisible()) page_->show();
    dots_->setSteps(model_.stepPosition(), model_.totalSteps());
    // Each step arrives with its main button focused: Return and Space work at once.
    if (isVisible()) focusDefaultButton();
}

void OnboardingStepView::refresh() {
    // Any other page keeps no live counts, so this does nothing for it.
    if (auto* indexing = qobject_cast<OnboardingPages::Indexing*>(page_)) indexing->refresh();
    if (auto* ready = qobject_cast<OnboardingPages::Ready*>(page_)) ready->refresh();
}

QWidget* OnboardingStepView::makePage(OnboardingStep step) {
    // Each page gets a fresh context holding a reference to the model, not a copy.
    const OnboardingPages::Context context{model_, options_.canAskForAccess, options_.timers};
    switch (step) {
    case OnboardingStep::welcome:
        return new OnboardingPages::Welcome(context, callbacks_.onAdvanceFromWelcome);
    case OnboardingStep::permission:
        return new OnboardingPages::Permission(context, callbacks_.onGrantFullDiskAccess,
                                               callbacks_.onAdvanceFromPermission);
    case OnboardingStep::indexing:
        return new OnboardingPages::Indexing(context, callbacks_.onAdvanceFromIndexing);
    case OnboardingStep::ready:
        return new OnboardingPages::Ready(context, callbacks_.onGrantFullDiskAccess,
                                          callbacks_.onAdvanceFromReady);
    case OnboardingStep::tryThese: {
        // The page's done button is the host's completion callback; the suggestion handler is
        // assigned as a public member after construction.
        auto* page = new TryTheseStep(model_, options_.icons, callbacks_.onComplete, nullptr,
                                      options_.timers);
        page->onTry = callbacks_.onTrySuggestion;
        return page;
    }
    case OnboardingStep::externalDrives:
        return new ExternalDrivesStep(model_);
    case OnboardingStep::contentFolders:
        return new ContentFoldersStep(model_, contentFolders_, options_.chooser);
    case OnboardingStep::howToSearch:
        return howToSearchPage();
    }
    return nullptr;
}

QWidget* OnboardingStepView::howToSearchPage() {
    // The continue button on this page calls the model directly instead of a host callback. Using
    // the button as the connection's context removes the connection along with the button, and
    // only the model pointer is captured.
    auto* next = OnboardingButton::prominent(
        QString::fromUtf8(OnboardingCopy::continueButton.data(),
                          qsizetype(OnboardingCopy::continueButton.size())),
        true);
    OnboardingViewModel* model = &model_;
    connect(next, &QPushButton::clicked, next, [model] { model->advanceFromHowToSearch(); });
    return new OnboardingStepShell(QString::fromUtf8(OnboardingCopy::searchTitle.data(),
                                                     qsizetype(OnboardingCopy::searchTitle.size())),
                                   {new HowToSearchContent}, {next});
}

} // namespace ulmaro
