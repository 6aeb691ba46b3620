// What the live delta reads from disk and makes records of at each of its builds, through the
// app's own road (real inotify, the coordinator's filter and pacing, the builds on their queue,
// the engine the app builds): what changed since the build before, not every path the delta
// holds nor the listings it carries, and what a folder's change may have touched without a
// word of its own.
#include "HomeUnderRootFixture.h"

#include <fstream>
#include <map>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

struct Quiet : HomeUnderRoot {
    Quiet() {
        launch();
        settle();
        ready = watchesPlaced();
    }

    /// Waits until every change made before is in the delta and built: a folder made comes
    /// as one event, after theirs.
    bool built(const std::string& marker) {
        const fs::path folder = userHome / "Pictures" / marker;
        fs::create_directories(folder);
        return waitForDelta(folder);
    }

    /// Each row named `text` that a search for it lists, with its size.
    std::map<std::string, std::uint64_t> rows(const std::string& text) {
        auto& model = app->overlayViewModel();
        model.updateQuery(text, std::nullopt);
        settle();
        std::map<std::string, std::uint64_t> found;
        for (const RankedRow& row : model.rows())
            if (row.path.starts_with(userHome.string() + "/") &&
                fs::path(row.path).filename() == text)
                found[row.path] = row.size;
        model.updateQuery("", std::nullopt);
        settle();
        return found;
    }

    bool ready = false;
};

TEST(AppCoordinatorDeltaBuild, ABuildReadsWhatChangedSinceTheBuildBeforeAndWhatAFolderTouched) {
    Quiet f;
    ASSERT_TRUE(f.ready);
    const LiveDelta& delta = f.index().liveDelta();
    // 600 notes saved one after another: held path by path, far below a burst.
    const fs::path notes = f.userHome / "Documents" / "notes";
    for (int i = 0; i < 600; ++i)
        HomeUnderRoot::write(notes / ("note" + std::to_string(i) + ".txt"));
    ASSERT_TRUE(f.built("notesMade"));
    ASSERT_GE(delta.changed().size(), 600u);

    // One document saved: its build reads it and the few folders the delta holds, not the
    // 600 notes again.
    const std::size_t before = delta.changedPathsRead();
    HomeUnderRoot::write(f.userHome / "Documents" / "letter.odt", std::string(40, 'l'));
    ASSERT_TRUE(f.built("letterSaved"));
    EXPECT_LT(delta.changedPathsRead() - before, 30u);
    EXPECT_EQ(f.rows("letter.odt"), (std::map<std::string, std::uint64_t>{
                                        {(f.userHome / "Documents" / "letter.odt").string(), 40}}));

    // A note rewritten is its own change, read again. The notes' folder renamed away and
    // another made at its name: no word comes of each note, and none stays where it was.
    HomeUnderRoot::write(notes / "note7.txt", std::string(700, 'x'));
    ASSERT_TRUE(f.built("noteRewritten"));
    EXPECT_EQ(f.rows("note7.txt"),
              (std::map<std::string, std::uint64_t>{{(notes / "note7.txt").string(), 700}}));
    const fs::path moved = f.userHome / "Documents" / "moved";
    fs::rename(notes, moved);
    HomeUnderRoot::write(notes / "note9.txt", std::string(900, 'y'));
    ASSERT_TRUE(f.built("folderReplaced"));
    EXPECT_EQ(f.rows("note9.txt"),
              (std::map<std::string, std::uint64_t>{{(notes / "note9.txt").string(), 900},
                                                    {(moved / "note9.txt").string(), 1}}));
    EXPECT_EQ(f.rows("note8.txt"),
              (std::map<std::string, std::uint64_t>{{(moved / "note8.txt").string(), 1}}));
    EXPECT_EQ(f.rows("note7.txt"),
              (std::map<std::string, std::uint64_t>{{(moved / "note7.txt").string(), 700}}));
}

TEST(AppCoordinatorDeltaBuild, BuildsThatFollowOneAnotherMakeRecordsOfWhatCameSinceTheBuildBefore) {
    Quiet f;
    ASSERT_TRUE(f.ready);
    const LiveDelta& delta = f.index().liveDelta();
    // A folder of 300 files moved in, listed whole; then a copy into it, round by round, each
    // round's files below the pace of a burst, the builds following one another.
    const fs::path copy = f.userHome / "Documents" / "Copy";
    const fs::path outside = f.dir / "outside" / "Copy";
    for (int i = 0; i < 300; ++i)
        HomeUnderRoot::write(outside / ("old" + std::to_string(i / 100)) /
                             ("old" + std::to_string(i) + ".c"));
    fs::rename(outside, copy);
    ASSERT_TRUE(f.built("movedIn"));
    ASSERT_TRUE(delta.arrived().contains(copy.string()));

    constexpr int rounds = 6, perRound = 150;
    const std::size_t before = delta.recordsMade();
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < perRound; ++i)
            HomeUnderRoot::write(copy / ("new" + std::to_string(r)) /
                                     ("new" + std::to_string(r * perRound + i) + ".c"),
                                 std::string(std::size_t(r + 1), 'n'));
        ASSERT_TRUE(f.built("round" + std::to_string(r)));
    }
    // Each build made afresh makes the listing's 300 records and every file copied so far
    // again: about 6 x 300 + 150 x 21 in all. Only what came since, and the few folders
    // changed, are about 900.
    EXPECT_LT(delta.recordsMade() - before, std::size_t{2 * rounds * perRound});

    // Whatever the builds kept, each file is listed once, as it is.
    EXPECT_EQ(f.rows("new0.c"),
              (std::map<std::string, std::uint64_t>{{(copy / "new0" / "new0.c").string(), 1}}));
    EXPECT_EQ(f.rows("new899.c"),
              (std::map<std::string, std::uint64_t>{{(copy / "new5" / "new899.c").string(), 6}}));
    EXPECT_EQ(f.rows("old299.c"),
              (std::map<std::string, std::uint64_t>{{(copy / "old2" / "old299.c").string(), 1}}));
    // A file rewritten and another removed meanwhile: the records of the build before do not
    // stand for them.
    HomeUnderRoot::write(copy / "new2" / "new300.c", std::string(30, 'r'));
    fs::remove(copy / "new3" / "new450.c");
    ASSERT_TRUE(f.built("changedAgain"));
    EXPECT_EQ(f.rows("new300.c"),
              (std::map<std::string, std::uint64_t>{{(copy / "new2" / "new300.c").string(), 30}}));
    EXPECT_TRUE(f.rows("new450.c").empty());
}

} // namespace
} // namespace ulmaro::test
