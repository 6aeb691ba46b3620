/*
 * Drives the panel's SearchField with real key events through OverlayViewUnderTest: arrows move
 * the selection, Return and keypad Enter open, Alt+Return reveals, Ctrl+Backspace trashes the
 * selected row or else clears text before the caret, and only some Ctrl shortcuts are claimed.
 * Results arrive only when engine->answerLast is followed by mainQueue->drain(). One test puts the
 * view in an OverlayPanel to see arrow keys move an open preview, and the last checks how
 * ResultRowView lays out a name with bold match runs.
 */
#include "OverlayViewFixture.h"
#include "UlmaroAppKit/UI/Kit/Theme.h"
#include "UlmaroAppKit/UI/Panel/OverlayHeader.h"
#include "UlmaroAppKit/UI/Panel/OverlayPanel.h"
#include "UlmaroAppKit/UI/Panel/PreviewWindow.h"
#include "UlmaroAppKit/UI/Panel/ResultRowView.h"
#include "UlmaroAppKit/UI/Panel/SearchField.h"
#include "support/TempDir.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QTextLayout>
#include <fstream>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using test::OverlayViewUnderTest;
using test::row;

TEST(SearchField, KeysThroughTheRealLineEdit) {
    OverlayViewUnderTest t;
    SearchField& field = *t.view->header()->field();
    EXPECT_EQ(field.font().pixelSize(), 24);
    EXPECT_FALSE(field.hasFrame());
    EXPECT_EQ(field.placeholderText(), "Search your computer…");
    QTest::keyClicks(&field, "o");
    // With the first row selected, Down moves to id 2 and Up back to id 1.
    t.engine->answerLast(test::resultsOf({row(1, "/a/two"), row(2, "/a/one"), row(3, "/a/zero")}));
    t.mainQueue->drain();

    QTest::keyClick(&field, Qt::Key_Down);
    EXPECT_EQ(t.model->selectedID.get(), 2u);
    EXPECT_TRUE(field.isCaretHidden()) << "browsing hides the caret";
    QTest::keyClick(&field, Qt::Key_Up);
    EXPECT_EQ(t.model->selectedID.get(), 1u);

    // Alt+Return reveals and hides the panel; Return opens and never adds a line.
    QTest::keyClick(&field, Qt::Key_Return, Qt::AltModifier);
    EXPECT_EQ(t.actions->revealed, std::vector<std::string>{"/a/two"});
    EXPECT_EQ(t.events.back(), "dismiss");
    // Keypad Enter acts like Return: it opens the row, and the model records it and dismisses.
    QTest::keyClick(&field, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(t.events[t.events.size() - 3], "open /a/two");
    EXPECT_EQ(t.events[t.events.size() - 2], "file /a/two") << "recent once it opened";
    EXPECT_EQ(t.events.back(), "dismiss");
    EXPECT_EQ(t.dismissals, 0) << "the model hides the panel, not the field";
    // Opening leaves the query text unchanged; no line break is added.
    EXPECT_EQ(field.text(), "o");

    // Ctrl+Backspace on a row of this computer trashes it and keeps the query.
    QTest::keyClick(&field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(t.actions->trashed, std::vector<std::string>{"/a/two"});
    // The trashed row leaves the model, so two of the three rows remain.
    EXPECT_EQ(t.model->rows().size(), 2u);
    EXPECT_EQ(field.text(), "o");
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_FALSE(field.isCaretHidden()) << "typing shows the caret again";
}

// Ctrl+Backspace on the row the field completes: the completion, its hint and its icon
// leave with the row, and the field keeps what was typed.
TEST(SearchField, TheCompletionLeavesWithItsTrashedRow) {
    OverlayViewUnderTest t;
    SearchField& field = *t.view->header()->field();
    QTest::keyClicks(&field, "rep");
    t.engine->answerLast(test::resultsOf({row(1, "/a/report.txt")}));
    t.mainQueue->drain();
    // Typing "rep" with a single matching row completes the field to the row's name, with an "—
    // Open" hint.
    ASSERT_EQ(field.text(), "report.txt");
    ASSERT_EQ(t.view->header()->hintText(), "— Open");
    QTest::keyClick(&field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(t.actions->trashed, std::vector<std::string>{"/a/report.txt"});
    // With its only row gone the outcome turns into no matches, and the completion goes with it.
    EXPECT_TRUE(t.model->state.get().isNoMatches());
    EXPECT_EQ(t.view->header()->hintText(), "");
    EXPECT_FALSE(t.view->header()->hintIcon()->isVisibleTo(t.view->header()));
    EXPECT_EQ(field.text(), "rep");
}

TEST(SearchField, CtrlBackspaceWithoutARowDeletesEverythingBeforeTheCaret) {
    OverlayViewUnderTest t;
    SearchField& field = *t.view->header()->field();
    QTest::keyClicks(&field, "two words");
    // The only row is offline, so Ctrl+Backspace cannot trash it and falls back to editing the
    // text.
    t.engine->answerLast(test::resultsOf({row(1, "/media/b/x", test::offlineCatalog())}));
    t.mainQueue->drain();
    ASSERT_EQ(t.model->selectedID.get(), 1u);
    // Caret after "two " at position 4: everything before it is removed, leaving "words", with the
    // caret at 0 and the query updated.
    field.setCursorPosition(4);
    QTest::keyClick(&field, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(t.actions->trashed.empty()) << "an offline row stays";
    EXPECT_EQ(field.text(), "words") << "all of it, not Qt's word";
    EXPECT_EQ(field.cursorPosition(), 0);
    EXPECT_EQ(t.model->queryText.get(), "words");
}

TEST(SearchField, RefusesThePanelsShortcutsAndKeepsItsOwn) {
    OverlayViewUnderTest t;
    SearchField& field = *t.view->header()->field();
    // Sends an ignored ShortcutOverride; if the field accepts it, the field keeps the key and the
    // panel's shortcut does not fire.
    auto claims = [&](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers);
        override.ignore();
        QCoreApplication::sendEvent(&field, &override);
        return override.isAccepted();
    };
    for (int key : {Qt::Key_C, Qt::Key_1, Qt::Key_8, Qt::Key_Return, Qt::Key_Y, Qt::Key_D,
                    Qt::Key_T, Qt::Key_Comma, Qt::Key_Slash})
        EXPECT_FALSE(claims(key, Qt::ControlModifier)) << key;
    EXPECT_TRUE(claims(Qt::Key_A, Qt::ControlModifier)) << "select all stays the field's";
}

// Down and Up in the panel's field move the preview on screen along with the selection.
TEST(SearchField, ArrowsReloadAVisiblePreview) {
    test::TempDir dir;
    const std::string first = (dir.path() / "first.txt").string();
    const std::string second = (dir.path() / "second.txt").string();
    std::ofstream(first) << "one";
    std::ofstream(second) << "two";
    OverlayViewUnderTest t;
    OverlayPanel panel;
    // Read when the preview loads, so it follows the selection at that moment.
    panel.previewURLProvider = [&] { return t.model->selectedPath(); };
    // Released from the fixture's unique_ptr before setContent, so the fixture no longer deletes
    // the view.
    OverlayView* view = t.view.release();
    panel.setContent(view);
    panel.makeKeyAndOrderFront();
    t.showRows({row(1, first), row(2, second)}, "t");
    // Opens the preview for the first row, which is selected after showRows.
    panel.quickLookSelected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.preview().shownPath() == first; }, 5000));
    QTest::keyClick(view->header()->field(), Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.preview().shownPath() == second; }, 5000));
    panel.orderOut();
}

