// What the panel says is true when it is read: an answer on screen follows the index as a
// scan lands, and a search that found nothing in an index still being built says so; the
// first run's lines count the index as it is when they are read.
#include "HomeUnderRootFixture.h"
#include "UlmaroAppKit/Fakes/ManualChangeWatchers.h"
#include "UlmaroAppKit/Onboarding/OnboardingPage.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Panel/ResultAreaRules.h"

#include <gmock/gmock.h>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Nothing is watched: what the index learns of the disk, a scan brings.
struct ShownAnswer : HomeUnderRoot {
    ManualChangeWatchers watchers;
    static constexpr const char* scanQueue = "app.ulmaro.index-coordinator";

    ShownAnswer() { indexWatchers = watchers.factory(); }

    // Built, watched, and the catch-up in: nothing is left to check.
    void launchAndSettle() {
        launch();
        settle();
        watchers.push(FileSystemWatcherSignal::historyDone());
        settle();
        ASSERT_FALSE(index().isChecking());
    }

    OverlayViewModel& panel() { return app->overlayViewModel(); }

    // The search field's text, answered while the scan stays under way.
    void type(const std::string& text) {
        panel().updateQuery(text);
        settleBeside(scanQueue);
    }

    std::vector<std::string> rows() {
        std::vector<std::string> paths;
        for (const RankedRow& row : panel().rows())
            paths.push_back(row.path);
        return paths;
    }

    std::optional<std::string> selected() { return panel().selectedPath(); }

    // The first line of what the result area shows instead of rows.
    ResultAreaRules::StatusLineContent statusLine() {
        const auto lines = ResultAreaRules::statusLines(panel());
        return lines.empty() ? ResultAreaRules::StatusLineContent{} : lines.front();
    }
};

TEST(AppCoordinatorShownAnswer, AnAnswerShownWhileAScanRunsFollowsItWhenItLands) {
    ShownAnswer f;
    f.launchAndSettle();
    const fs::path todoList = f.userHome / "Documents" / "notes" / "todo.md";
    const fs::path todo = f.userHome / "Desktop" / "todo";
    const fs::path todoText = f.userHome / "Desktop" / "todo.txt";
    const fs::path agenda = f.userHome / "Desktop" / "agenda.txt";
    f.app->summon();

    // Rows shown while a rescan runs: when it lands, the new file joins them, and the first
    // row, selected unasked, is the new first row.
    HomeUnderRoot::write(todo);
    f.index().rebuildNow();
    f.type("todo");
    ASSERT_THAT(f.rows(), ElementsAre(todoList.string()));
    f.settle();
    EXPECT_TRUE(std::holds_alternative<IndexCoordinator::Ready>(f.index().state()));
    ASSERT_THAT(f.rows(), ElementsAre(todo.string(), todoList.string()));
    EXPECT_EQ(f.selected(), todo.string());
    EXPECT_EQ(f.panel().queryText.get(), "todo");

    // A row the user moved to stays chosen, though the new index numbers its records anew.
    f.panel().moveSelection(1);
    ASSERT_EQ(f.selected(), todoList.string());
    HomeUnderRoot::write(todoText);
    f.index().rebuildNow();
    f.settleBeside(ShownAnswer::scanQueue);
    f.settle();
    EXPECT_THAT(f.rows(),
                UnorderedElementsAre(todo.string(), todoText.string(), todoList.string()));
    EXPECT_EQ(f.selected(), todoList.string());

    // Nothing found while it runs is not "no such file": the answer says the index is still
    // being built, and becomes the rows once it is.
    HomeUnderRoot::write(agenda);
    f.index().rebuildNow();
    f.type("agenda");
    ASSERT_TRUE(f.panel().state.get().isNoMatches());
    EXPECT_EQ(f.statusLine().text, "Finding your files \u2014 0 so far");
    EXPECT_EQ(f.statusLine().detail, std::string(ResultAreaRules::answerSoFarDetail));
    EXPECT_THAT(f.panel().rescues(), Contains(OverlayViewModel::Rescue::searchFolderPaths))
        << "the offers stay";
    f.settle();
    EXPECT_THAT(f.rows(), ElementsAre(agenda.string()));

    // Once the index is whole, nothing found is a plain no.
    f.type("nowhere");
    ASSERT_TRUE(f.panel().state.get().isNoMatches());
    EXPECT_EQ(f.statusLine().text, "No file is named that");
}

