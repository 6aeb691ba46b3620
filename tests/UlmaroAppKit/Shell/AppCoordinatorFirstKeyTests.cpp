// The first key after the panel shows scans the whole main index: the memory that scan writes
// into is made ready while the panel shows, and given back when it hides.
#include "AppCoordinatorFixture.h"
#include "UlmaroAppKit/Panel/OverlayViewModel.h"
#include "UlmaroAppKit/Search/AppDirectory.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/Matcher.h"

#include <string>

namespace ulmaro::test {
namespace {

// Enough records for a sole word's scan to run in shards, and its ranking on the pool; every
// name holds "e".
constexpr std::size_t reports = 4 * Matcher::recordsPerShard;
static_assert(reports >= Ranker::parallelThreshold);

// A fresh, fully attributed index of `reports` reports at `path`.
void writeReports(const std::filesystem::path& path) {
    IndexBuilder builder;
    const auto root = builder.addEntry("", FileRecord::rootParentID, RecordFlags::isDirectory, 0);
    builder.setAttributes(root, 0, 1700000000);
    for (std::size_t i = 0; i < reports; ++i)
        builder.setAttributes(builder.addEntry("report-" + std::to_string(i) + ".txt", root, {}, 0),
                              10, 1700000000);
    std::filesystem::create_directories(path.parent_path());
    IndexWriter::write(builder, std::vector<VolumeEntry>{{"UUID-0", "/", 0, true}}, path);
}

// A common word ("c", in every "doc-" name and the folder "cats") and one just under an eighth of
// the names ("img"), 2,000 of them in "cats": "img c" walks the records from the hits of "img".
constexpr std::size_t images = 22'000;
constexpr std::size_t imagesInCats = 2'000;

void writeImagesAndDocs(const std::filesystem::path& path) {
    IndexBuilder builder;
    const auto add = [&](const std::string& name, std::uint32_t parent, RecordFlags flags) {
        const auto id = builder.addEntry(name, parent, flags, 0);
        builder.setAttributes(id, 10, 1700000000);
        return id;
    };
    const auto root = add("", FileRecord::rootParentID, RecordFlags::isDirectory);
    const auto cats = add("cats", root, RecordFlags::isDirectory);
    for (std::size_t i = 0; i < images; ++i)
        add("img-" + std::to_string(i) + ".jpg", i < imagesInCats ? cats : root, {});
    for (std::size_t i = 0; i < 8 * images; ++i)
        add("doc-" + std::to_string(i) + ".txt", root, {});
    std::filesystem::create_directories(path.parent_path());
    IndexWriter::write(builder, std::vector<VolumeEntry>{{"UUID-0", "/", 0, true}}, path);
}

struct FirstKey : AppFixture {
    std::shared_ptr<AppCoordinator> app;

    explicit FirstKey(void (*write)(const std::filesystem::path&) = writeReports) {
        completeOnboarding();
        write(options.indexPath);
        app = make();
        settle();
    }

    void settle() {
        while (queues->drainAll() + main->drain() > 0) {
        }
    }

    /// Summoned, and its paint's time passed.
    void summon() {
        app->summon();
        clock->advance(AppCoordinator::firstKeyDelay);
    }

    std::size_t ready() const { return engine.lock()->keptAnswerBytes(); }
};

TEST(AppCoordinatorFirstKey, TheMemoryTheFirstKeyFillsIsReadyWhileThePanelShows) {
    if (WorkerPool::shared().threadCount() < 2) GTEST_SKIP() << "a scan on one thread keeps none";
    FirstKey f;
    ASSERT_EQ(f.engines.size(), 1u);
    ASSERT_FALSE(f.panel->visible);
    EXPECT_EQ(f.ready(), 0u);

    // Each shard's list and the joined answer, for a letter every name holds, and the ranking's
    // byte for each of its matches.
    const std::size_t letter = reports * sizeof(Match);
    const std::size_t ranking = reports;
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        f.app->summon();
        f.settle();
        EXPECT_EQ(f.ready(), 0u) << "written while the panel paints";
        f.clock->advance(AppCoordinator::firstKeyDelay);
        f.settle();
        EXPECT_GE(f.ready(), 2 * letter + ranking);
        f.app->overlayViewModel().updateQuery("e");
        f.settle();
        ASSERT_NE(f.app->overlayViewModel().state.get().resultsIfAny(), nullptr);
        EXPECT_EQ(f.app->overlayViewModel().state.get().resultsIfAny()->totalMatches,
                  static_cast<std::int64_t>(reports));
        f.app->dismissOverlay();
        f.settle();
        EXPECT_EQ(f.ready(), 0u);
    }

