// What the watches saw is in the live delta as it happened: an hour of quiet minutes owes no
// rescan of the whole home for it. Through real inotify and the app's own road.
#include "HomeUnderRootFixture.h"

#include <algorithm>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

std::vector<RankedRow> rowsFor(HomeUnderRoot& f, const std::string& text) {
    auto& model = f.app->overlayViewModel();
    model.updateQuery(text, std::nullopt);
    f.settle();
    std::vector<RankedRow> rows = model.rows();
    model.updateQuery("", std::nullopt);
    f.settle();
    return rows;
}

std::optional<RankedRow> rowAt(HomeUnderRoot& f, const fs::path& path) {
    for (RankedRow& row : rowsFor(f, path.filename().string()))
        if (row.path == path.string()) return row;
    return std::nullopt;
}

TEST(AppCoordinatorQuietRescan, WhatTheWatchesSawIsNotRescannedWhenQuiet) {
    HomeUnderRoot f;
    f.launch();
    f.settle();
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    ASSERT_TRUE(f.watchesPlaced());
    const auto served = f.index().store();

    // A document saved as editors save it, one edited in place, one removed, a folder moved
    // in from outside the tree.
    const fs::path documents = f.userHome / "Documents";
    const fs::path saved = documents / "letter.odt";
    HomeUnderRoot::write(documents / ".letter.odt.tmp", "draft");
    fs::rename(documents / ".letter.odt.tmp", saved);
    const fs::path edited = documents / "report.txt";
    HomeUnderRoot::write(edited, std::string(4321, 'r'));
    const fs::path removed = documents / "notes" / "todo.md";
    fs::remove(removed);
    const fs::path outside = f.dir / "outside" / "trip";
    HomeUnderRoot::write(outside / "beach.jpg");
    const fs::path trip = f.userHome / "Pictures" / "trip";
    fs::rename(outside, trip);
    const fs::path last = documents / "last.txt";
    HomeUnderRoot::write(last);
    ASSERT_TRUE(f.waitForDelta(last));
    const LiveDelta& delta = f.index().liveDelta();
    ASSERT_TRUE(delta.changed().contains(saved.string()));
    ASSERT_TRUE(delta.tombstones().contains(removed.string()));
    ASSERT_TRUE(delta.arrived().contains(trip.string()));

    // An hour of the automatic rescan's checks: quiet minutes, the floor passed many times.
    for (int tick = 1; tick <= 3600 / IndexCoordinator::automaticRescanCheckInterval; ++tick) {
        f.clock->advance(Seconds(IndexCoordinator::automaticRescanCheckInterval));
        f.settle();
        if (f.index().isScanning() || f.index().store() != served) {
            ADD_FAILURE() << "the whole home was rescanned "
                          << tick * IndexCoordinator::automaticRescanCheckInterval
                          << " s after changes the watches saw";
            break;
        }
    }

    // Each is found as it stands, from the delta.
    EXPECT_TRUE(rowAt(f, saved));
    EXPECT_TRUE(rowAt(f, trip / "beach.jpg"));
    EXPECT_FALSE(rowAt(f, removed));
    const auto report = rowAt(f, edited);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->size, 4321u);
}

} // namespace
} // namespace ulmaro::test
