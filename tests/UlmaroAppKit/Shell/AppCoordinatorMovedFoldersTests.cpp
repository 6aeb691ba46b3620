// Folders renamed, moved in and moved out while the app runs: their files are found under
// the new path and no longer under the old one, through the app's own road (real inotify,
// the index coordinator's filter, the live delta, the engine the app builds).
#include "HomeUnderRootFixture.h"
#include "UlmaroAppKit/Indexing/DeltaStorePacing.h"
#include "UlmaroKit/Index/ChildrenTable.h"
#include "support/DeepTree.h"

#include <algorithm>
#include <map>
#include <sys/resource.h>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

struct MovingHome : HomeUnderRoot {
    fs::path outside = dir / "outside";

    /// `prepare` makes more of the user's folders before the app starts.
    explicit MovingHome(const std::function<void(const fs::path& home)>& prepare = {}) {
        if (prepare) prepare(userHome);
        for (const char* file :
             {"Projects/plan.txt", "Projects/site/index.html",
              "Projects/site/assets/img/deeplogo.png", "Projects/site/node_modules/dep/lib.js",
              "Music/album/track01.ogg"})
            write(userHome / file);
        for (const char* file : {"Incoming/readmein.txt", "Incoming/a/b/inphoto.jpg"})
            write(outside / file);
        launch();
        settle();
        ready = std::holds_alternative<IndexCoordinator::Ready>(index().state()) &&
                watchesPlaced();
    }

    bool lists(const std::string& text, const fs::path& path) {
        const auto paths = search(text);
        return std::find(paths.begin(), paths.end(), path.string()) != paths.end();
    }

    /// Whether a search lists nothing under `folder`.
    bool listsNothingUnder(const std::string& text, const fs::path& folder) {
        const std::string prefix = folder.string() + "/";
        const auto paths = search(text);
        return std::none_of(paths.begin(), paths.end(),
                            [&](const std::string& p) { return p.starts_with(prefix); });
    }

    bool ready = false;
};

TEST(AppCoordinatorMovedFolders, RenamedMovedInAndMovedOutFoldersBringTheirContents) {
    MovingHome f;
    ASSERT_TRUE(f.ready);
    const fs::path projects = f.userHome / "Projects";
    const fs::path renamed = f.userHome / "Renamed";
    ASSERT_TRUE(f.lists("deeplogo", projects / "site" / "assets" / "img" / "deeplogo.png"));

    // Renamed inside the tree: every level below comes along, the filter still applies.
    fs::rename(projects, renamed);
    ASSERT_TRUE(f.waitForDelta(renamed));
    EXPECT_TRUE(f.lists("deeplogo", renamed / "site" / "assets" / "img" / "deeplogo.png"));
    EXPECT_TRUE(f.lists("plan", renamed / "plan.txt"));
    EXPECT_TRUE(f.lists("img", renamed / "site" / "assets" / "img"));
    EXPECT_TRUE(f.listsNothingUnder("deeplogo", projects));
    EXPECT_TRUE(f.listsNothingUnder("lib.js", renamed / "site" / "node_modules"));

    // Moved into another folder, then a folder inside it renamed: both moves hold.
    const fs::path moved = f.userHome / "Documents" / "Renamed";
    fs::rename(renamed, moved);
    ASSERT_TRUE(f.waitForDelta(moved));
    fs::rename(moved / "site" / "assets", moved / "site" / "media");
    ASSERT_TRUE(f.waitForDelta(moved / "site" / "media"));
    EXPECT_TRUE(f.lists("deeplogo", moved / "site" / "media" / "img" / "deeplogo.png"));
    EXPECT_TRUE(f.lists("index.html", moved / "site" / "index.html"));
    EXPECT_TRUE(f.listsNothingUnder("deeplogo", renamed));
    EXPECT_TRUE(f.listsNothingUnder("deeplogo", moved / "site" / "assets"));

    // Moved in from outside the watched tree: listed, and watched from then on.
    const fs::path incoming = f.userHome / "Downloads" / "Incoming";
    fs::create_directories(incoming.parent_path());
    ASSERT_TRUE(f.waitForDelta(incoming.parent_path()));
    fs::rename(f.outside / "Incoming", incoming);
    ASSERT_TRUE(f.waitForDelta(incoming));
    EXPECT_TRUE(f.lists("inphoto", incoming / "a" / "b" / "inphoto.jpg"));
    HomeUnderRoot::write(incoming / "a" / "b" / "laterin.txt");
    ASSERT_TRUE(f.waitForDelta(incoming / "a" / "b" / "laterin.txt"));
    EXPECT_TRUE(f.lists("laterin", incoming / "a" / "b" / "laterin.txt"));

    // Moved out of the tree: gone, with everything below it, however it came.
    fs::rename(moved, f.outside / "Projects");
    fs::rename(f.userHome / "Music", f.outside / "Music");
    const fs::path marker = f.userHome / "Documents" / "afterout.txt";
    HomeUnderRoot::write(marker);
    ASSERT_TRUE(f.waitForDelta(marker));
    EXPECT_TRUE(f.search("deeplogo").empty());
    EXPECT_TRUE(f.search("track01").empty());
    EXPECT_TRUE(f.search("album").empty());
}

