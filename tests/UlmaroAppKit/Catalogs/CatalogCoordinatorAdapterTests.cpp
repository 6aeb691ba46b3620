/*
 * Checks, in one scenario, that CatalogCoordinatorAdapter passes its coordinator's events to the
 * application's callbacks and forwards its queries. The scenario covers offering drives at start,
 * holding prompts back while onboarding shows, cataloguing a drive, and an unmount arriving
 * through VolumeEvents. The queues and clock are manual, so posted work runs only when the test
 * drains the main queue.
 */
#include "UlmaroAppKit/Catalogs/CatalogCoordinatorAdapter.h"
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Settings/Preferences.h"
#include "support/TempDir.h"
#include "support/VolumeFixtures.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

TEST(CatalogCoordinatorAdapter, TheApplicationsCallbacksHearTheCoordinator) {
    test::TempDir dir;
    CatalogLibrary library(CatalogLayout(dir / "Catalogs"));
    auto preferences = std::make_shared<Preferences>(std::make_shared<InMemorySettingsStore>());
    ManualMainQueue mainQueue;
    ManualClock clock;
    ManualSerialQueueFactory queues;
    // Two volumes, each mount folder created on disk. isDiskImage below treats IMAGE as a disk
    // image, which is why only A is offered.
    std::vector<MountedVolume> volumes = {test::volume("A", (dir / "A").string()),
                                          test::volume("IMAGE", (dir / "image").string())};
    for (const auto& v : volumes)
        fs::create_directories(v.mountPath);
    // The volume list lambda reads the test's vector by reference, so events.apply later replaces
    // what it reports.
    VolumeEvents events(
        mainQueue, [&] { return volumes; }, VolumeEvents::Options{"", {}});
    events.start();
    CatalogCoordinatorAdapter adapter(library, preferences, events,
                                      [&] { return events.volumes(); },
                                      {mainQueue, clock, queues, clock, {dir.path().string()}});
    std::vector<std::string> offered, unmounted;
    int changes = 0;
    adapter.onPromptForDrive = [&](const MountedVolume& v) { offered.push_back(v.uuid); };
    adapter.onVolumeUnmounted = [&](const std::string& path) { unmounted.push_back(path); };
    adapter.onChange = [&] { ++changes; };
    adapter.isDiskImage = [](const MountedVolume& v) { return v.uuid == "IMAGE"; };

    adapter.start();
    // Only A is offered at start, since IMAGE is filtered out as a disk image.
    EXPECT_EQ(offered, std::vector<std::string>{"A"});
    // While onboarding shows, no prompt is wanted. Clearing the callback brings the prompt back
    // for the same drive.
    adapter.isOnboardingShowing = [] { return true; };
    EXPECT_FALSE(adapter.wantsPrompt(volumes[0]));
    adapter.isOnboardingShowing = {};
    EXPECT_TRUE(adapter.wantsPrompt(volumes[0]));

    // Cataloguing A starts a scan at once, so the result holds the Started alternative. std::get
    // would throw on any other alternative.
    const auto result = adapter.catalogDrive(volumes[0]);
    const std::string id = std::get<CatalogCoordinator::Started>(result).id;
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(adapter.isScanning(id));
    // Besides running, the new catalog is also counted as pending new.
    EXPECT_EQ(adapter.pendingNew().size(), 1u);
    EXPECT_EQ(adapter.mountedVolumes(), volumes);

    adapter.startWatchingVolumes();
    adapter.startLiveUpdates();
    EXPECT_TRUE(adapter.coordinator().makeWatcher) << "the catalogs' roots are watched";
    // The applied list no longer holds A, so A counts as unmounted. Its running scan is cancelled,
    // but onVolumeUnmounted fires only once the main queue is drained.
    events.apply({volumes[1]});
    mainQueue.drain();
    EXPECT_EQ(unmounted, std::vector<std::string>{volumes[0].mountPath});
    EXPECT_TRUE(adapter.coordinator().running()->flag->isCancelled());
}

} // namespace
} // namespace ulmaro
