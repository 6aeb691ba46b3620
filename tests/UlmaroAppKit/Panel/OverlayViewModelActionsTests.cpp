/*
 * Exercises the actions OverlayViewModel takes on search results, recent entries and multi-row
 * selections, through an OverlayFixture whose fake engine, action performer, recents store, clock
 * and main queue record every effect as strings or lists. Each test shows rows or seeds recents,
 * calls an action and compares what was recorded. The checks cover which searches, recents and
 * opens are recorded and in what order, and when the panel is dismissed. They also cover how
 * offline rows and failures are reported, how late answers are dropped, and how trashing rewrites
 * the shown rows, totals, selection and completion.
 */
#include "OverlayViewModelFixture.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using namespace test;
using Empty = OverlayViewModel::EmptySelection;
using State = OverlayViewModel::ResultState;
using Strings = std::vector<std::string>;

TEST(OverlayViewModelActions, OpenRecordsTheQueryThenTheFileThenRankingThenOpensThenHides) {
    OverlayFixture f;
    auto& m = *f.model;
    // The images filter makes the effective query differ from the typed "cat", and the recorded
    // search must carry the effective one.
    m.activeFilter.set(QuickFilter(QuickFilter::images));
    f.showRows({row(1, "/p/cat.png"), row(2, "/p/cat.jpg")}, "cat", /*total=*/40);
    const std::string effective = m.effectiveQuery();
    ASSERT_NE(effective, "cat");
    f.events.clear();

    // moveSelection(+1) moves from the first row to cat.jpg; opening records the search with its
    // total 40, then frecency, then opens, then records the recent file, then dismisses.
    m.moveSelection(+1);
    EXPECT_TRUE(m.openSelected());
    // The file is a recent one once it opened.
    EXPECT_EQ(f.events, (Strings{"search " + effective + " 40", "frecency /p/cat.jpg",
                                 "open /p/cat.jpg", "file /p/cat.jpg", "dismiss"}));
    EXPECT_EQ(f.recents->recentFiles()[0].name, "cat.jpg");

    // The row-level form selects first.
    f.events.clear();
    // open(row) first makes that row the selection, then follows the same path, ending in dismiss.
    EXPECT_TRUE(m.open(row(1, "/p/cat.png")));
    EXPECT_EQ(m.selectedID.get(), 1u);
    EXPECT_EQ(f.events.back(), "dismiss");
}

TEST(OverlayViewModelActions, AnOfflineRowSetsTheNoticeOrOpensTheCatalog) {
    OverlayFixture f;
    auto& m = *f.model;
    f.showRows({row(1, "/mnt/backup/a.txt", offlineCatalog("Backup"))}, "a");
    f.events.clear();

    // An offline row cannot be opened, opened in a terminal or trashed: each returns false and
    // records no event, and open and terminal set the notice naming the catalog.
    EXPECT_FALSE(m.openSelected());
    EXPECT_EQ(m.offlineNotice.get(), "Connect Backup to open this.");
    m.offlineNotice.set(std::nullopt);
    EXPECT_FALSE(m.openTerminalAtSelected());
    EXPECT_EQ(m.offlineNotice.get(), "Connect Backup to open this.");
    EXPECT_FALSE(m.trashSelected());
    EXPECT_TRUE(f.events.empty());

    // Reveal instead opens the catalog at the row's path and dismisses; unlike a reveal of a
    // present row it records no search.
    EXPECT_TRUE(m.revealSelected());
    EXPECT_EQ(f.events, (Strings{"catalog /mnt/backup/a.txt", "dismiss"}));

    // Its path and name can still be copied.
    EXPECT_TRUE(m.copySelectedPath());
    EXPECT_TRUE(m.copySelectedName());
    EXPECT_EQ(f.actions->copied, (Strings{"/mnt/backup/a.txt", "a.txt"}));
    EXPECT_TRUE(f.actions->revealed.empty());
    EXPECT_TRUE(f.actions->trashed.empty());
    EXPECT_TRUE(f.actions->terminalFolders.empty());
    EXPECT_TRUE(f.recents->recentSearches().empty());
}

