/*
 * Tests SearchEngine end to end over small fixture indexes. FixtureIndex builds the main index,
 * the live delta and catalogs. EngineHarness makes engines on hand-drained queues with a still
 * virtual clock, so each test decides exactly when queued work runs. A search call returns a
 * rising generation number and later hands a SearchOutcome and that generation to its callback.
 * The tests pin down several behaviours: which queued searches run, the rank window that rows are
 * taken from, how main, delta, application and catalog rows merge, removed and system paths,
 * totals, emphasis, forgotten answers and the ancestor table's cache file.
 */
#include "EngineTestSupport.h"
#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroAppKit/Panel/NameEmphasis.h"
#include "UlmaroAppKit/Platform/SystemClock.h"
#include "UlmaroAppKit/Platform/ThreadSerialQueueFactory.h"
#include "UlmaroKit/Search/AncestorTable.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/Ranker.h"
#include "UlmaroKit/Search/SearchSession.h"
#include "support/WaitFor.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>

namespace ulmaro {
namespace {

using test::EngineHarness;
using test::FixtureIndex;
using test::lists;
using test::pathsOf;
using test::TempDir;

// Wraps a list of paths in the shared, immutable RemovedPaths that the engine's removedPaths
// option takes.
std::shared_ptr<const RemovedPaths> removed(std::vector<std::string> paths) {
    return std::make_shared<const RemovedPaths>(paths);
}

// The table fits a window of limit plus the smaller of limit and 50. For example, 10 gives 20, 1
// gives 2, 51 gives 101 and 200 gives 250.
TEST(SearchEngine, RankWindowTable) {
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        {200, 250}, {50, 100}, {10, 20}, {1, 2}, {51, 101}};
    for (const auto& [limit, window] : cases)
        EXPECT_EQ(SearchEngine::rankWindow(limit), window) << limit;
    // With the default limit of 200, the first case above makes the window 250.
    EXPECT_EQ(SearchEngine::defaultResultLimit, 200);
}

TEST(SearchEngine, OnlyTheRankWindowBecomesRows) {
    // 300 matches with sizes unrelated to rank: in size order the rows are the largest of
    // the window's results, never a larger file ranked past the window.
    FixtureIndex index;
    // Sizes come from (i * 7919) % 1000 + 1. Since 7919 leaves 919 modulo 1000, which is coprime
    // to 1000, the 300 sizes are distinct, lie in 1..1000 and are unrelated to rank. The files are
    // spread over seven folders, d0 to d6.
    for (int i = 0; i < 300; ++i)
        index.add("/home/u/d" + std::to_string(i % 7) + "/report-" + std::to_string(i) + ".txt",
                  {.size = static_cast<std::uint64_t>((i * 7919) % 1000 + 1), .mtime = 1});
    const auto store = index.open();
    for (const std::int64_t limit : {200, 50, 10}) {
        SearchSession session(store);
        Ranker ranker(store);
        // The expected rows are worked out apart from the engine: rank every match of "report" but
        // keep only rankWindow(limit) of them.
        const auto ranked = ranker.rank(*session.search("report"), SearchEngine::rankWindow(limit));
        std::vector<std::pair<std::uint64_t, std::string>> window;
        for (const RankedResult& r : ranked)
            window.push_back(
                {(*store)[r.match.id].size, *PathResolver(*store).rawAbsolutePath(r.match.id)});
        // The window's results are put in descending size order, and the first `limit` of them are
        // what the size-sorted engine must show.
        std::stable_sort(window.begin(), window.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::string> expected;
        // cmp_less compares the unsigned index with the signed limit without a sign mismatch.
        for (std::size_t i = 0; i < window.size() && std::cmp_less(i, limit); ++i)
            expected.push_back(window[i].second);

        EngineHarness harness;
        const auto bySize =
            harness.make({.store = store, .limit = limit, .sortOrder = SortOrder::size});
        // The size-sorted rows must equal this list exactly, so a larger file ranked past the
        // window may never appear.
        EXPECT_EQ(pathsOf(harness.run(*bySize, "report")), expected) << "limit " << limit;
        const auto byRank = harness.make({.store = store, .limit = limit});
        const SearchOutcome outcome = harness.run(*byRank, "report");
        // By rank, exactly `limit` rows come back, because all three limits are below the 300
        // matches.
        EXPECT_EQ(std::ssize(pathsOf(outcome)), limit);
        // The total still counts all 300 matches, not just the window or the rows.
        EXPECT_EQ(outcome.resultsIfAny()->totalMatches, 300);
    }
}

// Generations start at 1 and rise with each search call.
TEST(SearchEngine, AQueuedSearchOvertakenBeforeItStartsNeverCompletes) {
    FixtureIndex index;
    index.add("/home/u/report.txt");
    EngineHarness harness;
    const auto engine = harness.make({.store = index.open()});
    std::vector<std::int64_t> completed;
    auto record = [&](SearchOutcome, std::int64_t generation) { completed.push_back(generation); };

    // The queue is held (nothing drained) while both are asked for.
    EXPECT_EQ(engine->search("rep", record), 1);
    EXPECT_EQ(engine->search("report", record), 2);
    // Both jobs sit on the queue, so the first has not started when the second supersedes it.
    EXPECT_EQ(harness.queueOf().pending(), 2u);
    harness.queues.drainAll();
    // Draining runs both jobs, but only generation 2 reaches the callback. The first, overtaken
    // before it began, is dropped.
    EXPECT_EQ(completed, (std::vector<std::int64_t>{2}));
}

// A search that has already started runs to completion, even when a newer one is asked for while
// it runs.
TEST(SearchEngine, AStartedSearchAlwaysCompletes) {
    FixtureIndex index;
    index.add("/home/u/report.txt");
    EngineHarness harness;
    // Declared before it is made, so the switch's lambda can capture it by reference and start a
    // search on the engine itself.
    std::shared_ptr<SearchEngine> engine;
    std::vector<std::pair<std::int64_t, bool>> completed;
    auto record = [&](SearchOutcome outcome, std::int64_t generation) {
        completed.push_back({generation, outcome.resultsIfAny() != nullptr});
    };
    bool asked = false;
    // A newer search is asked for while the first one runs (the switch is read on the queue).
    engine = harness.make({.store = index.open(), .excludeSystemPaths = [&] {
                               // Only the first read of the switch starts the newer search. Later
                               // reads, including the second search's own, just return false.
                               if (!asked) {
                                   asked = true;
                                   engine->search("zzzzzz", record);
                               }
                               return false;
                           }});
    engine->search("report", record);
    harness.queues.drainAll();
    // Generation 1 completes with results, and then generation 2 completes with no results, since
    // "zzzzzz" matches nothing.
    EXPECT_EQ(completed, (std::vector<std::pair<std::int64_t, bool>>{{1, true}, {2, false}}));
}

// Same rules as above, but on a real thread queue with the system clock, where timing comes from
// latches rather than manual draining.
TEST(SearchEngine, OnRealThreadsAnOvertakenSearchIsDroppedAndAStartedOneCompletes) {
    FixtureIndex index;
    index.add("/home/u/report.txt");
    ThreadSerialQueueFactory queues;
    std::latch started(1);
    std::latch release(1);
    std::once_flag first;
    // The first search holds the engine's queue from inside, once it has started.
    const auto engine = SearchEngine::make({.store = index.open(),
                                            .excludeSystemPaths =
                                                [&] {
                                                    // call_once confines the blocking to the first read
                                                    // of the switch. The first search signals that it
                                                    // has started, then holds the queue until released.
                                                    std::call_once(first, [&] {
                                                        started.count_down();
                                                        release.wait();
                                                    });
                                                    return false;
                                                }},
                                           queues, std::make_shared<SystemClock>());
    std::mutex mutex;
    std::vector<std::int64_t> completed;
    auto record = [&](SearchOutcome, std::int64_t generation) {
        std::lock_guard lock(mutex);
        completed.push_back(generation);
    };
    engine->search("report", record);
    // The wait ensures searches 2 and 3 are asked for while search 1 is already running.
    started.wait();
    engine->search("rep", record);  // waits behind the first, then is overtaken
    engine->search("repo", record); // the newest
    release.count_down();
    // Callbacks run on the queue's thread, so `completed` is read and written only under the
    // mutex.
    ASSERT_TRUE(test::waitFor([&] {
        std::lock_guard lock(mutex);
        return completed.size() >= 2;
    }));
    // Whatever else was queued has run by the time a search submitted now completes.
    std::latch last(1);
    // This fourth search is a barrier. Once its callback fires, every earlier job has run, so a
    // late completion of generation 2 would already be recorded.
    engine->search("report", [&](SearchOutcome, std::int64_t) { last.count_down(); });
    last.wait();
    std::lock_guard lock(mutex);
    // Search 1 was started, so it completes. Search 2 was overtaken before it began, and search 3
    // was the newest.
    EXPECT_EQ(completed, (std::vector<std::int64_t>{1, 3}));
}

TEST(SearchEngine, ReleasingTheEngineDropsQueuedSearches) {
    FixtureIndex index;
    index.add("/home/u/report.txt");
    EngineHarness harness;
    auto engine = harness.make({.store = index.open()});
    bool called = false;
    engine->search("report", [&](SearchOutcome, std::int64_t) { called = true; });
    // Dropping the only handle before the queue drains means the queued job must not call back
    // once the engine is gone.
    engine.reset();
    harness.queues.drainAll();
    EXPECT_FALSE(called);
}

TEST(SearchEngine, NoMatchesIsNotAnEmptyResult) {
    FixtureIndex index;
    index.add("/home/u/report.txt");
    EngineHarness harness;
    const auto engine = harness.make({.store = index.open()});
    // Both a query that matches nothing and the empty query give the no-matches state rather than
    // a result with zero rows.
    EXPECT_TRUE(harness.run(*engine, "qqqqqqqqq").isNoMatches());
    EXPECT_TRUE(harness.run(*engine, "").isNoMatches());
    const SearchOutcome found = harness.run(*engine, "report");
    ASSERT_NE(found.resultsIfAny(), nullptr);
    const RankedRow& row = found.resultsIfAny()->rows.at(0);
    EXPECT_EQ(row.name, "report.txt");
    EXPECT_EQ(row.path, "/home/u/report.txt");
    // The match covers "report", the first six bytes of "report.txt", so its length is 6 and its
    // only range is {0, 6}.
    EXPECT_EQ(row.matchByteLength, 6);
    EXPECT_EQ(row.matchRanges, (std::vector<ByteRange>{{0, 6}}));
    // The harness clock never advances, so the measured duration is 0.
    EXPECT_EQ(found.resultsIfAny()->took, 0); // virtual time stands still
}

// Filter terms (ext:, size:, dm:, path:) and a negated word narrow the results but emphasise
// nothing. Only the name words the query typed are marked.
TEST(SearchEngine, OnlyWhatANameWordMatchedIsEmphasised) {
    // Date terms are read against the real clock.
    const auto recently = static_cast<std::uint32_t>(std::time(nullptr) - 3600);
    FixtureIndex index;
    index.add("/home/u/scan.pdf", {.size = 3'000'000, .mtime = recently});
    index.add("/home/u/Invoice-2024.pdf", {.size = 2'000'000, .mtime = recently});
    EngineHarness harness;
    const auto engine = harness.make({.store = index.open()});
    using Runs = std::vector<EmphasisRun>;
    // These cases show the rules: "ext: pdf" with a space and "Size:" with a capital still count
    // as filters, and "invoice" matches "Invoice" regardless of case.
    const std::pair<const char*, Runs> cases[] = {
        {"ext:pdf", {{"Invoice-2024.pdf", false}}},
        {"ext: pdf", {{"Invoice-2024.pdf", false}}},
        {"voice Size: >1mb", {{"In", false}, {"voice", true}, {"-2024.pdf", false}}},
        {"size:>1mb dm:<7d path:home", {{"Invoice-2024.pdf", false}}},
        {"!scan ext:pdf", {{"Invoice-2024.pdf", false}}},
        {"voice ext:pdf", {{"In", false}, {"voice", true}, {"-2024.pdf", false}}},
        {"invoice .pdf", {{"Invoice", true}, {"-2024", false}, {".pdf", true}}},
    };
    for (const auto& [query, runs] : cases) {
        const SearchOutcome outcome = harness.run(*engine, query);
        ASSERT_NE(outcome.resultsIfAny(), nullptr) << query;
        bool seen = false;
        for (const RankedRow& row : outcome.resultsIfAny()->rows) {
            // scan.pdf also matches several of these queries, but only the invoice row's emphasis
            // is checked. `seen` makes sure that row was present.
            if (row.name != "Invoice-2024.pdf") continue;
            seen = true;
            EXPECT_EQ(emphasizedName(row), runs) << query;
        }
        EXPECT_TRUE(seen) << query;
    }
}

// The live delta relists tte-notes.txt and the application, and adds tte-new.txt.
TEST(SearchEngine, DeltaRowsWinOverMainRowsAndAliasesComeFirst) {
    FixtureIndex main;
    const auto app = main.app("/home/u/Apps/Tiny Text Editor.app");
    main.add("/home/u/tte-notes.txt");
    main.add("/home/u/docs/tte-plan.txt");
    FixtureIndex delta{FixtureIndex::liveDelta};
    const auto deltaNotes = delta.add("/home/u/tte-notes.txt");
    delta.add("/home/u/tte-new.txt");
    delta.app("/home/u/Apps/Tiny Text Editor.app");
    EngineHarness harness;
    const auto engine = harness.make({.store = main.open(), .deltaStore = delta.open()});

    const SearchOutcome outcome = harness.run(*engine, "tte");
    const auto paths = pathsOf(outcome);
    ASSERT_GE(paths.size(), 4u);
    EXPECT_EQ(paths[0], "/home/u/Apps/Tiny Text Editor.app");
    // The application's row keeps the main index's ID even though the delta also lists the
    // application.
    EXPECT_EQ(outcome.resultsIfAny()->rows[0].id, app);
    // tte-notes.txt is in both sources but shows up once.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/home/u/tte-notes.txt"), 1);
    const auto& rows = outcome.resultsIfAny()->rows;
    const auto notes =
        std::find(paths.begin(), paths.end(), "/home/u/tte-notes.txt") - paths.begin();
    const auto plan =
        std::find(paths.begin(), paths.end(), "/home/u/docs/tte-plan.txt") - paths.begin();
    const auto fresh = std::find(paths.begin(), paths.end(), "/home/u/tte-new.txt") - paths.begin();
    // A row from a delta record carries the bitwise complement of its delta ID, so this proves the
    // delta's record won over the main one.
    EXPECT_EQ(rows[static_cast<std::size_t>(notes)].id, ~deltaNotes);
    // Both delta files rank ahead of the main index's tte-plan.txt.
    EXPECT_LT(notes, plan);
    EXPECT_LT(fresh, plan);

    // The alias row stands for the application also when the delta lists it by name.
    const auto tiny = pathsOf(harness.run(*engine, "tiny"));
    ASSERT_FALSE(tiny.empty());
    EXPECT_EQ(tiny[0], "/home/u/Apps/Tiny Text Editor.app");
    // Searching "tiny" by name still gives one alias row first, not a second row for the delta's
    // copy of the application.
    EXPECT_EQ(std::count(tiny.begin(), tiny.end(), tiny[0]), 1);
}

// Every batch of the live index makes a new engine over the same main index: its applications
// are found once, not by a pass over the whole index per engine, and a new main index is read.
TEST(SearchEngine, EnginesOfOneMainIndexFindItsApplicationsOnce) {
    FixtureIndex main;
    main.app("/home/u/Apps/Tiny Text Editor.app");
    const auto store = main.open();
    EngineHarness harness;
    // builds() is a running count, so only its growth from `before` is checked.
    const std::size_t before = AppDirectory::builds();
    for (int batch = 0; batch < 3; ++batch) {
        FixtureIndex delta{FixtureIndex::liveDelta};
        delta.add("/home/u/tte-" + std::to_string(batch) + ".txt");
        const auto engine = harness.make({.store = store, .deltaStore = delta.open()});
        const auto paths = pathsOf(harness.run(*engine, "tte"));
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths[0], "/home/u/Apps/Tiny Text Editor.app");
    }
    // Three engines over one main index triggered a single application build.
    EXPECT_EQ(AppDirectory::builds() - before, 1u);

    FixtureIndex rescanned;
    rescanned.app("/home/u/Apps/Tidy Tab Explorer.app");
    const auto engine = harness.make({.store = rescanned.open()});
    const auto paths = pathsOf(harness.run(*engine, "tte"));
    ASSERT_FALSE(paths.empty());
    // A new main index gets its own build, and its application leads the results.
    EXPECT_EQ(paths[0], "/home/u/Apps/Tidy Tab Explorer.app");
    EXPECT_EQ(AppDirectory::builds() - before, 2u);
}

// A dismissed panel lets the engine drop its sessions' answers and folder paths: the search
// asked before still completes, and a refinement of its text afterwards answers as a fresh
// engine does, from the main index and the delta alike.
TEST(SearchEngine, ForgettingAnswersKeepsSearchesRight) {
    FixtureIndex main;
    main.add("/home/u/notes/plan.txt");
    main.add("/home/u/notes/old-plan.txt");
    main.add("/home/u/photos/planet.jpg");
    FixtureIndex delta{FixtureIndex::liveDelta};
    delta.add("/home/u/notes/plan-b.txt");
    const auto store = main.open();
    const auto deltaStore = delta.open();
    EngineHarness harness;
    const auto engine = harness.make({.store = store, .deltaStore = deltaStore});

    // The search is queued first and the answers are forgotten before the queue runs.
    std::optional<SearchOutcome> asked;
    engine->search("pla", [&](SearchOutcome outcome, std::int64_t) { asked = std::move(outcome); });
    engine->forgetAnswers();
    harness.queues.drainAll();
    ASSERT_TRUE(asked);
    // It still completes with all four matches of "pla": plan.txt, old-plan.txt and planet.jpg
    // from the main index, and plan-b.txt from the delta.
    EXPECT_EQ(pathsOf(*asked).size(), 4u);

    // "plane" refines "pla". After forgetting, it must match a fresh engine, which is planet.jpg
    // alone.
    const SearchOutcome after = harness.run(*engine, "plane");
    EngineHarness freshHarness;
    const auto fresh = freshHarness.make({.store = store, .deltaStore = deltaStore});
    EXPECT_EQ(pathsOf(after), pathsOf(freshHarness.run(*fresh, "plane")));
    EXPECT_EQ(pathsOf(after), std::vector<std::string>{"/home/u/photos/planet.jpg"});
}

// A large answer dropped between keys keeps its memory for the next one while the panel shows;
// a dismissed panel's engine gives all of it back.
TEST(SearchEngine, ForgettingAnswersGivesBackTheMemoryKeptForLaterOnes) {
    FixtureIndex main;
    // The index goes past Matcher's whole-store threshold by 1000 records, so each answer is large
    // enough to be kept.
    for (std::size_t i = 0; i < Matcher::wholeStoreDispatchThreshold + 1000; ++i)
        main.add("/home/u/f" + std::to_string(i % 50) + "/plan-" + std::to_string(i) + ".txt");
    const auto store = main.open();
    EngineHarness harness;
    const auto engine = harness.make({.store = store});
    harness.run(*engine, "plan");
    const SearchOutcome kept = harness.run(*engine, "txt");
    // After the second search, memory kept from the earlier answer is reported as kept answer
    // bytes.
    EXPECT_GT(engine->keptAnswerBytes(), 0u);

    engine->forgetAnswers();
    // The forgetting runs on the queue, so the queue is drained before the count is read as zero.
    harness.queues.drainAll();
    EXPECT_EQ(engine->keptAnswerBytes(), 0u);
    EngineHarness freshHarness;
    const auto fresh = freshHarness.make({.store = store});
    // Forgetting does not change what a search already returned. The kept outcome equals a fresh
    // engine's answer.
    EXPECT_EQ(pathsOf(kept), pathsOf(freshHarness.run(*fresh, "txt")));
}

TEST(SearchEngine, AFolderThatOnlyHoldsAChangeKeepsTheMainRowWithItsDateAndCopies) {
    // One new file in Documents: the live delta holds Documents only as its folder.
    TempDir home;
    // Real files under a temporary home, because LiveDelta::build takes the changed path and
    // writes its delta to delta.bin there.
    const std::string documents = home.path().string() + "/Documents";
    std::filesystem::create_directories(documents);
    std::ofstream(documents + "/minutes-new.txt") << "new";
    FixtureIndex main;
    const auto folder = main.add(documents, {.mtime = 1'700'000'000, .flags = FixtureIndex::dir});
    main.add(home.path().string() + "/Backup/Documents",
             {.mtime = 1'600'000'000, .flags = FixtureIndex::dir});
    const auto delta =
        LiveDelta::build({{documents + "/minutes-new.txt", 1}}, home / "delta.bin").store;
    ASSERT_NE(delta, nullptr);
    const auto mainStore = main.open();
    EngineHarness harness;
    const auto engine = harness.make(
        {.store = mainStore, .deltaStore = delta, .sortOrder = SortOrder::dateModified});

    const SearchOutcome outcome = harness.run(*engine, "documents");
    ASSERT_NE(outcome.resultsIfAny(), nullptr);
    const auto& rows = outcome.resultsIfAny()->rows;
    // The main Documents folder and its backup copy appear once each, even though the delta also
    // holds Documents as the changed file's folder.
    ASSERT_EQ(rows.size(), 2u) << "each folder once";
    EXPECT_EQ(rows[0].path, documents) << "newest first, as its date says";
    // The row keeps the main index's ID and its 1'700'000'000 date, which sorts it ahead of the
    // backup's 1'600'000'000.
    EXPECT_EQ(rows[0].id, folder);
    EXPECT_EQ(rows[0].mtime, 1'700'000'000u);

    // Ctrl+D on it finds the other copy.
    std::optional<SearchOutcome> copies;
    // findCopies is given the row's ID and path, and its answer arrives only once the queue is
    // drained.
    engine->findCopies(rows[0].id, rows[0].path, [&](SearchOutcome o) { copies = std::move(o); });
    harness.queues.drainAll();
    ASSERT_TRUE(copies.has_value());
    EXPECT_EQ(pathsOf(*copies),
              (std::vector<std::string>{home.path().string() + "/Backup/Documents"}));

    // The changed file itself is the delta's row.
    const SearchOutcome fresh = harness.run(*engine, "minutes-new");
    ASSERT_EQ(pathsOf(fresh), (std::vector<std::string>{documents + "/minutes-new.txt"}));
    // Delta rows carry IDs at or beyond the main index's count.
    EXPECT_GE(fresh.resultsIfAny()->rows[0].id, mainStore->count()) << "a delta row";
}

// One removed list hides matches from the main index, the delta, its applications and a catalog.
TEST(SearchEngine, RemovedPathsAndTheirDescendantsAreHiddenFromEverySource) {
    FixtureIndex main;
    main.add("/home/u/gone/report1.txt");
    main.add("/home/u/gone/sub/report2.txt");
    main.add("/home/u/gone-not/report3.txt");
    main.add("/home/u/old-report.txt");
    main.app("/home/u/gone/Report Tool.app");
    FixtureIndex delta{FixtureIndex::liveDelta};
    delta.add("/home/u/gone/report4.txt");
    delta.add("/home/u/report5.txt");
    FixtureIndex catalog;
    catalog.add("/media/disk/report6.txt");
    catalog.add("/media/disk/gone/report7.txt");
    EngineHarness harness;
    const auto engine = harness.make(
        {.store = main.open(),
         .deltaStore = delta.open(),
         .removedPaths = removed({"/home/u/gone", "/home/u/old-report.txt", "/media/disk/gone"}),
         .catalogs = {{.id = "d",
                       .name = "Disk",
                       .store = catalog.open(),
                       .currentRoot = "/media/disk",
                       .recordedRoot = "/media/disk"}}});
    const SearchOutcome outcome = harness.run(*engine, "report");
    auto paths = pathsOf(outcome);
    std::sort(paths.begin(), paths.end());
    // gone-not survives because it only shares a prefix with "gone". report5 is a delta file
    // outside every removed path, and report6 is on the drive outside its "gone".
    EXPECT_EQ(paths, (std::vector<std::string>{"/home/u/gone-not/report3.txt",
                                               "/home/u/report5.txt", "/media/disk/report6.txt"}));
}

TEST(SearchEngine, RemovedPathsMatchWholeComponents) {
    // Bytes are compared as they are, so "\xFF" hides only its own folder and "\xFE" does not
    // match it.
    const RemovedPaths paths(std::vector<std::string>{"/a/b", "/c.txt", "/d/\xFF"});
    const std::pair<const char*, bool> cases[] = {
        {"/a/b", true},       {"/a/b/c", true},   {"/a/b/c/d.txt", true},
        {"/a/bc", false},     {"/a", false},      {"/a/", false},
        {"/c.txt", true},     {"/c.txt2", false}, {"/d/\xFF/x", true},
        {"/d/\xFE/x", false}, {"", false},        {"/", false},
    };
    // A removed path hides itself and what lies below a following "/". A longer component
    // ("/a/bc"), a parent ("/a"), a trailing "/", the empty path and the root are not hidden.
    for (const auto& [path, hidden] : cases)
        EXPECT_EQ(paths.hides(path), hidden) << path;
    // Paths are read eight bytes at a time: ends and "/"s at and around a word's edge.
    const RemovedPaths words(
        std::vector<std::string>{"/1234567", "/123456/x", "/home/u/.cache", "/abcdefghijklmno/p"});
    const std::pair<const char*, bool> wordCases[] = {
        {"/1234567/x", true},
        {"/12345678", false},
        {"/123456/x/y", true},
        {"/123456/xy", false},
        {"/123456", false},
        {"/home/u/.cache/thumbs/a.png", true},
        {"/home/u/.cachex/a", false},
        {"/home/u/.cach", false},
        {"/abcdefghijklmno/p/q", true},
        {"/abcdefghijklmno/pq", false},
    };
    for (const auto& [path, hidden] : wordCases)
        EXPECT_EQ(words.hides(path), hidden) << path;
    // An empty set hides nothing, and a set built from an unordered_set hides as a vector-built
    // one does.
    EXPECT_FALSE(RemovedPaths().hides("/a/b"));
    EXPECT_TRUE(RemovedPaths(std::unordered_set<std::string>{"/a/b"}).hides("/a/b/c"));

    // Thousands of paths: each hides itself and what lies below it, and nothing else.
    std::vector<std::string> many;
    // Multiples of 7 include pairs such as f7 and f70, so component boundaries are checked at
    // scale as well.
    for (int i = 0; i < 5000; ++i)
        many.push_back("/home/u/f" + std::to_string(i * 7));
    const RemovedPaths large(many);
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(large.hides("/home/u/f" + std::to_string(i * 7))) << i;
        ASSERT_TRUE(large.hides("/home/u/f" + std::to_string(i * 7) + "/x/y")) << i;
        // i * 7 + 1 is never a multiple of 7, so no path in the set matches it or is a
        // whole-component prefix of it.
        ASSERT_FALSE(large.hides("/home/u/f" + std::to_string(i * 7 + 1) + "/x")) << i;
    }
}

TEST(SearchEngine, SystemPathsStayUnlessTheSwitchSaysOtherwise) {
    FixtureIndex index;
    index.add("/usr/lib/report.so");
    index.add("/home/u/report.txt");
    const auto store = index.open();
    EngineHarness harness;
    const auto keeping = harness.make({.store = store});
    // By default, a match under /usr/lib is kept.
    EXPECT_TRUE(lists(harness.run(*keeping, "report"), "/usr/lib/report.so"));
    // A switch that returns true drops the system path but keeps the home file.
    const auto dropping = harness.make({.store = store, .excludeSystemPaths = [] { return true; }});
    const SearchOutcome outcome = harness.run(*dropping, "report");
    EXPECT_FALSE(lists(outcome, "/usr/lib/report.so"));
    EXPECT_TRUE(lists(outcome, "/home/u/report.txt"));
}

// The total counts every file found before the cut once: one both in the main index and in
// the live delta (changed since the last scan) once, one deleted since (alone, or inside a
// deleted folder) not at all, and a folder the delta holds only on the way to a change once.
TEST(SearchEngine, TotalCountsEveryFileFoundOnceBeforeTheCut) {
    FixtureIndex main;
    for (int i = 0; i < 6; ++i)
        main.add("/home/u/invoice-" + std::to_string(i) + ".pdf");
    main.add("/home/u/invoices/changed-invoice.pdf");
    main.add("/home/u/gone-invoice.pdf");
    for (int i = 0; i < 3; ++i)
        main.add("/home/u/old-invoices/invoice-" + std::to_string(i) + ".pdf");
    FixtureIndex delta{FixtureIndex::liveDelta};
    for (int i = 0; i < 5; ++i)
        delta.add("/home/u/new/invoice-" + std::to_string(i) + ".pdf");
    delta.add("/home/u/invoices/changed-invoice.pdf", {.size = 9});
    FixtureIndex catalog;
    for (int i = 0; i < 7; ++i)
        catalog.add("/media/disk/invoice-" + std::to_string(i) + ".pdf");
    const std::vector<std::string> gone = {"/home/u/gone-invoice.pdf", "/home/u/old-invoices"};
    EngineHarness harness;
    // 6 + "invoices" and the changed file once + 5 new + 7 on the drive.
    const std::int64_t once = 6 + 2 + 5 + 7;
    for (const std::int64_t limit : {4, 200}) {
        SCOPED_TRACE(limit);
        const auto engine = harness.make({.store = main.open(),
                                          .limit = limit,
                                          .deltaStore = delta.open(),
                                          .removedPaths = removed(gone),
                                          .catalogs = {{.id = "d",
                                                        .name = "Disk",
                                                        .store = catalog.open(),
                                                        .recordedRoot = "/media/disk"}}});
        // The walk behind the count runs beside the engine's queue, once it is made.
        harness.queues.drainAll();
        const SearchOutcome outcome = harness.run(*engine, "invoice");
        ASSERT_NE(outcome.resultsIfAny(), nullptr);
        // With limit 4, the rows are cut to 4 while the total stays 20. With 200, all 20 rows
        // show.
        EXPECT_EQ(outcome.resultsIfAny()->rows.size(), std::size_t(std::min(limit, once)));
        EXPECT_EQ(outcome.resultsIfAny()->totalMatches, once);
    }
}

// Forty records, so a contents term that fell through to name matching would count all of them.
TEST(SearchEngine, AContentsOnlyQueryMatchesNoNames) {
    FixtureIndex index;
    for (int i = 0; i < 40; ++i)
        index.add("/home/u/doc-" + std::to_string(i) + ".txt");
    EngineHarness harness;
    const auto engine = harness.make({.store = index.open()});
    // Without a content index: nothing, rather than every record counted as a match.
    EXPECT_TRUE(harness.run(*engine, "contains:budget").isNoMatches());
    EXPECT_TRUE(harness.run(*engine, "contains:budget contains:q3").isNoMatches());
}

// A big main index's ancestor table (built when the engine is made) is written to its cache
// file and read from it by the next engine; either way the engine ranks alike, on the road of
// a first keystroke's many matches and of a typed word's few.
TEST(SearchEngine, KeepsTheMainIndexsAncestorTableInItsCacheFile) {
    FixtureIndex index;
    // There are 34000 files in 40 projects, a third under node_modules/lib, a third under src and
    // a third at the project root. That is enough to reach Ranker's parallel threshold.
    for (int i = 0; i < 34000; ++i) {
        const std::string project = "/home/u/p" + std::to_string(i % 40);
        const char* folder = i % 3 == 0 ? "/node_modules/lib/" : i % 3 == 1 ? "/src/" : "/";
        index.add(project + folder + "file" + std::to_string(i) + ".txt");
    }
    index.app("/opt/Files.app");
    index.add("/opt/Files.app/bin/file-tool");
    const auto store = index.open();
    ASSERT_GE(store->count(), Ranker::parallelThreshold);
    TempDir dir;
    const auto cache = SearchEngine::ancestorCacheURL(dir / "index.bin");
    // The cache file is a sibling of the index file, named ancestors.bin.
    EXPECT_EQ(cache, dir / "ancestors.bin");

    struct Case {
        const char* what;
        bool withCache;
        bool mapped;
    };
    // Without a cache location the table is built and not mapped. The first cached engine builds
    // it, writes the file and maps it. The second reads the written file.
    const Case cases[] = {
        {"no cache location", false, false},
        {"no file yet: built and written", true, true},
        {"the file written: read", true, true},
    };
    std::optional<std::vector<std::vector<std::string>>> firstRanking;
    std::optional<std::filesystem::file_time_type> written;
    for (const Case& c : cases) {
        EngineHarness harness;
        const auto engine = harness.make(
            {.store = store, .ancestorCache = c.withCache ? std::optional(cache) : std::nullopt});
        harness.queues.drainAll();
        // The queue is drained first so the table's setup work has run before it is inspected.
        ASSERT_NE(engine->ancestors(), nullptr) << c.what;
        EXPECT_EQ(engine->ancestors()->isMapped(), c.mapped) << c.what;
        std::vector<std::vector<std::string>> ranking;
        // "file" exercises the many-match path of a first keystroke, and "file12" exercises the
        // few-match path of a typed word.
        for (const char* text : {"file", "file12"})
            ranking.push_back(pathsOf(harness.run(*engine, text)));
        ASSERT_GE(ranking[1].size(), 10u);
        if (!firstRanking) firstRanking = ranking;
        // Every case must rank exactly as the uncached first case does.
        EXPECT_EQ(ranking, *firstRanking) << c.what;
        EXPECT_EQ(std::filesystem::exists(cache), c.withCache) << c.what;
        if (!c.withCache) continue;
        // Read, not built and written again: the time set after the write stays.
        if (written) {
            // The time set back after the previous write is unchanged, which proves the file was
            // read rather than rewritten.
            EXPECT_EQ(std::filesystem::last_write_time(cache), *written) << c.what;
        }
        // The write time is moved an hour into the past, so any rewrite of the cache would show as
        // a changed time.
        written = std::filesystem::last_write_time(cache) - std::chrono::hours(1);
        std::filesystem::last_write_time(cache, *written);
    }
}

} // namespace
} // namespace ulmaro
