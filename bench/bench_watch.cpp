// Putting watches on a large tree, the delay from a change to its signal, and the catch-up
// after a restart against the full rescan it saves.
//
//   bench_watch [--benchmark_repetitions=5]
// The 100,000-folder tree is built once per run in $ULMARO_BENCH_DIR, else the temporary
// folder, and removed after. The catch-up runs over a make-tree tree of 1,000,000 entries
// kept in $ULMARO_BENCH_DIR/catchup-1M (or the tree ULMARO_BENCH_TREE names) and its index;
// with ULMARO_BENCH_COLD=1, as root, the page cache is dropped before each iteration.

#include "MakeTree.h"
#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroKit/Index/AttributeCarryForward.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Platform/InotifyTree.h"
#include "UlmaroKit/Scanning/AttributeFiller.h"
#include "UlmaroKit/Scanning/CatchUpSweep.h"
#include "UlmaroKit/Scanning/DirectoryScanner.h"
#include "UlmaroKit/Scanning/FileSystemWatcher.h"
#include "UlmaroKit/Scanning/IndexedFolders.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ulmaro::FileSystemWatcher;
using ulmaro::FileSystemWatcherSignal;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t noHistory = std::numeric_limits<std::uint64_t>::max();

class ScratchTree {
public:
    // 10 × 10 × 10 folders, each holding 100 leaf folders: 101,110 folders with the root.
    explicit ScratchTree(bool large) {
        const char* base = std::getenv("ULMARO_BENCH_DIR");
        fs::path parent = base != nullptr ? fs::path(base) : fs::temp_directory_path();
        std::string pattern = (parent / "ulmaro-bench-watch-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = pattern;
        if (!large) {
            fs::create_directories(root_ / "a" / "b");
            folders_ = 3;
            return;
        }
        folders_ = 1;
        std::string path;
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                for (int c = 0; c < 10; ++c) {
                    auto mid = root_ / std::to_string(a) / std::to_string(b) / std::to_string(c);
                    fs::create_directories(mid);
                    for (int d = 0; d < 100; ++d) {
                        path = (mid / std::to_string(d)).string();
                        ::mkdir(path.c_str(), 0755);
                    }
                }
            }
        }
        folders_ = 0;
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::end(it); ++it)
            ++folders_;
        ++folders_;
    }
    ~ScratchTree() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    std::size_t folders() const { return folders_; }

private:
    fs::path root_;
    std::size_t folders_ = 0;
};

ScratchTree& tree(bool large) {
    static ScratchTree small(false);
    if (!large) return small;
    static ScratchTree big(true);
    return big;
}

// Waits for signals on the watcher's thread.
struct Inbox {
    std::mutex lock;
    std::condition_variable arrived;
    int historyDone = 0;
    int changes = 0;
    Clock::time_point lastChange;

    FileSystemWatcher::SignalHandler handler() {
        return [this](const FileSystemWatcherSignal& signal) {
            auto now = Clock::now();
            std::lock_guard guard(lock);
            if (signal.kind() == FileSystemWatcherSignal::Kind::historyDone) ++historyDone;
            if (signal.kind() == FileSystemWatcherSignal::Kind::changedPaths) {
                ++changes;
                lastChange = now;
            }
            arrived.notify_all();
        };
    }
    template <typename Predicate>
    void wait(Predicate predicate) {
        std::unique_lock guard(lock);
        if (!arrived.wait_for(guard, std::chrono::minutes(2), predicate))
            throw std::runtime_error("no signal");
    }
};

// Heap bytes in use: unlike the resident size, it falls again when the watches go.
long heapBytes() {
    return static_cast<long>(::mallinfo2().uordblks);
}

