// The app at rest beside a build in its scanned root, through real inotify and the app's own
// road: a change nearby costs the change, not a look at the whole main index, and a file
// saved meanwhile is still listed once, its total counted once.
#include "HomeUnderRootFixture.h"

#include <algorithm>

namespace ulmaro::test {
namespace {

namespace fs = std::filesystem;

struct BuildNearby : HomeUnderRoot {
    BuildNearby() {
        launch();
        settle();
        ready = watchesPlaced();
        settle();
    }

    /// The look-ups of the records a total passes over that engines started.
    std::size_t shadowLookups() const {
        return static_cast<std::size_t>(
            std::ranges::count_if(queues->queues(), [](const auto& queue) {
                return queue->label() == SearchEngine::shadowsQueueLabel;
            }));
    }

    /// The objects of a build nearby, one rebuild of the delta each; false if one never came.
    bool buildObjects(int count) {
        for (int k = 0; k < count; ++k) {
            const fs::path object =
                userHome / "src" / "build" / ("unit" + std::to_string(k) + ".o");
            write(object);
            if (!waitForDelta(object)) return false;
        }
        return true;
    }

    /// The total the panel shows for `text`, and whether `path` is among its rows.
    std::pair<std::int64_t, bool> answer(const std::string& text, const fs::path& path) {
        auto& model = app->overlayViewModel();
        model.updateQuery(text, std::nullopt);
        settle();
        std::pair<std::int64_t, bool> found{-1, false};
        if (const auto* results = model.state.get().resultsIfAny())
            found.first = results->totalMatches;
        for (const RankedRow& row : model.rows())
            found.second |= row.path == path.string();
        model.updateQuery("", std::nullopt);
        settle();
        return found;
    }

