/*
 * Drives OverlayPanelController against a fake window, a fake frontmost-app tracker, a position
 * store backed by in-memory settings and a main queue that runs only when drained. The fake window
 * logs each call it receives and tells a user drag apart from a program move. Tests can therefore
 * check which calls show makes, whether dismiss restores the previous app, and that only a dragged
 * position is saved and later restored. The focus step is queued, so tests drain the queue to see
 * it run and to check that it keeps neither panel nor controller alive.
 */
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Panel/OverlayPanelController.h"
#include "UlmaroAppKit/Panel/PanelPlacement.h"
#include "UlmaroAppKit/Panel/SettingsPanelPositionStore.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace ulmaro {
namespace {

/// A panel on one 1920×1080 screen that records what was done to it.
class FakePanel final : public OverlayPanelWindow {
public:
    bool isVisible() const override { return visible; }
    PanelRect frame() const override { return frame_; }
    std::optional<PanelPoint> movedTopLeft() const override { return dragged; }
    // Tries the saved top-left on the single screen; when PanelPlacement gives no point the frame
    // stays where it is, and the call is logged either way.
    void restorePositionOrCenter(std::optional<PanelPoint> saved) override {
        log.push_back("restore");
        const PanelRect screens[] = {screen};
        if (auto p = PanelPlacement::restoredOrCentred(saved, frame_.width, frame_.height, screens,
                                                       screen))
            moveTo(*p);
    }
    void centerOnActiveScreen() override {
        log.push_back("centre");
        moveTo(PanelPlacement::centred(screen, frame_.width, frame_.height));
    }
    void makeKeyAndOrderFront() override {
        log.push_back("front");
        visible = true;
        hasKeyboard = true;
    }
    void focusSearchField() override { log.push_back("focus"); }
    // std::exchange reads and clears hasKeyboard in one step, so the resign handler fires only if
    // the window held the keyboard, at most once per hide, and before visible turns false.
    void orderOut() override {
        log.push_back("out");
        // As Qt hides a window: the keyboard is taken from it while it still counts as shown.
        if (resignsWhileHiding && std::exchange(hasKeyboard, false)) resignKey();
        visible = false;
    }
    void setOnResignKey(std::function<void()> handler) override {
        onResignKey = std::move(handler);
    }
    bool previewIsOnScreen() const override { return previewShowing; }

    /// The program or the window manager moved the window.
    void moveTo(PanelPoint p) {
        // A program or window-manager move forgets any earlier drag, so movedTopLeft reports only
        // a position the user chose.
        frame_.x = p.x;
        frame_.y = p.y;
        dragged.reset();
    }
    /// The user dragged it.
    void drag(PanelPoint p) {
        // moveTo clears dragged, so it has to run before the drag is recorded.
        moveTo(p);
        dragged = p;
    }
    /// The window manager took the keyboard away.
    void resignKey() {
        if (onResignKey) onResignKey();
    }

