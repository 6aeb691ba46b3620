// A path whose folder was replaced by another thing: two folders swapped just before the app
// was killed, a folder exchanged with a file. Each file is listed once, where it is now, live
// and after a restart, through the app's own road (real inotify, the catch-up, the index
// coordinator's filter, the live delta, the engine the app builds).
#include "HomeUnderRootFixture.h"

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <thread>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

using Placement = std::map<std::string, std::vector<fs::path>>;

// Killed: nothing saved at the end (no checkpoint), the watcher's pending batch lost.
void kill(HomeUnderRoot& f) {
    f.app.reset();
    f.settle();
}

// Started again; true once the catch-up holds `arrived` (it comes beside the live changes).
bool restart(HomeUnderRoot& f, const fs::path& arrived) {
    f.launch();
    f.settle();
    return std::holds_alternative<IndexCoordinator::Ready>(f.index().state()) &&
           f.waitForDelta(arrived);
}

// `mv alpha t; mv beta alpha; mv t beta` on two folders whose subfolders share their names,
// then a kill before the app heard of it: the index holds each path's files of the other
// folder, and the folders' own times say only that they were renamed. The next start lists
// both whole, as folders that arrived, and watches what they hold now, then a clean restart
// keeps them right.
TEST(AppCoordinatorReplacedFolders, FoldersSwappedJustBeforeAKillAreListedWholeAtTheNextStart) {
    HomeUnderRoot f;
    const fs::path parent = f.userHome / "Projects";
    const std::map<std::string, std::vector<std::string>> held = {
        {"alpha", {"alphatop.txt", "docs/alphadoc.txt", "docs/notes/alphanote.md", "src/alpha.c"}},
        {"beta", {"betatop.txt", "docs/betadoc.txt", "docs/drafts/betadraft.md", "src/beta.c"}}};
    for (const auto& [folder, files] : held)
        for (const std::string& file : files)
            HomeUnderRoot::write(parent / folder / file);
    const auto made = std::chrono::system_clock::now();
    f.launch();
    f.settle();
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    // The catch-up looks at every folder changed since a few seconds before the index's scan
    // began (by the event IDs handed out then): the user's folders are older than that.
    std::this_thread::sleep_until(made + std::chrono::milliseconds(5500));
    ASSERT_TRUE(f.watchesPlaced());
    f.index().rebuildNow();
    f.settle();

    auto placement = [&](bool swapped) {
        const fs::path alphaNow = parent / (swapped ? "beta" : "alpha");
        const fs::path betaNow = parent / (swapped ? "alpha" : "beta");
        return Placement{{"alphatop", {alphaNow / "alphatop.txt"}},
                         {"alphadoc", {alphaNow / "docs" / "alphadoc.txt"}},
                         {"alphanote", {alphaNow / "docs" / "notes" / "alphanote.md"}},
                         {"alpha.c", {alphaNow / "src" / "alpha.c"}},
                         {"betatop", {betaNow / "betatop.txt"}},
                         {"betadoc", {betaNow / "docs" / "betadoc.txt"}},
                         {"betadraft", {betaNow / "docs" / "drafts" / "betadraft.md"}},
                         {"beta.c", {betaNow / "src" / "beta.c"}}};
    };
    {
        SCOPED_TRACE("indexed");
        f.expectListed(placement(false));
    }

    fs::rename(parent / "alpha", parent / "swaptmp");
    fs::rename(parent / "beta", parent / "alpha");
    fs::rename(parent / "swaptmp", parent / "beta");
    kill(f);
    ASSERT_TRUE(restart(f, parent / "alpha"));
    {
        SCOPED_TRACE("after the kill");
        f.expectListed(placement(true));
    }
    // Watched as it is now: a subfolder the index never held at this path included.
    const fs::path later = parent / "alpha" / "docs" / "drafts" / "laterdraft.md";
    HomeUnderRoot::write(later);
    ASSERT_TRUE(f.waitForDelta(later));
    EXPECT_EQ(f.search("laterdraft"), std::vector<std::string>{later.string()});

    // Quit as the user does: the next start still lists each file once, where it is.
    f.index().checkpointWatchState();
    kill(f);
    ASSERT_TRUE(restart(f, parent / "beta"));
    {
        SCOPED_TRACE("after a clean restart");
        f.expectListed(placement(true));
    }
}

// A folder exchanged with a plain file (`renameat2` with RENAME_EXCHANGE), back again, then
// once more just before a kill: what arrives at a path hides what the index and the live
// delta held below it, whatever kind it is now, so each file is listed once, where it is.
TEST(AppCoordinatorReplacedFolders, AFolderExchangedWithAFileListsEachFileOnceWhereItIs) {
    HomeUnderRoot f;
    const fs::path parent = f.userHome / "Projects";
    const fs::path folder = parent / "Stack";
    const fs::path file = parent / "Note.txt";
    for (const char* inside : {"inkpot.txt", "sub/quill.txt", "sub/deeper/scroll.md"})
        HomeUnderRoot::write(folder / inside);
    HomeUnderRoot::write(file, "plain");
    f.launch();
    f.settle();
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    ASSERT_TRUE(f.watchesPlaced());

    auto exchange = [&] {
        return ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE);
    };
    // A file made after a change is seen after it: the change is in the delta then.
    auto seen = [&](const char* marker) {
        const fs::path after = f.userHome / "Documents" / marker;
        HomeUnderRoot::write(after);
        return f.waitForDelta(after);
    };
    // The two paths stay; what the folder holds lies below `at`.
    auto placement = [&](const fs::path& at) {
        return Placement{{"inkpot", {at / "inkpot.txt"}},
                         {"quill", {at / "sub" / "quill.txt"}},
                         {"scroll", {at / "sub" / "deeper" / "scroll.md"}},
                         {"deeper", {at / "sub" / "deeper"}},
                         {"Stack", {folder}},
                         {"Note.txt", {file}}};
    };

    ASSERT_EQ(exchange(), 0);
    ASSERT_TRUE(seen("exchanged.txt"));
    {
        SCOPED_TRACE("exchanged");
        f.expectListed(placement(file));
    }
    ASSERT_EQ(exchange(), 0);
    ASSERT_TRUE(seen("exchangedback.txt"));
    {
        SCOPED_TRACE("exchanged back");
        f.expectListed(placement(folder));
    }

    ASSERT_EQ(exchange(), 0);
    kill(f);
    ASSERT_TRUE(restart(f, file / "sub" / "deeper" / "scroll.md"));
    {
        SCOPED_TRACE("exchanged just before a kill");
        f.expectListed(placement(file));
    }
}

} // namespace
} // namespace ulmaro::test