TEST(OverlayViewModelActions, ReturnOnTheEmptyPanel) {
    OverlayFixture f;
    auto& m = *f.model;
    const WallTime t = f.clock->now();
    f.recents->recordOpened("/home/u/a.txt", "a.txt", t);
    f.recents->recordSearch("invoice", 3, t);
    f.events.clear();

    // With no row and no empty-panel selection there is nothing to open.
    EXPECT_FALSE(m.openSelected()) << "nothing highlighted";

    m.emptySelection.set(Empty::file("/home/u/a.txt"));
    // The clock moves 5 seconds so the check below shows that reopening stamps the new time on the
    // recent entry.
    f.clock->advance(Seconds(5));
    EXPECT_TRUE(m.openSelected());
    EXPECT_EQ(f.events, (Strings{"open /home/u/a.txt", "file /home/u/a.txt", "dismiss"}));
    EXPECT_EQ(f.recents->recentFiles()[0].openedAt, f.clock->now());

    f.events.clear();
    // A path that is not among the recent files opens nothing and records nothing.
    m.emptySelection.set(Empty::file("/home/u/forgotten.txt"));
    EXPECT_FALSE(m.openSelected());
    EXPECT_TRUE(f.events.empty());

    // Choosing a recent search puts its text in the field and sends it to the engine; it returns
    // false and the panel stays.
    m.emptySelection.set(Empty::search("invoice"));
    EXPECT_FALSE(m.openSelected()) << "a recent search runs again and the panel stays";
    EXPECT_EQ(m.queryText.get(), "invoice");
    EXPECT_EQ(f.engine->texts().back(), "invoice");
    EXPECT_TRUE(f.events.empty());
}

TEST(OverlayViewModelActions, RevealCopyAndWhatRecordsTheSearch) {
    OverlayFixture f;
    auto& m = *f.model;
    auto r = row(1, "/home/u/notes.md");
    f.showRows({r}, "notes", /*total=*/7);
    f.events.clear();

    // Copying hands the name or path to the pasteboard in call order.
    EXPECT_TRUE(m.copyName(r));
    EXPECT_TRUE(m.copyPath(r));
    EXPECT_EQ(f.actions->copied, (Strings{"notes.md", "/home/u/notes.md"}));
    EXPECT_TRUE(f.events.empty()) << "copying records nothing";

    // Revealing records the search with its total 7 and dismisses, but it is not an open, so no
    // recent file is added.
    EXPECT_TRUE(m.reveal(r));
    EXPECT_EQ(f.actions->revealed, Strings{"/home/u/notes.md"});
    EXPECT_EQ(f.events, (Strings{"search notes 7", "dismiss"}));
    EXPECT_TRUE(f.recents->recentFiles().empty());

    f.actions->availableApplications = {"/usr/share/applications/gedit.desktop"};
    EXPECT_EQ(m.applicationsForSelected(), f.actions->availableApplications);

    // With nothing to act on every action says so and does nothing.
    f.search("zzz", SearchOutcome::noMatches());
    f.actions->copied.clear();
    // After a search with no matches nothing is selected, so every selected-row action returns
    // false.
    EXPECT_FALSE(m.revealSelected());
    EXPECT_FALSE(m.copySelectedPath());
    EXPECT_FALSE(m.copySelectedName());
    EXPECT_FALSE(m.openTerminalAtSelected());
    EXPECT_FALSE(m.findCopiesOfSelected());
    EXPECT_TRUE(m.applicationsForSelected().empty());
    EXPECT_TRUE(f.actions->copied.empty());
    // revealed keeps only its one earlier entry, showing the calls above reached no action.
    EXPECT_EQ(f.actions->revealed.size(), 1u);
}

