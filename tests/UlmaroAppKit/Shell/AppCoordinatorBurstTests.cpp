// A burst of changes past what the live delta keeps one by one (a tree unpacked, then
// removed) while the app runs, through real inotify and the app's own road: the burst's tree
// is taken whole once quiet, the delta never holds it path by path, and a file saved in a
// quiet folder meanwhile is found at the usual pace.
#include "HomeUnderRootFixture.h"
#include "UlmaroAppKit/Indexing/ChangeBurst.h"
#include "UlmaroAppKit/Indexing/DeltaStorePacing.h"
#include "UlmaroAppKit/Indexing/RefreshScheduler.h"
#include "WatchHolder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

void makeFiles(const fs::path& folder, const std::string& prefix, std::size_t count) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < count; ++i)
        std::ofstream(folder / (prefix + std::to_string(i)));
}

struct BurstHome : HomeUnderRoot {
    /// The most single changes the delta held at any drain, and the most records of any
    /// delta it built.
    std::size_t mostPending = 0;
    std::size_t mostRecords = 0;

    /// `olderFolders` folders are made (and watched) before any of a burst's.
    explicit BurstHome(std::size_t olderFolders = 0) {
        for (std::size_t k = 0; k < olderFolders; ++k)
            fs::create_directories(userHome / "Older" / ("o" + std::to_string(k)));
        launch();
        settle();
        ready = watchesPlaced();
        // A file's write comes as several events, which a loaded watcher may deliver apart;
        // a folder made comes as one, after them: then nothing of the probes is on its way.
        const fs::path made = userHome / "Documents" / "settled";
        fs::create_directory(made);
        ready = ready && waitFor([&] {
                    main->drain();
                    return index().liveDelta().changed().contains(made.string());
                });
        settle();
    }

    void note() {
        const LiveDelta& delta = index().liveDelta();
        mostPending = std::max(mostPending, delta.pending());
        if (delta.store()) mostRecords = std::max(mostRecords, delta.store()->count());
    }

    /// Drains the main queue, delta builds included, until `done`.
    bool drainUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            settle();
            note();
            return done();
        });
    }

    /// Drains until the delta holds `path` as changed.
    bool changedInDelta(const fs::path& path) {
        return drainUntil([&] { return index().liveDelta().changed().contains(path.string()); });
    }

    /// Lets the taken tree go quiet, then waits until it is handed back and listed whole:
    /// watched throughout, once quiet; reaching beyond the watches, once a look at its times
    /// (a tick of the file system's clock after the look before) finds them still. A tree
    /// listed before arrives anew. One no longer held was handed back already: on a loaded
    /// machine a copy's rounds can fall far enough apart in real time to leave it quiet.
    bool handedBack(const fs::path& tree) {
        const LiveDelta::Entries& arrived = index().liveDelta().arrived();
        const auto before = arrived.find(tree.string());
        const std::optional<std::uint64_t> listedAs =
            before == arrived.end() || !index().changeBurst().holds(tree.string())
                ? std::nullopt
                : std::optional(before->second);
        int polls = 0, turns = 0;
        if (!drainUntil([&] {
                if (polls++ % 100 == 0 && turns < 10) {
                    clock->advance(Seconds(3));
                    ++turns;
                }
                const auto found = arrived.find(tree.string());
                return found != arrived.end() && found->second != listedAs;
            }))
            return false;
        clock->advance(DeltaStorePacing::longestBuildDelay);
        settle();
        return true;
    }

    bool lists(const std::string& text, const fs::path& path) {
        auto& model = app->overlayViewModel();
        model.updateQuery(text, std::nullopt);
        settle();
        bool found = false;
        for (const RankedRow& row : model.rows())
            found |= row.path == path.string();
        model.updateQuery("", std::nullopt);
        settle();
        return found;
    }

    bool ready = false;
};

