#include "EngineTestSupport.h"
#include "FixtureIndex.h"
#include "UlmaroAppKit/Search/CommonExtensions.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using Extensions = std::vector<std::string>;

// Folders, names without an extension and a type seen once say nothing of what rows show;
// case does not split a type. The engine answers on its queue.
TEST(CommonExtensions, TheMostCommonFilesTypesLowerCased) {
    test::FixtureIndex index;
    for (int i = 0; i < 300; ++i) {
        const std::string n = std::to_string(i);
        index.add("/home/ana/notes/n" + n + ".txt");
        if (i % 3 == 0) index.add("/home/ana/scans/s" + n + (i % 2 ? ".PDF" : ".pdf"));
        if (i % 2 == 0) index.folder("/home/ana/backups/b" + n + ".d");
        if (i % 4 == 0) index.add("/home/ana/bin/tool" + n);
    }
    index.add("/home/ana/once.zip");
    index.add("/home/ana/trailing.");
    const auto store = index.open();

    EXPECT_EQ(CommonExtensions::of(*store, 16), (Extensions{"txt", "pdf"}));
    EXPECT_EQ(CommonExtensions::of(*store, 1), (Extensions{"txt"}));

    test::EngineHarness harness;
    const auto engine = harness.make({.store = store});
    std::optional<Extensions> answered;
    engine->commonExtensions(16, [&](Extensions found) { answered = std::move(found); });
    EXPECT_FALSE(answered) << "on the engine's queue";
    harness.queues.drainAll();
    EXPECT_EQ(answered, (Extensions{"txt", "pdf"}));
}

// A store larger than the sample is read in stretches over its whole length: a type kept to
// its last part is found.
TEST(CommonExtensions, TheSampleReachesTheWholeStore) {
    test::FixtureIndex index;
    for (int i = 0; i < 12000; ++i)
        index.add("/home/ana/a/" + std::to_string(i) + ".txt");
    for (int i = 0; i < 3000; ++i)
        index.add("/home/ana/z/" + std::to_string(i) + ".jpg");
    EXPECT_EQ(CommonExtensions::of(*index.open(), 16), (Extensions{"txt", "jpg"}));
}

} // namespace
} // namespace ulmaro