    PanelRect screen{0, 0, 1920, 1080};
    bool visible = false;
    bool previewShowing = false;
    bool resignsWhileHiding = false;
    bool hasKeyboard = false;
    std::optional<PanelPoint> dragged;
    // A 680×480 frame on the 1920×1080 screen; centredPoint below depends on both sizes.
    PanelRect frame_{0, 0, 680, 480};
    std::vector<std::string> log;
    std::function<void()> onResignKey;
};

class FakeTracker final : public FrontmostAppTracking {
public:
    // Reports whatever front holds and records the process identifier of each app it is asked to
    // activate, so tests read restores from activated.
    std::optional<AppReference> currentFrontmostApp() override { return front; }
    void activate(const AppReference& app) override { activated.push_back(app.processIdentifier); }
    std::optional<AppReference> front;
    std::vector<int> activated;
};

// x is (1920 − 680) / 2 = 620; y is 200 rather than the midpoint (1080 − 480) / 2 = 300, and is
// where the tests expect a centred show to put this frame.
const PanelPoint centredPoint{620, 200};

class OverlayPanelControllerTest : public ::testing::Test {
protected:
    std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
    std::shared_ptr<FakeTracker> tracker = std::make_shared<FakeTracker>();
    InMemorySettingsStore settings;
    std::shared_ptr<SettingsPanelPositionStore> positions =
        std::make_shared<SettingsPanelPositionStore>(settings);
    ManualMainQueue mainQueue;
    // Members are built in declaration order, so panel, tracker, positions and mainQueue exist
    // before the controller is built from them.
    OverlayPanelController controller{panel, tracker, positions, mainQueue};
};

TEST_F(OverlayPanelControllerTest, ShowCentresRaisesAndFocusesTheFieldOnTheNextTurn) {
    tracker->front = AppReference{41, 7};
    controller.show(false);
    // show restores or centres and raises at once; the field is focused only when the queued step
    // runs.
    EXPECT_EQ(panel->log, (std::vector<std::string>{"restore", "front"}));
    EXPECT_EQ(panel->frame().topLeft(), centredPoint);
    EXPECT_EQ(controller.capturedFrontmost(), AppReference{41});
    mainQueue.drain();
    EXPECT_EQ(panel->log.back(), "focus");
}

TEST_F(OverlayPanelControllerTest, ShowingTwiceKeepsTheRememberedWindowAndPlace) {
    tracker->front = AppReference{41, 7};
    controller.show(true);
    panel->moveTo({5, 6});
    tracker->front = AppReference{99, 1}; // the panel itself, say
    // A second show while visible captures no new frontmost app, leaves the moved window in place
    // and does not raise it again.
    controller.show(true);
    EXPECT_EQ(controller.capturedFrontmost()->window, 7u);
    EXPECT_EQ(panel->frame().topLeft(), (PanelPoint{5, 6}));
    EXPECT_EQ(std::count(panel->log.begin(), panel->log.end(), "front"), 1);
}

TEST_F(OverlayPanelControllerTest, TogglingTwiceRestoresThePreviousApp) {
    tracker->front = AppReference{41, 7};
    controller.toggle(false);
    EXPECT_TRUE(controller.isVisible());
    // The second toggle hides the panel, activates the app captured by the first toggle and clears
    // the capture.
    controller.toggle(false);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(tracker->activated, std::vector<int>{41});
    EXPECT_EQ(controller.capturedFrontmost(), std::nullopt);
}

TEST_F(OverlayPanelControllerTest, DismissSavesTheTopLeftWhichTheNextShowRestores) {
    controller.show(false);
    panel->drag({300, 150});
    controller.dismiss(false);
    // Saving writes version 4 beside the two origin coordinates, and the next show reads them
    // back.
    EXPECT_EQ(settings.intValue(SettingsPanelPositionStore::versionKey), 4);
    EXPECT_EQ(settings.doubleValue(SettingsPanelPositionStore::originXKey), 300);
    EXPECT_EQ(settings.doubleValue(SettingsPanelPositionStore::originYKey), 150);
    panel->moveTo({0, 0});
    controller.show(false);
    EXPECT_EQ(panel->frame().topLeft(), (PanelPoint{300, 150}));
}

// A place the user did not choose is not remembered: a window manager that put a panel
// still being framed into the corner would bring every later summon there.
TEST_F(OverlayPanelControllerTest, OnlyAPlaceTheUserDraggedToIsSaved) {
    controller.show(false);
    // moveTo clears the drag the fake would report, so this dismissal saves nothing and the next
    // show centres.
    panel->moveTo({0, 0});
    controller.dismiss(true);
    EXPECT_FALSE(settings.contains(SettingsPanelPositionStore::originXKey));
    controller.show(false);
    EXPECT_EQ(panel->frame().topLeft(), centredPoint);

    panel->drag({300, 150});
    controller.dismiss(true);
    controller.show(false);
    // A program move after a restored show does not overwrite the saved 300,150.
    panel->moveTo({0, 0});
    controller.dismiss(true);
    EXPECT_EQ(positions->savedTopLeft(), (PanelPoint{300, 150}));
    controller.show(false);
    EXPECT_EQ(panel->frame().topLeft(), (PanelPoint{300, 150}));
}

// Whether or not the window reports the keyboard lost while it hides, as Qt's does.
TEST_F(OverlayPanelControllerTest, AnOpenWithoutRestoreForgetsTheApp) {
    for (const bool resigns : {false, true}) {
        SCOPED_TRACE(resigns ? "resigning while hiding" : "quiet hide");
        panel->resignsWhileHiding = resigns;
        panel->log.clear();
        tracker->activated.clear();
        tracker->front = AppReference{41, 7};
        controller.show(false);
        // Hiding without restore activates nothing; when the fake resigns during orderOut, that
        // resign must not activate the app either.
        controller.dismiss(false);
        EXPECT_TRUE(tracker->activated.empty());
        EXPECT_EQ(controller.capturedFrontmost(), std::nullopt);
        EXPECT_EQ(std::count(panel->log.begin(), panel->log.end(), "out"), 1);
        // A later resign or dismissal cannot bring it back.
        panel->resignKey();
        controller.dismiss(true);
        EXPECT_TRUE(tracker->activated.empty());
    }
}

TEST_F(OverlayPanelControllerTest, DismissingAHiddenPanelDoesNothing) {
    // With the panel not shown, no window call and no settings write happen.
    controller.dismiss(true);
    EXPECT_TRUE(panel->log.empty());
    EXPECT_EQ(settings.size(), 0u);
}

TEST_F(OverlayPanelControllerTest, ResetPositionVisibleAndHidden) {
    controller.show(false);
    panel->drag({300, 150});
    controller.resetPosition();
    EXPECT_EQ(panel->frame().topLeft(), centredPoint) << "a visible panel is centred at once";

    // moveTo rather than drag, so the dismissal stores no origin; the check after resetPosition
    // finds none and the next show centres.
    panel->moveTo({300, 150});
    controller.dismiss(false);
    controller.resetPosition();
    EXPECT_EQ(panel->frame().topLeft(), (PanelPoint{300, 150})) << "a hidden one is not moved";
    EXPECT_FALSE(settings.contains(SettingsPanelPositionStore::originXKey));
    controller.show(false);
    EXPECT_EQ(panel->frame().topLeft(), centredPoint) << "but centred when it shows";
}

TEST_F(OverlayPanelControllerTest, LosingTheKeyboardDismissesWithRestoreExceptToThePreview) {
    // With the preview on screen a resign leaves the panel shown.
    panel->previewShowing = true;
    tracker->front = AppReference{41, 7};
    controller.show(false);
    panel->resignKey();
    EXPECT_TRUE(controller.isVisible()) << "the preview keeps the panel open";

    panel->previewShowing = false;
    controller.shouldDismissOnResignKey = [] { return false; };
    panel->resignKey();
    EXPECT_TRUE(controller.isVisible());

    controller.shouldDismissOnResignKey = [] { return true; };
    panel->drag({10, 20});
    // When the hook allows it, a resign dismisses with restore: app 41 is activated and the
    // dragged 10,20 is saved.
    panel->resignKey();
    EXPECT_FALSE(controller.isVisible());
    EXPECT_EQ(tracker->activated, std::vector<int>{41});
    EXPECT_EQ(positions->savedTopLeft(), (PanelPoint{10, 20}));
}

TEST_F(OverlayPanelControllerTest, TheFocusStepOutlivesNeitherPanelNorController) {
    auto otherPanel = std::make_shared<FakePanel>();
    {
        OverlayPanelController other(otherPanel, tracker, positions, mainQueue);
        other.show(false);
    }
    // Destroying the controller clears the handler it set on the window.
    EXPECT_FALSE(otherPanel->onResignKey) << "the controller takes its handler with it";
    std::weak_ptr<FakePanel> weak = otherPanel;
    // The queued focus step must not keep the panel alive: once the last shared_ptr goes the panel
    // is freed, and draining afterwards has to find nothing to focus.
    otherPanel.reset();
    EXPECT_TRUE(weak.expired());
    mainQueue.drain(); // the queued focus step finds no panel
}

} // namespace
} // namespace ulmaro
