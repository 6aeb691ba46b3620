// A folder renamed, or moved in from outside the watched tree, while the index is served:
// from the rename to a search that lists its deepest file under the new path, through the
// index coordinator's own road (inotify, the filter, the live delta and its rebuild, an
// engine over the delta as the app builds one). Folders of 1,000, 100,000 and 1,000,000
// entries (bench/MakeTree.h, plus a chain of seven folders ending in the file looked for);
// goals 2.5 s, 5 s and 15 s. Past the delta's listing limit a renamed folder is taken by the
// index itself; `100k_beside_400k` puts a tree of its own beside the folder, so that one is
// listed into the delta instead, and `1k_beside_1M` a 1,000-entry folder beside a million
// entries: what follows the index rather than the move. `BM_FilesMadeToListed` makes a few
// files beside a million entries, until the last is listed: a small batch's delta build and
// the engine after it; `beside_100k_listed` the same while the delta holds a renamed
// 100,000-entry folder's listing. Each iteration moves the folder to a new name, so the main
// index never holds the path searched for. Beside the time: the process's CPU time from the rename
// until the deepest file is listed and no scan or delta build runs (`cpu_s` the worst
// iteration, `cpu_median_s`), against a scan of the folder as `lu scan` makes it
// (`scan_cpu_s`, names and the index written), and the anonymous memory before and after
// (`rss_before_mib`, `rss_after_mib`; `malloc_*_mib` what malloc holds in use), with
// glibc's thresholds fixed as `ulmaro` fixes them; `idle_cpu_s` is what the 2 s at rest
// that close each measurement cost without a move.
//
//   bench_moves [--benchmark_repetitions=3]
// The trees live in $ULMARO_BENCH_DIR (default /tmp/ulmaro-bench) while the program runs.

#include "MakeTree.h"
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroAppKit/Platform/SystemClock.h"
#include "UlmaroAppKit/Platform/ThreadSerialQueueFactory.h"
#include "UlmaroAppKit/Platform/ThreadTimerService.h"
#include "UlmaroAppKit/Search/RemovedPaths.h"
#include "UlmaroAppKit/Search/SearchEngine.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/VolumeEntry.h"
#include "UlmaroKit/Platform/FreeMemory.h"
#include "UlmaroKit/Scanning/DirectoryScanner.h"
#include "tests/support/SyntheticIndex.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace ulmaro;
using Steady = std::chrono::steady_clock;

constexpr const char* deepest = "zzdeepestmoved.txt";
constexpr auto giveUp = std::chrono::seconds(60);

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// glibc's thresholds as `ulmaro` fixes them first thing.
const bool mallocAsTheApplication = [] {
    keepFreeMemorySmall();
    return true;
}();

// What malloc holds in use (its own arenas and its mappings): beside RssAnon, it tells
// memory still held from free memory not yet given back.
double mallocInUseMiB() {
    const struct mallinfo2 info = ::mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024 * 1024);
}

double rssAnonMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("RssAnon:")) return std::stod(line.substr(8)) / 1024;
    return 0;
}

// What `lu scan` of the folder costs: its names, and the index written.
double scanCpuSeconds(const fs::path& folder, const fs::path& scratch) {
    const double before = cpuSeconds();
    const DirectoryScanner scanner(ScanPolicy(ScanPolicy::defaultExclusions()), 3, 0.1, "/");
    ScanResult result = scanner.scan(folder.string(), 0);
    const std::array volumes{VolumeEntry{VolumeEntry::folderScanUUID, folder.string(), 0, true}};
    IndexWriter::write(result.builder, volumes, scratch / "scan.bin");
    const double spent = cpuSeconds() - before;
    fs::remove(scratch / "scan.bin");
    return spent;
}

// With $ULMARO_PERF_CTL naming perf's control fifo (`perf record -D -1 --control
// fifo:<fifo>`), the profile covers the measured iterations only, not the trees' making and
// their first scan.
class ProfiledSpan {
public:
    ProfiledSpan() { say("enable\n"); }
    ~ProfiledSpan() { say("disable\n"); }
    ProfiledSpan(const ProfiledSpan&) = delete;
    ProfiledSpan& operator=(const ProfiledSpan&) = delete;

private:
    static void say(const char* command) {
        if (const char* fifo = std::getenv("ULMARO_PERF_CTL")) std::ofstream(fifo) << command;
    }
};