TEST(AppCoordinatorBurst, ATreePastTheHighWaterMarkIsTakenWholeAndQuietFoldersKeepTheirPace) {
    BurstHome f;
    ASSERT_TRUE(f.ready);
    const std::size_t mark = RefreshScheduler::deltaHighWaterMark;
    const fs::path tree = f.userHome / "Unpacked";
    const std::size_t folders = 170, perFolder = 100; // past the mark by some 2,000
    for (std::size_t d = 0; d < folders; ++d) {
        const fs::path folder = tree / ("d" + std::to_string(d)) / "inner";
        fs::create_directories(folder);
        for (std::size_t i = 0; i < perFolder; ++i)
            std::ofstream(folder / ("file" + std::to_string(d) + "_" + std::to_string(i)));
        if (d == folders / 2) HomeUnderRoot::write(f.userHome / "Documents" / "quietnote.txt");
    }
    const fs::path after = f.userHome / "Pictures" / "after.txt";
    HomeUnderRoot::write(after);

    // The events come in order: by the time the last file is in, the burst has been read.
    ASSERT_TRUE(f.changedInDelta(after));
    f.clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
    f.settle();
    f.note();
    const ChangeBurst& burst = f.index().changeBurst();
    EXPECT_EQ(burst.folders(), std::vector<std::string>{tree.string()});
    // The delta never held the burst path by path past its mark, nor built it so.
    EXPECT_LE(f.mostPending, mark + 2 * perFolder + 2);
    EXPECT_LT(f.index().liveDelta().pending(), mark / 4);
    EXPECT_LE(f.mostRecords, mark + 2 * perFolder + 50);
    // The quiet folder's file was listed while the tree was still being taken in.
    EXPECT_TRUE(f.lists("quietnote", f.userHome / "Documents" / "quietnote.txt"));
    EXPECT_TRUE(f.lists("after.txt", after));

    // Quiet: the tree is listed once, whole, as the watcher hands it back watched.
    ASSERT_TRUE(f.handedBack(tree));
    EXPECT_FALSE(burst.isAbsorbing());
    EXPECT_EQ(burst.settledFolders(), 1u);
    EXPECT_TRUE(f.lists("file169_99", tree / "d169" / "inner" / "file169_99"));
    EXPECT_TRUE(f.lists("file0_0", tree / "d0" / "inner" / "file0_0"));

    // Removed: gone from searches, and what the delta holds of it is one tombstone.
    fs::remove_all(tree);
    const fs::path later = f.userHome / "Pictures" / "later.txt";
    HomeUnderRoot::write(later);
    ASSERT_TRUE(f.changedInDelta(later));
    f.clock->advance(Seconds(3));
    ASSERT_TRUE(
        f.drainUntil([&] { return f.index().liveDelta().tombstones().contains(tree.string()); }));
    // Its listing stood until now: the build that drops it waits as a large delta's does.
    f.clock->advance(DeltaStorePacing::longestBuildDelay);
    f.settle();
    EXPECT_FALSE(burst.isAbsorbing());
    EXPECT_LE(f.mostPending, mark + 2 * perFolder + 2);
    const LiveDelta& delta = f.index().liveDelta();
    EXPECT_TRUE(delta.tombstones().contains(tree.string()));
    EXPECT_LT(delta.pending(), 20u);
    EXPECT_TRUE(delta.arrived().empty());
    ASSERT_NE(delta.store(), nullptr);
    EXPECT_LT(delta.store()->count(), 50u);
    EXPECT_FALSE(f.lists("file169_99", tree / "d169" / "inner" / "file169_99"));
    EXPECT_TRUE(f.lists("later.txt", later));
    EXPECT_TRUE(f.lists("quietnote", f.userHome / "Documents" / "quietnote.txt"));
}

TEST(AppCoordinatorBurst, ATreeMadeAtABurstsPaceIsTakenWholeBeforeTheMarkAndASteadyWriterIsNot) {
    const std::size_t mark = RefreshScheduler::deltaHighWaterMark;
    // 6,000 files, well under the mark: made in one go, or in rounds of 1,000 a pace's
    // span apart with the delta built after each.
    for (const bool steady : {false, true}) {
        SCOPED_TRACE(steady ? "steady" : "in one go");
        BurstHome f;
        ASSERT_TRUE(f.ready);
        const std::size_t lookedBefore = f.index().liveDelta().lookedAt();
        const fs::path tree = f.userHome / "Unpacked";
        const std::size_t rounds = 6, perRound = 1000;
        for (std::size_t r = 0; r < rounds; ++r) {
            for (std::size_t d = 0; d < 10; ++d) {
                const fs::path folder = tree / ("r" + std::to_string(r) + "d" + std::to_string(d));
                fs::create_directories(folder);
                for (std::size_t i = 0; i < perRound / 10; ++i)
                    std::ofstream(folder / ("file" + std::to_string(r) + "_" + std::to_string(d) +
                                            "_" + std::to_string(i)));
            }
            if (!steady) continue;
            const fs::path marker = f.userHome / "Pictures" / ("round" + std::to_string(r));
            fs::create_directory(marker);
            ASSERT_TRUE(f.changedInDelta(marker));
            f.clock->advance(ChangeBurst::paceSpan);
            f.settle();
        }
        const fs::path marker = f.userHome / "Pictures" / "done";
        fs::create_directory(marker);
        ASSERT_TRUE(f.changedInDelta(marker));
        const ChangeBurst& burst = f.index().changeBurst();
        if (steady) {
            // A writer at a user's pace keeps every file found as it comes.
            EXPECT_FALSE(burst.isAbsorbing());
            EXPECT_TRUE(
                f.index().liveDelta().changed().contains((tree / "r5d9" / "file5_9_99").string()));
        } else {
            EXPECT_EQ(burst.folders(), std::vector<std::string>{tree.string()});
            EXPECT_LT(f.mostPending, mark / 2);
            EXPECT_LT(f.index().liveDelta().pending(), mark / 4);
            // The batch that set the pace was taken with its tree before any of its paths
            // was looked at on disk: only those before it were.
            EXPECT_LE(f.index().liveDelta().lookedAt() - lookedBefore, mark / 4);
        }
    }
}

