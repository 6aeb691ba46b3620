// The panel hosts the first-run steps: its onboarding place shows the step view while a
// step shows, and a new one each time.
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Onboarding/OnboardingCopy.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/Panel/OverlayViewModelFixture.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepView.h"
#include "UlmaroAppKit/UI/Panel/OverlayView.h"
#include "UlmaroAppKit/UI/Panel/PanelContent.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using Step = OnboardingStep;
using Strings = std::vector<std::string>;

TEST(OnboardingStepView, HostedByTheOverlayWhileAStepShows) {
    test::TempDir config;
    // Sets XDG_CONFIG_HOME to the temporary directory while xdg lives, so configuration lookups
    // that follow that variable resolve there.
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    test::OverlayFixture panel;
    auto flow = std::make_shared<OnboardingViewModel>(
        true, std::make_shared<InMemorySettingsStore>(), true, std::vector<MountedVolume>{},
        OnboardingViewModel::Callbacks{});
    // Starts with no step, so the onboarding place must be empty when the overlay first shows
    // (checked below).
    flow->step.set(std::nullopt);
    Strings log;
    OverlayView::Callbacks callbacks;
    callbacks.onAdvanceFromWelcome = [&] { log.push_back("welcome"); };
    callbacks.onDeferFullDiskAccess = [&] { log.push_back("defer"); };
    // Dismissal calls skip() on the flow, and the step is expected to be nullopt afterwards;
    // without this call the step, and its hosted view, would stay.
    callbacks.onDismiss = [&] {
        log.push_back("dismiss");
        flow->skip();
    };
    OverlayView overlay(panel.model, flow, callbacks);
    OnboardingStepView::Options options;
    // A ManualClock drives the step view's timers, so nothing timed fires unless the test advances
    // it.
    options.timers = std::make_shared<ManualClock>();
    overlay.setStepViewFactory(PanelContent::stepViews(flow, callbacks, options));
    overlay.show();
    // Taken before any step shows, so it is the panel's plain search height, which the step's
    // height must differ from.
    const int searchHeight = overlay.height();
    EXPECT_EQ(overlay.placeWidget(OverlayView::Place::onboarding), nullptr);

    // The onboarding place may be the step view itself or a widget that contains it; an empty
    // place yields nullptr.
    auto hosted = [&] {
        QWidget* place = overlay.placeWidget(OverlayView::Place::onboarding);
        if (auto* view = qobject_cast<OnboardingStepView*>(place)) return view;
        return place ? place->findChild<OnboardingStepView*>() : nullptr;
    };
    flow->step.set(Step::welcome);
    // Lets the overlay react to the step change before the place is inspected.
    QCoreApplication::processEvents();
    OnboardingStepView* stepView = hosted();
    ASSERT_NE(stepView, nullptr);
    // The expected parts sum to 406 pixels of panel height.
    EXPECT_EQ(overlay.height(), 30 + 320 + 20 + 6 + 30) << "the panel takes the flow's height";
    EXPECT_NE(overlay.height(), searchHeight);
    EXPECT_TRUE(test::matchesGolden(test::grabForGolden(overlay), "onboarding-in-panel"));
    // Marks this view instance: a view built later must start with an empty folder list, which is
    // how the last check tells a new view from this one.
    stepView->contentFolders().push_back("/home/tester/Documents");

    // The welcome button is found by its copy text, so the test follows the wording in
    // OnboardingCopy.
    for (auto* b : stepView->page()->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(OnboardingCopy::welcomeButton.data(),
                                           qsizetype(OnboardingCopy::welcomeButton.size())))
            b->click();
    EXPECT_EQ(log, Strings{"welcome"});

    // Escape dismisses, and the shell's dismissal finishes the flow: the step view goes.
    QTest::keyClick(stepView, Qt::Key_Escape);
    EXPECT_EQ(log, (Strings{"welcome", "dismiss"}));
    EXPECT_EQ(flow->step.get(), std::nullopt);
    // Flushes pending DeferredDelete events so a view scheduled for deletion is destroyed before
    // hosted() looks for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(hosted(), nullptr);

    // Showing the same step again after dismissal must build a new view rather than reuse the
    // marked one.
    flow->step.set(Step::welcome);
    QCoreApplication::processEvents();
    ASSERT_NE(hosted(), nullptr);
    EXPECT_TRUE(hosted()->contentFolders().empty()) << "a new step view each time";
}

} // namespace
} // namespace ulmaro
