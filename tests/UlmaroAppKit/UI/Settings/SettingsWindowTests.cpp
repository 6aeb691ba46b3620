/*
 * Drives the settings window over the settings fixture's preferences, controller and recorded
 * calls, with an in-memory store for its frame. Each test starts with the window shown and the
 * content folders marked as chosen. A preferences change adds or removes rows in queued events.
 * settle runs those events and the deferred deletes, so findChildren sees only the current rows
 * before texts gathers what the form shows. The tests cover one window reused across shows,
 * closing by keys, growing rather than scrolling when a message wraps, texts per state, controls
 * that write at once, and two golden images.
 */
#include "../../Settings/SettingsFixture.h"
#include "UlmaroAppKit/UI/Kit/ElidedLabel.h"
#include "UlmaroAppKit/UI/Kit/PlainText.h"
#include "UlmaroAppKit/UI/Settings/SettingsView.h"
#include "UlmaroAppKit/UI/Settings/SettingsWindow.h"
#include "UlmaroAppKit/UI/Settings/ShortcutRow.h"
#include "support/GoldenImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using ::testing::Contains;
using ::testing::Not;

struct SettingsWindowTest : ::testing::Test, test::SettingsFixture {
    // Declared before window, so it already exists when window is built with it.
    InMemorySettingsStore frames;
    SettingsWindow window{frames, environment(nullptr)};

    void SetUp() override {
        // Set before the first show, so the form starts with the empty lists the text tests
        // expect.
        preferences->setHasChosenContentFolders(true); // no default folders
        window.show();
        // Runs the first show's queued events, so the form is laid out before any test looks at
        // it.
        QApplication::processEvents();
    }

    /// New rows show, and old ones go, in queued events.
    static void settle() {
        QApplication::processEvents();
        // processEvents alone leaves posted DeferredDelete events undelivered. Sending them
        // destroys rows dropped with deleteLater, so findChildren no longer finds stale ones.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// Every text the form shows: labels, path rows and buttons.
    std::vector<std::string> texts() {
        settle();
        std::vector<std::string> shown;
        // Empty labels are skipped, and only widgets visible within the view count, so the hidden
        // parts of another state stay out.
        for (const QLabel* label : window.view()->findChildren<QLabel*>())
            if (label->isVisibleTo(window.view()) && !label->text().isEmpty())
                shown.push_back(label->text().toStdString());
        // Path rows are ElidedLabels and are listed separately; their text is kept even when
        // empty.
        for (const ElidedLabel* label : window.view()->findChildren<ElidedLabel*>())
            if (label->isVisibleTo(window.view())) shown.push_back(label->text().toStdString());
        for (const QPushButton* button : window.view()->findChildren<QPushButton*>())
            if (button->isVisibleTo(window.view())) shown.push_back(button->text().toStdString());
        return shown;
    }
};

TEST_F(SettingsWindowTest, ShownTwiceIsOneWindowWithTheTitleAndLimits) {
    QWidget* first = window.window();
    ASSERT_NE(first, nullptr);
    // A second show must reuse the same top-level window rather than build another.
    window.show();
    EXPECT_EQ(window.window(), first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(first->minimumSize(), QSize(480, 400));
    EXPECT_FALSE(first->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
}

// As a dialog: Escape and Ctrl+W close the window, which comes back as it was.
TEST_F(SettingsWindowTest, EscapeAndCtrlWClose) {
    QWidget& shown = *window.window();
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shown, 5000));
        // Focus goes to a control inside the form, so the keys travel from the focus widget as a
        // user's would.
        window.view()->showPaths().setFocus();
        QTest::keySequence(QApplication::focusWidget(), keys);
        EXPECT_FALSE(shown.isVisible());
    }
    window.show();
    // After both closes, the same window object comes back on the next show.
    EXPECT_EQ(window.window(), &shown);
}

// A form that showed whole stays whole when a message under the shortcut wraps onto two
// lines: the window grows, within the screen, and no scroll bar comes.
TEST_F(SettingsWindowTest, AWrappedMessageGrowsTheWindowRatherThanScroll) {
    QWidget& shown = *window.window();
    auto* scroll = window.view()->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    settle();
    // This is the form's height at the viewport's width. Resizing the window to it shows the whole
    // form with no scroll bar, which is the starting state the test needs.
    const int whole = scroll->widget()->heightForWidth(scroll->viewport()->width());
    shown.resize(shown.width(), whole);
    settle();
    ASSERT_FALSE(scroll->verticalScrollBar()->isVisible());

    // A status with no global keys puts a long message under the shortcut row, long enough to
    // wrap.
    controller->hotKeyStatus->set({HotKeyStatus::State::noGlobalKeys});
    const QLabel& message = window.view()->shortcutRow().message();
    // The window grows in later events, so the test waits up to 5 seconds for it to pass its
    // earlier height.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.height() > whole; }, 5000));
    settle();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // Two lines are at least twice the font's line height; the 2 pixels of slack allow for
    // rounding.
    EXPECT_GT(message.height(), 2 * message.fontMetrics().height() - 2) << "two lines";
    EXPECT_LE(shown.height(), shown.screen()->availableGeometry().height());
}

