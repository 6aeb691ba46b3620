// Folders renamed while the index is served, through the coordinator with real inotify: a
// rename changes nothing inside the folder, so neither its listing nor the rescan after it
// reads the sizes and dates of what it holds again, and each file keeps its own.
#include "CoordinatorHarness.h"
#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <unistd.h>

namespace ulmaro {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr int filesPerFolder = 150;

void writeSized(const fs::path& path, std::size_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(size, 'x');
}

// Two folders whose files have the same names and different sizes, indexed and watched.
struct MovingTree : Harness {
    fs::path alpha = root / "alpha";
    fs::path beta = root / "beta";

    MovingTree() {
        for (int i = 0; i < filesPerFolder; ++i) {
            const std::string name = "f" + std::to_string(i) + ".txt";
            writeSized(alpha / (i % 2 ? "deep" : "") / name, 1);
            writeSized(beta / (i % 2 ? "deep" : "") / name, 2);
        }
        realWatchers = true;
        make();
        buildIndex();
        // A file made and seen: the watches are in place. They go on in the background, so
        // one made before is not seen: it is made again until it is.
        // A folder renamed before its own watch is placed counts as one moved in from
        // outside, so each folder the tests move is seen watched first.
        watching = true;
        for (const fs::path& folder : {root, alpha, alpha / "deep", beta, beta / "deep"}) {
            const fs::path probe = folder / "probe.txt";
            watching = watching && waitFor([&] {
                           touch(probe);
                           main.drain();
                           return coordinator->liveDelta().changed().contains(probe.string());
                       });
        }
    }

    bool seen(const fs::path& path) {
        return waitFor([&] {
            main.drain();
            return coordinator->liveDelta().changed().contains(path.string());
        });
    }

    void rebuildDelta() {
        clock.advance(Seconds(IndexCoordinator::deltaRebuildDelay));
        settle();
    }

    // Every file's size in `store` by path below the root, for the files named f*.
    static std::map<std::string, std::uint64_t> sizes(const IndexStore& store,
                                                      const fs::path& under) {
        std::map<std::string, std::uint64_t> found;
        for (std::uint32_t id = 0; id < store.count(); ++id) {
            const auto path = PathResolver(store).rawAbsolutePath(id);
            if (!path || !path->starts_with(under.string() + "/") ||
                !store.name(id).starts_with("f"))
                continue;
            found[*path] = store.recordSpan()[id].size;
        }
        return found;
    }

