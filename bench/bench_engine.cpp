// The search engine against the bare core it is built on, on the synthetic index of
// 2,000,000 records: each keystroke of a typed word and a few multi-word and filter
// queries, submitted to the engine's queue and timed until the completion runs.
//
//   core      SearchSession::search + Ranker::rank (the rank window) on the main index;
//             match_ms and rank_ms are its two parts, matches the names that matched
//   engine    main index alone
//   engine+   with a 20,000-record delta, 2,000 removed paths and two 200,000-record
//             catalogs (one mounted elsewhere, one away)
//   cold      the first search of a freshly built engine (or a fresh session and ranker)
//   sync      the engine's steps called on the benchmark's thread, without the queue
//   shadows   the walk of the main index behind totals that count each file once, with the
//             engine+ delta and removed paths
//   keys      a text typed key by key into the main index's engine and erased again, as the
//             panel types it (the type-ahead keeps its answers from key to key): each key's
//             median, typed ("+") and erased ("-") apart, from the first key after an empty
//             field; on a real index with the application's trigram index ("trigrams.bin"
//             beside it, built there when missing) and ancestor table
//
// Core and engine are timed in pairs; each reports its median, and `ratio` is the median
// of the pairs' ratios. With
// ULMARO_BENCH_INDEX set to an "index.bin" (a bench/make-tree tree that `lu scan` indexed, say)
// that index is the main one instead.

#include "UlmaroAppKit/Platform/SystemClock.h"
#include "UlmaroAppKit/Platform/ThreadSerialQueueFactory.h"
#include "UlmaroAppKit/Search/SearchEngine.h"
#include "UlmaroAppKit/Search/ShadowedRecords.h"
#include "UlmaroAppKit/Search/TrigramIndexHolder.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "UlmaroKit/Search/Ranker.h"
#include "UlmaroKit/Search/SearchSession.h"
#include "tests/support/SyntheticIndex.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ulmaro;