TEST(OverlayViewModelActions, RecentFileTargetsAndTheirRowLevelForms) {
    TempDir dir;
    std::filesystem::create_directory(dir / "docs");
    OverlayFixture f;
    auto& m = *f.model;
    const std::string folder = (dir / "docs").string();
    f.recents->recordOpened(folder, "docs", f.clock->now());
    const RecentFileEntry entry = f.recents->recentFiles()[0];

    // A recent entry can be the selection; its target carries path, name and true, here where the
    // path is a real directory on disk.
    m.select(entry);
    EXPECT_EQ(m.actionTarget(), (OverlayViewModel::ActionTarget{folder, "docs", true}));
    EXPECT_TRUE(m.copyName(entry));
    EXPECT_TRUE(m.copyPath(entry));
    EXPECT_TRUE(m.reveal(entry));
    EXPECT_EQ(f.actions->copied, (Strings{"docs", folder}));
    EXPECT_EQ(f.actions->revealed, Strings{folder});
    // Trash accepts only a result row, not a recent entry.
    EXPECT_FALSE(m.trashSelected()) << "only a result row goes to the Trash";

    m.emptySelection.set(Empty::search("docs"));
    // A recent search names no file, so there is no target.
    EXPECT_EQ(m.actionTarget(), std::nullopt);
}

TEST(OverlayViewModelActions, TerminalFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir / "src");
    std::ofstream(dir / "src" / "main.cpp") << "int main() {}\n";
    std::filesystem::create_directory_symlink(dir / "src", dir / "link");
    const std::string src = (dir / "src").string();

    // Each case below runs in a fresh fixture, so recents and recorded folders do not carry over
    // between cases.
    enum class Kind { row, folderRow, recentFile };
    struct Case {
        const char* what;
        Kind kind;
        std::string path;
        std::string folder;
    };
    // A file row opens in its parent, a folder row in itself and /b.txt in "/". A recent folder,
    // or a link to one, opens at the path as given, without resolving the link, while a missing
    // file under src/gone opens in src/gone though that folder does not exist.
    const std::vector<Case> cases = {
        {"a file opens in its folder", Kind::row, src + "/main.cpp", src},
        {"a folder opens in itself", Kind::folderRow, src, src},
        {"a top-level file opens at the root", Kind::row, "/b.txt", "/"},
        {"a recent folder opens in itself", Kind::recentFile, src, src},
        {"a recent link to a folder opens in it", Kind::recentFile, (dir / "link").string(),
         (dir / "link").string()},
        {"a recent file that is gone opens in its folder", Kind::recentFile, src + "/gone/old.txt",
         src + "/gone"},
    };
    for (const auto& c : cases) {
        OverlayFixture f;
        auto& m = *f.model;
        if (c.kind == Kind::recentFile) {
            f.recents->recordOpened(c.path, "x", f.clock->now());
            EXPECT_TRUE(m.openTerminal(f.recents->recentFiles()[0])) << c.what;
        } else {
            auto r = row(1, c.path);
            // isDirectory is what marks the folder row; the file rows keep row()'s default.
            r.isDirectory = c.kind == Kind::folderRow;
            f.showRows({r});
            EXPECT_TRUE(m.openTerminalAtSelected()) << c.what;
        }
        EXPECT_EQ(f.actions->terminalFolders, Strings{c.folder}) << c.what;
    }
}

