#include "FixtureIndex.h"
#include "UlmaroAppKit/Search/RemovedPaths.h"
#include "UlmaroAppKit/Search/ShadowedRecords.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

using test::FixtureIndex;

// A removed path hides the delta's record at it and every record below it, by whole
// components, and nothing else: found from the delta's own folders, as a carried listing's
// records are never written out as paths.
TEST(ShadowedRecords, ARemovedPathHidesTheDeltaRecordsAtAndBelowIt) {
    FixtureIndex main;
    main.add("/home/u/kept/d.txt");
    FixtureIndex delta{FixtureIndex::liveDelta};
    struct Case {
        const char* path;
        bool hidden;
    };
    const Case cases[] = {
        {"/home/u/gone.txt", true},
        {"/home/u/gone-dir/a.txt", true},
        {"/home/u/gone-dir/sub/b.txt", true},
        {"/home/u/gone-dirx/c.txt", false},
        {"/home/u/kept/d.txt", false},
        {"/home/u/gone.txt.bak", false},
        {"/home/other/gone-dir/e.txt", false},
    };
    std::vector<std::uint32_t> ids;
    for (const Case& c : cases)
        ids.push_back(delta.add(c.path));
    const std::uint32_t goneFolder = delta.folder("/home/u/gone-dir");
    const std::uint32_t home = delta.folder("/home/u");
    const RemovedPaths removed(std::vector<std::string>{
        "/home/u/gone.txt", "/home/u/gone-dir", "/home/u/never-held/x", "/home/u/kept/d.txt/no"});
    const auto deltaStore = delta.open();
    const ShadowedRecords found = ShadowedRecords::find(main.open(), deltaStore.get(), &removed);

    auto hides = [&](std::uint32_t id) {
        const Match match{id};
        return found.inDelta(std::span(&match, 1)) == 1;
    };
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(hides(ids[i]), cases[i].hidden) << cases[i].path;
    EXPECT_TRUE(hides(goneFolder));
    EXPECT_FALSE(hides(home));
}

} // namespace
} // namespace ulmaro