// From start() until the watches are in place (the watcher's first delivery).
void BM_WatchTree(benchmark::State& state) {
    auto& scratch = tree(state.range(0) != 0);
    long heapDelta = 0;
    for (auto _ : state) {
        Inbox inbox;
        FileSystemWatcher watcher({scratch.root().string()}, noHistory, 2.0, inbox.handler());
        long before = heapBytes();
        watcher.start();
        inbox.wait([&] { return inbox.historyDone > 0; });
        heapDelta = heapBytes() - before;
        state.PauseTiming();
        watcher.stop();
        state.ResumeTiming();
    }
    state.counters["folders"] = static_cast<double>(scratch.folders());
    state.counters["heap_MiB"] = static_cast<double>(heapDelta) / (1024.0 * 1024.0);
    state.counters["heap_B_per_folder"] =
        static_cast<double>(heapDelta) / static_cast<double>(scratch.folders());
}
BENCHMARK(BM_WatchTree)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A lone change after a quiet spell: from creating a file until `changedPaths` arrives.
void BM_ChangeToSignal(benchmark::State& state) {
    auto& scratch = tree(state.range(0) != 0);
    Inbox inbox;
    // The application's latency: the first change after a quiet spell must not wait for it.
    FileSystemWatcher watcher({scratch.root().string()}, noHistory, 0.05, inbox.handler());
    watcher.start();
    inbox.wait([&] { return inbox.historyDone > 0; });
    auto target = (scratch.root() / "touched").string();
    std::vector<double> delays;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(80)); // a quiet spell
        int seen;
        {
            std::lock_guard guard(inbox.lock);
            seen = inbox.changes;
        }
        auto start = Clock::now();
        int fd = ::open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ::close(fd);
        inbox.wait([&] { return inbox.changes > seen; });
        std::chrono::duration<double> delay;
        {
            std::lock_guard guard(inbox.lock);
            delay = inbox.lastChange - start;
        }
        state.SetIterationTime(delay.count());
        delays.push_back(delay.count() * 1e6);
        ::unlink(target.c_str());
        inbox.wait([&] { return inbox.changes > seen + 1; });
    }
    watcher.stop();
    std::sort(delays.begin(), delays.end());
    state.counters["median_us"] = delays[delays.size() / 2];
    state.counters["p90_us"] = delays[delays.size() * 9 / 10];
}
BENCHMARK(BM_ChangeToSignal)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);

// The catch-up's world: a tree of a million entries, indexed with attributes, and the
// checkpoint ID taken after the index was written.
struct CatchUpWorld {
    fs::path root;
    fs::path index;
    std::shared_ptr<const ulmaro::IndexStore> store;
    std::uint64_t checkpoint = 0;
    ulmaro::ScanPolicy policy{ulmaro::ScanPolicy::defaultExclusions()};

    CatchUpWorld() {
        const char* base = std::getenv("ULMARO_BENCH_DIR");
        const fs::path folder =
            (base != nullptr ? fs::path(base) : fs::path("/tmp/ulmaro-bench")) / "catchup-1M";
        const char* given = std::getenv("ULMARO_BENCH_TREE");
        root = given != nullptr ? fs::path(given) : folder / "tree";
        index = folder / "index.bin";
        if (given == nullptr && !fs::exists(root / ".made")) {
            fs::remove_all(root);
            ulmaro::bench::TreeMaker(1).make(root, 1'000'000);
            std::ofstream(root / ".made") << "1";
        }
        fs::create_directories(folder);
        ulmaro::ScanResult scan =
            ulmaro::DirectoryScanner(policy, 3, 0, "/nonexistent").scan(root.string(), 0);
        ulmaro::AttributeFiller::fill(scan.builder, [] { return true; });
        const std::vector<ulmaro::VolumeEntry> volumes{{"bench", root.string(), 0, true}};
        ulmaro::IndexWriter::write(scan.builder, volumes, index);
        store = ulmaro::loadIndex(index).store;
        checkpoint = FileSystemWatcher::currentEventID();
    }
};

CatchUpWorld& catchUpWorld() {
    static CatchUpWorld world;
    return world;
}

void dropCachesWhenCold() {
    if (std::getenv("ULMARO_BENCH_COLD") == nullptr) return;
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3";
}

ulmaro::FileSystemWatcher::Replay sweepOver(const CatchUpWorld& world, std::size_t* found) {
    return [&world, found](std::uint64_t since, const ulmaro::WatchedFolders& watched,
                           const ulmaro::KnownFolders*, const std::atomic<bool>& cancel) {
        ulmaro::CatchUpSweep::Options options;
        options.watched = &watched;
        auto paths = ulmaro::CatchUpSweep::changesSince(*world.store, world.root.string(),
                                                        world.policy, since, options, &cancel);
        *found = paths ? paths->size() : static_cast<std::size_t>(-1);
        return paths;
    };
}