// Each action that fails keeps the panel and says why, in one line in it and one in the
// log; one that succeeds leaves as it should (open and reveal hide the panel, a Trash
// drops the row).
TEST(OverlayViewModelActions, AnActionThatFailsKeepsThePanelAndSaysWhy) {
    const std::string why = "no application is set up to open it";
    // fail installs the failure on the matching fake, or clears it with nullopt. act runs the
    // action on the selection, line and logged are the expected panel and log texts before the
    // reason, and succeeded lists the events left when nothing fails.
    struct Case {
        const char* what;
        std::function<void(OverlayFixture&, const ActionFailure&)> fail;
        std::function<bool(OverlayViewModel&)> act;
        std::string line;
        std::string logged;
        Strings succeeded;
    };
    const std::vector<Case> cases = {
        {"open",
         [](OverlayFixture& f, const ActionFailure& w) { f.openFails = w; },
         [](OverlayViewModel& m) { return m.openSelected(); },
         "Could not open caf\uFFFD.txt: ",
         "Ulmaro: could not open /srv/caf\uFFFD.txt: ",
         {"open /srv/caf\xe9.txt", "dismiss"}},
        {"reveal",
         [](OverlayFixture& f, const ActionFailure& w) { f.actions->revealFails = w; },
         [](OverlayViewModel& m) { return m.revealSelected(); },
         "Could not reveal caf\uFFFD.txt: ",
         "Ulmaro: could not reveal /srv/caf\uFFFD.txt: ",
         {"dismiss"}},
        {"terminal",
         [](OverlayFixture& f, const ActionFailure& w) { f.actions->terminalFails = w; },
         [](OverlayViewModel& m) { return m.openTerminalAtSelected(); },
         "Could not open a terminal in srv: ",
         "Ulmaro: could not open a terminal in /srv: ",
         {}},
        {"trash",
         [](OverlayFixture& f, const ActionFailure& w) { f.actions->trashFails = w; },
         [](OverlayViewModel& m) { return m.trashSelected(); },
         "Could not move caf\uFFFD.txt to the Trash: ",
         "Ulmaro: could not move /srv/caf\uFFFD.txt to the Trash: ",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool fails : {true, false}) {
            OverlayFixture f;
            auto& m = *f.model;
            c.fail(f, fails ? ActionFailure(why) : std::nullopt);
            // The first path holds a byte that is not valid UTF-8: the shown and logged texts
            // carry U+FFFD for it, while the recorded open event keeps the raw byte.
            f.showRows({row(1, "/srv/caf\xe9.txt"), row(2, "/srv/b.txt")}, "caf", 2);
            f.events.clear();
            EXPECT_TRUE(c.act(m));
            // Dropping events that start with "f" (the frecency and file records) and the search
            // record leaves only open and dismiss to compare.
            std::erase_if(f.events, [](const std::string& e) { return e.starts_with("f"); });
            std::erase_if(f.events, [](const std::string& e) { return e.starts_with("search"); });
            if (fails) {
                // Open still reports its attempt as an event; the other actions leave none.
                if (std::string(c.what) == "open")
                    EXPECT_EQ(f.events, Strings{"open /srv/caf\xe9.txt"}) << "the panel stays";
                else
                    EXPECT_TRUE(f.events.empty()) << "the panel stays";
                // The panel line ends with a period after the reason; the log line does not.
                EXPECT_EQ(m.actionFailure.get(), c.line + why + ".");
                EXPECT_EQ(f.logged, Strings{c.logged + why});
                EXPECT_TRUE(f.recents->recentFiles().empty())
                    << "what did not open is not a recently opened file";
                EXPECT_EQ(m.rows().size(), 2u);
                // The next keystroke starts afresh.
                m.updateQuery("cafe");
                EXPECT_EQ(m.actionFailure.get(), std::nullopt);
            } else {
                EXPECT_EQ(f.events, c.succeeded);
                EXPECT_EQ(m.actionFailure.get(), std::nullopt);
                EXPECT_TRUE(f.logged.empty());
                // Only a successful trash takes its row out, so 2 rows become 1.
                EXPECT_EQ(m.rows().size(), std::string(c.what) == "trash" ? 1u : 2u);
            }
        }
    }
}

// An outcome comes later: while it is awaited the panel stays as it is, and one that comes
// after the panel was emptied, or after a newer action, only logs.
TEST(OverlayViewModelActions, AnOutcomeOfAnOlderActionOnlyLogs) {
    OverlayFixture f;
    auto& m = *f.model;
    // holdOutcomes keeps each outcome until releaseOutcomes, so revealSelected returns true and
    // nothing dismisses while the outcome waits.
    f.actions->holdOutcomes = true;
    f.actions->revealFails = "no file manager answered";
    f.showRows({row(1, "/srv/a.txt"), row(2, "/srv/b.txt")}, "a", 2);
    f.events.clear();
    EXPECT_TRUE(m.revealSelected());
    const auto dismissed = [&] { return std::count(f.events.begin(), f.events.end(), "dismiss"); };
    EXPECT_EQ(dismissed(), 0) << "nothing hides before the outcome";
    // Clearing the panel before the failure arrives leaves only the log line.
    m.reset();
    f.actions->releaseOutcomes();
    EXPECT_EQ(m.actionFailure.get(), std::nullopt);
    EXPECT_EQ(f.logged, Strings{"Ulmaro: could not reveal /srv/a.txt: no file manager answered"});

    f.showRows({row(1, "/srv/a.txt"), row(2, "/srv/b.txt")}, "a", 2);
    // The first reveal is made while revealFails is clear, and the second, on b.txt after
    // moveSelection, once it is set again. Releasing both must neither dismiss for the older
    // success nor hide the newer failure.
    f.actions->revealFails.reset();
    EXPECT_TRUE(m.revealSelected());
    f.actions->revealFails = "no file manager answered";
    m.moveSelection(+1);
    EXPECT_TRUE(m.revealSelected());
    f.actions->releaseOutcomes();
    EXPECT_EQ(dismissed(), 0) << "the older success does not hide the panel";
    EXPECT_EQ(m.actionFailure.get(), "Could not reveal b.txt: no file manager answered.");
}

