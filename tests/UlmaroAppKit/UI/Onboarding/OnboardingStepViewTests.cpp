/*
 * Checks the onboarding step view against the real OnboardingViewModel, built over an in-memory
 * settings store and a manual clock. Each test makes a StepViewFixture, sets model properties such
 * as step, deniedDirectories or indexing progress, then inspects the page the view currently shows
 * or clicks one of its buttons. The fixture writes both the view's callbacks and the model's flow
 * callbacks into one string log, so a test can tell which side answered a click and in what order.
 * Changing the step gives a new page, while indexing progress updates the shown page in place. The
 * golden test compares whole rendered views with stored images.
 */
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Onboarding/OnboardingCopy.h"
#include "UlmaroAppKit/Onboarding/OnboardingViewModel.h"
#include "UlmaroAppKit/UI/Onboarding/CountingLabel.h"
#include "UlmaroAppKit/UI/Onboarding/KeyCap.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingPages.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepShell.h"
#include "UlmaroAppKit/UI/Onboarding/OnboardingStepView.h"
#include "UlmaroAppKit/UI/Onboarding/StepDots.h"
#include "UlmaroAppKit/UI/Onboarding/TryTheseStep.h"
#include "support/GoldenImage.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using Step = OnboardingStep;
using Strings = std::vector<std::string>;

/// The real model over an in-memory store and a view whose callbacks, and the model's,
/// write one log.
struct StepViewFixture {
    // Members are built in declaration order, so config exists before xdg reads its path, and both
    // variables are already set when model and view are created below.
    test::TempDir config;
    test::ScopedEnv home{"HOME", "/home/tester"};
    test::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path().string()};
    std::shared_ptr<InMemorySettingsStore> store = std::make_shared<InMemorySettingsStore>();
    // Handed to the view as options.timers, so the view takes its timers from this test-owned
    // clock.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // One log for both callback sets; tests clear it after setup so only entries caused by the
    // action under test remain.
    Strings log;
    std::unique_ptr<OnboardingViewModel> model;
    std::unique_ptr<OnboardingStepView> view;

    // Defaults are full access, a working hotkey, no way to ask for access and no drives; the
    // model takes hotkey before access, in a different order from these parameters.
    explicit StepViewFixture(bool access = true, bool hotkey = true, bool canAsk = false,
                             std::vector<MountedVolume> drives = {}) {
        OnboardingViewModel::Callbacks flow;
        flow.startIndexing = [this] { log.push_back("model: startIndexing"); };
        flow.onCompleted = [this] { log.push_back("model: onCompleted"); };
        flow.onChoseCatalogOnly = [this] { log.push_back("model: onChoseCatalogOnly"); };
        model = std::make_unique<OnboardingViewModel>(hotkey, store, access, std::move(drives),
                                                      std::move(flow));
        // Each recorded name is a string literal, so the captured pointer stays valid for the
        // fixture's lifetime. The callbacks below are positional, so their order has to match the
        // fields of OnboardingStepView::Callbacks.
        auto record = [this](const char* name) { return [this, name] { log.push_back(name); }; };
        OnboardingStepView::Callbacks callbacks{
            record("grant"),
            record("advanceFromPermission"),
            record("advanceFromWelcome"),
            record("continueInBackground"),
            record("advanceFromIndexing"),
            record("advanceFromReady"),
            record("complete"),
            [this](const RankedRow& row) { log.push_back("try " + row.name); }};
        OnboardingStepView::Options options;
        options.canAskForAccess = canAsk;
        options.timers = clock;
        view =
            std::make_unique<OnboardingStepView>(*model, std::move(callbacks), std::move(options));
        // Shown so the view's layouts run and the geometry checks see laid-out sizes.
        view->show();
    }

    // Searches only the current page, by exact text; the first match wins, and nullptr means the
    // page has no such button.
    QPushButton* button(const QString& title) const {
        for (auto* b : view->page()->findChildren<QPushButton*>())
            if (b->text() == title) return b;
        return nullptr;
    }
    bool click(const QString& title) {
        auto* b = button(title);
        if (!b) return false;
        b->click();
        return true;
    }
    QStringList labels() const {
        QStringList texts;
        for (auto* label : view->page()->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        return texts;
    }
};