// A copy into a new folder at a tool's own steady pace (rsync under load: each batch far
// under a quarter of the mark, the delta built between them) is still a burst: taken whole
// long before the mark, at the folder the copy made, not at its first busy subfolder, whose
// siblings would then each come path by path until their own turn.
TEST(AppCoordinatorBurst, ACopyAtAToolsSteadyPaceIsTakenWholeAtItsTopBeforeTheMark) {
    const std::size_t mark = RefreshScheduler::deltaHighWaterMark;
    BurstHome f;
    ASSERT_TRUE(f.ready);
    const std::size_t lookedBefore = f.index().liveDelta().lookedAt();
    const std::size_t returnsBefore = f.index().liveDelta().memoryReturns();
    const fs::path copy = f.userHome / "Copy";
    // As a copy lays out a project: 3,000 files a folder, 100 a subfolder.
    const std::size_t perRound = 1500, rounds = 6;
    auto file = [&](std::size_t n) {
        return copy / ("f" + std::to_string(n / 3000)) / ("g" + std::to_string(n / 100)) /
               ("zc" + std::to_string(n) + ".c");
    };
    std::size_t takenAt = rounds;
    std::vector<std::string> taken;
    for (std::size_t r = 0; r < rounds; ++r) {
        for (std::size_t n = r * perRound; n < (r + 1) * perRound; ++n) {
            if (n % 100 == 0) fs::create_directories(file(n).parent_path());
            std::ofstream(file(n)) << "x\n";
        }
        const fs::path marker = f.userHome / "Pictures" / ("round" + std::to_string(r));
        fs::create_directory(marker);
        ASSERT_TRUE(f.changedInDelta(marker));
        f.clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
        f.settle();
        f.clock->advance(Seconds(1));
        if (takenAt == rounds && f.index().changeBurst().isAbsorbing()) {
            takenAt = r;
            taken = f.index().changeBurst().folders();
        }
    }
    ASSERT_LT(takenAt, 4u);
    EXPECT_EQ(taken, std::vector<std::string>{copy.string()});
    EXPECT_LE(f.index().liveDelta().lookedAt() - lookedBefore, mark / 3);
    EXPECT_LT(f.index().liveDelta().pending(), mark / 4);
    // The pages the take freed serve the builds that follow while the copy goes on; they go
    // back once the changes are quiet.
    EXPECT_EQ(f.index().liveDelta().memoryReturns(), returnsBefore);

    ASSERT_TRUE(f.handedBack(copy));
    EXPECT_TRUE(f.lists("zc0.c", file(0)));
    EXPECT_TRUE(f.lists("zc8999.c", file(rounds * perRound - 1)));
    f.clock->advance(Seconds(IndexCoordinator::deltaStoreQuiet));
    f.settle();
    EXPECT_GT(f.index().liveDelta().memoryReturns(), returnsBefore);
}

TEST(AppCoordinatorBurst, InsideATreeTakenWholeNewFoldersCostNothingUntilItIsHandedBackWatched) {
    BurstHome f;
    ASSERT_TRUE(f.ready);
    const fs::path tree = f.userHome / "Unpacked";
    auto make = [&](const std::string& prefix, std::size_t folders) {
        for (std::size_t d = 0; d < folders; ++d) {
            const fs::path folder = tree / (prefix + std::to_string(d)) / "inner";
            fs::create_directories(folder);
            for (std::size_t i = 0; i < 100; ++i)
                std::ofstream(folder / (prefix + std::to_string(d) + "_" + std::to_string(i)));
        }
    };
    make("early", 170); // past the high-water mark
    // Delivered after the burst: the watcher has been asked to take the tree whole by then.
    const fs::path marker = f.userHome / "Pictures" / "marker.txt";
    HomeUnderRoot::write(marker);
    ASSERT_TRUE(f.changedInDelta(marker));
    const ChangeBurst& burst = f.index().changeBurst();
    // Under load the take may come in a later batch than the marker's.
    ASSERT_TRUE(f.drainUntil([&] { return burst.holds(tree.string()); }))
        << "not taken whole; the delta holds " << f.index().liveDelta().pending();
    ASSERT_EQ(burst.folders(), std::vector<std::string>{tree.string()});

    // 4,000 files in 40 new folders: the tree is named once a round, not once a file.
    const std::size_t before = burst.absorbedChanges();
    make("late", 40);
    const fs::path after = f.userHome / "Pictures" / "after.txt";
    HomeUnderRoot::write(after);
    ASSERT_TRUE(f.changedInDelta(after));
    EXPECT_LT(burst.absorbedChanges() - before, 400u);

    // Quiet: handed back once every folder inside is watched, then listed whole.
    ASSERT_TRUE(f.handedBack(tree));
    EXPECT_FALSE(burst.isAbsorbing());
    EXPECT_TRUE(f.lists("late39_99", tree / "late39" / "inner" / "late39_99"));
    EXPECT_TRUE(f.lists("early0_0", tree / "early0" / "inner" / "early0_0"));
    // A folder made while the tree was taken whole has its watch now.
    const fs::path newer = tree / "late7" / "inner" / "newer.txt";
    HomeUnderRoot::write(newer);
    EXPECT_TRUE(f.changedInDelta(newer));
}