TEST(OverlayViewModelActions, OtherCopiesTexts) {
    struct Case {
        SearchOutcome answer;
        std::string context;
        bool rows;
    };
    // A count of 1 takes "copy" and any other count "copies", with 1234 left ungrouped. An empty
    // result list still gives a count, while no matches and a failed search both give "No other
    // copies".
    const std::vector<Case> cases = {
        {resultsOf({row(7, "/b/report.pdf")}, 1), "1 other copy of report.pdf", true},
        {resultsOf({row(7, "/b/report.pdf"), row(8, "/c/report.pdf")}, 2),
         "2 other copies of report.pdf", true},
        {resultsOf({}, 0), "0 other copies of report.pdf", false},
        {resultsOf({row(7, "/b/report.pdf")}, 1234), "1234 other copies of report.pdf", true},
        {SearchOutcome::noMatches(), "No other copies of report.pdf", false},
        {SearchOutcome::failed("index gone"), "No other copies of report.pdf", false},
    };
    for (const auto& c : cases) {
        OverlayFixture f;
        auto& m = *f.model;
        f.showRows({row(3, "/a/report.pdf"), row(4, "/a/other.pdf")}, "report");
        // copiesAnswerAtOnce makes the fake answer as soon as it is asked, so the main queue is
        // the only delay.
        f.engine->copiesAnswerAtOnce = c.answer;
        EXPECT_TRUE(m.findCopiesOfSelected());
        EXPECT_EQ(m.copiesContext.get(), std::nullopt) << "applied on the main queue";
        f.mainQueue->drain();
        EXPECT_EQ(m.copiesContext.get(), c.context);
        // When rows come back the first one, 7, is selected; otherwise nothing is.
        EXPECT_EQ(m.selectedID.get(), c.rows ? std::optional<std::uint32_t>(7) : std::nullopt)
            << c.context;
        EXPECT_EQ(m.state.get().isNoMatches(), !c.answer.resultsIfAny()) << c.context;
        EXPECT_FALSE(m.resultsAreStale.get());
    }
}