// Two indexed folders swap places (mv alpha tmp; mv beta alpha; mv tmp beta), and back, then
// again inside their parent once it is renamed (the delta lists it and carries its records),
// and once that parent is moved into another renamed folder (a listing inside a listing):
// each file is listed once, at the path it has now, however the main index and the delta
// held the two paths before.
TEST(AppCoordinatorMovedFolders, SwappedFoldersListEachFileOnceWhereItIs) {
    MovingHome f;
    ASSERT_TRUE(f.ready);
    fs::path parent = f.userHome / "Projects";
    const std::map<std::string, std::vector<std::string>> held = {
        {"alpha", {"onlyalpha.txt", "both.txt", "deep/alphadeep.txt", "deep/samedeep.md"}},
        {"beta",
         {"onlybeta.txt", "both.txt", "deep/betadeep.txt", "deep/samedeep.md", "wasgone.txt"}}};
    for (const auto& [folder, files] : held)
        for (const std::string& file : files)
            HomeUnderRoot::write(parent / folder / file);
    // Indexed by a rescan, as a user's folders are.
    f.index().rebuildNow();
    f.settle();
    ASSERT_TRUE(f.lists("onlyalpha", parent / "alpha" / "onlyalpha.txt"));
    // Held by the delta before the swap: a file made, and one deleted whose name the other
    // folder holds too.
    HomeUnderRoot::write(parent / "alpha" / "madelive.txt");
    HomeUnderRoot::write(parent / "alpha" / "wasgone.txt");
    ASSERT_TRUE(f.waitForDelta(parent / "alpha" / "wasgone.txt"));
    fs::remove(parent / "alpha" / "wasgone.txt");
    const fs::path removal = f.userHome / "Documents" / "afterremoval.txt";
    HomeUnderRoot::write(removal);
    ASSERT_TRUE(f.waitForDelta(removal));
    ASSERT_TRUE(
        f.index().liveDelta().tombstones().contains((parent / "alpha" / "wasgone.txt").string()));

    // Where each file is, given the folder it was made in and whether the two are swapped.
    auto expect = [&](bool swapped, const char* when) {
        SCOPED_TRACE(when);
        const fs::path alpha = parent / "alpha";
        const fs::path beta = parent / "beta";
        const fs::path alphaNow = swapped ? beta : alpha;
        const fs::path betaNow = swapped ? alpha : beta;
        const std::map<std::string, std::vector<fs::path>> wanted = {
            {"onlyalpha", {alphaNow / "onlyalpha.txt"}},
            {"onlybeta", {betaNow / "onlybeta.txt"}},
            {"both.txt", {alpha / "both.txt", beta / "both.txt"}},
            {"alphadeep", {alphaNow / "deep" / "alphadeep.txt"}},
            {"betadeep", {betaNow / "deep" / "betadeep.txt"}},
            {"samedeep", {alpha / "deep" / "samedeep.md", beta / "deep" / "samedeep.md"}},
            {"madelive", {alphaNow / "madelive.txt"}},
            {"wasgone", {betaNow / "wasgone.txt"}}};
        f.expectListed(wanted);
    };
    auto swapFolders = [&](const char* marker) {
        fs::rename(parent / "alpha", parent / "swaptmp");
        fs::rename(parent / "beta", parent / "alpha");
        fs::rename(parent / "swaptmp", parent / "beta");
        const fs::path after = f.userHome / "Documents" / marker;
        HomeUnderRoot::write(after);
        ASSERT_TRUE(f.waitForDelta(after));
    };
    expect(false, "before the swap");
    swapFolders("afterswap.txt");
    expect(true, "swapped");
    swapFolders("afterswapback.txt");
    expect(false, "swapped back");

    // Inside a folder the delta lists: the records it carries below each swapped path are the
    // old folder's.
    const fs::path renamed = f.userHome / "Renamed";
    fs::rename(parent, renamed);
    parent = renamed;
    ASSERT_TRUE(f.waitForDelta(parent));
    expect(false, "parent renamed");
    swapFolders("afterswapinside.txt");
    expect(true, "swapped inside the renamed parent");
    swapFolders("afterswapbackinside.txt");
    expect(false, "swapped back inside the renamed parent");

    // Inside the parent moved into another renamed folder: listed inside that one's listing,
    // the records it carries below each swapped path are the old folder's.
    const fs::path music = f.userHome / "RenamedMusic";
    fs::rename(f.userHome / "Music", music);
    ASSERT_TRUE(f.waitForDelta(music));
    fs::rename(parent, music / "Pair");
    parent = music / "Pair";
    ASSERT_TRUE(f.waitForDelta(parent));
    expect(false, "moved into a renamed folder");
    swapFolders("afterswapnested.txt");
    expect(true, "swapped inside a folder moved into a renamed one");
    swapFolders("afterswapbacknested.txt");
    expect(false, "swapped back inside a folder moved into a renamed one");
}