// A restart with nothing changed since the checkpoint: from the watcher's start to its
// `historyDone`, watches and replay together.
void BM_CatchUpStartToHistoryDone_1M(benchmark::State& state) {
    CatchUpWorld& world = catchUpWorld();
    std::size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        dropCachesWhenCold();
        Inbox inbox;
        FileSystemWatcher::Options options;
        options.replay = sweepOver(world, &found);
        FileSystemWatcher watcher({world.root.string()}, world.checkpoint, 2.0, inbox.handler(),
                                  options);
        state.ResumeTiming();
        watcher.start();
        inbox.wait([&] { return inbox.historyDone > 0; });
        state.PauseTiming();
        watcher.stop();
        state.ResumeTiming();
    }
    state.counters["replayed"] = static_cast<double>(found);
    state.counters["records"] = static_cast<double>(world.store->count());
}
BENCHMARK(BM_CatchUpStartToHistoryDone_1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sweep alone; with an argument, after that many new files in 100 folders.
void BM_CatchUpSweep_1M(benchmark::State& state) {
    CatchUpWorld& world = catchUpWorld();
    const auto changes = static_cast<int>(state.range(0));
    std::vector<fs::path> made;
    if (changes > 0) {
        std::vector<fs::path> folders;
        for (auto it = fs::recursive_directory_iterator(world.root);
             it != fs::end(it) && folders.size() < 100; ++it)
            if (it->is_directory() && !it->is_symlink()) folders.push_back(it->path());
        for (int i = 0; i < changes; ++i) {
            std::string name = "bench-new-";
            name += std::to_string(i);
            made.push_back(folders[static_cast<std::size_t>(i) % folders.size()] / name);
            std::ofstream(made.back()) << "x";
        }
    }
    std::size_t found = 0;
    const std::atomic<bool> never{false};
    for (auto _ : state) {
        state.PauseTiming();
        dropCachesWhenCold();
        state.ResumeTiming();
        auto paths = ulmaro::CatchUpSweep::changesSince(*world.store, world.root.string(),
                                                        world.policy, world.checkpoint, {}, &never);
        found = paths ? paths->size() : static_cast<std::size_t>(-1);
    }
    for (const auto& path : made)
        fs::remove(path);
    state.counters["replayed"] = static_cast<double>(found);
}
BENCHMARK(BM_CatchUpSweep_1M)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare sweep of the folders a short watch budget leaves without a watch, laid out each
// time: every folder below the root's children is looked at by its times (warm cache),
// nothing changed. Wall and process CPU time, and the folders looked at.
void BM_UnwatchedCheck_1M(benchmark::State& state) {
    CatchUpWorld& world = catchUpWorld();
    std::vector<std::string> unwatched;
    for (const auto& entry : fs::directory_iterator(world.root))
        if (entry.is_directory() && !entry.is_symlink()) unwatched.push_back(entry.path());
    std::sort(unwatched.begin(), unwatched.end());
    std::size_t folders = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        ulmaro::CatchUpSweep::Options options;
        options.unwatched = &unwatched;
        options.unwatchedFolders = &folders;
        auto paths = ulmaro::CatchUpSweep::changesSince(*world.store, world.root.string(),
                                                        world.policy, world.checkpoint, options);
        found = paths ? paths->size() : static_cast<std::size_t>(-1);
    }
    state.counters["unwatched_folders"] = static_cast<double>(folders);
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_UnwatchedCheck_1M)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The folders a budget of `watches` leaves without a watch, as the application's watcher
// leaves them: the rest of the level where the budget ran out and every folder below it,
// mostly many tops under many parents.
std::vector<std::string> leftUnwatched(const fs::path& root, std::size_t watches) {
    ulmaro::InotifyTree tree(watches);
    ulmaro::InotifyChanges changes;
    tree.addRoot(root.string(), changes);
    return tree.unwatched();
}

std::size_t budgetWatches() {
    const char* given = std::getenv("ULMARO_BENCH_WATCHES");
    return given != nullptr ? std::stoul(given) : 6000;
}