TEST(OverlayViewModelActions, OtherCopiesAskByIdAndPathAndOnlyTheNewestAnswerCounts) {
    OverlayFixture f;
    auto& m = *f.model;
    const auto shown = State::results({row(3, "/a/report.pdf")}, 1, 0.01);
    f.showRows({row(3, "/a/report.pdf")}, "report");

    // A row ID that a rescan gave to another file: the engine refuses it, the banner says so.
    EXPECT_TRUE(m.findCopies(row(3, "/a/report.pdf")));
    ASSERT_EQ(f.engine->copiesRequests().size(), 1u);
    EXPECT_EQ(f.engine->copiesRequests()[0].id, 3u);
    EXPECT_EQ(f.engine->copiesRequests()[0].path, "/a/report.pdf");
    f.engine->answerCopies(0, SearchOutcome::noMatches());
    f.mainQueue->drain();
    EXPECT_EQ(m.copiesContext.get(), "No other copies of report.pdf");

    // A keystroke after the request: its answer is dropped, and so is a late search answer
    // once a newer copies request exists.
    f.showRows({row(3, "/a/report.pdf")}, "repo");
    EXPECT_TRUE(m.findCopiesOfSelected());
    // The keystroke after request 1 voids its answer: the copies banner stays empty, and the shown
    // results stay but are marked stale.
    m.updateQuery("rep");
    f.engine->answerCopies(1, resultsOf({row(9, "/z/report.pdf")}));
    f.mainQueue->drain();
    EXPECT_EQ(m.copiesContext.get(), std::nullopt);
    EXPECT_EQ(m.state.get(), shown);
    EXPECT_TRUE(m.resultsAreStale.get());

    EXPECT_TRUE(m.findCopiesOfSelected());
    // answerLast answers the search from the "rep" keystroke; it arrives after the newer copies
    // request 2, so it is dropped and only answer 2 is applied, selecting row 9.
    f.engine->answerLast(resultsOf({row(5, "/r")}));
    f.mainQueue->drain();
    EXPECT_EQ(m.state.get(), shown);
    f.engine->answerCopies(2, resultsOf({row(9, "/z/report.pdf")}, 1));
    f.mainQueue->drain();
    EXPECT_EQ(m.copiesContext.get(), "1 other copy of report.pdf");
    EXPECT_EQ(m.selectedID.get(), 9u);

    // The engine's answer after the model is gone reaches nothing.
    EXPECT_TRUE(m.findCopiesOfSelected());
    // The model is freed before answer 3 is drained, so the drain must run without it.
    f.model.reset();
    f.engine->answerCopies(3, resultsOf({row(9, "/z/report.pdf")}));
    f.mainQueue->drain();

    // A fixture built without an engine cannot look for copies, even with a row selected.
    OverlayFixture withoutEngine(/*withEngine=*/false);
    withoutEngine.model->state.set(State::results({row(1, "/a")}, 1, 0.1));
    withoutEngine.model->selectedID.set(1);
    EXPECT_FALSE(withoutEngine.model->findCopiesOfSelected());
}

TEST(OverlayViewModelActions, Trash) {
    struct Case {
        const char* what;
        std::vector<RankedRow> rows;
        std::int64_t total;
        std::uint32_t selected;
        RankedRow trashed;
        std::vector<std::uint32_t> left;
        std::int64_t totalAfter;
        std::optional<std::uint32_t> selectedAfter;
    };
    // The paths under /d let the folder case show that removal takes /d/sub and the paths below
    // it, but not /d/subway, which only shares the leading text.
    const auto a = row(1, "/d/a"), b = row(2, "/d/b"), c = row(3, "/d/c");
    auto folder = row(4, "/d/sub");
    folder.isDirectory = true;
    const auto inside = row(5, "/d/sub/x"), deeper = row(6, "/d/sub/y/z"),
               sibling = row(7, "/d/subway");
    // Trashing the selected one of three with total 90 leaves rows 1 and 3, drops the total to 89
    // and selects row 1. A total of 0 does not go below 0. The folder case removes three listed
    // rows, yet the total falls by one, from 5 to 4.
    const std::vector<Case> cases = {
        {"the only row", {a}, 1, 1, a, {}, 0, std::nullopt},
        {"the selected one of several", {a, b, c}, 90, 2, b, {1, 3}, 89, 1},
        {"another than the selected", {a, b, c}, 3, 3, a, {2, 3}, 2, 3},
        {"a total of 0 stays 0", {a, b}, 0, 1, a, {2}, 0, 2},
        {"a folder takes its listed children",
         {a, folder, inside, deeper, sibling},
         5,
         4,
         folder,
         {1, 7},
         4,
         1},
    };
    for (const auto& k : cases) {
        OverlayFixture f;
        auto& m = *f.model;
        f.showRows(k.rows, "d", k.total);
        m.selectedID.set(k.selected);
        // The selected row goes through the Trash; another one is removed as the search
        // field does after trashing it.
        if (k.trashed.id == k.selected) {
            EXPECT_TRUE(m.trashSelected()) << k.what;
            EXPECT_EQ(f.actions->trashed, Strings{k.trashed.path}) << k.what;
        } else {
            m.removeRowLocally(k.trashed.path);
        }
        std::vector<std::uint32_t> left;
        for (const auto& r : m.rows())
            left.push_back(r.id);
        EXPECT_EQ(left, k.left) << k.what;
        if (k.left.empty()) {
            EXPECT_TRUE(m.state.get().isNoMatches()) << k.what;
        } else {
            ASSERT_NE(m.state.get().resultsIfAny(), nullptr) << k.what;
            EXPECT_EQ(m.state.get().resultsIfAny()->totalMatches, k.totalAfter) << k.what;
        }
        EXPECT_EQ(m.selectedID.get(), k.selectedAfter) << k.what;
    }

    OverlayFixture f;
    auto& m = *f.model;
    f.showRows({a, b}, "d", 2);
    m.moveSelection(+1);
    m.removeRowLocally("/d/a");
    // Row 2 was selected and is still listed, so it stays selected; the total drops from 2 to 1.
    EXPECT_EQ(m.selectedID.get(), 2u) << "a selection still listed stays";
    EXPECT_EQ(m.state.get().resultsIfAny()->totalMatches, 1);
    m.removeRowLocally("/elsewhere");
    EXPECT_EQ(m.state.get().resultsIfAny()->totalMatches, 1) << "nothing removed, nothing counted";

    const auto before = m.state.get();
    // A trash whose outcome is a failure is still requested and returns true, but the rows, total
    // and selection stay as they were.
    f.actions->trashFails = "permission denied";
    EXPECT_TRUE(m.trash(b));
    EXPECT_EQ(f.actions->trashed, Strings{"/d/b"});
    EXPECT_EQ(m.state.get(), before);
    EXPECT_EQ(m.selectedID.get(), 2u);
}

