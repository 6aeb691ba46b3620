/*
 * Tests of the onboarding flow that AppCoordinator builds, each driven through AppFixture. A test
 * sets the fixture's fields (settings, volumes, options, role) before make(), because the
 * coordinator reads them when it is built. It then calls setupOnboarding before touching
 * onboardingViewModel(). Last, it works the flow and checks what lands in the settings, the
 * preferences, the prompt queue, the panel and the effects log.
 */
#include "AppCoordinatorFixture.h"
#include "UlmaroAppKit/Fakes/ManualKeyPressSource.h"
#include "UlmaroAppKit/Fakes/ScriptedFileChooser.h"
#include "UlmaroAppKit/Settings/FirstRunStore.h"
#include "UlmaroAppKit/Settings/SettingsForm.h"
#include "support/DebianHomeMachine.h"

namespace ulmaro::test {
namespace {

using Keys = AppCoordinator::Keys;
using Opened = std::pair<std::optional<std::string>, std::optional<std::string>>;

// Builds a volume from the shared volume() helper and marks it as a Time Machine destination when
// backup is true; the drive-step test uses this to make "BACKUP" start unticked.
MountedVolume drive(std::string uuid, std::string mountPath, bool backup = false) {
    MountedVolume v = volume(std::move(uuid), std::move(mountPath));
    v.isTimeMachineDestination = backup;
    return v;
}

// The expected total is the stored lastScanTotal only when it is above zero. A stored 0 falls back
// to the used-inode count, so 812345 is shown as an estimate. With neither value the total is
// empty but still flagged as an estimate.
TEST(AppCoordinatorOnboarding, TheExpectedTotalIsTheLastScansElseAnEstimate) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> stored;
        std::optional<std::int64_t> inodes;
        std::optional<std::int64_t> expectTotal;
        bool expectEstimate;
    } cases[] = {
        {"no scan yet", std::nullopt, 812345, 812345, true},
        {"a scan", 5000, 812345, 5000, false},
        {"an empty scan", 0, 812345, 812345, true},
        {"nothing to estimate from", std::nullopt, std::nullopt, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so the lastScanTotal stored by one case never reaches the
        // next.
        AppFixture fixture;
        fixture.usedInodes = c.inodes;
        if (c.stored) fixture.settings->setInt(IndexCoordinator::Keys::lastScanTotal, *c.stored);
        // The denied count and the three denied paths feed both the onboarding count and the
        // overlay's index-gap fields checked below.
        fixture.settings->setInt(IndexCoordinator::Keys::lastScanDenied, 3);
        fixture.settings->setStringList(IndexCoordinator::Keys::lastScanDeniedPaths,
                                        {"/root", "/lost+found", "/var/spool"});
        auto app = fixture.make();
        app->setupOnboarding(false, std::nullopt);
        const auto& onboarding = app->onboardingViewModel();
        EXPECT_EQ(onboarding.expectedTotal.get(), c.expectTotal);
        EXPECT_EQ(onboarding.expectedTotalIsEstimate.get(), c.expectEstimate);
        EXPECT_EQ(onboarding.deniedDirectories.get(), 3);
        EXPECT_EQ(app->overlayViewModel().indexGapFolders.get(), 3);
        EXPECT_EQ(app->overlayViewModel().indexGapPaths.get().size(), 3u);
        EXPECT_FALSE(onboarding.hotkeyRegistered());
        // With no hotkey registered, the display still shows the default shortcut.
        EXPECT_EQ(onboarding.hotKeyDisplay(), "Alt+Space");
    }
}

// The index file is written before make(), so the coordinator starts in Ready. A pending flow is
// then seeded from it at once, and a completed onboarding shows no step and makes no pass over the
// records.
TEST(AppCoordinatorOnboarding, AnIndexAlreadyReadySeedsTheCountAndSuggestionsOfAShowingFlow) {
    for (const bool completed : {false, true}) {
        SCOPED_TRACE(completed ? "onboarding done: no flow shows" : "onboarding pending");
        AppFixture fixture;
        fixture.home = "/home/me";
        fixture.options.startIndexingImmediately = true;
        if (completed) fixture.completeOnboarding();
        IndexBuilder builder;
        // Chains the entries root → home → me → Documents, each parented to the one before, so
        // report.pdf sits at /home/me/Documents under the fixture's home.
        std::uint32_t at =
            builder.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
        for (const char* folder : {"home", "me", "Documents"})
            at = builder.addEntry(folder, at, RecordFlags::isDirectory, 0);
        builder.setAttributes(builder.addEntry("report.pdf", at, RecordFlags{}, 0), 2048,
                              1700000000);
        // IndexWriter writes to indexPath, so its parent folder has to exist first.
        std::filesystem::create_directories(fixture.options.indexPath.parent_path());
        IndexWriter::write(builder, std::vector<VolumeEntry>{{"ROOT", "/", 0, true}},
                           fixture.options.indexPath);

        auto app = fixture.make();
        // Everything after this depends on the index being loaded, hence ASSERT rather than
        // EXPECT.
        ASSERT_TRUE(
            std::holds_alternative<IndexCoordinator::Ready>(app->indexCoordinator().state()));
        app->setupOnboarding(true, std::nullopt);
        const auto& onboarding = app->onboardingViewModel();
        EXPECT_EQ(onboarding.step.get().has_value(), !completed);
        EXPECT_EQ(onboarding.indexComplete.get(), !completed);
        if (completed) {
            EXPECT_TRUE(onboarding.suggestions.get().empty()) << "no pass over the records";
            continue;
        }
        // Five entries were added, but the root entry with the empty name is not counted: 4.
        EXPECT_EQ(onboarding.finalCount.get(), 4) << "home, me, Documents, report.pdf";
        ASSERT_EQ(onboarding.suggestions.get().size(), 1u);
        EXPECT_EQ(onboarding.suggestions.get()[0].name, "report.pdf");
    }
}

// Only the primary copy shows the panel: on a first run, with onboarding pending, or when launched
// with "--just-installed" even when both are settled. A secondary copy never shows it.
TEST(AppCoordinatorOnboarding, TheLaunchShowsThePanelOnlyWhenItShould) {
    struct Case {
        const char* name;
        bool primary;
        bool onboardingCompleted;
        bool firstRunCompleted;
        std::vector<std::string> arguments;
        bool expectShown;
    } cases[] = {
        {"secondary", false, false, false, {}, false},
        {"first run", true, true, false, {}, true},
        {"onboarding pending", true, false, true, {}, true},
        {"settled", true, true, true, {}, false},
        {"settled, just installed", true, true, true, {"ulmaro", "--just-installed"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fixture;
        fixture.primary = c.primary;
        if (c.onboardingCompleted) fixture.completeOnboarding();
        if (c.firstRunCompleted) FirstRunStore::markFirstRunCompleted(*fixture.settings);
        auto app = fixture.make();
        // The address taken before setup tells whether setupOnboarding swapped in a new view
        // model; only a primary copy does.
        const OnboardingViewModel* placeholder = &app->onboardingViewModel();
        app->setupOnboarding(true, std::nullopt);
        // A secondary copy builds no flow.
        EXPECT_EQ(&app->onboardingViewModel() == placeholder, !c.primary);
        app->presentFirstRunAutomatically(c.arguments);
        EXPECT_EQ(fixture.panel->visible, c.expectShown);
    }
}

TEST(AppCoordinatorOnboarding, ChoosingCatalogsOnlyEndsTheFirstRunWithoutThisComputer) {
    AppFixture fixture;
    auto app = fixture.make();
    // Records "catalog window" only when both id and path are empty, so the last effect proves the
    // window opened with nothing selected.
    app->onOpenCatalog = [&](const std::optional<std::string>& id,
                             const std::optional<std::string>& path) {
        fixture.effects.push_back(id || path ? "catalog window at something" : "catalog window");
    };
    app->setupOnboarding(true, std::nullopt);
    ASSERT_TRUE(app->isFirstRun());

    // Ends the first run without this computer: first run stored as completed, searching this
    // machine turned off, no indexing started, and the menu bar in CatalogOnly state.
    app->onboardingViewModel().chooseCatalogOnly();
    EXPECT_TRUE(FirstRunStore::hasCompletedFirstRun(*fixture.settings));
    EXPECT_TRUE(app->firstRunEndedWithoutTheMac());
    EXPECT_FALSE(app->overlayViewModel().isFirstRun.get());
    EXPECT_FALSE(fixture.preferences->searchThisMac());
    EXPECT_FALSE(app->indexingStarted());
    // Applied (the menu shows catalogs only), then the catalog window opens with nothing
    // selected.
    const auto& effects = fixture.effects;
    // The last two effects must come in this order, the menu applied first and the catalog window
    // after it.
    ASSERT_GE(effects.size(), 2u);
    EXPECT_EQ(effects[effects.size() - 2], "menu");
    EXPECT_EQ(effects.back(), "catalog window");
    EXPECT_TRUE(
        std::holds_alternative<MenuBarViewModel::CatalogOnly>(app->menuBarViewModel().indexState));
}

// Skipping finishes the flow: the login item is registered once and the drives are queued as
// prompts, USB first and CARD waiting. The volume mounted at "/" is never queued.
TEST(AppCoordinatorOnboarding, FinishingOffersTheQualifyingDrivesButNeverTheStartupVolume) {
    AppFixture fixture;
    fixture.catalogs->volumes = {volume("ROOT", "/"), volume("USB", "/media/me/USB"),
                                 volume("CARD", "/media/me/CARD")};
    auto app = fixture.make();
    app->setupOnboarding(true, std::nullopt);
    app->onboardingViewModel().skip();

    EXPECT_EQ(fixture.login->registrations, 1);
    ASSERT_TRUE(app->promptQueue().current().has_value());
    EXPECT_EQ(app->promptQueue().current()->uuid, "USB");
    ASSERT_EQ(app->promptQueue().waiting().size(), 1u);
    EXPECT_EQ(app->promptQueue().waiting().front().uuid, "CARD");
}

// The drive step lists what the drive prompt would offer: on a Debian machine with /home on
// a partition of its own and a second internal disk, only the USB stick.
TEST(AppCoordinatorOnboarding, TheDriveStepListsOnlyDrivesOfTheirOwn) {
    const DebianHomeMachine machine;
    AppFixture fixture;
    // The Debian machine's sources yield three external volumes, but the drive step keeps only the
    // one that is a drive of its own.
    fixture.external = VolumeEnumerator::externalVolumes(machine.sources());
    ASSERT_EQ(fixture.external.size(), 3u);
    auto app = fixture.make();
    // The second argument true lets the flow include the drive step that externalDrives() is read
    // from.
    app->setupOnboarding(true, true);
    const auto drives = app->onboardingViewModel().externalDrives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].mountPath, "/media/ann/STICK");
}

TEST(AppCoordinatorOnboarding, DiskImagesAreNotListedAndTheDriveStepsAnswerIsApplied) {
    AppFixture fixture;
    fixture.external = {drive("USB", "/media/me/USB"), drive("ISO", "/media/me/Installer"),
                        drive("BACKUP", "/media/me/Backup", true), drive("CARD", "/media/me/CARD")};
    // Marks the Installer mount as loop-backed, which keeps it off the list of drives.
    fixture.loopBacked = {"/media/me/Installer"};
    // A drive declined before the flow is still listed, as the first expectation shows.
    fixture.preferences->declineDrive("USB");
    auto app = fixture.make();
    app->setupOnboarding(true, true);
    auto& onboarding = app->onboardingViewModel();
    EXPECT_EQ(onboarding.externalDrives(),
              (std::vector<MountedVolume>{fixture.external[0], fixture.external[2],
                                          fixture.external[3]}));

    onboarding.advanceFromWelcome();
    ASSERT_EQ(onboarding.step.get(), OnboardingStep::externalDrives);
    // CARD starts ticked, so this toggle unticks it.
    onboarding.toggleDrive("CARD");
    onboarding.advanceFromExternalDrives();
    // Ticked drives are catalogued the way the prompt's "Catalog" does; the backup disk
    // starts unticked and, with the one unticked by hand, is declined.
    EXPECT_EQ(fixture.catalogs->catalogued, (std::vector<MountedVolume>{fixture.external[0]}));
    EXPECT_EQ(fixture.preferences->declinedDriveUUIDs(),
              (std::vector<std::string>{"BACKUP", "CARD", "USB"}));
}

// The Settings form and the onboarding flow share one Preferences, so a folder added in the flow
// reaches an open Settings window through the changed signal.
TEST(AppCoordinatorOnboarding, AnOpenSettingsWindowHearsOfFoldersAddedInTheFlow) {
    AppFixture fixture;
    auto app = fixture.make();
    app->setupOnboarding(true, std::nullopt);
    // The Settings window over the application's Preferences, as the application makes it.
    SettingsForm form({.controller = SettingsWindowController::create(fixture.preferences, {}, {}),
                       .chooser = std::make_shared<ScriptedFileChooser>(),
                       .keyPresses = std::make_shared<ManualKeyPressSource>(),
                       .home = "/home/me",
                       .detectCloudFolders = {}});
    // The window reloads its lists on every change notice of the settings.
    int notices = 0;
    // Held in a named Subscription for the rest of the test; each notice bumps the counter and
    // reloads the form's lists.
    Subscription reloading = fixture.preferences->changed.subscribe([&] {
        ++notices;
        form.reloadLists();
    });

    auto& flow = app->onboardingViewModel();
    EXPECT_EQ(&flow.preferences(), fixture.preferences.get()) << "one Preferences";
    flow.preferences().addContentFolder("/home/me/Notes");
    // A single addContentFolder call sends exactly one change notice.
    EXPECT_EQ(notices, 1);
    EXPECT_NE(
        std::find(form.contentFolders().begin(), form.contentFolders().end(), "/home/me/Notes"),
        form.contentFolders().end());
}

} // namespace
} // namespace ulmaro::test