// The check as the application runs it (`UnwatchedCheck::sweep`): the application's filter
// over a full-disk policy, the folders a budget of 6,000 watches leaves (ULMARO_BENCH_WATCHES),
// two threads. Argument 1: the layout of those folders is kept from an earlier check, as
// at every check after the first; 0: laid out each time, as at the first.
void BM_UnwatchedCheck_AsTheApp(benchmark::State& state) {
    CatchUpWorld& world = catchUpWorld();
    ulmaro::UnwatchedCheck::Round round;
    round.store = world.store;
    round.root = world.root.string();
    round.policy = ulmaro::ScanPolicy::fullDisk("/root", true);
    round.ownDirectory = "/nonexistent-data";
    round.indexName = "index.bin";
    round.catalogsRoot = "/nonexistent-data/Catalogs";
    round.cap = ulmaro::IndexCoordinator::deltaCap;
    const std::vector<std::string> unwatched = leftUnwatched(world.root, budgetWatches());
    const bool kept = state.range(0) == 1;
    ulmaro::UnwatchedCheck::Layout layout;
    std::size_t folders = 0;
    if (kept) ulmaro::UnwatchedCheck::sweep(round, unwatched, layout, world.checkpoint, folders);
    for (auto _ : state) {
        if (!kept) layout = {};
        auto paths =
            ulmaro::UnwatchedCheck::sweep(round, unwatched, layout, world.checkpoint, folders);
        benchmark::DoNotOptimize(paths);
    }
    state.counters["unwatched_folders"] = static_cast<double>(folders);
    state.counters["tops"] = static_cast<double>(unwatched.size());
    state.counters["runs"] = layout.plan ? static_cast<double>(layout.plan->runs.size()) : 0;
}
BENCHMARK(BM_UnwatchedCheck_AsTheApp)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// What the catch-up saves: the full rescan with attributes carried from the served index.
void BM_FullRescanCarried_1M(benchmark::State& state) {
    CatchUpWorld& world = catchUpWorld();
    const ulmaro::DirectoryScanner scanner(world.policy, 3, 0.1, "/nonexistent");
    for (auto _ : state) {
        state.PauseTiming();
        dropCachesWhenCold();
        state.ResumeTiming();
        ulmaro::ScanResult scan = scanner.scan(world.root.string(), 0);
        ulmaro::AttributeCarryForward::carry(*world.store, scan.builder);
        ulmaro::AttributeFiller::fill(
            scan.builder, [] { return true; }, true, ulmaro::AttributeFiller::Appetite::working);
        benchmark::DoNotOptimize(scan.builder.records.data());
    }
}
BENCHMARK(BM_FullRescanCarried_1M)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the watcher does when asked to look for room another program may have let go of,
// with 6,000 watches held and the other 95,000 folders of the tree without one: the probe
// for room beyond its share (2,001 watches placed in an instance of its own and closed, on
// this machine's budget) against building the list of the folders without a watch.
void BM_LookForRoomParts(benchmark::State& state) {
    auto& scratch = tree(true);
    ulmaro::InotifyChanges changes;
    ulmaro::InotifyTree watches(6000);
    watches.addRoot(scratch.root().string(), changes);
    std::size_t got = 0;
    for (auto _ : state) {
        if (state.range(0) == 0)
            got = watches.roomFor(2001);
        else
            got = watches.unwatched().size();
        benchmark::DoNotOptimize(got);
    }
    state.counters["unwatched"] = static_cast<double>(watches.unwatchedCount());
    state.counters["got"] = static_cast<double>(got);
}
BENCHMARK(BM_LookForRoomParts)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The watches this machine's "/" takes with the application's policy, with and without
// skipping the folders whose changes are dropped, against the kernel's budget.
void BM_WatchesForRoot(benchmark::State& state) {
    const ulmaro::ScanPolicy policy = ulmaro::IndexCoordinator::effectivePolicy(
        "/",
        ulmaro::ScanPolicy::fullDisk(std::getenv("HOME") ? std::getenv("HOME") : "/root", false));
    const std::string catalogs = "/nonexistent-catalogs";
    std::size_t skipping = 0;
    std::size_t all = 0;
    for (auto _ : state) {
        // One after the other: the budget is the user's, shared by both.
        ulmaro::InotifyChanges changes;
        {
            ulmaro::InotifyTree lean(0, nullptr, [&](const std::string& folder) {
                return ulmaro::IndexCoordinator::dropsEverythingInside(folder, policy, catalogs);
            });
            lean.addRoot("/", changes);
            skipping = lean.watchCount();
        }
        ulmaro::InotifyTree full;
        full.addRoot("/", changes);
        all = full.watchCount();
    }
    long budget = 0;
    std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> budget;
    state.counters["watches"] = static_cast<double>(skipping);
    state.counters["watches_unskipped"] = static_cast<double>(all);
    state.counters["kernel_budget"] = static_cast<double>(budget);
}
BENCHMARK(BM_WatchesForRoot)->Iterations(1)->Unit(benchmark::kMillisecond);