// The field's completion names the first row; a Trash that takes that row takes the
// completion with it, and no other row's completion replaces what the user typed.
TEST(OverlayViewModelActions, TheCompletionGoesWithItsTrashedRow) {
    const auto report = row(1, "/d/report.txt"), reporter = row(2, "/d/reporter.md"),
               other = row(3, "/d/annual-rep.pdf");
    struct Case {
        const char* what;
        std::vector<RankedRow> rows;
        std::uint32_t trashed;
        std::optional<std::string> completedAfter;
    };
    // Every row matches "rep" and the field completes to the first row's name, report.txt;
    // trashing row 1 must clear the completion even when the next row, reporter.md, would complete
    // too.
    const Case cases[] = {
        {"the only row", {report}, 1, std::nullopt},
        {"the first row, the next would complete too", {report, reporter}, 1, std::nullopt},
        {"the first row, the next would not", {report, other}, 1, std::nullopt},
        {"another row", {report, other}, 3, "report.txt"},
    };
    for (const auto& k : cases) {
        OverlayFixture f;
        auto& m = *f.model;
        f.showRows(k.rows, "rep");
        ASSERT_TRUE(m.inlineCompletion.get()) << k.what;
        ASSERT_EQ(m.inlineCompletion.get()->completed, "report.txt") << k.what;
        m.selectedID.set(k.trashed);
        ASSERT_TRUE(m.trashSelected()) << k.what;
        const auto& completion = m.inlineCompletion.get();
        EXPECT_EQ(completion ? std::optional(completion->completed) : std::nullopt,
                  k.completedAfter)
            << k.what;
    }
}