// A copy that pauses, or goes on past the burst's longest wait, is listed while still being
// written, then taken whole again as it goes on: what its first listing found stays found
// until the tree is listed anew, and each file is shown once throughout.
TEST(AppCoordinatorBurst, ATreeListedAndTakenWholeAgainKeepsItsFilesFoundUntilListedAnew) {
    BurstHome f;
    ASSERT_TRUE(f.ready);
    const ChangeBurst& burst = f.index().changeBurst();
    const fs::path tree = f.userHome / "Copy";
    // 6,000 files in one go: a burst's pace, taken whole before the mark.
    auto copy = [&](const std::string& round) {
        for (std::size_t d = 0; d < 60; ++d)
            makeFiles(tree / (round + std::to_string(d)), round + std::to_string(d) + "q", 100);
        const fs::path marker = f.userHome / "Pictures" / round;
        fs::create_directory(marker);
        return f.changedInDelta(marker) && f.drainUntil([&] { return burst.holds(tree.string()); });
    };
    // Found once, whatever the delta built last.
    int builds = 0;
    auto shownOnce = [&](const std::string& name, const fs::path& path) {
        const fs::path marker = f.userHome / "Pictures" / ("built" + std::to_string(++builds));
        fs::create_directory(marker);
        if (!f.changedInDelta(marker)) return false;
        f.clock->advance(DeltaStorePacing::longestBuildDelay);
        f.settle();
        return std::ranges::count(f.search(name), path.string()) == 1;
    };
    const fs::path first = tree / "first7" / "first7q42";

    ASSERT_TRUE(copy("first"));
    ASSERT_TRUE(f.handedBack(tree));
    EXPECT_TRUE(shownOnce("first7q42", first));

    ASSERT_TRUE(copy("second"));
    // The copy goes on, so the tree stays taken, until a build after the take is in.
    const LiveDelta& delta = f.index().liveDelta();
    const std::uint64_t takenAt = delta.rebuildGeneration();
    for (int step = 0; step < 10 && delta.rebuildGeneration() == takenAt; ++step) {
        HomeUnderRoot::write(tree / "second0" / ("more" + std::to_string(step)));
        const fs::path marker = f.userHome / "Pictures" / ("more" + std::to_string(step));
        fs::create_directory(marker);
        ASSERT_TRUE(f.changedInDelta(marker));
        f.clock->advance(Seconds(1));
        f.settle();
    }
    ASSERT_NE(delta.rebuildGeneration(), takenAt);
    ASSERT_TRUE(burst.holds(tree.string()));
    EXPECT_EQ(std::ranges::count(f.search("first7q42"), first.string()), 1);

    ASSERT_TRUE(f.handedBack(tree));
    EXPECT_FALSE(burst.isAbsorbing());
    EXPECT_TRUE(shownOnce("first7q42", first));
    EXPECT_TRUE(shownOnce("second59q99", tree / "second59" / "second59q99"));
    const LiveDelta::Entries& arrived = delta.arrived();
    EXPECT_EQ(
        std::ranges::count_if(
            arrived, [&](const auto& entry) { return entry.first.starts_with(tree.string()); }),
        1);
}