// A copy into a watched folder taken path by path, as a copy's first second is before its
// burst is taken whole: `rsync -a` of 45,000 small files (100 a folder, two levels deep) into
// a new folder, the watcher's signals run through the application's filter. CPU of this
// process (the watcher, its reader and the filter; not rsync) from the copy's start until
// the last signal, per event read and per path delivered. The source tree is made once in
// $ULMARO_BENCH_DIR (else the temporary folder): run it on a disk, not a tmpfs.
class CopySource {
public:
    CopySource() {
        const char* base = std::getenv("ULMARO_BENCH_DIR");
        fs::path parent = base != nullptr ? fs::path(base) : fs::temp_directory_path();
        std::string pattern = (parent / "ulmaro-bench-copy-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        root_ = pattern;
        for (std::size_t n = 0; n < files; ++n) {
            char folder[32], name[32];
            std::snprintf(folder, sizeof folder, "f%zu/g%zu", n / 3000, n / 100);
            std::snprintf(name, sizeof name, "zqr%zu.c", n);
            if (n % 100 == 0) fs::create_directories(root_ / "source" / folder);
            std::ofstream(root_ / "source" / folder / name) << "x\n";
        }
    }
    ~CopySource() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    static constexpr std::size_t files = 45000;

private:
    fs::path root_;
};

double processCPUSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_CopyPathByPath(benchmark::State& state) {
    static CopySource source;
    const fs::path watched = source.root() / "home";
    const ulmaro::ScanPolicy policy = ulmaro::ScanPolicy::fullDisk(watched.string(), false);
    const std::string own = (watched / ".local/share/Ulmaro").string();
    const std::string catalogs = own + "/Catalogs";
    std::vector<double> cpu;
    std::size_t paths = 0;
    for (auto _ : state) {
        fs::create_directories(watched);
        Inbox inbox;
        std::size_t delivered = 0;
        auto handler = inbox.handler();
        FileSystemWatcher watcher(
            {watched.string()}, noHistory, 1.0, [&](const FileSystemWatcherSignal& signal) {
                if (auto passed = ulmaro::IndexCoordinator::signalForMainActor(
                        signal, policy, own, "index.bin", catalogs))
                    delivered += passed->paths().size();
                handler(signal);
            });
        watcher.start();
        inbox.wait([&] { return inbox.historyDone > 0; });
        const double before = processCPUSeconds();
        const std::string command = "rsync -a '" + (source.root() / "source").string() + "/' '" +
                                    (watched / "copy").string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("rsync");
        // Quiet once no signal came for two latencies.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            std::lock_guard guard(inbox.lock);
            if (Clock::now() - inbox.lastChange > std::chrono::seconds(2)) break;
        }
        cpu.push_back(processCPUSeconds() - before);
        watcher.stop();
        paths = delivered;
        state.PauseTiming();
        fs::remove_all(watched);
        state.ResumeTiming();
    }
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_ms_median"] = cpu[cpu.size() / 2] * 1e3;
    state.counters["paths"] = static_cast<double>(paths);
    state.counters["us_per_file"] =
        cpu[cpu.size() / 2] * 1e6 / static_cast<double>(CopySource::files);
}
BENCHMARK(BM_CopyPathByPath)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