// Passes the size explicitly because a string_view need not end in a null character.
QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A fresh fixture per case keeps logs and model state apart. The view callbacks here only log, so
// the step stays put after the click; only the catalog-only answer runs through the model, which
// calls onCompleted before onChoseCatalogOnly and leaves the step empty.
TEST(OnboardingStepView, EachButtonReachesItsCallback) {
    struct Case {
        const char* what;
        bool access;
        std::optional<Step> step;
        bool canAsk;
        QString button;
        Strings log;
        std::optional<Step> stepAfter;
    };
    const QString allow = "Allow Full Disk Access…";
    const std::vector<Case> cases = {
        {"search everything",
         true,
         Step::welcome,
         false,
         qt(OnboardingCopy::welcomeButton),
         {"advanceFromWelcome"},
         Step::welcome},
        {"catalog only answers in the model",
         true,
         Step::welcome,
         false,
         qt(OnboardingCopy::welcomeCatalogOnlyButton),
         {"model: onCompleted", "model: onChoseCatalogOnly"},
         std::nullopt},
        {"allow leaves the permission step on screen",
         false,
         Step::permission,
         false,
         allow,
         {"grant"},
         Step::permission},
        {"not now",
         false,
         Step::permission,
         false,
         "Not now",
         {"advanceFromPermission"},
         Step::permission},
        {"indexing",
         true,
         Step::indexing,
         false,
         "Continue",
         {"advanceFromIndexing"},
         Step::indexing},
        {"ready", true, Step::ready, false, "Continue", {"advanceFromReady"}, Step::ready},
        {"the access callout", false, Step::ready, false, allow, {"grant"}, Step::ready},
        {"the coverage note where asking can help",
         true,
         Step::ready,
         true,
         allow,
         {"grant"},
         Step::ready},
        {"done", true, Step::tryThese, false, "Done", {"complete"}, Step::tryThese},
    };
    for (const Case& c : cases) {
        StepViewFixture f(c.access, true, c.canAsk);
        // Two denied folders make the ready page show its coverage note, which is where the last
        // allow case finds its button.
        f.model->deniedDirectories.set(2);
        f.model->step.set(c.step);
        // Drops anything logged while building the fixture and setting the step.
        f.log.clear();
        ASSERT_TRUE(f.click(c.button)) << c.what;
        EXPECT_EQ(f.log, c.log) << c.what;
        EXPECT_EQ(f.model->step.get(), c.stepAfter) << c.what;
    }

    // On Linux the probe cannot ask: the coverage line stays, the button does not.
    StepViewFixture f(true, true, false);
    f.model->deniedDirectories.set(2);
    f.model->step.set(Step::ready);
    // With access granted and canAsk false, the ready page offers no allow button at all.
    EXPECT_EQ(f.button(allow), nullptr);
    EXPECT_TRUE(f.labels().contains("2 folders couldn't be read"));
}

// One fixture walks through every step, so each step change must replace the page while the frame,
// dots and margins stay fixed. With one mounted volume passed in, the drives step is expected as
// ExternalDrivesStep on the third dot.
TEST(OnboardingStepView, AStepChangeSwapsThePageInsideAFixedFrame) {
    StepViewFixture f(false, true, false, {MountedVolume{}});
    struct Case {
        std::optional<Step> step;
        const char* pageClass;
        int dot;
    };
    // An empty step still shows TryTheseStep on the last dot, the same as the tryThese step
    // itself.
    const std::vector<Case> cases = {
        {Step::welcome, "ulmaro::OnboardingPages::Welcome", 1},
        {Step::permission, "ulmaro::OnboardingPages::Permission", 2},
        {Step::externalDrives, "ulmaro::ExternalDrivesStep", 3},
        {Step::indexing, "ulmaro::OnboardingPages::Indexing", 4},
        {Step::ready, "ulmaro::OnboardingPages::Ready", 5},
        {Step::tryThese, "ulmaro::TryTheseStep", 8},
        {std::nullopt, "ulmaro::TryTheseStep", 8},
    };
    const QWidget* previous = nullptr;
    for (const Case& c : cases) {
        f.model->step.set(c.step);
        QWidget* page = f.view->page();
        EXPECT_STREQ(page->metaObject()->className(), c.pageClass);
        EXPECT_NE(page, previous) << "a new page for every step";
        previous = page;
        EXPECT_EQ(page->size(), QSize(624, 320)) << c.pageClass;
        EXPECT_EQ(f.view->pageFrame().size(), QSize(624, 320));
        // QRect::bottom() is top + height - 1, so with the frame at top 30 and height 320 the
        // bottom is 349 and the dots must start at 349 + 1 + 20 = 370, a 20 pixel gap.
        EXPECT_EQ(f.view->dots().geometry().top(),
                  f.view->pageFrame().geometry().bottom() + 1 + 20);
        EXPECT_EQ(f.view->dots().sizeHint().width(), 8 * 6 + 7 * 6);
        EXPECT_EQ(f.view->pageFrame().geometry().left(), 28);
        EXPECT_EQ(f.view->pageFrame().geometry().top(), 30);
        // Nothing of the page reaches past the frame.
        for (auto* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Child geometry is in page coordinates, so the page's own rectangle at the origin is
            // the bound.
            EXPECT_TRUE(QRect(QPoint(), page->size()).contains(child->geometry()))
                << c.pageClass << " " << child->metaObject()->className();
        }
        EXPECT_EQ(f.view->dots().current(), c.dot) << c.pageClass;
        EXPECT_EQ(f.view->dots().total(), 8);
    }
    EXPECT_TRUE(f.view->contentFolders().empty());
}