// A copy that outlasts the burst's longest wait is listed, taken whole again, and listed again
// once quiet: the second listing reads only the folders whose watches heard something since
// the first (and the folders made since, whole), and every file is right once it lands.
TEST(AppCoordinatorBurst, ATreeListedAgainReadsOnlyTheFoldersHeardSinceItsListing) {
    BurstHome f;
    ASSERT_TRUE(f.ready);
    const ChangeBurst& burst = f.index().changeBurst();
    const LiveDelta& delta = f.index().liveDelta();
    const fs::path tree = f.userHome / "Copy";
    // Each round at a burst's pace: taken whole before the mark.
    auto copy = [&](const std::string& round, std::size_t folders) {
        for (std::size_t d = 0; d < folders; ++d)
            makeFiles(tree / (round + std::to_string(d)), round + std::to_string(d) + "q", 100);
        const fs::path marker = f.userHome / "Pictures" / round;
        fs::create_directory(marker);
        return f.changedInDelta(marker) && f.drainUntil([&] { return burst.holds(tree.string()); });
    };
    // The rows a search lists at `path`, and the size of the last.
    auto shown = [&](const std::string& name, const fs::path& path) {
        auto& model = f.app->overlayViewModel();
        model.updateQuery(name, std::nullopt);
        f.settle();
        std::pair<int, std::uint64_t> found{0, 0};
        for (const RankedRow& row : model.rows())
            if (row.path == path.string()) found = {found.first + 1, row.size};
        model.updateQuery("", std::nullopt);
        f.settle();
        return found;
    };
    auto listedAnew = [&] {
        const std::size_t folders = delta.listingFoldersRead();
        return f.handedBack(tree) &&
               f.drainUntil([&] { return delta.listingFoldersRead() != folders; });
    };

    ASSERT_TRUE(copy("first", 100));
    ASSERT_TRUE(listedAnew());
    const fs::path added = tree / "first3" / "added.txt";
    const fs::path deleted = tree / "first5" / "first5q7";
    const fs::path rewritten = tree / "first9" / "first9q3";
    const fs::path untouched = tree / "first70" / "first70q70";
    ASSERT_EQ(shown("first5q7", deleted).first, 1);
    // Heard while the tree is listed, then taken whole again with the copy going on: one file
    // added before the take, one deleted and one rewritten larger while it is taken.
    HomeUnderRoot::write(added);
    ASSERT_TRUE(f.changedInDelta(added));
    ASSERT_TRUE(copy("second", 40));
    // The watcher takes the tree whole on its own thread: once 100 files written inside come
    // as a few folders named rather than path by path, what follows is heard that way only.
    bool taken = false;
    std::size_t syncFiles = 0;
    for (int round = 0; round < 20 && !taken; ++round) {
        const std::size_t before = burst.absorbedChanges();
        makeFiles(tree / "first99", "sync" + std::to_string(round) + "_", 100);
        syncFiles += 100;
        const fs::path marker = f.userHome / "Pictures" / ("sync" + std::to_string(round));
        fs::create_directory(marker);
        ASSERT_TRUE(f.changedInDelta(marker));
        taken = burst.absorbedChanges() - before < 50;
    }
    ASSERT_TRUE(taken);
    fs::remove(deleted);
    std::ofstream(rewritten) << std::string(5000, 'x');
    // A folder made anew at a name the first listing held: what the old one held is gone.
    fs::remove_all(tree / "first20");
    HomeUnderRoot::write(tree / "first20" / "anew.txt");
    // Events come in order: these were heard with the tree taken whole.
    const fs::path edited = f.userHome / "Pictures" / "edited";
    fs::create_directory(edited);
    ASSERT_TRUE(f.changedInDelta(edited));
    const std::size_t foldersBefore = delta.listingFoldersRead();
    const std::size_t attributesBefore = delta.listingAttributesRead();

    ASSERT_TRUE(listedAnew());
    EXPECT_FALSE(burst.isAbsorbing());
    // Read again: the top, the five folders changed, the 40 folders made; the first
    // listing's other 95 folders and 9,500 files are kept as they were.
    EXPECT_LE(delta.listingFoldersRead() - foldersBefore, 50u);
    EXPECT_LE(delta.listingAttributesRead() - attributesBefore,
              4000u + 140 + 4 * 101 + 100 + syncFiles + 50);
    EXPECT_EQ(shown("added.txt", added).first, 1);
    EXPECT_EQ(shown("first5q7", deleted).first, 0);
    EXPECT_EQ(shown("first9q3", rewritten), std::pair(1, std::uint64_t{5000}));
    EXPECT_EQ(shown("first70q70", untouched).first, 1);
    EXPECT_EQ(shown("first20q5", tree / "first20" / "first20q5").first, 0);
    EXPECT_EQ(shown("anew.txt", tree / "first20" / "anew.txt").first, 1);
    EXPECT_EQ(shown("second39q99", tree / "second39" / "second39q99").first, 1);
}