struct Inputs {
    std::shared_ptr<const IndexStore> main = [] {
        const char* path = std::getenv("ULMARO_BENCH_INDEX");
        return path != nullptr ? IndexStore::open(path) : bench::cachedSyntheticStore(2'000'000);
    }();
    std::shared_ptr<const IndexStore> delta = bench::cachedSyntheticStore(20'000, 2);
    std::shared_ptr<const IndexStore> photos = bench::cachedSyntheticStore(200'000, 3);
    std::shared_ptr<const IndexStore> archive = bench::cachedSyntheticStore(200'000, 4);
    std::shared_ptr<const RemovedPaths> removed = [this] {
        // Folders and files of the main index, spread over it.
        std::vector<std::string> paths;
        const PathResolver resolver(*main);
        for (std::uint32_t id = 3; paths.size() < 2000; id += 997)
            paths.push_back(*resolver.rawAbsolutePath(id));
        return std::make_shared<const RemovedPaths>(paths);
    }();

    SearchEngine::Inputs engine(bool everything, SortOrder order) const {
        SearchEngine::Inputs in{.store = main, .sortOrder = order};
        in.frecencyBoost = [](std::string_view) { return 0.0; };
        if (!everything) return in;
        in.deltaStore = delta;
        in.removedPaths = removed;
        in.catalogs = {{.id = "photos",
                        .name = "Photos",
                        .store = photos,
                        .currentRoot = "/media/photos",
                        .recordedRoot = "/home"},
                       {.id = "archive",
                        .name = "Archive",
                        .store = archive,
                        .currentRoot = std::nullopt,
                        .recordedRoot = "/home"}};
        return in;
    }
};

const Inputs& inputs() {
    static const Inputs in;
    return in;
}

ThreadSerialQueueFactory& queues() {
    static ThreadSerialQueueFactory q;
    return q;
}

std::shared_ptr<SearchEngine> makeEngine(bool everything, SortOrder order) {
    return SearchEngine::make(inputs().engine(everything, order), queues(),
                              std::make_shared<SystemClock>());
}

/// Submits and waits for the completion; the outcome's row count.
std::size_t await(SearchEngine& engine, const std::string& text) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::size_t rows = 0;
    engine.search(text, [&](SearchOutcome outcome, std::int64_t) {
        std::lock_guard lock(mutex);
        if (const auto* results = outcome.resultsIfAny()) rows = results->rows.size();
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    return rows;
}

using Steady = std::chrono::steady_clock;

double seconds(Steady::time_point from) {
    return std::chrono::duration<double>(Steady::now() - from).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The text one keystroke earlier, searched untimed first: a session then narrows from it
// the way it does while the user types, and never answers from its memory of the text.
std::string previous(const std::string& text) {
    return text.substr(0, text.size() - 1);
}

// ULMARO_BENCH_PAUSE_MS: an idle pause before each timed keystroke, as a user's first key
// comes after one; caches, idle processors and reclaimed pages then show.
void pauseBeforeKeystroke() {
    static const int pause = [] {
        const char* ms = std::getenv("ULMARO_BENCH_PAUSE_MS");
        return ms != nullptr ? std::atoi(ms) : 0;
    }();
    if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
}

/// The bare core: a session and a ranker over the main index.
struct Core {
    SearchSession session{inputs().main};
    Ranker ranker{inputs().main};
    /// The last keystroke's parts: matching, ranking, and how many names matched.
    double matchTime = 0;
    double rankTime = 0;
    std::size_t matches = 0;

    double keystroke(const std::string& text) {
        session.search(previous(text));
        pauseBeforeKeystroke();
        const auto start = Steady::now();
        const auto found = session.search(text);
        matchTime = seconds(start);
        const auto ranking = Steady::now();
        benchmark::DoNotOptimize(
            ranker.rank(*found, SearchEngine::rankWindow(SearchEngine::defaultResultLimit)));
        rankTime = seconds(ranking);
        matches = found->size();
        return seconds(start);
    }
};

double engineKeystroke(SearchEngine& engine, const std::string& text, std::size_t& rows,
                       bool throughQueue) {
    pauseBeforeKeystroke();
    if (!throughQueue) {
        // The engine's own steps on this thread: no queue hop, no thread to wake.
        engine.run(previous(text));
        const auto start = Steady::now();
        const SearchOutcome outcome = engine.run(text);
        const double took = seconds(start);
        rows = outcome.resultsIfAny() != nullptr ? outcome.resultsIfAny()->rows.size() : 0;
        return took;
    }
    await(engine, previous(text));
    const auto start = Steady::now();
    rows = await(engine, text);
    return seconds(start);
}

// The machine is shared, so core and engine are timed in pairs, in alternating order, and
// each side reports its median. `ratio` is the median of each pair's engine over core: a
// virtual machine's speed can change by half from one second to the next, which moves the
// two medians apart but not the two halves of a pair.
void report(benchmark::State& state, const std::vector<double>& core,
            const std::vector<double>& engine, std::size_t rows) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(core.size(), engine.size()); ++i)
        if (core[i] > 0) ratios.push_back(engine[i] / core[i]);
    state.counters["core_ms"] = median(core) * 1e3;
    state.counters["engine_ms"] = median(engine) * 1e3;
    state.counters["ratio"] = median(ratios);
    state.counters["rows"] = static_cast<double>(rows);
}

void keystroke(benchmark::State& state, std::string text, bool everything, SortOrder order,
               bool throughQueue = true) {
    Core core;
    const auto engine = makeEngine(everything, order);
    std::vector<double> coreTimes;
    std::vector<double> engineTimes;
    std::vector<double> matchTimes;
    std::vector<double> rankTimes;
    std::size_t rows = 0;
    bool engineFirst = false;
    for (auto _ : state) {
        double c = 0;
        double e = 0;
        if (engineFirst) e = engineKeystroke(*engine, text, rows, throughQueue);
        c = core.keystroke(text);
        if (!engineFirst) e = engineKeystroke(*engine, text, rows, throughQueue);
        engineFirst = !engineFirst;
        coreTimes.push_back(c);
        engineTimes.push_back(e);
        matchTimes.push_back(core.matchTime);
        rankTimes.push_back(core.rankTime);
        state.SetIterationTime(e);
    }
    report(state, coreTimes, engineTimes, rows);
    state.counters["match_ms"] = median(matchTimes) * 1e3;
    state.counters["rank_ms"] = median(rankTimes) * 1e3;
    state.counters["matches"] = static_cast<double>(core.matches);
}

void cold(benchmark::State& state, std::string text, bool everything) {
    std::vector<double> coreTimes;
    std::vector<double> engineTimes;
    std::size_t rows = 0;
    for (auto _ : state) {
        Core core;
        const auto c0 = Steady::now();
        const auto matches = core.session.search(text);
        benchmark::DoNotOptimize(
            core.ranker.rank(*matches, SearchEngine::rankWindow(SearchEngine::defaultResultLimit)));
        coreTimes.push_back(seconds(c0));

        auto engine = makeEngine(everything, SortOrder::relevance);
        const auto e0 = Steady::now();
        rows = await(*engine, text);
        engineTimes.push_back(seconds(e0));
        state.SetIterationTime(engineTimes.back());
        engine.reset();
    }
    report(state, coreTimes, engineTimes, rows);
}

// Each key of `text` typed, then erased back to its first letter, one engine throughout; a
// counter per key (its position, the text, "+" typed or "-" erased), median over the turns.
void typedAndErased(benchmark::State& state, const std::string& text) {
    const char* index = std::getenv("ULMARO_BENCH_INDEX");
    SearchEngine::Inputs in = inputs().engine(false, SortOrder::relevance);
    if (index != nullptr) in.ancestorCache = SearchEngine::ancestorCacheURL(index);
    const auto engine =
        SearchEngine::make(std::move(in), queues(), std::make_shared<SystemClock>());
    if (index != nullptr) {
        static const auto holder =
            std::make_shared<TrigramIndexHolder>(TrigramIndexHolder::defaultCacheURL(index));
        engine->useTrigramIndex(holder, queues());
        // Installed on the engine's queue once loaded, as in the application.
        for (bool installed = false; !installed;) {
            std::promise<bool> done;
            engine->search("", [&](SearchOutcome, std::int64_t) {
                done.set_value(engine->trigrams() != nullptr);
            });
            installed = done.get_future().get();
            if (!installed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::vector<std::pair<std::string, char>> keys;
    for (std::size_t n = 1; n <= text.size(); ++n)
        keys.emplace_back(text.substr(0, n), '+');
    for (std::size_t n = text.size() - 1; n >= 1; --n)
        keys.emplace_back(text.substr(0, n), '-');
    std::vector<std::vector<double>> times(keys.size());
    for (auto _ : state) {
        await(*engine, "");
        double turn = 0;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const auto start = Steady::now();
            await(*engine, keys[k].first);
            times[k].push_back(seconds(start));
            turn += times[k].back();
        }
        state.SetIterationTime(turn);
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        std::string name = std::to_string(k + 1);
        if (name.size() < 2) name.insert(name.begin(), '0');
        name.append(" ").append(keys[k].first).push_back(keys[k].second);
        state.counters[name] = median(times[k]) * 1e3;
    }
}

void registerAll() {
    std::vector<std::string> texts;
    for (std::size_t n = 1; n <= 7; ++n)
        texts.push_back(std::string("invoice").substr(0, n));
    for (const char* query :
         {"holiday paris", "report 2023 final", "ext:pdf report", "photo size:>1mb"})
        texts.push_back(query);

    auto add = [](const std::string& name, int iterations, auto&& fn) {
        benchmark::RegisterBenchmark(name.c_str(), fn)
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    };
    for (const std::string& text : texts) {
        add("engine/" + text, 40,
            [text](benchmark::State& s) { keystroke(s, text, false, SortOrder::relevance); });
        add("engine+/" + text, 40,
            [text](benchmark::State& s) { keystroke(s, text, true, SortOrder::relevance); });
    }
    // The panel's slowest keys on a real index: a letter, a word grown from it, a word added.
    for (const std::string text : {"im", "img c", "m"})
        add("engine/" + text, 40,
            [text](benchmark::State& s) { keystroke(s, text, false, SortOrder::relevance); });
    for (const std::string& text : texts) {
        add("sync/engine/" + text, 40, [text](benchmark::State& s) {
            keystroke(s, text, false, SortOrder::relevance, false);
        });
        add("sync/engine+/" + text, 40,
            [text](benchmark::State& s) { keystroke(s, text, true, SortOrder::relevance, false); });
    }
    for (const std::string text : {"inv", "invoice", "ext:pdf report"})
        for (SortOrder order : {SortOrder::size, SortOrder::dateModified, SortOrder::name})
            add("engine+/" + std::string(rawValue(order)) + "/" + text, 40,
                [text, order](benchmark::State& s) { keystroke(s, text, true, order); });
    // The look-ups that let a total count each file once, done once per engine built with a
    // delta or removed paths (on its queue, when it is made), the main index's folder lists
    // made each time.
    add("shadows/find", 15, [](benchmark::State& s) {
        for (auto _ : s) {
            const auto start = Steady::now();
            const ShadowedRecords found =
                ShadowedRecords::find(inputs().main, inputs().delta.get(), inputs().removed.get());
            s.SetIterationTime(seconds(start));
            benchmark::DoNotOptimize(found);
        }
    });
    // A delta of a few hundred changes, as a live session usually holds.
    add("shadows/find-small-delta", 15, [](benchmark::State& s) {
        const auto small = bench::cachedSyntheticStore(300, 5);
        for (auto _ : s) {
            const auto start = Steady::now();
            const ShadowedRecords found =
                ShadowedRecords::find(inputs().main, small.get(), nullptr);
            s.SetIterationTime(seconds(start));
            benchmark::DoNotOptimize(found);
        }
    });
    for (const std::string text : {"img cpp", "meeting notes summary", "quasar txt 7"})
        add("keys/" + text, 9, [text](benchmark::State& s) { typedAndErased(s, text); });
    for (const std::string text : {"inv", "invoice", "holiday paris"}) {
        add("cold/engine/" + text, 15, [text](benchmark::State& s) { cold(s, text, false); });
        add("cold/engine+/" + text, 15, [text](benchmark::State& s) { cold(s, text, true); });
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