TEST_F(SettingsWindowTest, TextsPerState) {
    // With no exclusions and no content folders, the empty-state sentences show, and the shortcut
    // button reads Alt+Space.
    const auto empty = texts();
    EXPECT_THAT(empty, Contains("Nothing excluded — the whole computer is searchable."));
    EXPECT_THAT(empty, Contains("Contents are not read anywhere. Ulmaro searches names only."));
    EXPECT_THAT(empty, Contains("Folders to skip"));
    EXPECT_THAT(empty, Contains("Search inside documents"));
    EXPECT_THAT(empty, Contains("One modifier plus one key — like Alt+Space or Alt+S."));
    EXPECT_THAT(empty, Contains("Alt+Space"));

    // A change made elsewhere (onboarding) shows in the open window; paths show as typed.
    preferences->addExclusion("/srv/<b>x</b>");
    preferences->addContentFolder("/home/ada/Notes");
    // cloud lists the cloud folders on offer. Notes is already a content folder, so only Dropbox
    // may be offered.
    cloud = {{"Dropbox", "/home/ada/Dropbox"}, {"Notes", "/home/ada/Notes"}};
    // Emitting changed stands for an edit made outside the window; the form has only this signal
    // to pick it up.
    preferences->changed.emit();
    const auto listed = texts();
    EXPECT_THAT(listed, Contains("/srv/<b>x</b>"));
    EXPECT_THAT(listed, Contains("/home/ada/Notes"));
    EXPECT_THAT(listed, Contains("Dropbox"));
    EXPECT_THAT(listed, Not(Contains("Notes"))) << "a listed cloud folder is not offered";
    EXPECT_THAT(listed, Not(Contains("Nothing excluded — the whole computer is searchable.")));
    for (const ElidedLabel* label : window.view()->findChildren<ElidedLabel*>()) {
        if (label->text() == QStringLiteral("/srv/<b>x</b>")) {
            // The tooltip must be exactly what PlainText::toolTip makes of the path text.
            EXPECT_EQ(label->toolTip(), PlainText::toolTip(label->text()));
        }
    }

    // Removing through the row's button calls back once.
    for (QToolButton* button : window.view()->findChildren<QToolButton*>())
        if (button->toolTip().contains(QStringLiteral("Stop skipping"))) button->click();
    // calls records the callbacks the form makes; the one click must leave exactly one entry.
    EXPECT_THAT(calls, ::testing::ElementsAre("exclusions"));
    EXPECT_TRUE(preferences->userExclusions().empty());
    EXPECT_THAT(texts(), Contains("Nothing excluded — the whole computer is searchable."));
}

TEST_F(SettingsWindowTest, ControlsWriteAtOnce) {
    SettingsView& view = *window.view();
    // Each control writes straight to preferences when clicked, with no apply step, and the search
    // check box also reports through calls.
    view.searchThisComputer().click();
    EXPECT_FALSE(preferences->searchThisMac());
    EXPECT_THAT(calls, ::testing::ElementsAre("searchThisMac:off"));
    view.showPaths().click();
    EXPECT_FALSE(preferences->showPaths());
    // Choosing the entry at index 3 is expected to set a limit of 1000.
    view.resultLimit().activated(3);
    EXPECT_EQ(preferences->resultLimit(), 1000);
    // A value written behind the form that matches no entry leaves the combo box with no current
    // item, index -1.
    store->setInt("app.ulmaro.resultLimit", 100);
    preferences->changed.emit();
    EXPECT_EQ(view.resultLimit().currentIndex(), -1) << "100 is none of the choices";
}

TEST_F(SettingsWindowTest, Golden) {
    QWidget& shown = *window.window();
    // A fixed size keeps the grabbed image comparable from run to run.
    shown.resize(520, 720);
    settle();
    EXPECT_TRUE(test::matchesGolden(test::grabForGolden(shown), QStringLiteral("settings-empty")));

    preferences->setUserExclusions({"/home/ada/.cache", "/srv/archive/very/long/path/that/is/"
                                                        "cut/in/the/middle/of/the/row"});
    preferences->setContentIndexFolders({"/home/ada/Documents"});
    cloud = {{"Dropbox", "/home/ada/Dropbox"}, {"Google Drive (Work)", "/home/ada/gd"}};
    preferences->changed.emit();
    // A capture of code 49 with no flags is handed to the shortcut button, so the second image
    // shows it after a recording.
    window.view()->form().shortcut().handleCapture({49, 0});
    settle();
    EXPECT_TRUE(test::matchesGolden(test::grabForGolden(shown), QStringLiteral("settings-lists")));
}

} // namespace
} // namespace ulmaro
