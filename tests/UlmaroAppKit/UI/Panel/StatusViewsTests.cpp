/*
 * Checks the panel's status views. It covers the indexing view's counted English text and when its
 * shimmer sweeps, and how a result area keeps or replaces that view as the model's indexing state
 * changes. It also covers how a status line lays out and cuts an optional detail under its title.
 * The indexing tests rely on show and hide starting and stopping the sweep, and on holdPhase
 * pinning the shimmer so that a later show leaves it still. Each status-line case is measured
 * against a line built with no detail, whose height is the one-line reference.
 */
#include "UlmaroAppKit/Panel/IconResolver.h"
#include "UlmaroAppKit/Panel/OverlayViewModelFixture.h"
#include "UlmaroAppKit/UI/Panel/IndexingStatusView.h"
#include "UlmaroAppKit/UI/Panel/ResultArea.h"
#include "UlmaroAppKit/UI/Panel/StatusLine.h"
#include "UlmaroAppKit/UI/Qt/QtIconSource.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

TEST(IndexingStatusView, CountsInEnglishAndSweepsOnlyWhileShown) {
    IndexingStatusView zero(0, [] {});
    // A zero count still reads in full, and larger counts get comma grouping: 1200000 shows as
    // 1,200,000.
    EXPECT_EQ(zero.text(), "Finding your files — 0 so far");
    IndexingStatusView view(1200000, [] {});
    EXPECT_EQ(view.text(), "Finding your files — 1,200,000 so far");
    EXPECT_FALSE(view.isSweeping());
    // Before the first show no sweep has run, and the phase reads -1.0.
    EXPECT_EQ(view.shimmerPhase(), -1.0);
    view.show();
    EXPECT_TRUE(view.isSweeping());
    view.hide();
    EXPECT_FALSE(view.isSweeping());
    // Pinning the phase at 0.25 means the show that follows must leave the shimmer still rather
    // than start sweeping again.
    view.holdPhase(0.25);
    view.show();
    EXPECT_FALSE(view.isSweeping());
    EXPECT_EQ(view.shimmerPhase(), 0.25);
}

TEST(IndexingStatusView, ANewerCountKeepsTheViewAndANewBuildStartsAgain) {
    test::OverlayFixture t;
    ResultArea area(
        t.model, std::make_shared<IconResolver>(std::make_shared<QtIconSource>()), [] {}, [] {});
    area.show();
    // The first indexing state puts an IndexingStatusView in the area.
    t.model->applyIndexingState(10);
    auto* first = qobject_cast<IndexingStatusView*>(area.stateView());
    ASSERT_NE(first, nullptr);
    // With the phase pinned, a newer count can show whether this view was reused: a newly built
    // view would not hold 0.5.
    first->holdPhase(0.5);
    t.model->applyIndexingState(12345);
    EXPECT_EQ(area.stateView(), first);
    EXPECT_EQ(first->text(), "Finding your files — 12,345 so far");
    EXPECT_EQ(first->shimmerPhase(), 0.5);

    // A failed state in between takes the indexing view away, so the next indexing state has to
    // build a fresh one.
    t.model->state.set(OverlayResultState::failed("Disk gone"));
    t.model->applyIndexingState(1);
    auto* again = qobject_cast<IndexingStatusView*>(area.stateView());
    ASSERT_NE(again, nullptr);
    // Queued events run first, so the new view is shown before its sweep is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(again->isSweeping());
    // A phase below -0.5 is far from the first view's held 0.5, so the sweep began again.
    EXPECT_LT(again->shimmerPhase(), -0.5);
}

TEST(StatusLine, DetailLines) {
    // Eight repeats of a long folder name make a detail far wider than the 680-pixel line, so it
    // has to be cut.
    const QString longDetail =
        QString("Not indexed: ") + QString("/srv/a-rather-long-folder-name/").repeated(8);
    const struct {
        std::optional<std::string> detail;
        bool secondLine;
        bool cut;
    } cases[] = {
        {std::nullopt, false, false},
        {"", true, false}, // an empty detail still takes its blank line
        {"/srv/a", true, false},
        {longDetail.toStdString(), true, true},
    };
    // Built with no detail: its height is the one-line reference that every case is compared
    // against.
    StatusLine plain("Some folders are not indexed", "exclamationmark.triangle", std::nullopt, 8);
    const int oneLine = plain.sizeHint().height();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail.value_or("(none)"));
        StatusLine line("Some folders are not indexed", "exclamationmark.triangle", c.detail, 8);
        // The line gets a fixed width of 680 and is shown, so the cut is worked out for a real
        // width before it is read.
        line.resize(680, line.sizeHint().height());
        line.show();
        QCoreApplication::processEvents();
        // Any detail, even an empty one, adds a second line; only nullopt keeps the plain line's
        // height.
        EXPECT_EQ(line.sizeHint().height() > oneLine, c.secondLine);
        EXPECT_EQ(line.detail().has_value(), c.detail.has_value());
        if (!c.detail) continue;
        EXPECT_EQ(line.detail()->toStdString(), *c.detail);
        // shownDetail is the painted text. It differs from detail only when cut, and a cut text
        // ends in the ellipsis U+2026.
        const QString shown = *line.shownDetail();
        EXPECT_EQ(shown != *line.detail(), c.cut);
        EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut);
        // Hovering shows the whole detail.
        auto* label = line.findChildren<QWidget*>().back();
        EXPECT_EQ(label->toolTip().toStdString(), *c.detail);
    }
}

} // namespace
} // namespace ulmaro