    bool watching = false;
};

// What a swap leaves: alpha's files (1 byte) under beta and beta's (2 bytes) under alpha.
void expectSwappedSizes(const IndexStore& store, const MovingTree& t) {
    const auto underAlpha = MovingTree::sizes(store, t.alpha);
    const auto underBeta = MovingTree::sizes(store, t.beta);
    EXPECT_EQ(underAlpha.size(), std::size_t{filesPerFolder});
    EXPECT_EQ(underBeta.size(), std::size_t{filesPerFolder});
    for (const auto& [path, size] : underAlpha)
        EXPECT_EQ(size, 2u) << path;
    for (const auto& [path, size] : underBeta)
        EXPECT_EQ(size, 1u) << path;
}

TEST(IndexCoordinatorMoves, ARenamedFoldersListingTakesSizesFromTheIndex) {
    MovingTree t;
    ASSERT_TRUE(t.watching);
    const fs::path renamed = t.root / "renamed";
    fs::rename(t.alpha, renamed);
    const fs::path marker = t.root / "afterrename.txt";
    touch(marker);
    ASSERT_TRUE(t.seen(marker));
    t.rebuildDelta();

    const auto& delta = t.coordinator->liveDelta();
    ASSERT_NE(delta.store(), nullptr);
    const auto listed = MovingTree::sizes(*delta.store(), renamed);
    EXPECT_EQ(listed.size(), std::size_t{filesPerFolder});
    for (const auto& [path, size] : listed)
        EXPECT_EQ(size, 1u) << path;
    // Nothing inside changed: no folder, size or date is read again.
    EXPECT_LT(delta.listingAttributesRead(), std::size_t{filesPerFolder} / 10);
    EXPECT_EQ(delta.listingFoldersRead(), 0u);
}

TEST(IndexCoordinatorMoves, ARescanRightAfterASwapCarriesEachFilesOwnSizes) {
    MovingTree t;
    ASSERT_TRUE(t.watching);
    const fs::path swap = t.root / "swaptmp";
    fs::rename(t.alpha, swap);
    fs::rename(t.beta, t.alpha);
    fs::rename(swap, t.beta);
    // A file made after the swap comes after its events; refreshed before the delta lists
    // the swapped folders.
    const fs::path marker = t.root / "afterswap.txt";
    touch(marker);
    ASSERT_TRUE(t.seen(marker));
    t.coordinator->rebuildNow();
    t.settle();
    ASSERT_TRUE(std::holds_alternative<Ready>(t.coordinator->state()));

    expectSwappedSizes(*t.coordinator->store(), t);
    // The rescan took the moved entries' sizes from where the index held them.
    EXPECT_LT(t.leftToRead, filesPerFolder / 10);
}

// An arrived folder's entries become records at the first build after it came; builds for
// later batches (a file made elsewhere, one changed inside it) carry them, making none of
// them again, and each stays listed once with its own size.
TEST(IndexCoordinatorMoves, LaterBuildsCarryAnArrivedFoldersRecords) {
    for (const bool fromOutside : {false, true}) {
        SCOPED_TRACE(fromOutside ? "moved in from outside" : "renamed inside");
        MovingTree t;
        ASSERT_TRUE(t.watching);
        const fs::path arrived = t.root / "arrived";
        if (fromOutside) {
            const fs::path outside = t.dir / "outside";
            for (int i = 0; i < filesPerFolder; ++i)
                writeSized(outside / (i % 2 ? "deep" : "") / ("f" + std::to_string(i) + ".txt"), 1);
            fs::rename(outside, arrived);
        } else {
            fs::rename(t.alpha, arrived);
        }
        ASSERT_TRUE(t.seen(arrived));
        t.rebuildDelta();
        const LiveDelta& delta = t.coordinator->liveDelta();
        const std::size_t made = delta.listedRecordsMade();
        EXPECT_GE(made, std::size_t{filesPerFolder});

        const fs::path changedInside = arrived / "f0.txt";
        const fs::path elsewhere = t.root / "later.txt";
        writeSized(changedInside, 5);
        touch(elsewhere);
        ASSERT_TRUE(t.seen(changedInside));
        ASSERT_TRUE(t.seen(elsewhere));
        t.rebuildDelta();
        EXPECT_EQ(delta.listedRecordsMade(), made);

        ASSERT_NE(delta.store(), nullptr);
        const IndexStore& store = *delta.store();
        std::multiset<std::string> paths;
        for (std::uint32_t id = 0; id < store.count(); ++id)
            paths.insert(PathResolver(store).rawAbsolutePath(id).value_or(""));
        EXPECT_EQ(paths.count(elsewhere.string()), 1u);
        const auto listed = MovingTree::sizes(store, arrived);
        EXPECT_EQ(listed.size(), std::size_t{filesPerFolder});
        for (const auto& [path, size] : listed) {
            EXPECT_EQ(paths.count(path), 1u) << path;
            EXPECT_EQ(size, path == changedInside.string() ? 5u : 1u) << path;
        }
    }
}

// A folder past what the delta lists, renamed: the index takes the rename itself, reading
// nothing of the folder again, and leaves nothing for a rescan to catch up.
TEST(IndexCoordinatorMoves, ARenamedFolderPastTheListingLimitIsTakenByTheIndexItself) {
    Harness h;
    const fs::path big = h.root / "big";
    constexpr std::size_t perFolder = 1000;
    const std::size_t folders = IndexCoordinator::listingLimitFloor / perFolder + 1;
    for (std::size_t d = 0; d < folders; ++d) {
        const fs::path folder = big / ("d" + std::to_string(d));
        fs::create_directories(folder);
        for (std::size_t i = 0; i < perFolder; ++i) {
            const int fd = ::open((folder / ("f" + std::to_string(i))).c_str(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    writeSized(big / "d0" / "fsized.txt", 3);
    writeSized(big / "d1" / "deeper" / "fsized.txt", 5);
    h.realWatchers = true;
    h.make();
    h.buildIndex();
    for (const fs::path& folder : {h.root, big}) {
        const fs::path probe = folder / "probe.txt";
        ASSERT_TRUE(waitFor([&] {
            touch(probe);
            h.main.drain();
            return h.coordinator->liveDelta().changed().contains(probe.string());
        }));
    }
    // The probes made ordinary changes: a rescan takes them.
    ASSERT_TRUE(waitFor([&] {
        h.settle();
        if (h.coordinator->liveDelta().isEmpty()) return true;
        h.coordinator->rebuildNow();
        return false;
    }));
    const auto scanned = h.coordinator->store();
    h.updates.clear();
    const std::uint64_t readBefore = ChildrenTable::recordsReadByBuilds();

    const fs::path renamed = h.root / "renamed";
    fs::rename(big, renamed);
    ASSERT_TRUE(waitFor([&] {
        h.main.drain();
        return h.coordinator->liveDelta().changed().contains(renamed.string());
    }));
    h.clock.advance(Seconds(IndexCoordinator::deltaRebuildDelay));
    h.settle();

    const auto store = h.coordinator->store();
    ASSERT_NE(store, scanned);
    EXPECT_EQ(store->count(), scanned->count());
    // The index's table of its folders, made to find the folder's size, serves the rewrite.
    EXPECT_LE(ChildrenTable::recordsReadByBuilds() - readBefore, scanned->count());
    const std::map<std::string, std::uint64_t> sized = {
        {(renamed / "d0" / "fsized.txt").string(), 3},
        {(renamed / "d1" / "deeper" / "fsized.txt").string(), 5}};
    std::map<std::string, std::uint64_t> found;
    for (const auto& [path, size] : MovingTree::sizes(*store, renamed))
        if (path.ends_with("fsized.txt")) found[path] = size;
    EXPECT_EQ(found, sized);
    EXPECT_TRUE(MovingTree::sizes(*store, big).empty());
    // No scan ran: the index still says when the last one began, and nothing was refreshing.
    ASSERT_EQ(store->header().volumes.size(), 1u);
    EXPECT_EQ(store->header().volumes[0].lastEventID, scanned->header().volumes[0].lastEventID);
    EXPECT_TRUE(std::none_of(h.updates.begin(), h.updates.end(),
                             [](const State& s) { return std::holds_alternative<Refreshing>(s); }));
    // The delta keeps nothing of the rename (a probe's late change is a change of its own).
    const LiveDelta& delta = h.coordinator->liveDelta();
    for (const auto* table : {&delta.changed(), &delta.tombstones(), &delta.arrived()})
        for (const auto& [path, sequence] : *table)
            EXPECT_TRUE(path.ends_with("/probe.txt") ||
                        (!LiveDelta::isAtOrUnder(path, renamed.string()) &&
                         !LiveDelta::isAtOrUnder(path, big.string())))
                << path;
    EXPECT_TRUE(delta.moves().empty());
}

} // namespace
} // namespace ulmaro
