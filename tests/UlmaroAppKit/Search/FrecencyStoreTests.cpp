/*
 * Tests Frecency scores and FrecencyStore, which counts opens per path, turns them into a boost
 * and saves them as JSON under one settings key. Harness wires a store to an in-memory settings
 * store and to one ManualClock, passed for both of the store's clock arguments. Writes that wait
 * on a timer therefore run only when a test advances that clock. stored() parses what was last
 * written. The tests cover decay and growth of the score, the boost cap, delayed and flushed
 * writes, JSON round trips, checks on loaded entries, and trimming when too many paths are kept.
 */
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Search/FrecencyStore.h"
#include "UlmaroAppKit/Text/TextFormat.h"

#include <gtest/gtest.h>
#include <limits>

namespace ulmaro {
namespace {

// Every store made by a Harness reads and writes this one key.
constexpr const char* key = "app.ulmaro.frecency";
constexpr Seconds day{86400};

// Seconds are converted to WallTime's own duration before adding.
WallTime plus(WallTime t, Seconds s) {
    return t + std::chrono::duration_cast<WallTime::duration>(s);
}

struct Harness {
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

    std::unique_ptr<FrecencyStore> make() {
        return std::make_unique<FrecencyStore>(settings, key, clock, clock);
    }
    WallTime now() const { return clock->now(); }
    // Gives nullopt while nothing has been written, and parses the text otherwise.
    std::optional<nlohmann::json> stored() const {
        const auto text = settings->dataValue(key);
        if (!text) return std::nullopt;
        return nlohmann::json::parse(*text);
    }
};

TEST(Frecency, ScoreDecaysByHalfEveryFourteenDaysAndGrowsWithOpens) {
    const WallTime t = ManualClock::defaultStart();
    struct Case {
        std::int64_t opens;
        Seconds since;
        double score;
    };
    // The cases fit log2(opens + 1) halved every fourteen days. One open gives log2 2 = 1, three
    // give 2, seven give 3 and two give log2 3. Twenty-eight days after one open gives 1 × 2^-2 =
    // 0.25, and a last open in the future is not decayed.
    const Case cases[] = {{1, Seconds(0), 1.0},
                          {1, 14 * day, 0.5},
                          {1, 28 * day, 0.25},
                          {3, Seconds(0), 2.0},
                          {7, Seconds(0), 3.0},
                          {0, Seconds(0), 0},
                          {1, -30 * day, 1.0}, // the future: no decay
                          {2, Seconds(0), std::log2(3.0)}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ((Frecency{c.opens, t}.score(plus(t, c.since))), c.score)
            << c.opens << " opens, " << c.since.count() << " s";
    // Far-apart dates and a saturated count stay finite.
    const Frecency extreme{std::numeric_limits<std::int64_t>::max(),
                           dateFromReferenceSeconds(-1e300)};
    // Dates about 2e300 seconds apart decay the score to exactly zero.
    EXPECT_EQ(extreme.score(dateFromReferenceSeconds(1e300)), 0.0);
    // Int64 max opens gives 63, the log2 of 2^63.
    EXPECT_DOUBLE_EQ((Frecency{std::numeric_limits<std::int64_t>::max(), t}.score(t)), 63.0);
}

TEST(FrecencyStore, BoostIsCappedAtFortyAndZeroForUnknownPaths) {
    Harness h;
    const auto store = h.make();
    const WallTime t = h.now();
    EXPECT_EQ(store->boost("/a", t), 0);
    EXPECT_TRUE(store->boostSnapshot(t).empty());

    store->recordOpen("/once", t);
    for (int i = 0; i < 7; ++i)
        store->recordOpen("/seven", t);
    // Seven opens at one time keep a count of 7 and that time.
    EXPECT_EQ(store->frecency("/seven"), (Frecency{7, t}));
    // Boost is 40 times the score, capped at 40. /seven scores 3 × 2^(-22/14) ≈ 1.008 at 22 days,
    // still over the cap. At 23 days it scores about 0.97, below it. Lookup is case-sensitive, so
    // "/ONCE" is unknown and gets 0.
    const std::tuple<const char*, Seconds, double> cases[] = {
        {"/once", Seconds(0), 40},
        {"/once", 14 * day, 20},
        {"/once", 28 * day, 10},
        {"/once", -5 * day, 40},
        {"/seven", 22 * day, 40}, // score still just above 1
        {"/seven", 23 * day, 40 * 3 * std::exp2(-23.0 / 14)},
        {"/ONCE", Seconds(0), 0}};
    for (const auto& [path, since, boost] : cases)
        EXPECT_DOUBLE_EQ(store->boost(path, plus(t, since)), boost) << path << " " << since.count();

    // Fourteen days on, /once halves to 20 while /seven stays capped, and the snapshot lists both.
    const auto snapshot = store->boostSnapshot(plus(t, 14 * day));
    EXPECT_EQ(snapshot.size(), 2u);
    EXPECT_DOUBLE_EQ(snapshot.find(std::string_view("/once"))->second, 20);
    EXPECT_DOUBLE_EQ(snapshot.find(std::string_view("/seven"))->second, 40);
}

TEST(FrecencyStore, ABurstOfOpensIsWrittenOnceTwoSecondsAfterTheLast) {
    Harness h;
    const auto store = h.make();
    store->recordOpen("/a", h.now());
    // The second open at 1.5 s restarts the two-second wait, so nothing is written at 3.4 s and
    // the write lands at 3.5 s.
    h.clock->advance(Seconds(1.5));
    store->recordOpen("/a", h.now());
    h.clock->advance(Seconds(1.9));
    EXPECT_FALSE(h.stored()) << "written before the burst settled";
    h.clock->advance(Seconds(0.1));
    ASSERT_TRUE(h.stored());
    EXPECT_EQ((*h.stored())["/a"]["c"], 2);
    // Once written, no timer is left waiting on the clock.
    EXPECT_EQ(h.clock->activeTimers(), 0u);

    // Written once: a value put there afterwards stays.
    h.settings->setData(key, "{}");
    h.clock->advance(Seconds(10));
    EXPECT_EQ(h.settings->dataValue(key), "{}");
}

TEST(FrecencyStore, FlushWritesAtOnceAndCancelsThePendingWrite) {
    Harness h;
    auto store = h.make();
    store->flush();
    EXPECT_EQ(h.settings->dataValue(key), std::nullopt) << "nothing changed writes nothing";

    store->recordOpen("/a", h.now());
    store->flush();
    EXPECT_EQ((*h.stored())["/a"]["c"], 1);
    // The sentinel shows whether a later timer or flush writes again.
    h.settings->setData(key, "sentinel");
    h.clock->advance(Seconds(5));
    EXPECT_EQ(h.settings->dataValue(key), "sentinel");
    store->flush();
    EXPECT_EQ(h.settings->dataValue(key), "sentinel") << "what was written is not written again";

    // A write still pending when the store goes never runs.
    store->recordOpen("/b", h.now());
    store.reset();
    h.clock->advance(Seconds(5));
    EXPECT_EQ(h.settings->dataValue(key), "sentinel");
}

TEST(FrecencyStore, WhatIsWrittenReadsBackTheSame) {
    Harness h;
    // A quarter second past the start checks that the fraction survives the round trip.
    const WallTime t = plus(h.now(), Seconds(0.25));
    {
        const auto store = h.make();
        store->recordOpen("/Users/a/Report.pdf", t);
        store->recordOpen("/Users/a/report.pdf", t); // letter case makes another path
        store->recordOpen("/Users/a/report.pdf", t);
        store->recordOpen("/Users/a/caf\xc3\xa9", t);
        store->recordOpen("/Users/a/bad\xff", t); // not UTF-8: kept, never written
        // The non-UTF-8 path is counted in memory and still boosts.
        EXPECT_EQ(store->count(), 4u);
        EXPECT_EQ(store->boost("/Users/a/bad\xff", t), 40);
        store->flush();
    }
    const nlohmann::json stored = *h.stored();
    // Three keys, because the non-UTF-8 path is left out of the JSON.
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored["/Users/a/report.pdf"]["c"], 2);
    // t is stored as floating seconds since the reference date.
    EXPECT_TRUE(stored["/Users/a/report.pdf"]["t"].is_number_float());
    EXPECT_DOUBLE_EQ(stored["/Users/a/report.pdf"]["t"].get<double>(),
                     secondsSinceReferenceDate(t));

    const auto again = h.make();
    EXPECT_EQ(again->count(), 3u);
    // Seconds as a double keep the time to well within a microsecond.
    const auto near = [&](std::string_view path, std::int64_t opens) {
        const auto read = again->frecency(path);
        return read && read->openCount == opens &&
               std::chrono::abs(read->lastOpened - t) < std::chrono::microseconds(1);
    };
    EXPECT_TRUE(near("/Users/a/report.pdf", 2));
    EXPECT_TRUE(near("/Users/a/Report.pdf", 1));
    // The path that was never written is gone after reloading.
    EXPECT_EQ(again->frecency("/Users/a/bad\xff"), std::nullopt);
}

TEST(FrecencyStore, StoredValuesAreCheckedWhenLoaded) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    // An entry that cannot be read goes alone; "/b" beside it stays.
    const Case cases[] = {
        {"not json", 0},
        {"[1, 2]", 0},
        {R"({"/a": 3, "/b": {"c": 1, "t": 5.5}})", 1},
        {R"({"/a": {"c": 1, "t": "yesterday"}, "/b": {"c": 1, "t": 5.5}})", 1},
        {R"({"/a": {"c": 1.5, "t": 5.5}, "/b": {"c": 1, "t": 5.5}})", 1},
        {R"({"/a": {"c": "3", "t": 5.5}, "/b": {"c": 1, "t": 5.5}})", 1},
        {R"({"/a": {"t": 5.5}, "/b": {"c": 1, "t": 5.5}})", 1},
        {R"({"/a": {"c": 1}, "/b": {"c": 1, "t": 5.5}})", 1},
        {R"({"/a": {"c": 1, "t": 5.5, "extra": true}, "\/b\/c": {"c": 2, "t": 7}})", 2},
        // A negative count has no score.
        {R"({"/a": {"c": -3, "t": 5.5}, "/b": {"c": 2, "t": 7}})", 1},
        {R"({"/a": {"c": -3.0, "t": 5.5}, "/b": {"c": 2, "t": 7}})", 1},
        {R"({"/a": {"c": 0, "t": 5.5}})", 1},
        {R"({"/a": {"c": 3.0, "t": 5.5}, "/b": {"c": 2, "t": 7}})", 2},
    };
    for (const Case& c : cases) {
        Harness h;
        h.settings->setData(key, c.text);
        const auto store = h.make();
        EXPECT_EQ(store->count(), c.count) << c.text;
        EXPECT_EQ(h.settings->dataValue(key), c.text) << "left as it was until the next write";
    }