// A copy slower than the burst's longest wait is listed while still being written; what it
// writes next takes the tree whole again at once, not path by path into the delta, and the
// listing once quiet reads only what was heard since, with every file right.
TEST(AppCoordinatorBurst, ACopyStillWrittenAfterItsListingAtTheLongestWaitIsTakenWholeAgain) {
    BurstHome f;
    ASSERT_TRUE(f.ready);
    const fs::path tree = f.userHome / "Copy";
    for (std::size_t d = 0; d < 60; ++d)
        makeFiles(tree / ("d" + std::to_string(d)), "d" + std::to_string(d) + "q", 100);
    const ChangeBurst& burst = f.index().changeBurst();
    const LiveDelta& delta = f.index().liveDelta();
    const fs::path marker = f.userHome / "Pictures" / "taken";
    fs::create_directory(marker);
    ASSERT_TRUE(f.changedInDelta(marker));
    ASSERT_TRUE(f.drainUntil([&] { return burst.holds(tree.string()); }));

    // A file a second, never quiet, until the longest wait hands the tree back.
    int written = 0;
    auto writeMore = [&] {
        const std::size_t absorbed = burst.absorbedChanges();
        const std::size_t pending = delta.pending();
        HomeUnderRoot::write(tree / "d0" / ("slow" + std::to_string(written++)));
        return f.drainUntil(
            [&] { return burst.absorbedChanges() != absorbed || delta.pending() != pending; });
    };
    const std::size_t settled = burst.settledFolders();
    for (int second = 0; second < 90 && burst.settledFolders() == settled; ++second) {
        ASSERT_TRUE(writeMore());
        f.clock->advance(Seconds(1));
        f.settle();
    }
    ASSERT_TRUE(f.drainUntil(
        [&] { return !burst.holds(tree.string()) && delta.arrived().contains(tree.string()); }));

    // The copy goes on: its next file takes the tree whole again, nothing left in the delta.
    const std::size_t pending = delta.pending();
    ASSERT_TRUE(writeMore());
    EXPECT_TRUE(burst.holds(tree.string()));
    EXPECT_EQ(delta.pending(), pending);
    // Meanwhile the listing made at the longest wait stands.
    for (int second = 0; second < 4; ++second) {
        ASSERT_TRUE(writeMore());
        f.clock->advance(Seconds(1));
        f.settle();
    }
    ASSERT_TRUE(burst.holds(tree.string()));
    EXPECT_TRUE(f.lists("d30q30", tree / "d30" / "d30q30"));

    const fs::path added = tree / "d7" / "added.txt";
    const fs::path removed = tree / "d9" / "d9q9";
    HomeUnderRoot::write(added);
    fs::remove(removed);
    ASSERT_TRUE(writeMore());
    const std::size_t folders = delta.listingFoldersRead();
    ASSERT_TRUE(f.handedBack(tree));
    EXPECT_FALSE(burst.isAbsorbing());
    // The top and the three folders written: the other 57 keep the first listing.
    EXPECT_LE(delta.listingFoldersRead() - folders, 10u);
    EXPECT_TRUE(f.lists("added.txt", added));
    EXPECT_FALSE(f.lists("d9q9", removed));
    EXPECT_TRUE(f.lists("d50q50", tree / "d50" / "d50q50"));
    const std::string last = "slow" + std::to_string(written - 1);
    EXPECT_TRUE(f.lists(last, tree / "d0" / last));
}