// Worked numbers: 4,321 found of an expected 10,000 is 43.21%, shown with one decimal as 43.2%;
// later 50 of 200 filled is 25.0%.
TEST(OnboardingStepView, TheIndexingPageCountsUpInPlaceAndEndsOnTheFinalValue) {
    StepViewFixture f;
    f.model->expectedTotal.set(10'000);
    f.model->step.set(Step::indexing);
    auto* page = qobject_cast<OnboardingPages::Indexing*>(f.view->page());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->shell().titleLabel().text(), "Finding your files");

    for (std::int64_t found : {120, 2'400, 4'321}) {
        f.model->applyIndexingProgress(found);
        EXPECT_EQ(f.view->page(), page) << "updated in place";
    }
    // value() already holds the target, while shownText() only reaches it once finishTransition()
    // ends the counting transition; reading the text first could see an in-between number.
    EXPECT_EQ(page->count().value(), 4'321);
    page->count().finishTransition();
    EXPECT_EQ(page->count().shownText(), "4,321");
    EXPECT_EQ(page->percent().text(), "43.2% of your computer");

    // With an estimated total there is no percentage, so the line is hidden until fill progress
    // gives one again.
    f.model->expectedTotalIsEstimate.set(true);
    EXPECT_TRUE(page->percent().isHidden()) << "no line without a percentage";
    f.model->applyFillProgress(50, 200);
    EXPECT_EQ(page->shell().titleLabel().text(), "Learning dates & sizes");
    EXPECT_EQ(page->percent().text(), "25.0% done");
    EXPECT_FALSE(page->percent().isHidden());

    EXPECT_FALSE(page->showsProblem());
}

// A build that cannot run says why, in place of a count that would stand still; the count
// comes back with the build.
TEST(OnboardingStepView, TheIndexingPageSaysWhyNoIndexIsBeingBuilt) {
    StepViewFixture f;
    f.model->step.set(Step::indexing);
    const std::string why =
        "Not enough free disk space to build the index. 524.3 MB needed, 41.9 MB free.";
    f.model->indexingProblem.set(why);
    auto* page = qobject_cast<OnboardingPages::Indexing*>(f.view->page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->showsProblem());
    EXPECT_EQ(page->shell().titleLabel().text(), "Indexing has stopped");
    EXPECT_EQ(page->problem()->text().toStdString(), why);
    EXPECT_TRUE(f.labels().contains("Choose Refresh in Ulmaro’s menu to try again."));
    EXPECT_FALSE(f.labels().contains("found so far"));

    // Clearing the problem brings the count back; the page is looked up again, so the test holds
    // no pointer to a page the view may have replaced.
    f.model->indexingProblem.set(std::nullopt);
    page = qobject_cast<OnboardingPages::Indexing*>(f.view->page());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->showsProblem());
    EXPECT_EQ(page->shell().titleLabel().text(), "Finding your files");
}