std::vector<std::string> search(SearchEngine& engine, const std::string& text) {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::vector<std::string> paths;
    engine.search(text, [&](SearchOutcome outcome, std::int64_t) {
        std::lock_guard lock(mutex);
        if (const auto* results = outcome.resultsIfAny())
            for (const RankedRow& row : results->rows)
                paths.push_back(row.path);
        done = true;
        answered.notify_one();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
    return paths;
}

// A served index of a tree that holds the folder to move, and a place outside it.
struct Scene {
    fs::path base;
    fs::path root;
    fs::path outside;
    std::string folderName = "Projects";
    std::string chain = "c1/c2/c3/c4/c5/c6/c7";
    ManualMainQueue main;
    SystemClock clock;
    ThreadTimerService timers{main};
    InMemorySettingsStore settings;
    ThreadSerialQueueFactory queues;
    std::unique_ptr<IndexCoordinator> coordinator;
    std::shared_ptr<SearchEngine> engine;
    struct EngineInputs {
        IndexCoordinator::Store store;
        IndexCoordinator::Store delta;
        std::uint64_t removedGeneration = 0;
        friend bool operator==(const EngineInputs&, const EngineInputs&) = default;
    } engineInputs;
    int moves = 0;
    std::uint64_t engines = 0;

    /// `beside`: entries of a tree of their own next to the folder, so that the index is
    /// larger than the folder.
    explicit Scene(std::uint64_t entries, std::uint64_t beside = 0) {
        base = bench::benchDirectory() / ("moves-" + std::to_string(entries));
        fs::remove_all(base);
        root = base / "root";
        outside = base / "outside";
        fs::create_directories(outside);
        bench::TreeMaker(11).make(root / folderName, entries - 8);
        if (beside > 0) bench::TreeMaker(12).make(root / "beside", beside);
        fs::create_directories(root / folderName / chain);
        std::ofstream(root / folderName / chain / deepest) << "x";
        fs::create_directories(root / "other");
        IndexCoordinator::Dependencies dependencies{
            main,     clock,  timers,
            settings, queues, queues.makeQueue("app.ulmaro.live-delta", QueueQuality::utility)};
        // A machine's watch budget, shared with other programs, may not hold a large tree's
        // every folder: the probes' folder is watched first.
        dependencies.watchFirst = {(root / "other").string()};
        coordinator = std::make_unique<IndexCoordinator>(
            base / "data" / "index.bin", [r = root.string()] { return r; },
            [] { return ScanPolicy(ScanPolicy::defaultExclusions()); }, 86400,
            std::move(dependencies));
        // As the app: an update whose inputs changed gets an engine over the index, the
        // delta and its removals (a scan's progress changes none of them).
        coordinator->onUpdate = [this](const IndexCoordinator::State&,
                                       const IndexCoordinator::Store& store) {
            if (!store) return;
            LiveDelta& delta = coordinator->liveDelta();
            const EngineInputs inputs{store, delta.store(), delta.tombstonesGeneration()};
            if (engine && inputs == engineInputs) return;
            engineInputs = inputs;
            ++engines;
            engine = SearchEngine::make(
                {.store = store,
                 .deltaStore = delta.store(),
                 .removedPaths = std::make_shared<const RemovedPaths>(delta.removed()),
                 .excludeSystemPaths = [] { return false; }},
                queues, std::make_shared<SystemClock>());
        };
        coordinator->start();
        if (!until([&] { return coordinator->isWatching(); })) throw std::runtime_error("no index");
        // A file made and found: the watches are in place. They are placed on the watcher's
        // thread, so a probe made before the walk reached its folder goes unseen: another follows.
        bool watching = false;
        for (int k = 0; k < 180 && !watching; ++k) {
            const std::string probe = "probeready" + std::to_string(k);
            std::ofstream(root / "other" / probe) << "x";
            const auto end = Steady::now() + std::chrono::seconds(1);
            while (!watching && Steady::now() < end) {
                main.drain();
                watching = lists(probe, root / "other" / probe);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (!watching) throw std::runtime_error("not watching");
        // The first build reads no sizes: the rescan that fills them must not count as a move's.
        until([&] { return !coordinator->isScanning() && settledFor(std::chrono::seconds(2)); });
    }
    ~Scene() {
        coordinator.reset();
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    // Asks each engine once: the same engine gives the same answer, and a search of a large
    // index every few milliseconds would cost more than the move measured.
    bool lists(const std::string& text, const fs::path& path) {
        if (!engine) return false;
        if (asked.engine == engines && asked.text == text && asked.path == path)
            return asked.answer;
        const auto paths = search(*engine, text);
        asked = {engines, text, path,
                 std::find(paths.begin(), paths.end(), path.string()) != paths.end()};
        return asked.answer;
    }
    struct Asked {
        std::uint64_t engine = 0;
        std::string text;
        fs::path path;
        bool answer = false;
    } asked;

    // Runs the main queue until `done` holds, asked every 10 ms. The queue is drained every
    // 5 ms: the application's main loop wakes only for work, and a drain every millisecond
    // cost more than a small folder's move (5 ms more for each hop through the main queue).
    template <typename Done>
    bool until(Done done) {
        const auto end = Steady::now() + giveUp;
        while (!done()) {
            if (Steady::now() > end) return false;
            for (int k = 0; k < 2; ++k) {
                main.drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return true;
    }

    fs::path current() const { return root / folderName; }

    // Whether the main queue had nothing to run for `quiet`.
    bool settledFor(std::chrono::seconds quiet) {
        const auto end = Steady::now() + quiet;
        while (Steady::now() < end) {
            if (main.drain() > 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

// Arg 0: renamed inside the tree; 1: moved in from outside it (moved out, untimed, first).
void BM_MovedFolderToDeepestListed(benchmark::State& state, std::uint64_t entries,
                                   std::uint64_t beside = 0) {
    Scene scene(entries, beside);
    const bool fromOutside = state.range(0) == 1;
    std::vector<double> seconds, cpu;
    // What 2 s at rest cost (the queues polled, the watcher waiting): each `cpu_s` holds at
    // least that much, which a small folder's own cost is far below.
    const double idleStart = cpuSeconds();
    scene.settledFor(std::chrono::seconds(2));
    state.counters["idle_cpu_s"] = cpuSeconds() - idleStart;
    const double rssBefore = rssAnonMiB();
    const double mallocBefore = mallocInUseMiB();
    std::optional<ProfiledSpan> profiled(std::in_place);
    for (auto _ : state) {
        const std::string name = "Moved" + std::to_string(++scene.moves);
        fs::path from = scene.current();
        if (fromOutside) {
            const fs::path away = scene.outside / name;
            fs::rename(from, away);
            const fs::path gone = from / scene.chain / deepest;
            if (!scene.until([&] { return !scene.lists("zzdeepestmoved", gone); })) {
                state.SkipWithError("moved out, still listed");
                break;
            }
            from = away;
        }
        const fs::path target = scene.root / name / scene.chain / deepest;
        const double cpuBefore = cpuSeconds();
        const auto start = Steady::now();
        fs::rename(from, scene.root / name);
        scene.folderName = name;
        if (!scene.until([&] { return scene.lists("zzdeepestmoved", target); })) {
            state.SkipWithError("never listed");
            break;
        }
        const double took = std::chrono::duration<double>(Steady::now() - start).count();
        seconds.push_back(took);
        state.SetIterationTime(took);
        // Whatever the move set going: a rescan, the delta's build.
        scene.until([&] {
            return !scene.coordinator->isScanning() && scene.settledFor(std::chrono::seconds(2));
        });
        cpu.push_back(cpuSeconds() - cpuBefore);
    }
    profiled.reset();
    if (!seconds.empty())
        state.counters["worst_s"] = *std::max_element(seconds.begin(), seconds.end());
    if (!cpu.empty()) {
        state.counters["cpu_s"] = *std::max_element(cpu.begin(), cpu.end());
        // The worst of a few iterations follows the machine's load; the median less so.
        std::nth_element(cpu.begin(), cpu.begin() + cpu.size() / 2, cpu.end());
        state.counters["cpu_median_s"] = cpu[cpu.size() / 2];
    }
    // Before the scan below, whose tables are the benchmark's, not the move's.
    state.counters["rss_after_mib"] = rssAnonMiB();
    state.counters["malloc_after_mib"] = mallocInUseMiB();
    state.counters["malloc_before_mib"] = mallocBefore;
    state.counters["scan_cpu_s"] = scanCpuSeconds(scene.current(), scene.base);
    state.counters["rss_before_mib"] = rssBefore;
    state.counters["entries"] = static_cast<double>(entries);
}

// A few files made in a watched folder of a large index, until the last is listed: what a
// small batch's delta build and the engine after it cost where the index is large. `cpu_s`
// again holds the 2 s at rest that close each measurement (`idle_cpu_s`). With `folder`
// entries renamed first (untimed, until listed), the delta carries that folder's listing
// through each batch's build.
void BM_FilesMadeToListed(benchmark::State& state, std::uint64_t beside,
                          std::uint64_t folder = 1'000, bool renamedFirst = false) {
    Scene scene(folder, beside);
    const auto files = static_cast<int>(state.range(0));
    if (renamedFirst) {
        const fs::path from = scene.current();
        scene.folderName = "Renamed";
        fs::rename(from, scene.current());
        const fs::path target = scene.current() / scene.chain / deepest;
        if (!scene.until([&] { return scene.lists("zzdeepestmoved", target); }) ||
            !scene.until([&] {
                return !scene.coordinator->isScanning() &&
                       scene.settledFor(std::chrono::seconds(2));
            })) {
            state.SkipWithError("the renamed folder was never listed");
            return;
        }
    }
    std::vector<double> cpu;
    const double idleStart = cpuSeconds();
    scene.settledFor(std::chrono::seconds(2));
    state.counters["idle_cpu_s"] = cpuSeconds() - idleStart;
    int batch = 0;
    std::optional<ProfiledSpan> profiled(std::in_place);
    for (auto _ : state) {
        const std::string stem = "zzmadebatch" + std::to_string(++batch) + "n";
        const fs::path last = scene.root / "other" / (stem + std::to_string(files - 1));
        const double cpuBefore = cpuSeconds();
        const auto start = Steady::now();
        for (int k = 0; k < files; ++k)
            std::ofstream(scene.root / "other" / (stem + std::to_string(k))) << "x";
        if (!scene.until([&] { return scene.lists(last.filename().string(), last); })) {
            state.SkipWithError("never listed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
        scene.until([&] {
            return !scene.coordinator->isScanning() && scene.settledFor(std::chrono::seconds(2));
        });
        cpu.push_back(cpuSeconds() - cpuBefore);
    }
    profiled.reset();
    if (!cpu.empty()) {
        state.counters["cpu_s"] = *std::max_element(cpu.begin(), cpu.end());
        std::nth_element(cpu.begin(), cpu.begin() + cpu.size() / 2, cpu.end());
        state.counters["cpu_median_s"] = cpu[cpu.size() / 2];
    }
    state.counters["entries"] = static_cast<double>(beside + folder);
}

BENCHMARK_CAPTURE(BM_MovedFolderToDeepestListed, 1k, 1'000)
    ->ArgName("fromOutside")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MovedFolderToDeepestListed, 100k, 100'000)
    ->ArgName("fromOutside")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// The folder a fifth of the index: listed into the delta rather than taken by the index.
BENCHMARK_CAPTURE(BM_MovedFolderToDeepestListed, 100k_beside_400k, 100'000, 400'000)
    ->ArgName("fromOutside")
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// A small folder renamed beside a large index: what follows the index rather than the move.
BENCHMARK_CAPTURE(BM_MovedFolderToDeepestListed, 1k_beside_1M, 1'000, 1'000'000)
    ->ArgName("fromOutside")
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilesMadeToListed, beside_1M, 1'000'000)
    ->ArgName("files")
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
// Ten files made while the delta holds a 100,000-entry renamed folder's listing: a build's
// work follows its batch, not the listing it carries.
BENCHMARK_CAPTURE(BM_FilesMadeToListed, beside_100k_listed, 400'000, 100'000, true)
    ->ArgName("files")
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MovedFolderToDeepestListed, 1M, 1'000'000)
    ->ArgName("fromOutside")
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