TEST(ResultRowView, BoldRunsAreFormatsAtUtf16Positions) {
    RankedRow emoji = row(1, "/a/\xF0\x9F\x98\x80 plan.txt");
    // Ranges are byte offsets in the UTF-8 name: the emoji takes 4 bytes and the space 1, so {5,
    // 9} is "plan"; in UTF-16 the emoji is 2 units, so the bold run starts at 3 with length 4.
    emoji.matchRanges = {{5, 9}};
    auto layout = ResultRowView::nameLayout(emoji, Theme::font(13), 600);
    EXPECT_EQ(layout->text(), QString::fromUtf8("\xF0\x9F\x98\x80 plan.txt"));
    const auto formats = layout->formats();
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].start, 3) << "the emoji is two UTF-16 units";
    EXPECT_EQ(formats[0].length, 4);
    EXPECT_EQ(formats[0].format.fontWeight(), QFont::Bold);

    // Too long for its width: cut with an ellipsis, the bold part cut with it.
    RankedRow longName = row(2, "/a/" + std::string(200, 'x'));
    longName.matchRanges = {{0, 200}};
    // At 100 pixels the 200-character name is cut and ends in an ellipsis; the bold run ends just
    // before it, at text size - 1.
    auto cut = ResultRowView::nameLayout(longName, Theme::font(13), 100);
    EXPECT_TRUE(cut->text().endsWith(QChar(0x2026)));
    EXPECT_LT(cut->text().size(), 200);
    EXPECT_EQ(cut->formats()[0].start + cut->formats()[0].length, cut->text().size() - 1);
}

} // namespace
} // namespace ulmaro
