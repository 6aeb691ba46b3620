/*
 * Builds the catalog coordinator from the library, the preferences, the volume list and the
 * platform services, then installs callbacks on it that forward each report and question to the
 * adapter's own callbacks. When an adapter callback is unset, the reports do nothing and the
 * questions answer false.
 */
#include "UlmaroAppKit/Catalogs/CatalogCoordinatorAdapter.h"

namespace ulmaro {

// `preferences_` is declared before `coordinator_`, so `*preferences_` is already set when the
// coordinator is built. The scan, capacity, free-space and mount-check functions are left empty,
// so the coordinator uses its real ones.
CatalogCoordinatorAdapter::CatalogCoordinatorAdapter(CatalogLibrary& library,
                                                     std::shared_ptr<Preferences> preferences,
                                                     VolumeEvents& events,
                                                     CatalogCoordinator::MountedVolumes volumes,
                                                     Platform platform)
    : preferences_(std::move(preferences)),
      coordinator_(std::make_unique<CatalogCoordinator>(
          library, *preferences_, std::move(volumes), staleAfter,
          CatalogCoordinator::Dependencies{.mainQueue = platform.mainQueue,
                                           .clock = platform.clock,
                                           .queues = platform.queues,
                                           .otherVolumeFolders =
                                               std::move(platform.otherVolumeFolders),
                                           .timers = &platform.timers,
                                           .volumeEvents = &events,
                                           .faultPoint = std::move(platform.faultPoint)})) {
    // The coordinator lives inside this object, so its callbacks may hold `this`.
    coordinator_->onChange = [this] {
        // The callback is tested at each call, so the application may install or replace it after
        // construction.
        if (onChange) onChange();
    };
    coordinator_->onPromptForDrive = [this](const MountedVolume& volume) {
        if (onPromptForDrive) onPromptForDrive(volume);
    };
    coordinator_->onVolumeUnmounted = [this](const std::string& mountPath) {
        if (onVolumeUnmounted) onVolumeUnmounted(mountPath);
    };
    coordinator_->isDiskImage = [this](const MountedVolume& volume) {
        // If unset, this answers false, the same as the coordinator's own default.
        return isDiskImage && isDiskImage(volume);
    };
    coordinator_->isOnboardingShowing = [this] {
        // If unset, no first-run flow counts as showing, so drive offers are not held back.
        return isOnboardingShowing && isOnboardingShowing();
    };
}

} // namespace ulmaro