TEST(AppCoordinatorBurst, ATreeMadeAndRemovedInABurstAsksNoRescanOfTheWholeIndex) {
    BurstHome f;
    ASSERT_TRUE(f.ready);
    // The fixture's probes stay in the delta: the watches saw them.
    const std::size_t pendingBefore = f.index().liveDelta().pending();

    const fs::path tree = f.userHome / "Unpacked";
    for (std::size_t d = 0; d < 170; ++d) { // past the high-water mark
        const fs::path folder = tree / ("d" + std::to_string(d));
        fs::create_directories(folder);
        for (std::size_t i = 0; i < 100; ++i)
            std::ofstream(folder / ("file" + std::to_string(d) + "_" + std::to_string(i)));
    }
    fs::remove_all(tree);
    // Nothing else is to come, so only time can tell when the watcher has read it all.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::duration<double>(IndexCoordinator::watchLatency + 1.5);
    while (std::chrono::steady_clock::now() < until) {
        f.settle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const ChangeBurst& burst = f.index().changeBurst();
    ASSERT_EQ(burst.folders(), std::vector<std::string>{tree.string()});

    // Quiet: handed back gone, it is one tombstone, and that is the rescan of it.
    f.clock->advance(Seconds(3));
    ASSERT_TRUE(
        f.drainUntil([&] { return f.index().liveDelta().tombstones().contains(tree.string()); }));
    EXPECT_EQ(f.index().liveDelta().pending(), pendingBefore + 1);
    for (int tick = 1; tick <= 20; ++tick) {
        f.clock->advance(Seconds(IndexCoordinator::automaticRescanCheckInterval));
        if (f.index().isScanning()) {
            ADD_FAILURE() << "a rescan of the whole index " << tick * 15 << " s after the burst";
            break;
        }
    }
}

// A tree made while the app was down, past what the delta takes path by path: the catch-up
// at the next start lists that tree whole beside the few other changes, rather than rescan
// the whole home.
TEST(AppCoordinatorBurst, ATreeMadeWhileTheAppWasDownIsListedWholeRatherThanTheHomeRescanned) {
    HomeUnderRoot f;
    f.launch();
    f.settle();
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    ASSERT_TRUE(f.watchesPlaced());
    f.index().checkpointWatchState();
    f.app.reset();
    f.settle();

    const fs::path tree = f.userHome / "Unpacked";
    HomeUnderRoot::makeTreePastTheDeltaCap(tree);
    const fs::path whileDown = f.userHome / "Documents" / "while-down.txt";
    HomeUnderRoot::write(whileDown);

    f.launch();
    f.settle();
    const auto served = f.index().store();
    ASSERT_NE(served, nullptr);
    ASSERT_TRUE(waitFor([&] {
        f.settle();
        return f.index().liveDelta().arrived().contains(tree.string()) ||
               f.index().store() != served || f.index().isScanning();
    }));
    EXPECT_TRUE(f.index().store() == served && !f.index().isScanning())
        << "the whole home was rescanned";
    EXPECT_TRUE(f.index().liveDelta().arrived().contains(tree.string()));
    ASSERT_TRUE(f.waitForDelta(whileDown));
    const fs::path deep = tree / "d104" / "u104x42q";
    const auto listed = f.search("u104x42q");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), deep.string()), 1);
}

// Another program takes the room left while a tree is taken whole: the watches the app gives
// up then (the newest first) are never the tree's own, so the tree still tells it is busy
// rather than seeming quiet at once, and is listed once quiet with all it came to hold. Run
// by the CTest entry "shell.own-watch-limit".
TEST(OwnWatchLimit, ATreeTakenWholeKeepsItsWatchWhenAnotherProgramTakesTheRoom) {
    if (std::getenv("ULMARO_TEST_OWN_WATCH_LIMIT") == nullptr)
        GTEST_SKIP() << "needs a user namespace with a limit of its own";
    setOwnWatchLimit(1000);
    WatchHolder other(300);
    ASSERT_EQ(other.held, 300u);
    // Older folders enough that the quarter given up reaches past the burst's own.
    BurstHome f(200);
    ASSERT_TRUE(f.ready);
    const fs::path tree = f.userHome / "Unpacked";
    for (std::size_t d = 0; d < 20; ++d) // past the high-water mark
        makeFiles(tree / ("d" + std::to_string(d)), "file" + std::to_string(d) + "_", 800);
    const fs::path marker = f.userHome / "Documents" / "marker.txt";
    HomeUnderRoot::write(marker);
    ASSERT_TRUE(f.changedInDelta(marker));
    const ChangeBurst& burst = f.index().changeBurst();
    // Under load the take may come in a later batch than the marker's.
    ASSERT_TRUE(f.drainUntil([&] { return burst.holds(tree.string()); }))
        << "not taken whole; the delta holds " << f.index().liveDelta().pending();
    ASSERT_EQ(burst.folders(), std::vector<std::string>{tree.string()});

    // The room is taken; the app's next watch is refused, and it gives up a quarter of its
    // watches.
    WatchHolder rest(1000);
    ASSERT_EQ(rest.roomLeft(), 0u);
    const fs::path fresh = f.userHome / "Pictures" / "fresh";
    fs::create_directories(fresh);
    ASSERT_TRUE(f.changedInDelta(fresh));

    // The tree goes on growing, a second at a time: still busy, never handed back meanwhile.
    for (int round = 0; round < 4; ++round) {
        makeFiles(tree, "late" + std::to_string(round) + "_", 50);
        const fs::path tick = f.userHome / "Documents" / ("tick" + std::to_string(round));
        HomeUnderRoot::write(tick);
        ASSERT_TRUE(f.changedInDelta(tick));
        f.clock->advance(Seconds(1));
        f.settle();
        EXPECT_TRUE(burst.holds(tree.string())) << "handed back while still busy, round " << round;
    }

    // Quiet: listed once, whole, the last files with the first.
    ASSERT_TRUE(f.handedBack(tree));
    // The folder made without a watch is followed by its times too: each settled once.
    EXPECT_EQ(burst.settledFolders(), 2u);
    EXPECT_TRUE(f.lists("late3_49", tree / "late3_49"));
    EXPECT_TRUE(f.lists("file19_799", tree / "d19" / "file19_799"));
}