// With the panel shown, each batch of changes builds the delta again and an engine that counts
// each file once; what they look up in the main index (a renamed folder's records, the paths
// the delta shadows) is found through one table of its folders per main index, made once: a
// batch reads what changed, never the whole index again.
TEST(AppCoordinatorMovedFolders, BatchesLookUpTheirChangesWithoutReadingTheWholeIndexAgain) {
    MovingHome f;
    ASSERT_TRUE(f.ready);
    f.app->summon();
    f.settle();
    const auto main = f.index().store();
    ASSERT_TRUE(main);
    // The first batch's engine makes the main index's table.
    HomeUnderRoot::write(f.userHome / "Documents" / "first.txt");
    ASSERT_TRUE(f.waitForDelta(f.userHome / "Documents" / "first.txt"));
    const std::uint64_t readBefore = ChildrenTable::recordsReadByBuilds();
    const std::size_t enginesBefore = f.engines.size();

    const fs::path renamed = f.userHome / "Plans";
    fs::rename(f.userHome / "Projects", renamed);
    HomeUnderRoot::write(f.userHome / "Documents" / "second.txt");
    ASSERT_TRUE(f.waitForDelta(f.userHome / "Documents" / "second.txt"));
    HomeUnderRoot::write(f.userHome / "Music" / "album" / "track02.ogg");
    ASSERT_TRUE(f.waitForDelta(f.userHome / "Music" / "album" / "track02.ogg"));
    fs::remove(f.userHome / "Pictures" / "cat.jpg");
    HomeUnderRoot::write(f.userHome / "Documents" / "third.txt");
    ASSERT_TRUE(f.waitForDelta(f.userHome / "Documents" / "third.txt"));
    ASSERT_EQ(f.index().store(), main);
    EXPECT_GE(f.engines.size(), enginesBefore + 3);
    EXPECT_EQ(ChildrenTable::recordsReadByBuilds(), readBefore);

    // The totals still count each file once, where it is.
    auto& model = f.app->overlayViewModel();
    const std::vector<std::pair<std::string, std::int64_t>> totals = {
        {"deeplogo", 1}, {"plan.txt", 1}, {"track0", 2}, {"cat.jpg", 0}, {"third.txt", 1}};
    for (const auto& [text, total] : totals) {
        model.updateQuery(text, std::nullopt);
        f.settle();
        const auto* results = model.state.get().resultsIfAny();
        EXPECT_EQ(results ? results->totalMatches : 0, total) << text;
    }
    EXPECT_TRUE(f.lists("deeplogo", renamed / "site" / "assets" / "img" / "deeplogo.png"));
}

