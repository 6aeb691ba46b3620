#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/Panel/OverlayPanelController.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/RecentsStore.h"
#include "UlmaroAppKit/Platform/Clock.h"
#include "UlmaroAppKit/Shell/AppCoordinator.h"
#include "UlmaroAppKit/Shell/WorkspaceOpener.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <algorithm>

namespace ulmaro {

void AppCoordinator::summon() {
    // Folders the watches could not reach are looked at while the user types; what changed
    // there comes into the results as the delta is rebuilt.
    const bool showing = onboardingViewModel_->isShowing() || !panelController_->isVisible();
    if (showing && preferences_->searchThisMac()) {
        indexCoordinator_->checkUnwatchedFolders();
        showIndexProgress(indexCoordinator_->state());
    }
    if (onboardingViewModel_->isShowing()) {
        // Finishing the flow starts indexing when it had not started.
        onboardingViewModel_->skip();
        panelController_->show(true);
    } else if (panelController_->isVisible()) {
        panelController_->dismiss(true);
    } else {
        panelController_->show(false);
    }
    if (panelController_->isVisible())
        if (const auto engine = engine_.lock()) engine->prepareTotals(*env_.queues);
}

void AppCoordinator::dismissOverlay() {
    if (onboardingViewModel_->isShowing()) onboardingViewModel_->skip();
    panelController_->dismiss(true);
    overlayViewModel_->reset();
}

void AppCoordinator::openRecentFile(const std::string& path) {
    const auto& files = recentsStore_->recentFiles();
    const auto found = std::find_if(files.begin(), files.end(),
                                    [&](const RecentFileEntry& e) { return e.path == path; });
    if (found == files.end()) return;
    const RecentFileEntry entry = *found;
    hidePanelBeforeOpen();
    // It moves up the list once it opened; a failure is said on standard error.
    env_.opener->open(entry.path, [weak = weak_from_this(), entry](const ActionFailure& failure) {
        auto self = weak.lock();
        if (!self) return;
        if (failure) {
            if (self->env_.writeError)
                self->env_.writeError("Ulmaro: could not open " + repairUtf8(entry.path) + ": " +
                                      *failure + "\n");
            return;
        }
        self->recentsStore_->recordOpened(entry.path, entry.name, self->env_.clock->now());
    });
}

void AppCoordinator::grantFullDiskAccess() {
    // There is no permission to grant on Linux, so nothing opens; the ask is answered.
    FDAPromptStore::clearAskOwed(*firstRunDefaults_);
    overlayViewModel_->fdaPromptVisible.set(false);
}

void AppCoordinator::deferFullDiskAccess() {
    FDAPromptStore::markLaterTapped(*firstRunDefaults_);
    FDAPromptStore::clearAskOwed(*firstRunDefaults_);
    overlayViewModel_->fdaPromptVisible.set(false);
    overlayViewModel_->fdaBannerVisible.set(true);
}

} // namespace ulmaro