// Caps need access and a hotkey, and the note needs access and at least one unread folder: one
// folder uses the singular, three the plural, zero gives no note, and without access the title
// changes too.
TEST(OnboardingStepView, ReadyTitleCapsAndNotes) {
    struct Case {
        const char* what;
        bool access, hotkey;
        std::int64_t denied;
        std::vector<QString> caps;
        bool pluses;
        std::optional<QString> note;
    };
    const std::vector<Case> cases = {
        {"shortcut, every folder read", true, true, 0, {"Alt", "Space"}, true, std::nullopt},
        {"shortcut, one folder unread",
         true,
         true,
         1,
         {"Alt", "Space"},
         true,
         "1 folder couldn't be read"},
        {"no shortcut", true, false, 3, {}, false, "3 folders couldn't be read"},
        {"no access: neither caps nor note", false, true, 5, {}, false, std::nullopt},
    };
    for (const Case& c : cases) {
        StepViewFixture f(c.access, c.hotkey);
        f.model->deniedDirectories.set(c.denied);
        f.model->step.set(Step::ready);
        // Completing with 0 files gives the "Ready. 0 files found." title whenever access is
        // granted.
        f.model->applyIndexingComplete(0, {});
        auto* page = qobject_cast<OnboardingPages::Ready*>(f.view->page());
        ASSERT_NE(page, nullptr) << c.what;
        std::vector<QString> caps;
        for (auto* cap : page->findChildren<KeyCap*>())
            caps.push_back(cap->symbol());
        EXPECT_EQ(caps, c.caps) << c.what;
        for (auto* cap : page->findChildren<KeyCap*>())
            EXPECT_GE(cap->sizeHint().width(), 96) << "both pieces are wide";
        EXPECT_EQ(f.labels().contains("+"), c.pluses) << c.what;
        // coverageLine() is null when there is no note, which maps to an empty optional.
        const auto note = page->coverageLine()
                              ? std::optional<QString>(page->coverageLine()->text())
                              : std::optional<QString>();
        EXPECT_EQ(note, c.note) << c.what;
        EXPECT_EQ(page->shell().titleLabel().text(),
                  c.access ? "Ready. 0 files found." : "Ulmaro can only see part of your computer");
    }

    // The title counts on while the build runs, and the caps follow the shortcut.
    StepViewFixture f;
    f.model->step.set(Step::ready);
    // Progress while on the ready step shows a running count in the title, with a thousands
    // separator.
    f.model->applyIndexingProgress(1'234);
    auto* page = qobject_cast<OnboardingPages::Ready*>(f.view->page());
    EXPECT_EQ(page->shell().titleLabel().text(), "1,234 files found so far.");
    // Changing the hotkey alone changes the caps and the hint sentence, read from whatever page
    // the view shows afterwards.
    f.model->hotKey.set({HotKeyStatus::State::registered, {40, KeyCombo::command}});
    std::vector<QString> caps;
    for (auto* cap : f.view->page()->findChildren<KeyCap*>())
        caps.push_back(cap->symbol());
    EXPECT_EQ(caps, (std::vector<QString>{"Super", "K"}));
    EXPECT_TRUE(f.labels().contains("Press Super+K to open Ulmaro from anywhere — in any app, any "
                                    "time."));
}

// Grabs the whole view, frame and dots included, and compares it with the stored image of that
// name.
void expectGolden(StepViewFixture& f, const char* name) {
    EXPECT_TRUE(test::matchesGolden(test::grabForGolden(*f.view), name)) << name;
}

// Each block ends its fixture before the next begins, so one view and one set of environment
// overrides exist at a time.
TEST(OnboardingStepViewGolden, Pages) {
    {
        StepViewFixture f;
        expectGolden(f, "onboarding-welcome");
    }
    {
        StepViewFixture f(false);
        f.model->step.set(Step::permission);
        expectGolden(f, "onboarding-permission");
    }
    {
        StepViewFixture f;
        f.model->expectedTotal.set(2'000'000);
        f.model->step.set(Step::indexing);
        f.model->applyIndexingProgress(845'603);
        // The counting label is finished first so the image shows the final 845,603 rather than a
        // value mid-transition.
        static_cast<OnboardingPages::Indexing*>(f.view->page())->count().finishTransition();
        expectGolden(f, "onboarding-indexing-finding");
        // The same view is grabbed again after fill progress, so the learning phase is compared on
        // the page already shown.
        f.model->applyFillProgress(500'000, 1'845'603);
        expectGolden(f, "onboarding-indexing-learning");
    }
    {
        StepViewFixture f;
        f.model->step.set(Step::indexing);
        f.model->indexingProblem.set(
            "Not enough free disk space to build the index. 524.3 MB needed, 41.9 MB free.");
        expectGolden(f, "onboarding-indexing-stopped");
    }
    {
        StepViewFixture f;
        f.model->deniedDirectories.set(3);
        f.model->step.set(Step::ready);
        f.model->applyIndexingComplete(1'845'603, {});
        expectGolden(f, "onboarding-ready");
    }
    {
        StepViewFixture f(true, false);
        f.model->step.set(Step::ready);
        f.model->applyIndexingComplete(1'845'603, {});
        expectGolden(f, "onboarding-ready-no-shortcut");
    }
}

} // namespace
} // namespace ulmaro
