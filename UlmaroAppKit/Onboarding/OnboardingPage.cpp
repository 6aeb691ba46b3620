/*
 * Maps the onboarding view model to the first-run panel's text: the page on screen, its title,
 * which body the ready page uses and the progress percentage line. With no step, the try-these
 * page is shown.
 */
#include "UlmaroAppKit/Onboarding/OnboardingPage.h"

#include "UlmaroAppKit/Indexing/IndexHealth.h"
#include "UlmaroAppKit/Onboarding/OnboardingCopy.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"

namespace ulmaro::OnboardingPage {

OnboardingStep pageFor(std::optional<OnboardingStep> step) {
    return step.value_or(OnboardingStep::tryThese);
}

std::string title(const OnboardingViewModel& model) {
    // `tryThese` breaks out so its title is chosen below, by whether suggestions exist.
    switch (pageFor(model.step.get())) {
    case OnboardingStep::welcome:
        return std::string(OnboardingCopy::welcomeTitle);
    case OnboardingStep::permission:
        return permissionTitle;
    case OnboardingStep::externalDrives:
        return std::string(OnboardingCopy::drivesTitle);
    case OnboardingStep::indexing:
        // A reported problem outranks the progress title.
        return model.indexingProblem.get() ? indexingStoppedTitle : model.progressTitle();
    case OnboardingStep::ready:
        return readyTitle(model);
    case OnboardingStep::contentFolders:
        return std::string(OnboardingCopy::contentTitle);
    case OnboardingStep::howToSearch:
        return std::string(OnboardingCopy::searchTitle);
    case OnboardingStep::tryThese:
        break;
    }
    return std::string(model.hasTryTheseSuggestions() ? OnboardingCopy::tryTheseHeader
                                                      : OnboardingCopy::allSetTitle);
}

std::string readyTitle(const OnboardingViewModel& model) {
    // Without access no count is shown. With access, for example, a complete index reads "Ready. N
    // files found." and an incomplete one reads "N files found so far."
    if (!model.fullDiskAccessGranted.get()) return "Ulmaro can only see part of your computer";
    const std::string count = IndexHealth::count(model.readyCount());
    if (model.indexComplete.get()) return "Ready. " + count + " files found.";
    return count + " files found so far.";
}

ReadyBody readyBody(const OnboardingViewModel& model) {
    // The missing-access callout outranks the shortcut choice.
    if (!model.fullDiskAccessGranted.get()) return ReadyBody::accessCallout;
    return model.hotkeyRegistered() ? ReadyBody::shortcut : ReadyBody::noShortcut;
}

std::optional<std::string> percentLine(const OnboardingViewModel& model) {
    auto percent = model.progressPercentText();
    if (!percent) return std::nullopt;
    // For example, "42.0%" while learning gives "42.0% done", and while finding it gives "42.0% of
    // your computer".
    const bool learning = model.scanPhase() == OnboardingViewModel::ScanPhase::learning;
    return *percent + (learning ? " done" : " of your computer");
}

} // namespace ulmaro::OnboardingPage
