#pragma once

#include "UlmaroAppKit/UI/Onboarding/OnboardingStepView.h"
#include "UlmaroAppKit/UI/Panel/OverlayView.h"

#include <memory>

namespace ulmaro {

class AppCoordinator;
class OnboardingViewModel;
class OverlayPanel;
class Preferences;

/// What ties the panel window's face to the coordinator, as the application builds it.
/// GUI thread only.
namespace PanelContent {

/// Puts the panel's view over the coordinator's models into `panel`, the first-run steps
/// drawn inside it with the view's own icons. Its buttons hold the coordinator; the
/// onboarding ones look up the flow when they run. Returns the view (the panel owns it).
OverlayView* build(OverlayPanel& panel, const std::shared_ptr<AppCoordinator>& coordinator,
                   std::shared_ptr<Preferences> preferences);

/// What the overlay view hosts while a step shows: a new step view over `model` each time (so
/// its content folders start empty), its callbacks the overlay's own, Escape its dismissal.
/// The model must outlive the views made.
OverlayView::StepViewFactory stepViews(std::shared_ptr<OnboardingViewModel> model,
                                       const OverlayView::Callbacks& overlay,
                                       OnboardingStepView::Options options);

} // namespace PanelContent
} // namespace ulmaro
