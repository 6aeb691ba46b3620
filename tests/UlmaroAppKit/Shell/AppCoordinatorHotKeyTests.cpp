/*
 * Checks how the coordinator grabs its global shortcut and how every place that names the shortcut
 * follows what actually happened. FakeHotKeyBackend lets a test mark combinations as taken or
 * freed, remove global keys altogether, press keys, and read back every registration attempt and
 * every key held. The retries run on the fixture's manual clock, so each test advances the clock
 * to fire them and then reads the attempts, the error lines, the tray menu, the overlay's lines
 * and the onboarding view model. A failed change of shortcut must put back the key held before,
 * and retries left pending after the coordinator is gone must do nothing.
 */
#include "AppCoordinatorFixture.h"
#include "UlmaroAppKit/Panel/SearchSyntax.h"
#include "UlmaroAppKit/Settings/FirstRunStore.h"

#include <algorithm>
#include <gmock/gmock.h>

namespace ulmaro::test {
namespace {

using State = HotKeyStatus::State;
using ::testing::HasSubstr;
using ::testing::Not;

// The combination registered at launch in these tests, shown as "Alt+Space".
constexpr KeyCombo altSpace = KeyCombo::optionSpace;
// Shown as "Ctrl+K" wherever the tests below check it.
constexpr KeyCombo ctrlK{40, KeyCombo::control};

// The first menu item whose action is search, or null; the tests dereference it without checking,
// so the menu must hold one.
const MenuItemSpec* searchItem(const MenuSpec& menu) {
    for (const auto& item : menu.items)
        if (item.action == MenuAction::search) return &item;
    return nullptr;
}

TEST(AppCoordinatorHotKey, ATakenKeyAtLaunchIsTriedFourTimesLoggedOnceThenOfferedForChange) {
    AppFixture fixture;
    fixture.hotKeyBackend->take(altSpace);
    auto app = fixture.make();
    // The update count before any attempt, so the check below counts only the updates the failure
    // causes.
    const auto menus = fixture.statusItem->updates;

    EXPECT_FALSE(app->registerHotKeyWithRetry());
    // Attempts at 0, 0.5, 1.5 and 3.5 s; one line, however many attempts.
    const std::pair<double, std::size_t> timeline[] = {{0.49, 1}, {0.01, 2}, {0.99, 2}, {0.01, 3},
                                                       {1.99, 3}, {0.01, 4}, {10, 4}};
    for (const auto& [step, attempts] : timeline) {
        fixture.clock->advance(Seconds(step));
        EXPECT_EQ(fixture.hotKeyBackend->attempts().size(), attempts);
    }
    EXPECT_EQ(fixture.errors,
              (std::vector<std::string>{"Ulmaro: could not register Alt+Space \u2014 it's already "
                                        "bound to another app. Summon via the tray icon "
                                        "instead.\n"}));
    EXPECT_TRUE(app->hotKeyUnavailable.get());
    // Once when the key was found taken (the search item loses its key), once for the offer.
    ASSERT_EQ(fixture.statusItem->updates, menus + 2);
    EXPECT_TRUE(app->menuBarViewModel().hotKeyUnavailable);
    EXPECT_TRUE(fixture.statusItem->showsItem("Shortcut unavailable — click to change"));
    EXPECT_EQ(searchItem(fixture.statusItem->menu)->shortcutHint, "");
    EXPECT_EQ(app->hotKeyStatus.get(), (HotKeyStatus{State::taken, altSpace}));
    // The help names no shortcut that is not in force.
    EXPECT_EQ(app->overlayViewModel().hotKeyDisplay.get(), "");
    const auto help = SearchSyntax::shortcuts(app->overlayViewModel().hotKeyDisplay.get());
    EXPECT_TRUE(std::none_of(help.begin(), help.end(), [](const auto& row) {
        return row.action == "open Ulmaro from anywhere";
    }));
    EXPECT_EQ(app->overlayViewModel().hotkeyLine.get(),
              "Alt+Space is already taken by another app \u2014 open Ulmaro from its tray icon "
              "instead.");

    // Another shortcut chosen in Settings works: every place names it, the offer goes away.
    EXPECT_TRUE(app->registerHotKey(ctrlK));
    EXPECT_FALSE(app->hotKeyUnavailable.get());
    EXPECT_FALSE(app->menuBarViewModel().hotKeyUnavailable);
    EXPECT_FALSE(fixture.statusItem->showsItem("Shortcut unavailable — click to change"));
    EXPECT_EQ(searchItem(fixture.statusItem->menu)->shortcutHint, "Ctrl+K");
    EXPECT_EQ(app->overlayViewModel().hotKeyDisplay.get(), "Ctrl+K");
    EXPECT_EQ(SearchSyntax::shortcuts(app->overlayViewModel().hotKeyDisplay.get()).front().keys,
              "Ctrl+K");
    EXPECT_EQ(app->overlayViewModel().hotkeyLine.get(), "Press Ctrl+K anywhere.");
}

// With no tray shown, the error line, the overlay line and onboarding all point to running ulmaro
// again instead of the tray icon.
TEST(AppCoordinatorHotKey, WithoutATrayTheWordsPointToASecondLaunch) {
    AppFixture fixture;
    fixture.statusItem->trayShown = false;
    fixture.hotKeyBackend->take(altSpace);
    auto app = fixture.make();
    EXPECT_FALSE(app->registerHotKeyWithRetry());
    // Long past the last retry, so the count below shows only one line was written across all
    // attempts.
    fixture.clock->advance(Seconds(10));
    ASSERT_EQ(fixture.errors.size(), 1u);
    EXPECT_EQ(fixture.errors[0], "Ulmaro: could not register Alt+Space \u2014 it's already bound "
                                 "to another app. Run ulmaro again to summon the panel instead.\n");
    EXPECT_THAT(fixture.errors[0], Not(HasSubstr("menu bar")));
    EXPECT_EQ(app->overlayViewModel().hotkeyLine.get(),
              "Alt+Space is already taken by another app \u2014 running ulmaro again opens "
              "Ulmaro.");
    app->setupOnboarding(false, std::nullopt);
    EXPECT_EQ(app->onboardingViewModel().allSetHotkeyLine(),
              "Open Ulmaro any time by running ulmaro again.");
}

// When the session offers no global keys, the coordinator attempts no registration and no retries
// and writes a single explanation; the state is noGlobalKeys, not taken, so there is no offer to
// change the key.
TEST(AppCoordinatorHotKey, WithoutGlobalKeysNothingIsGrabbedOrRetriedAndEveryPlaceSaysWhy) {
    AppFixture fixture;
    fixture.hotKeyBackend->withoutGlobalKeys();
    auto app = fixture.make();

    EXPECT_FALSE(app->registerHotKeyWithRetry());
    fixture.clock->advance(Seconds(10));
    EXPECT_TRUE(fixture.hotKeyBackend->attempts().empty()) << "nothing registered";
    EXPECT_EQ(fixture.errors,
              (std::vector<std::string>{"Ulmaro: global shortcuts need an X11 session; bind a "
                                        "desktop shortcut to run ulmaro, which summons the "
                                        "running copy.\n"}));
    EXPECT_FALSE(app->hotKeyUnavailable.get()) << "nothing to offer for change";
    EXPECT_EQ(app->hotKeyStatus.get().state, State::noGlobalKeys);

    const auto& menu = fixture.statusItem->menu;
    EXPECT_EQ(searchItem(menu)->shortcutHint, "");
    EXPECT_FALSE(fixture.statusItem->showsItem("Shortcut unavailable — click to change"));
    EXPECT_TRUE(fixture.statusItem->showsItem("Global shortcuts need an X11 session"));
    EXPECT_TRUE(fixture.statusItem->showsItem("Run ulmaro again to summon the panel"));
    EXPECT_EQ(app->overlayViewModel().hotkeyLine.get(),
              "Global shortcuts need an X11 session; running ulmaro again summons the panel.");

    // A change asked for (Settings offers none, but a caller might) grabs nothing either.
    EXPECT_FALSE(app->registerHotKey(ctrlK));
    EXPECT_TRUE(fixture.hotKeyBackend->attempts().empty());
    EXPECT_EQ(fixture.errors.size(), 1u);
    for (const auto& line : fixture.errors)
        EXPECT_THAT(line, Not(HasSubstr("already bound")));

    app->setupOnboarding(false, std::nullopt);
    EXPECT_EQ(app->onboardingViewModel().allSetHotkeyLine(),
              "Global shortcuts need an X11 session; running ulmaro again summons the panel.");
}

// The onboarding view model reads the shortcut live, so a change made after onboarding starts
// shows up in its lines.
TEST(AppCoordinatorHotKey, TheFirstRunFlowFollowsAShortcutChangedMeanwhile) {
    AppFixture fixture;
    auto app = fixture.make();
    ASSERT_TRUE(app->registerHotKeyWithRetry());
    app->setupOnboarding(true, std::nullopt);
    auto& onboarding = app->onboardingViewModel();
    EXPECT_EQ(onboarding.hotKeyDisplay(), "Alt+Space");
    EXPECT_TRUE(app->registerHotKey(ctrlK));
    EXPECT_EQ(onboarding.hotKeyDisplay(), "Ctrl+K");
    EXPECT_EQ(onboarding.allSetHotkeyLine(), "Press Ctrl+K to open Ulmaro from anywhere.");
}

// The key is freed after the second attempt, at 0.5 s, so the third attempt, at 1.5 s, holds it;
// the advance of ten more seconds shows no further attempts are made once a key is held.
TEST(AppCoordinatorHotKey, AKeyFreedDuringTheRetriesIsTakenAndNothingIsOffered) {
    AppFixture fixture;
    fixture.hotKeyBackend->take(altSpace);
    auto app = fixture.make();
    EXPECT_FALSE(app->registerHotKeyWithRetry());
    fixture.clock->advance(Seconds(0.5));
    fixture.hotKeyBackend->free(altSpace);
    fixture.clock->advance(Seconds(1.0));
    EXPECT_EQ(fixture.hotKeyBackend->held().size(), 1u);
    fixture.clock->advance(Seconds(10));
    EXPECT_EQ(fixture.hotKeyBackend->attempts().size(), 3u);
    EXPECT_FALSE(app->hotKeyUnavailable.get());
    EXPECT_FALSE(app->menuBarViewModel().hotKeyUnavailable);
    EXPECT_EQ(app->hotKeyStatus.get(), (HotKeyStatus{State::registered, altSpace}));
    EXPECT_EQ(searchItem(fixture.statusItem->menu)->shortcutHint, "Alt+Space");
}

// Ctrl+K is taken only after Alt+Space is held, so the change fails while a key is held and that
// key must be registered again.
TEST(AppCoordinatorHotKey, AChangeToATakenKeyRestoresTheHeldOne) {
    AppFixture fixture;
    auto app = fixture.make();
    ASSERT_TRUE(app->registerHotKeyWithRetry());
    fixture.hotKeyBackend->take(ctrlK);

    EXPECT_FALSE(app->registerHotKey(ctrlK));
    ASSERT_EQ(fixture.errors.size(), 1u);
    EXPECT_THAT(fixture.errors[0], HasSubstr("could not register Ctrl+K"));
    ASSERT_EQ(fixture.hotKeyBackend->held().size(), 1u);
    // held() maps each held registration to its combination; its single entry must be Alt+Space
    // again.
    EXPECT_EQ(fixture.hotKeyBackend->held().begin()->second, altSpace);
    EXPECT_EQ(app->overlayViewModel().hotKeyDisplay.get(), "Alt+Space");
    EXPECT_EQ(app->overlayViewModel().hotkeyLine.get(), "Press Alt+Space anywhere.");
    EXPECT_EQ(searchItem(fixture.statusItem->menu)->shortcutHint, "Alt+Space");

    // The restored key still summons.
    fixture.hotKeyBackend->press(altSpace);
    fixture.main->drain();
    EXPECT_TRUE(fixture.panel->visible);
}

// Both keys are taken before launch and no retry is started, so nothing is held when the change
// fails.
TEST(AppCoordinatorHotKey, WithNoKeyHeldAFailedChangeHoldsNone) {
    AppFixture fixture;
    fixture.hotKeyBackend->take(altSpace);
    fixture.hotKeyBackend->take(ctrlK);
    auto app = fixture.make();
    EXPECT_FALSE(app->registerHotKey(ctrlK));
    EXPECT_TRUE(fixture.hotKeyBackend->held().empty());
    // Only the asked combination was tried: nothing was held to restore.
    EXPECT_EQ(fixture.hotKeyBackend->attempts(), (std::vector<KeyCombo>{ctrlK}));
    EXPECT_TRUE(app->overlayViewModel().hotkeyLine.get().starts_with("Ctrl+K is already taken"));
}

// The coordinator is released before any retry fires; the pending retries must not register or
// log, so the counts stay at the first attempt and its one line.
TEST(AppCoordinatorHotKey, ARetryAfterTheCoordinatorIsGoneDoesNothing) {
    AppFixture fixture;
    fixture.hotKeyBackend->take(altSpace);
    auto app = fixture.make();
    EXPECT_FALSE(app->registerHotKeyWithRetry());
    app.reset();
    fixture.clock->advance(Seconds(10));
    EXPECT_EQ(fixture.hotKeyBackend->attempts().size(), 1u);
    EXPECT_EQ(fixture.errors.size(), 1u);
}

} // namespace
} // namespace ulmaro::test