// Another program takes the room before the app has taken a tree whole: as the burst begins,
// or while the tree is still being made (its next folders then get no watch). The app gives
// up its newest watches, the tree's own among them, and hears no more of it. With no watch to
// tell that it is still busy, the tree is followed by its folders' times: listed once they
// stand still, with all it came to hold, each file once, never while it grows. Run by the
// CTest entry "shell.own-watch-limit".
TEST(OwnWatchLimit, ATreeTakenWholeWithoutAWatchIsListedOnlyOnceItsTimesStandStill) {
    if (std::getenv("ULMARO_TEST_OWN_WATCH_LIMIT") == nullptr)
        GTEST_SKIP() << "needs a user namespace with a limit of its own";
    struct Case {
        const char* name;
        std::size_t roomTakenBefore; // the folder of the tree made once the room is taken
    };
    for (const Case& c :
         {Case{"taken as the burst begins", 20}, Case{"taken while the tree is made", 2}}) {
        SCOPED_TRACE(c.name);
        setOwnWatchLimit(1000);
        WatchHolder other(300);
        ASSERT_EQ(other.held, 300u);
        BurstHome f(200);
        ASSERT_TRUE(f.ready);
        const fs::path tree = f.userHome / "Unpacked";
        // Past the high-water mark once whole; the room is taken when the tree's folder
        // `roomTakenBefore` is to come, and the app's next watch is refused: it gives up a
        // quarter of its watches, the newest (the tree's) first.
        // While the tree is made, the room is taken once the app has heard all before: had it
        // measured the room half taken, it would give up watches that the other program takes
        // too, the tree's own folder among them, and hear nothing more of the tree.
        std::optional<WatchHolder> rest;
        for (std::size_t d = 0; d < 20; ++d) {
            if (d == c.roomTakenBefore) {
                const fs::path heard = f.userHome / "Documents" / "heard";
                fs::create_directory(heard);
                ASSERT_TRUE(f.changedInDelta(heard));
                rest.emplace(1000);
            }
            makeFiles(tree / ("d" + std::to_string(d)), "file" + std::to_string(d) + "_", 800);
        }
        if (!rest) rest.emplace(1000);
        const fs::path fresh = f.userHome / "Pictures" / "fresh";
        fs::create_directories(fresh);
        // Once `fresh` is heard the app has met the refusal. The room it gave up may be free
        // again, or taken by the other program if it gave it up while that one still filled
        // the room: either way the tree's watches are gone, as `unseen` tells below.
        ASSERT_TRUE(f.changedInDelta(fresh));
        const ChangeBurst& burst = f.index().changeBurst();
        ASSERT_TRUE(burst.holds(tree.string()));
        const fs::path unseen = tree / "d3" / "unseen.txt";
        HomeUnderRoot::write(unseen);
        const fs::path tick = f.userHome / "Documents" / "tick";
        HomeUnderRoot::write(tick);
        ASSERT_TRUE(f.changedInDelta(tick));
        ASSERT_FALSE(f.index().liveDelta().changed().contains(unseen.string()))
            << "the tree kept a watch: this is not the case looked at";

        // The tree goes on growing, a second at a time, unheard: still busy, never listed.
        for (int round = 0; round < 5; ++round) {
            makeFiles(tree, "late" + std::to_string(round) + "_", 50);
            f.clock->advance(Seconds(1));
            f.settle();
            EXPECT_TRUE(burst.holds(tree.string()))
                << "listed while still growing, round " << round;
        }
        EXPECT_FALSE(f.index().liveDelta().arrived().contains(tree.string()));

        // Its times stand still: listed once, whole, the last files with the first, by the
        // delta (the index is not rescanned for it).
        const auto served = f.index().store();
        ASSERT_TRUE(f.handedBack(tree));
        EXPECT_FALSE(burst.isAbsorbing());
        const fs::path last = tree / "d19" / "file19_799";
        int polls = 0, turns = 0;
        EXPECT_TRUE(f.drainUntil([&] {
            if (polls++ % 100 == 0 && turns++ < 5)
                f.clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
            return f.search("file19_799").size() == 1;
        }));
        EXPECT_TRUE(f.index().store() == served && !f.index().isScanning())
            << "the whole home was rescanned";
        EXPECT_TRUE(f.lists("late4_49", tree / "late4_49"));
        EXPECT_TRUE(f.lists("unseen.txt", unseen));
        EXPECT_TRUE(f.lists("file19_799", last));
        // Heard one by one before the watch went, and listed whole after: shown once.
        const fs::path first = tree / "d0" / "file0_0";
        const auto listed = f.search("file0_0");
        EXPECT_EQ(std::count(listed.begin(), listed.end(), first.string()), 1);
    }
}

} // namespace
} // namespace ulmaro::test
