#include "UlmaroAppKit/UI/Panel/PanelContent.h"

#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Search/RankedRow.h"
#include "UlmaroAppKit/Settings/Preferences.h"
#include "UlmaroAppKit/Shell/AppCoordinator.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepView.h"
#include "UlmaroAppKit/UI/Panel/OverlayHeader.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"
#include "UlmaroAppKit/UI/Panel/OverlayView.h"
#include "UlmaroAppKit/UI/Panel/PanelTrayMenu.h"
#include "UlmaroKit/Platform/Utf8.h"

namespace ulmaro::PanelContent {
namespace {

// The view lives in the panel, which the coordinator holds: the view's buttons hold the
// coordinator weakly, or the two would keep each other, and the panel's preview loader, alive
// past the end of the program.
std::function<void()> onCoordinator(std::weak_ptr<AppCoordinator> weak,
                                    void (AppCoordinator::*action)()) {
    return [weak = std::move(weak), action] {
        if (auto app = weak.lock()) (app.get()->*action)();
    };
}

/// The onboarding buttons: the flow is replaced during setup, so it is found at each press.
std::function<void()> onFlow(std::weak_ptr<AppCoordinator> weak,
                             void (OnboardingViewModel::*step)()) {
    return [weak = std::move(weak), step] {
        if (auto app = weak.lock()) (app->onboardingViewModel().*step)();
    };
}

} // namespace

OverlayView* build(OverlayPanel& panel, const std::shared_ptr<AppCoordinator>& coordinator,
                   std::shared_ptr<Preferences> preferences) {
    const std::weak_ptr<AppCoordinator> app = coordinator;
    OverlayView::Callbacks callbacks;
    callbacks.onGrantFullDiskAccess = onCoordinator(app, &AppCoordinator::grantFullDiskAccess);
    callbacks.onAdvanceFromPermission = onFlow(app, &OnboardingViewModel::advanceFromPermission);
    callbacks.onDeferFullDiskAccess = onCoordinator(app, &AppCoordinator::deferFullDiskAccess);
    callbacks.onAdvanceFromWelcome = onFlow(app, &OnboardingViewModel::advanceFromWelcome);
    callbacks.onContinueInBackground = onFlow(app, &OnboardingViewModel::continueInBackground);
    callbacks.onAdvanceFromIndexing = onFlow(app, &OnboardingViewModel::advanceFromIndexing);
    callbacks.onAdvanceFromReady = onFlow(app, &OnboardingViewModel::advanceFromReady);
    callbacks.onCompleteOnboarding = onFlow(app, &OnboardingViewModel::complete);
    // Trying a suggestion ends the flow and searches for that file by its name.
    callbacks.onTryOnboardingSuggestion = [app](const RankedRow& row) {
        if (auto shell = app.lock()) {
            shell->onboardingViewModel().complete();
            shell->overlayViewModel().updateQuery(repairUtf8(row.name));
        }
    };
    callbacks.onDismiss = onCoordinator(app, &AppCoordinator::dismissOverlay);
    callbacks.showsPaths = [preferences] { return preferences->showPaths(); };

    // The flow set up just before; it is not replaced afterwards.
    std::shared_ptr<OnboardingViewModel> flow = coordinator->sharedOnboardingViewModel();
    auto* view =
        new OverlayView(coordinator->overlayViewModel().shared_from_this(), flow, callbacks);
    OnboardingStepView::Options options;
    // The step views live inside the overlay view, and so within its resolver's life.
    options.icons = view->icons().get();
    view->setStepViewFactory(stepViews(flow, callbacks, options));
    new PanelTrayMenu(panel, *view->header(), app);
    panel.setContent(view);
    return view;
}

OverlayView::StepViewFactory stepViews(std::shared_ptr<OnboardingViewModel> model,
                                       const OverlayView::Callbacks& overlay,
                                       OnboardingStepView::Options options) {
    // Deferring access belongs to the panel's own prompt, not to the flow.
    OnboardingStepView::Callbacks callbacks{
        overlay.onGrantFullDiskAccess, overlay.onAdvanceFromPermission,
        overlay.onAdvanceFromWelcome,  overlay.onContinueInBackground,
        overlay.onAdvanceFromIndexing, overlay.onAdvanceFromReady,
        overlay.onCompleteOnboarding,  overlay.onTryOnboardingSuggestion};
    options.onDismiss = overlay.onDismiss;
    return [model = std::move(model), callbacks = std::move(callbacks),
            options = std::move(options)](QWidget* parent) -> QWidget* {
        return new OnboardingStepView(*model, callbacks, options, parent);
    };
}

} // namespace ulmaro::PanelContent