    // An index that comes in while the panel shows (the first one of a launch that shows the
    // panel at once, or a rescan) readies its engine.
    f.summon();
    writeReports(f.dir / "rescan" / "index.bin");
    f.app->handleIndexUpdate(IndexCoordinator::Ready{reports, f.clock->now()},
                             IndexStore::open(f.dir / "rescan" / "index.bin"));
    f.settle();
    ASSERT_EQ(f.engines.size(), 2u);
    EXPECT_GE(f.ready(), 2 * letter + ranking);
}

// The keys after the first take no memory that was not written ahead, and the second (two
// letters, which may name an application) finds the applications listed.
TEST(AppCoordinatorFirstKey, TheNextKeysApplicationsAreListedAhead) {
    if (WorkerPool::shared().threadCount() < 2) GTEST_SKIP() << "a scan on one thread keeps none";
    FirstKey f;
    const std::size_t builds = AppDirectory::builds();
    f.summon();
    f.settle();
    EXPECT_EQ(AppDirectory::builds() - builds, 1u) << "listed before any key";
    std::size_t before = f.ready();
    for (const std::string text : {"e", "re"}) {
        SCOPED_TRACE(text);
        f.app->overlayViewModel().updateQuery(text);
        f.settle();
        ASSERT_NE(f.app->overlayViewModel().state.get().resultsIfAny(), nullptr);
        EXPECT_LE(f.ready(), before) << "a key took memory no one wrote ahead";
        before = f.ready();
    }
    EXPECT_EQ(AppDirectory::builds() - builds, 1u);
}

// A word added to a common one's answer walks every record with a byte and a bit each: both
// are written ahead with the first key's lists.
TEST(AppCoordinatorFirstKey, AWordAddedToACommonOneWalksMemoryWrittenAhead) {
    if (WorkerPool::shared().threadCount() < 2) GTEST_SKIP() << "a scan on one thread keeps none";
    FirstKey f(writeImagesAndDocs);
    f.summon();
    f.settle();
    f.app->overlayViewModel().updateQuery("img");
    f.settle();
    const std::size_t before = f.ready();
    f.app->overlayViewModel().updateQuery("img c");
    f.settle();
    const auto* results = f.app->overlayViewModel().state.get().resultsIfAny();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->totalMatches, static_cast<std::int64_t>(imagesInCats));
    EXPECT_LE(f.ready(), before) << "the walk took memory no one wrote ahead";
    f.app->dismissOverlay();
    f.settle();
    EXPECT_EQ(f.ready(), 0u);
}

// Hidden before the memory was handed over: none of it is kept for a panel no one sees. Handed
// over first, it goes with the answers.
TEST(AppCoordinatorFirstKey, APanelHiddenBeforeTheMemoryIsReadyKeepsNone) {
    if (WorkerPool::shared().threadCount() < 2) GTEST_SKIP() << "a scan on one thread keeps none";
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "handed over, then hidden" : "hidden while written");
        FirstKey f;
        f.summon();
        if (written)
            for (const auto& queue : f.queues->queues())
                if (queue->label() == SearchEngine::firstKeyQueueLabel) queue->drain();
        f.app->dismissOverlay();
        f.settle();
        EXPECT_EQ(f.ready(), 0u);
    }
}

} // namespace
} // namespace ulmaro::test
