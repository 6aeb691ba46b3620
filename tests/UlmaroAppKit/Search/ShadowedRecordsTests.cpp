#include "FixtureIndex.h"
#include "UlmaroAppKit/Search/RemovedPaths.h"
#include "UlmaroAppKit/Search/ShadowedRecords.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ulmaro {
namespace {

using test::FixtureIndex;

struct ShadowCase {
    const char* path;
    bool shadowed;
};

// Adds each case's path; their record IDs in order.
std::vector<std::uint32_t> addShadowCases(FixtureIndex& index, std::span<const ShadowCase> cases) {
    std::vector<std::uint32_t> ids;
    for (const ShadowCase& c : cases)
        ids.push_back(index.add(c.path));
    return ids;
}

using ShadowCount = std::int64_t (ShadowedRecords::*)(std::span<const Match>) const;

// Whether `count` (`inMain` or `inDelta`) passes over the record `id`.
bool shadowCounts(const ShadowedRecords& found, ShadowCount count, std::uint32_t id) {
    const Match match{id};
    return (found.*count)(std::span(&match, 1)) == 1;
}

// A removed path hides the delta's record at it and every record below it, by whole
// components, and nothing else: found from the delta's own folders, as a carried listing's
// records are never written out as paths.
TEST(ShadowedRecords, ARemovedPathHidesTheDeltaRecordsAtAndBelowIt) {
    FixtureIndex main;
    main.add("/home/u/kept/d.txt");
    FixtureIndex delta{FixtureIndex::liveDelta};
    const ShadowCase cases[] = {
        {"/home/u/gone.txt", true},
        {"/home/u/gone-dir/a.txt", true},
        {"/home/u/gone-dir/sub/b.txt", true},
        {"/home/u/gone-dirx/c.txt", false},
        {"/home/u/kept/d.txt", false},
        {"/home/u/gone.txt.bak", false},
        {"/home/other/gone-dir/e.txt", false},
    };
    const std::vector<std::uint32_t> ids = addShadowCases(delta, cases);
    const std::uint32_t goneFolder = delta.folder("/home/u/gone-dir");
    const std::uint32_t home = delta.folder("/home/u");
    const RemovedPaths removed(std::vector<std::string>{
        "/home/u/gone.txt", "/home/u/gone-dir", "/home/u/never-held/x", "/home/u/kept/d.txt/no"});
    const auto deltaStore = delta.open();
    const ShadowedRecords found = ShadowedRecords::find(main.open(), deltaStore.get(), &removed);

    auto hides = [&](std::uint32_t id) {
        return shadowCounts(found, &ShadowedRecords::inDelta, id);
    };
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(hides(ids[i]), cases[i].shadowed) << cases[i].path;
    EXPECT_TRUE(hides(goneFolder));
    EXPECT_FALSE(hides(home));
}

// The main index's records at and below each removed path are shadowed, and nothing else:
// paths sharing a folder, a folder the index never held, a path below a file.
TEST(ShadowedRecords, RemovedPathsShadowTheMainRecordsAtAndBelowThem) {
    FixtureIndex main;
    const ShadowCase cases[] = {
        {"/home/u/a/x.txt", true},   {"/home/u/a/y.txt", true},     {"/home/u/a/kept.txt", false},
        {"/home/u/b/z.txt", true},   {"/home/u/b/sub/w.txt", true}, {"/home/u/c.txt", false},
        {"/home/u/bb/v.txt", false}, {"/home/v/a/x.txt", false},
    };
    const std::vector<std::uint32_t> ids = addShadowCases(main, cases);
    const std::uint32_t a = main.folder("/home/u/a");
    const std::uint32_t b = main.folder("/home/u/b");
    const RemovedPaths removed(std::vector<std::string>{
        "/home/u/a/x.txt", "/home/u/a/y.txt", "/home/u/b", "/home/u/none/q.txt",
        "/home/u/none/r.txt", "/home/u/c.txt/no", "/home/u/a/gone.txt"});
    const ShadowedRecords found = ShadowedRecords::find(main.open(), nullptr, &removed);

    auto shadows = [&](std::uint32_t id) {
        return shadowCounts(found, &ShadowedRecords::inMain, id);
    };
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(shadows(ids[i]), cases[i].shadowed) << cases[i].path;
    EXPECT_FALSE(shadows(a));
    EXPECT_TRUE(shadows(b));
}

} // namespace
} // namespace ulmaro