TEST(OverlayViewModelActions, SeveralRowsWithOfflineRowsAmongThem) {
    OverlayFixture f;
    auto& m = *f.model;
    const auto off1 = row(2, "/mnt/b", offlineCatalog("Backup"));
    const auto off2 = row(4, "/mnt/d", offlineCatalog("Backup"));
    f.showRows({row(1, "/a"), off1, row(3, "/c"), off2, row(5, "/e")}, "x", 12);
    f.events.clear();
    m.selectedID.set(3);
    // Four rows are selected (3 plus the extras 1, 2 and 5), and one of them, row 2, is offline;
    // offline row 4 is not selected.
    m.extraSelectedIDs.set({1, 2, 5});

    // Copying takes every selected row, the offline one too, joined by newlines in list order, and
    // records nothing.
    EXPECT_EQ(m.copySelectedPaths(), 4);
    EXPECT_EQ(f.actions->copied, Strings{"/a\n/mnt/b\n/c\n/e"});
    EXPECT_TRUE(f.events.empty());

    // Reveal and open skip the offline row: three paths go out as one group, and reveal records
    // the search with its total 12 before dismissing.
    EXPECT_EQ(m.revealSelectedRows(), 3);
    EXPECT_EQ(f.actions->revealedGroups, (std::vector<Strings>{{"/a", "/c", "/e"}}));
    EXPECT_EQ(f.events, (Strings{"search x 12", "dismiss"}));

    EXPECT_EQ(m.openSelectedRows("/usr/share/applications/org.gnome.Loupe.desktop"), 3);
    ASSERT_EQ(f.actions->openedWith.size(), 1u);
    EXPECT_EQ(f.actions->openedWith[0].paths, (Strings{"/a", "/c", "/e"}));
    EXPECT_EQ(f.actions->openedWith[0].app, "/usr/share/applications/org.gnome.Loupe.desktop");

    // One of three fails: three asked, the extras dropped, the rows left in the list, and
    // the one that failed said.
    struct FailingOnC final : ResultActionPerforming {
        std::shared_ptr<RecordingResultActions> inner;
        void reveal(const std::string& p, ActionDone d) override { inner->reveal(p, d); }
        void copyToPasteboard(const std::string& t) override { inner->copyToPasteboard(t); }
        // trash records the path in the recording fake, then reports the outcome itself: a failure
        // for /c and success for every other path.
        void trash(const std::string& p, ActionDone d) override {
            inner->trash(p, {});
            d(p == "/c" ? ActionFailure("in use") : std::nullopt);
        }
        void openTerminal(const std::string& p, ActionDone d) override {
            inner->openTerminal(p, d);
        }
        void revealAll(const std::vector<std::string>& p, ActionDone d) override {
            inner->revealAll(p, d);
        }
        void open(const std::vector<std::string>& p, const std::string& a) override {
            inner->open(p, a);
        }
        std::vector<std::string> applications(const std::string& p) override {
            return inner->applications(p);
        }
    };
    auto failing = std::make_shared<FailingOnC>();
    failing->inner = f.actions;
    // A second model over the same fakes but with FailingOnC, so its trashes still land in
    // f.actions.
    auto model = OverlayViewModel::create(f.engine, nullptr, false, f.recents, f.settle, 1.2,
                                          failing, f.mainQueue, f.clock);
    model->updateQuery("x");
    f.engine->answerLast(resultsOf({row(1, "/a"), off1, row(3, "/c"), off2, row(5, "/e")}));
    f.mainQueue->drain();
    // selectAllRows selects all five rows; trashing skips the two offline ones and returns 3.
    model->selectAllRows();
    EXPECT_EQ(model->trashSelectedRows(), 3);
    EXPECT_EQ(f.actions->trashed, (Strings{"/a", "/c", "/e"}));
    EXPECT_TRUE(model->extraSelectedIDs.get().empty());
    EXPECT_EQ(model->rows().size(), 5u);
    EXPECT_EQ(model->actionFailure.get(), std::nullopt) << "only the newest action is shown";

    // Only offline rows: the catalog opens at the first; nothing selected gives 0.
    f.events.clear();
    // Back on the first model with only the offline rows 2 and 4 selected: reveal opens the
    // catalog at the first and counts 1, while open and trash count 0 and leave the extras as they
    // were.
    m.selectedID.set(2);
    m.extraSelectedIDs.set({4});
    EXPECT_EQ(m.revealSelectedRows(), 1);
    EXPECT_EQ(f.events, Strings{"catalog /mnt/b"});
    EXPECT_EQ(m.openSelectedRows("/usr/share/applications/x.desktop"), 0);
    EXPECT_EQ(m.trashSelectedRows(), 0);
    EXPECT_EQ(m.extraSelectedIDs.get(), std::set<std::uint32_t>{4});

    // After a search with no matches nothing is selected, so the multi-row actions count 0.
    f.search("none", SearchOutcome::noMatches());
    EXPECT_EQ(m.revealSelectedRows(), 0);
    EXPECT_EQ(m.copySelectedPaths(), 0);
}

} // namespace
} // namespace ulmaro