    /// Whether "delta.bin" on disk names `path`'s file.
    bool stored(const fs::path& path) {
        std::ifstream file(index().liveDelta().deltaPath(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        return bytes.find(path.filename().string()) != std::string::npos;
    }

    bool ready = false;
};

TEST(AppCoordinatorAtRest, EnginesMadeForChangesLookNothingUpUntilASearchAsks) {
    BuildNearby f;
    ASSERT_TRUE(f.ready);
    const std::size_t lookupsBefore = f.shadowLookups();
    const std::size_t enginesBefore = f.engines.size();
    // A build's objects, one rebuild of the delta each, and a file of the index saved anew.
    ASSERT_TRUE(f.buildObjects(3));
    const fs::path report = f.userHome / "Documents" / "report.txt";
    HomeUnderRoot::write(report, "saved again");
    ASSERT_TRUE(f.waitForDelta(report));
    EXPECT_GE(f.engines.size(), enginesBefore + 4);
    EXPECT_EQ(f.shadowLookups(), lookupsBefore);

    // Asked without a summon, the search looks them up itself: the report, in the main
    // index and in the delta, counts once.
    EXPECT_EQ(f.answer("report.txt", report), std::make_pair(std::int64_t{1}, true));
    // Shown with nothing typed, an engine made for a change looks nothing up either (a copy
    // rebuilds the delta every few seconds while the panel waits): the first key's search
    // does, and counts each file once.
    f.app->summon();
    f.settle();
    EXPECT_EQ(f.shadowLookups(), lookupsBefore);
    const fs::path saved = f.userHome / "Pictures" / "saved.txt";
    HomeUnderRoot::write(saved);
    ASSERT_TRUE(f.waitForDelta(saved));
    EXPECT_EQ(f.shadowLookups(), lookupsBefore);
    EXPECT_EQ(f.answer("saved.txt", saved), std::make_pair(std::int64_t{1}, true));
    HomeUnderRoot::write(report, "saved once more");
    ASSERT_TRUE(f.waitForDelta(report));
    EXPECT_EQ(f.answer("report.txt", report), std::make_pair(std::int64_t{1}, true));
    EXPECT_EQ(f.shadowLookups(), lookupsBefore);
}

TEST(AppCoordinatorAtRest, AQueryLeftOnScreenGainsTheFilesThatArrive) {
    BuildNearby f;
    ASSERT_TRUE(f.ready);
    f.app->summon();
    f.settle();
    auto& model = f.app->overlayViewModel();
    model.updateQuery("zqcopied", std::nullopt);
    f.settle();
    auto shown = [&] {
        std::vector<std::string> paths;
        for (const RankedRow& row : model.rows())
            if (row.path.starts_with(f.userHome.string() + "/")) paths.push_back(row.path);
        std::ranges::sort(paths);
        return paths;
    };
    EXPECT_TRUE(shown().empty());

    // A copy's files, one build after another, with nothing typed again.
    const fs::path copy = f.userHome / "Downloads" / "copy";
    std::vector<std::string> arrived;
    for (int k = 0; k < 3; ++k) {
        const fs::path file = copy / ("zqcopied" + std::to_string(k) + ".txt");
        HomeUnderRoot::write(file);
        ASSERT_TRUE(f.waitForDelta(file));
        arrived.push_back(file.string());
        EXPECT_EQ(shown(), arrived);
        const auto* results = model.state.get().resultsIfAny();
        ASSERT_NE(results, nullptr);
        EXPECT_EQ(results->totalMatches, k + 1);
    }
    // A file saved again is one file, in the main index and in the delta.
    const fs::path report = f.userHome / "Documents" / "report.txt";
    model.updateQuery("report.txt", std::nullopt);
    f.settle();
    HomeUnderRoot::write(report, "saved again");
    ASSERT_TRUE(f.waitForDelta(report));
    const auto* results = model.state.get().resultsIfAny();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->totalMatches, 1);
}

TEST(AppCoordinatorAtRest, BuildsLeaveWhatTheIdlePanelShowsAlone) {
    BuildNearby f;
    ASSERT_TRUE(f.ready);
    f.app->summon();
    f.settle();
    // Each word makes the panel's idle view again; builds change none of what it shows.
    auto& model = f.app->overlayViewModel();
    std::vector<std::string> told;
    std::vector<Subscription> subscriptions;
    auto follow = [&](auto& value, const char* name) {
        subscriptions.push_back(
            value.subscribe([&told, name](const auto&) { told.push_back(name); }));
    };
    follow(model.state, "state");
    follow(model.totalIndexedCount, "totalIndexedCount");
    follow(model.attributeDataIncomplete, "attributeDataIncomplete");
    follow(model.hasContentIndex, "hasContentIndex");
    const std::size_t enginesBefore = f.engines.size();
    ASSERT_TRUE(f.buildObjects(3));
    EXPECT_GE(f.engines.size(), enginesBefore + 3);
    EXPECT_EQ(told, std::vector<std::string>{});
}

TEST(AppCoordinatorAtRest, BuildsThatFollowOneAnotherKeepTheDeltaInMemoryUntilQuiet) {
    BuildNearby f;
    ASSERT_TRUE(f.ready);
    f.clock->advance(Seconds(IndexCoordinator::deltaStoreQuiet + 1));
    f.settle();
    const LiveDelta& delta = f.index().liveDelta();
    ASSERT_FALSE(delta.isHeldInMemory());

    // A change alone goes into the file; the objects of a build nearby, one after another,
    // are listed at once from memory, and the file is not written again for each.
    const fs::path objects = f.userHome / "src" / "build";
    std::vector<fs::path> made;
    for (int k = 0; k < 4; ++k) {
        made.push_back(objects / ("unit" + std::to_string(k) + ".o"));
        HomeUnderRoot::write(made.back());
        ASSERT_TRUE(f.waitForDelta(made.back()));
        EXPECT_EQ(f.answer(made.back().filename().string(), made.back()).second, true);
    }
    EXPECT_TRUE(f.stored(made[0]));
    for (int k = 1; k < 4; ++k)
        EXPECT_FALSE(f.stored(made[k])) << made[k];
    EXPECT_TRUE(delta.isHeldInMemory());

    // Quiet: stored once, with all of them, and mapped from the file again.
    f.clock->advance(Seconds(IndexCoordinator::deltaStoreQuiet));
    f.settle();
    EXPECT_FALSE(delta.isHeldInMemory());
    for (const fs::path& path : made) {
        EXPECT_TRUE(f.stored(path)) << path;
        EXPECT_EQ(f.answer(path.filename().string(), path).second, true);
    }
}

} // namespace
} // namespace ulmaro::test