// The first run ended with Escape while the first index is built: the applications' folder,
// indexed first, lets the panel answer at once, and what it does not find yet is not said to
// be nowhere while the whole disk is still being read.
TEST(AppCoordinatorShownAnswer, AnEmptyAnswerDuringTheFirstBuildSaysItIsIncomplete) {
    if (!IndexCoordinator::shouldSplitIntoTwoPasses("/", IndexCoordinator::fastRoot))
        GTEST_SKIP() << "no " << IndexCoordinator::fastRoot << " to index first";
    ShownAnswer f;
    f.options.scanRoot = "/";
    f.fileSettings->setBool("app.ulmaro.onboardingCompleted", false);
    f.launch();
    f.app->setupOnboarding(true, std::nullopt);
    auto& onboarding = f.app->onboardingViewModel();
    onboarding.advanceFromWelcome();
    onboarding.skip();
    // The first pass lands; the whole disk's, queued after it, stays unread.
    f.settleBeside(ShownAnswer::scanQueue);
    for (const auto& queue : f.queues->queues())
        if (queue->label() == ShownAnswer::scanQueue) queue->runOne();
    f.settleBeside(ShownAnswer::scanQueue);
    ASSERT_TRUE(std::holds_alternative<IndexCoordinator::Refreshing>(f.index().state()));

    f.app->summon();
    f.type("zq-nothing-is-named-this");
    ASSERT_TRUE(f.panel().state.get().isNoMatches()) << "the panel does not answer yet";
    EXPECT_EQ(f.statusLine().text, "Finding your files \u2014 0 so far");
    EXPECT_EQ(f.statusLine().detail, std::string(ResultAreaRules::answerSoFarDetail));
}

// One index, one total: the first run's lines ("Ready. N files found.", "N files indexed and
// ready", the panel's completion line), the panel's prompt and the menu's "N files indexed"
// count the files and folders under the root, as the scan found them (the root and the
// folders above it are none of them), and a later build changes all of them at once.
TEST(AppCoordinatorShownAnswer, EveryTotalCountsTheFilesUnderTheRootWhenItIsRead) {
    AppFixture f;
    const fs::path root = f.dir / "deep" / "root";
    for (const char* file : {"Documents/report.txt", "Documents/notes/todo.md", "Pictures/cat.jpg"})
        HomeUnderRoot::write(root / file);
    f.options.scanRoot = root.string();
    const auto settle = [&f] {
        while (f.queues->drainAll() + f.main->drain() > 0) {
        }
    };
    const auto underRoot = [&root] {
        return std::distance(fs::recursive_directory_iterator(root),
                             fs::recursive_directory_iterator());
    };
    auto app = f.make();
    app->setupOnboarding(true, std::nullopt);
    auto& onboarding = app->onboardingViewModel();
    onboarding.advanceFromWelcome();
    settle();
    ASSERT_EQ(onboarding.step.get(), OnboardingStep::ready);
    const auto totals = [&](std::int64_t count) {
        const std::string n = IndexHealth::count(count);
        return std::vector<std::string>{"Ready. " + n + " files found.",
                                        n + " files indexed and ready", n + " files indexed",
                                        n + " files indexed.", "Type to search " + n + " files"};
    };
    const auto shown = [&] {
        const MenuSpec& menu = f.statusItem->menu;
        auto& panel = app->overlayViewModel();
        return std::vector<std::string>{
            OnboardingPage::readyTitle(onboarding), onboarding.allSetCountLine(),
            menu.items.at(menu.healthLineIndexes().front()).title,
            panel.firstRunCompletionMessage.get().value_or(""), panel.emptyStateHint()};
    };
    EXPECT_EQ(shown(), totals(underRoot()));
    EXPECT_EQ(onboarding.filesSoFar.get(), underRoot())
        << "the last figure the indexing page showed, before the files' details were read";

    for (int k = 0; k < 3; ++k)
        HomeUnderRoot::write(root / "Downloads" / ("later" + std::to_string(k) + ".zip"));
    app->indexCoordinator().rebuildNow();
    settle();
    EXPECT_EQ(shown(), totals(underRoot()));
}

} // namespace
} // namespace ulmaro::test
