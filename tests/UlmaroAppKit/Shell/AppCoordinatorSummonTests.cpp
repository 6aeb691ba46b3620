/*
 * Tests what the app coordinator does when the panel is summoned or dismissed, when a recent file
 * is chosen from the tray menu, and when the full disk access ask is answered. Each test builds an
 * AppFixture, makes the app from it, drives the app or its status item, then reads what the
 * fixture recorded: panel visibility, effects, opened paths, error lines and settings. The tests
 * take a position from indexOf("previous app activated") below effects.size() to mean the previous
 * app was brought back.
 */
#include "../Panel/OverlayViewModelFixture.h"
#include "AppCoordinatorFixture.h"
#include "UlmaroAppKit/Search/FrecencyStore.h"
#include "UlmaroAppKit/Settings/FirstRunStore.h"

namespace ulmaro::test {
namespace {

using Keys = AppCoordinator::Keys;

// Only a visible panel with no flow pending is hidden and the previous app restored. With
// onboarding pending, the summon finishes the flow and leaves the panel shown even if it already
// was.
TEST(AppCoordinatorSummon, TheShortcutTogglesThePanelAndFinishesAPendingFlow) {
    struct Case {
        const char* name;
        bool onboardingPending;
        bool visible;
        bool expectVisible;
        bool expectRestored;
    } cases[] = {
        {"hidden", false, false, true, false},
        {"visible", false, true, false, true},
        {"onboarding, hidden", true, false, true, false},
        {"onboarding, visible", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppFixture fixture;
        // Completing onboarding before make() is what lets indexing start at launch. Without it
        // the flow is showing and indexing waits, as the two asserts below check.
        if (!c.onboardingPending) fixture.completeOnboarding();
        auto app = fixture.make();
        app->setupOnboarding(true, std::nullopt);
        ASSERT_EQ(app->onboardingViewModel().isShowing(), c.onboardingPending);
        ASSERT_EQ(app->indexingStarted(), !c.onboardingPending);
        if (c.visible) app->panelController().show(false);

        app->summon();
        EXPECT_EQ(fixture.panel->visible, c.expectVisible);
        EXPECT_EQ(fixture.indexOf("previous app activated") < fixture.effects.size(),
                  c.expectRestored);
        // A finished flow is recorded and has started indexing.
        EXPECT_FALSE(app->onboardingViewModel().isShowing());
        // Every case ends with the flow stored as completed, whether it was pending or not.
        EXPECT_TRUE(OnboardingStore::hasCompleted(*fixture.settings));
        EXPECT_TRUE(app->indexingStarted());
    }
}

TEST(AppCoordinatorSummon, DismissingFinishesTheFlowRestoresAndResets) {
    AppFixture fixture;
    auto app = fixture.make();
    app->setupOnboarding(true, std::nullopt);
    auto engine = std::make_shared<FakeSearchEngine>();
    app->overlayViewModel().setEngine(engine);
    app->presentFirstRunAutomatically({});
    app->overlayViewModel().updateQuery("half typed");

    // A single dismissal finishes the pending flow, hides the panel, restores the previous app and
    // empties the half-typed query.
    app->dismissOverlay();
    EXPECT_FALSE(app->onboardingViewModel().isShowing());
    EXPECT_TRUE(app->indexingStarted());
    EXPECT_FALSE(fixture.panel->visible);
    EXPECT_LT(fixture.indexOf("previous app activated"), fixture.effects.size());
    EXPECT_EQ(app->overlayViewModel().queryText.get(), "");
}

// Escape while a newer search runs drops its outcome: nothing may say "Searching…" later.
TEST(AppCoordinatorSummon, ADismissalDuringASearchLeavesNoStaleRows) {
    AppFixture fixture;
    fixture.completeOnboarding();
    auto app = fixture.make();
    auto engine = std::make_shared<FakeSearchEngine>();
    auto& model = app->overlayViewModel();
    model.setEngine(engine);
    app->summon();
    model.updateQuery("meet");
    // The first query's answer arrives and is drained, so the second query starts with rows on
    // screen.
    engine->answerLast(resultsOf({row(1, "/home/me/meeting.txt")}));
    fixture.main->drain();
    model.updateQuery("meeting contains:agenda");
    // The second query is not yet answered, so the shown rows are marked stale.
    ASSERT_TRUE(model.resultsAreStale.get());

    app->dismissOverlay();
    // This late answer belongs to the query the dismissal dropped. It must change nothing, or the
    // next summon would open on old rows.
    engine->answerLast(resultsOf({row(1, "/home/me/meeting.txt")}));
    fixture.main->drain();
    app->summon();
    EXPECT_TRUE(fixture.panel->visible);
    EXPECT_TRUE(model.state.get().isIdle());
    EXPECT_FALSE(model.resultsAreStale.get());
}

TEST(AppCoordinatorSummon, ARecentFileMovesToTheFrontAndOpensBehindAHiddenPanel) {
    AppFixture fixture;
    fixture.completeOnboarding();
    auto app = fixture.make();
    auto& recents = app->recentsStore();
    recents.recordOpened("/home/me/old.txt", "old.txt", fixture.clock->now());
    // Both are recorded at the same clock time; the later call puts new.txt first, so old.txt
    // moving to the front below shows the reordering.
    recents.recordOpened("/home/me/new.txt", "new.txt", fixture.clock->now());
    app->summon();
    // Kept to show that opening a recent file adds no frecency record.
    const auto frecencyBefore = app->frecencyStore().count();

    // A path not among the recents opens nothing and leaves the panel shown.
    app->openRecentFile("/home/me/gone.txt");
    EXPECT_TRUE(fixture.opener->opened.empty());
    EXPECT_TRUE(fixture.panel->visible);

    fixture.statusItem->choose(MenuAction::recentFile, "/home/me/old.txt");
    EXPECT_EQ(recents.recentFiles().front().path, "/home/me/old.txt");
    EXPECT_EQ(recents.recentFiles().size(), 2u);
    EXPECT_EQ(fixture.opener->opened, (std::vector<std::string>{"/home/me/old.txt"}));
    EXPECT_FALSE(fixture.panel->visible);
    // Equal to size() means not found: the file opens behind the hidden panel without bringing
    // back the previous app.
    EXPECT_EQ(fixture.indexOf("previous app activated"), fixture.effects.size());
    EXPECT_EQ(app->frecencyStore().count(), frecencyBefore);

    // One that is no longer there stays where it was, and the failure is said.
    fixture.opener->fails = "it is not there";
    // The failed open leaves the recents' order unchanged and writes the opener's reason to the
    // error output.
    fixture.statusItem->choose(MenuAction::recentFile, "/home/me/new.txt");
    EXPECT_EQ(recents.recentFiles().front().path, "/home/me/old.txt");
    ASSERT_FALSE(fixture.errors.empty());
    EXPECT_EQ(fixture.errors.back(), "Ulmaro: could not open /home/me/new.txt: it is not there\n");
}

TEST(AppCoordinatorSummon, TheAccessAskIsAnsweredWithoutOpeningAnything) {
    AppFixture fixture;
    fixture.access = false;
    fixture.completeOnboarding();
    FirstRunStore::markFirstRunCompleted(*fixture.settings);
    // No access, with setup done and the ask owed, makes the app show the prompt at launch.
    fixture.settings->setBool(Keys::fdaAskOwed, true);
    auto app = fixture.make();
    auto& model = app->overlayViewModel();
    ASSERT_TRUE(model.fdaPromptVisible.get());

    app->deferFullDiskAccess();
    EXPECT_FALSE(model.fdaPromptVisible.get());
    EXPECT_TRUE(model.fdaBannerVisible.get());
    EXPECT_TRUE(fixture.settings->boolValue(Keys::fdaLaterTapped).value_or(false));
    EXPECT_FALSE(fixture.settings->contains(Keys::fdaAskOwed));

    // Turned on again without access: the banner, not the prompt.
    model.fdaBannerVisible.set(false);
    // Without access, turning the whole-disk search on again brings back the banner rather than
    // the prompt.
    app->applySearchThisMac();
    EXPECT_TRUE(model.fdaBannerVisible.get());
    EXPECT_FALSE(model.fdaPromptVisible.get());

    app->grantFullDiskAccess();
    EXPECT_FALSE(model.fdaPromptVisible.get());
    EXPECT_FALSE(fixture.settings->contains(Keys::fdaAskOwed));
    // Neither deferring nor granting opened a path through the opener.
    EXPECT_TRUE(fixture.opener->opened.empty());
}

} // namespace
} // namespace ulmaro::test