/// The soft limit on open descriptors, lowered for a scope.
struct LowerDescriptorLimit {
    rlimit before{};
    explicit LowerDescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &before);
        rlimit lowered = before;
        lowered.rlim_cur = std::min(soft, before.rlim_cur);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~LowerDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &before); }
};

// A folder 1,100 levels deep, with folders beside each level, renamed inside the tree
// while the process may open few descriptors: its listing holds no descriptor per level,
// and every entry is found at the new path.
TEST(AppCoordinatorMovedFolders, ADeepRenamedFolderIsListedWholeUnderALowDescriptorLimit) {
    constexpr int levels = 1100;
    constexpr int sides = 4;
    std::string deepest;
    MovingHome f([&](const fs::path& home) {
        deepest = makeDeepChain(home / "Archive", levels, 1, sides);
        makeFileIn(home / "Archive", deepest, "deepbottom.txt");
    });
    ASSERT_TRUE(f.ready);
    const fs::path archive = f.userHome / "Archive";
    ASSERT_TRUE(f.lists("deepbottom", deepest + "/deepbottom.txt"));

    const LowerDescriptorLimit limit(512);
    const fs::path renamed = f.userHome / "Archived";
    fs::rename(archive, renamed);
    // The watcher may still be placing the chain's watches on a busy machine: its events
    // come after them.
    ASSERT_TRUE(f.waitForDelta(renamed, std::chrono::seconds(180)));
    const std::string moved = renamed.string() + deepest.substr(archive.string().size());
    EXPECT_TRUE(f.lists("deepbottom", moved + "/deepbottom.txt"));
    EXPECT_TRUE(f.listsNothingUnder("deepbottom", archive));
    const auto& store = f.index().liveDelta().store();
    ASSERT_NE(store, nullptr);
    EXPECT_GE(store->count(), std::size_t{levels} * (sides + 1) + 1);
}

// More entries than the delta keeps of single changes: none of them may be dropped.
TEST(AppCoordinatorMovedFolders, AFolderLargerThanTheDeltaCapMovedInKeepsEveryEntry) {
    MovingHome f;
    ASSERT_TRUE(f.ready);
    const fs::path big = f.outside / "Big";
    fs::create_directories(big / "inner");
    for (std::size_t k = 0; k < IndexCoordinator::deltaCap; ++k)
        std::ofstream(big / "inner" / ("f" + std::to_string(k)));
    HomeUnderRoot::write(big / "firstlevel.txt");
    const fs::path arrived = f.userHome / "Big";
    fs::rename(big, arrived);
    // Its first level is reported first, so the cap trims it from the single changes.
    ASSERT_TRUE(waitFor([&] {
        f.main->drain();
        return f.index().liveDelta().changed().size() > IndexCoordinator::deltaCap / 2;
    }));
    // A delta this large waits longer for its build.
    f.clock->advance(DeltaStorePacing::longestBuildDelay);
    f.settle();
    EXPECT_TRUE(f.lists("firstlevel", arrived / "firstlevel.txt"));
    EXPECT_TRUE(f.lists("f19999", arrived / "inner" / "f19999"));
    const auto& store = f.index().liveDelta().store();
    ASSERT_NE(store, nullptr);
    EXPECT_GE(store->count(), IndexCoordinator::deltaCap + 2);
}

} // namespace
} // namespace ulmaro::test
