/*
 * Builds the still environment: it makes the hand-driven fakes as shared members, then fills every
 * `AppEnvironment` seam with them or with local stubs that answer false, nothing or empty. The
 * clock also serves as the timer source. One settings store backs settings, first-run settings and
 * the `Preferences`. Volume events are a real `VolumeEvents` that watches no table, never relists,
 * follows no bus and always lists nothing.
 */
#include "UlmaroAppKit/Fakes/StillAppEnvironment.h"

#include "UlmaroAppKit/Catalogs/CatalogCoordinating.h"
#include "UlmaroAppKit/Catalogs/CatalogPromptPresenting.h"
#include "UlmaroAppKit/Catalogs/VolumeEvents.h"
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Fakes/RecordingResultActions.h"
#include "UlmaroAppKit/Fakes/RecordingStatusItemView.h"
#include "UlmaroAppKit/Fakes/RecordingWorkspace.h"
#include "UlmaroAppKit/Fakes/RecordingWorkspaceOpener.h"
#include "UlmaroAppKit/MenuBar/LoginItemProvider.h"
#include "UlmaroAppKit/Panel/FrontmostAppTracking.h"
#include "UlmaroAppKit/Panel/OverlayPanelWindow.h"
#include "UlmaroAppKit/Settings/Preferences.h"

#include <chrono>
#include <utility>

namespace ulmaro {
namespace {

// Never visible, with a fixed 680 by 480 frame at the origin and no moved position, so position
// restoring has nothing to use.
struct StillPanel final : OverlayPanelWindow {
    bool isVisible() const override { return false; }
    PanelRect frame() const override { return {0, 0, 680, 480}; }
    std::optional<PanelPoint> movedTopLeft() const override { return std::nullopt; }
    void restorePositionOrCenter(std::optional<PanelPoint>) override {}
    void centerOnActiveScreen() override {}
    void makeKeyAndOrderFront() override {}
    void focusSearchField() override {}
    void orderOut() override {}
    void setOnResignKey(std::function<void()>) override {}
    bool previewIsOnScreen() const override { return false; }
};

struct NoFrontmostApp final : FrontmostAppTracking {
    std::optional<AppReference> currentFrontmostApp() override { return std::nullopt; }
    void activate(const AppReference&) override {}
};

struct NoLoginItem final : LoginItemProvider {
    LoginItemStatus status() const override { return LoginItemStatus::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
};

struct NoCatalogPrompts final : CatalogPromptPresenting {
    void present(const std::string&, std::function<void()>, std::function<void()>) override {}
    void dismiss() override {}
};

// Every query answers empty or false, and `catalogDrive` reports a start without scanning
// anything.
struct NoCatalogs final : CatalogCoordinating {
    void start() override {}
    void startWatchingVolumes() override {}
    void startLiveUpdates() override {}
    void rescanAllOnline() override {}
    CatalogCoordinator::AddResult catalogDrive(const MountedVolume&) override {
        return CatalogCoordinator::Started{""};
    }
    bool wantsPrompt(const MountedVolume&) const override { return false; }
    std::vector<MountedVolume> mountedVolumes() const override { return {}; }
    std::vector<CatalogInfo> pendingNew() const override { return {}; }
    bool isScanning(const std::string&) const override { return false; }
};

} // namespace

// The manual clock starts at the real time once and then moves only by hand. `preferences` is
// built over `settings`, which the header declares first, so it is initialised first.
StillAppEnvironment::StillAppEnvironment(std::filesystem::path home)
    : mainQueue(std::make_shared<ManualMainQueue>()),
      clock(std::make_shared<ManualClock>(std::chrono::system_clock::now())),
      queues(std::make_shared<ManualSerialQueueFactory>()),
      settings(std::make_shared<InMemorySettingsStore>()),
      preferences(std::make_shared<Preferences>(settings)) {
    AppEnvironment& env = environment;
    env.mainQueue = mainQueue;
    env.clock = clock;
    // The same manual clock serves as the timers, so advancing it by hand drives both.
    env.timers = clock;
    env.queues = queues;
    env.settings = settings;
    // First-run settings share the store, so a test sees both through one object.
    env.firstRunSettings = settings;
    env.preferences = preferences;
    env.homeDirectory = std::move(home);
    // Both always succeed, so startup takes the granted and single-instance paths.
    env.fullDiskAccessGranted = [] { return true; };
    env.acquireInstanceLock = [] { return true; };
    env.loginItemProvider = std::make_shared<NoLoginItem>();
    env.panel = std::make_shared<StillPanel>();
    env.frontmostTracker = std::make_shared<NoFrontmostApp>();
    env.statusItem = std::make_shared<RecordingStatusItemView>();
    env.workspace = std::make_shared<RecordingWorkspace>();
    env.opener = std::make_shared<RecordingWorkspaceOpener>();
    env.actions = std::make_shared<RecordingResultActions>();
    env.catalogPromptPresenter = std::make_shared<NoCatalogPrompts>();
    // With no mount table the monitor polls only its eventfd, and with no relist delays
    // `noteMountTableChanged` lists once. `udisksBus` stays unset, so there is no job watcher and
    // no bus hints. The list is always empty, so `apply` never emits anything.
    env.makeVolumeEvents = [](MainQueue& queue) {
        VolumeEvents::Options none;
        none.mountTable.clear();
        none.relistAfter.clear();
        return std::make_unique<VolumeEvents>(
            queue, [] { return std::vector<MountedVolume>{}; }, none);
    };
    env.warmVolumeProbes = [] {};
    env.setProbesVolumeRoots = [](bool) {};
    // Ignores its arguments and always returns a coordinator that catalogs nothing.
    env.makeCatalogCoordinator = [](CatalogLibrary&, std::shared_ptr<Preferences>, VolumeEvents&,
                                    AppEnvironment::MountedVolumes) {
        return std::make_shared<NoCatalogs>();
    };
    env.isDiskImage = [](const std::string&) { return false; };
    env.externalVolumes = [] { return std::vector<MountedVolume>{}; };
    env.usedInodes = [] { return std::optional<std::int64_t>{}; };
    env.writeSystemLog = [](const std::string&) {};
    // Does nothing, so a test keeps running after a requested exit.
    env.terminate = [] {};
    env.writeError = [](const std::string&) {};
}

} // namespace ulmaro