    Harness h;
    // A count of 2^64 - 1 is clamped to int64 max. A t of 1e300 lies far in the future, so there
    // is no decay and the boost is capped at 40, while the zero count of /z boosts 0.
    h.settings->setData(key, R"({"/z": {"c": 0, "t": 5.5}, "/b/c": {"c": 18446744073709551615,
                                "t": 1e300}})");
    const auto store = h.make();
    EXPECT_EQ(store->boost("/z", h.now()), 0);
    EXPECT_EQ(store->frecency("/b/c")->openCount, std::numeric_limits<std::int64_t>::max());
    store->recordOpen("/b/c", h.now());
    // Recording another open at int64 max leaves the count there.
    EXPECT_EQ(store->frecency("/b/c")->openCount, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(store->boost("/b/c", h.now()), 40);

    // A whole number written with a fraction part is that count.
    Harness decimal;
    // 1e30 also clamps to int64 max, and 3.0 reads as a count of 3.
    decimal.settings->setData(key, R"({"/a": {"c": 3.0, "t": 5.5}, "/b": {"c": 1e30, "t": 5}})");
    const auto read = decimal.make();
    EXPECT_EQ(read->frecency("/a"), (Frecency{3, dateFromReferenceSeconds(5.5)}));
    EXPECT_EQ(read->frecency("/b")->openCount, std::numeric_limits<std::int64_t>::max());
}

// Path i is opened i hours ago, so it scores 2^(-i/336). Reopening /p0 only raises its score. The
// new path pushes the count past 5000 and the store keeps the best 4500: /new plus /p0 to /p4498.
TEST(FrecencyStore, TheFiveThousandAndFirstPathTrimsToTheBestFourThousandFiveHundred) {
    Harness h;
    const double now = secondsSinceReferenceDate(h.now());
    nlohmann::json stored = nlohmann::json::object();
    // Path i was opened i hours ago: the lower i, the higher its score.
    for (int i = 0; i < 5000; ++i)
        stored["/p" + std::to_string(i)] = {{"c", 1}, {"t", now - 3600.0 * i}};
    h.settings->setData(key, stored.dump());
    const auto store = h.make();
    ASSERT_EQ(store->count(), 5000u);

    store->recordOpen("/p0", h.now()); // no new path: nothing trimmed
    EXPECT_EQ(store->count(), 5000u);
    store->recordOpen("/new", h.now());
    EXPECT_EQ(store->count(), 4500u);
    EXPECT_TRUE(store->frecency("/new"));
    EXPECT_TRUE(store->frecency("/p4498"));
    EXPECT_FALSE(store->frecency("/p4499"));
}

} // namespace
} // namespace ulmaro
