// Rebuilding the live delta from a snapshot of changed paths to the mapped store, over a
// generated tree (bench/MakeTree.h) of 20,000 entries in a temporary folder, warm. The
// whole build (`rebuild`) and its parts: the stats (one thread), the sort, the records
// (sort, stats on the pool and folders together), the write with and without its two
// fsyncs, and the reopen with its checksum pass. `apply` is the cost of one batch of changes.
// `BM_DeltaRebuildAfterBuild` is a build after one of the same paths but one, with and without
// what the build before read kept; `BM_DeltaBuildsFollowingOneAnother` a build held in memory
// after a batch of changes, beside a few or many pending.
// `BM_ArrivedFolder` is a folder moved in from outside (100,000 entries in
// $ULMARO_BENCH_DIR, default /tmp/ulmaro-bench): its listing read from disk, sizes and times
// and all, and made into delta records (`names_`, `attributes_`, `records_cpu_ms`), beside a
// scan of it as `lu scan` makes one (`scan_cpu_ms`, names, sizes and the index written);
// `ratio` is the one to the other.
#include "MakeTree.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Indexing/LiveDelta.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "UlmaroKit/Index/VolumeEntry.h"
#include "UlmaroKit/Scanning/DirectoryScanner.h"
#include "tests/support/SyntheticIndex.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <sys/resource.h>
#include <unordered_set>

namespace {

using namespace ulmaro;
namespace fs = std::filesystem;

constexpr std::uint64_t treeEntries = 20000;

class Fixture {
public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "ulmaro-bench-delta-XXXXXX");
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        bench::TreeMaker(7).make(root_ / "tree", treeEntries);
        for (auto it = fs::recursive_directory_iterator(root_ / "tree");
             it != fs::recursive_directory_iterator(); ++it)
            all_.push_back(it->path().string());
        std::sort(all_.begin(), all_.end());
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // `count` changed paths spread evenly over the tree.
    LiveDelta::Entries snapshot(std::size_t count) const {
        LiveDelta::Entries entries;
        const std::size_t n = std::min(count, all_.size());
        for (std::size_t i = 0; i < n; ++i)
            entries.emplace(all_[i * all_.size() / n], i + 1);
        return entries;
    }
    std::vector<std::string> paths(std::size_t count) const {
        std::vector<std::string> out;
        for (const auto& [path, sequence] : snapshot(count))
            out.push_back(path);
        return out;
    }
    fs::path deltaPath() const { return root_ / "delta.bin"; }
    fs::path indexPath() const { return root_ / "index.bin"; }
    std::size_t size() const { return all_.size(); }

private:
    fs::path root_;
    std::vector<std::string> all_;
};

const Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// CPU time of every thread of the process, so that the pool's share shows beside wall time
// on a busy machine.
double processCpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void counters(benchmark::State& state, std::size_t paths) {
    state.counters["paths"] = static_cast<double>(paths);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths));
}

void BM_DeltaRebuild(benchmark::State& state) {
    const auto entries = fixture().snapshot(std::size_t(state.range(0)));
    const double cpuBefore = processCpuMilliseconds();
    for (auto _ : state) {
        auto store = LiveDelta::build(entries, fixture().deltaPath()).store;
        if (!store) state.SkipWithError("no store");
        benchmark::DoNotOptimize(store.get());
    }
    state.counters["cpu_ms_all_threads"] =
        (processCpuMilliseconds() - cpuBefore) / double(state.iterations());
    counters(state, entries.size());
}

// A build after a build of the same changed paths but one (a document saved while a copy's
// paths wait path by path): with what the build before read kept (`kept` 1), only the one is
// read from disk; without (`kept` 0), every path is read again.
void BM_DeltaRebuildAfterBuild(benchmark::State& state) {
    LiveDelta::Entries entries = fixture().snapshot(std::size_t(state.range(0)));
    DeltaPathStats stats;
    DeltaPathStats* kept = state.range(1) != 0 ? &stats : nullptr;
    LiveDelta::build(entries, fixture().deltaPath(), {}, LiveDelta::Storage::file, kept);
    std::uint64_t sequence = entries.size();
    std::size_t read = 0;
    const double cpuBefore = processCpuMilliseconds();
    for (auto _ : state) {
        entries.begin()->second = ++sequence;
        const auto built =
            LiveDelta::build(entries, fixture().deltaPath(), {}, LiveDelta::Storage::file, kept);
        if (!built.store) state.SkipWithError("no store");
        read = built.pathsRead;
    }
    state.counters["cpu_ms_all_threads"] =
        (processCpuMilliseconds() - cpuBefore) / double(state.iterations());
    state.counters["paths_read"] = static_cast<double>(read);
    counters(state, entries.size());
}

void BM_DeltaStats(benchmark::State& state) {
    const auto paths = fixture().paths(std::size_t(state.range(0)));
    for (auto _ : state) {
        struct stat st;
        for (const auto& path : paths)
            benchmark::DoNotOptimize(::lstat(path.c_str(), &st));
    }
    counters(state, paths.size());
}

void BM_DeltaSort(benchmark::State& state) {
    const auto entries = fixture().snapshot(std::size_t(state.range(0)));
    for (auto _ : state) {
        std::vector<std::string_view> keys;
        keys.reserve(entries.size());
        for (const auto& [path, sequence] : entries)
            keys.push_back(path);
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    counters(state, entries.size());
}

void BM_DeltaRecords(benchmark::State& state) {
    const auto entries = fixture().snapshot(std::size_t(state.range(0)));
    std::size_t records = 0;
    const double cpuBefore = processCpuMilliseconds();
    for (auto _ : state) {
        IndexBuilder builder = LiveDelta::records(entries);
        records = builder.count();
        benchmark::DoNotOptimize(builder.records.data());
    }
    state.counters["cpu_ms_all_threads"] =
        (processCpuMilliseconds() - cpuBefore) / double(state.iterations());
    counters(state, entries.size());
    state.counters["records"] = static_cast<double>(records);
}

// `synced` (range 1) is the write with its two fsyncs; the delta writes without them.
void BM_DeltaWrite(benchmark::State& state) {
    const auto entries = fixture().snapshot(std::size_t(state.range(0)));
    const IndexBuilder builder = LiveDelta::records(entries);
    const std::array volumes{VolumeEntry{"delta", "/", 0, true}};
    const auto durability = state.range(1) != 0 ? Durability::synced : Durability::unsynced;
    for (auto _ : state)
        IndexWriter::write(builder, volumes, fixture().deltaPath(), durability);
    counters(state, entries.size());
    state.counters["bytes"] = static_cast<double>(fs::file_size(fixture().deltaPath()));
}

void BM_DeltaReopen(benchmark::State& state) {
    const auto entries = fixture().snapshot(std::size_t(state.range(0)));
    const IndexBuilder builder = LiveDelta::records(entries);
    const std::array volumes{VolumeEntry{"delta", "/", 0, true}};
    IndexWriter::write(builder, volumes, fixture().deltaPath());
    for (auto _ : state) {
        auto store = IndexStore::open(fixture().deltaPath());
        benchmark::DoNotOptimize(store.get());
    }
    counters(state, entries.size());
}

void BM_DeltaApply(benchmark::State& state) {
    const auto paths = fixture().paths(std::size_t(state.range(0)));
    ManualMainQueue mainQueue;
    auto queue = std::make_shared<ManualSerialQueue>("live-delta", QueueQuality::utility);
    for (auto _ : state) {
        state.PauseTiming();
        auto delta = std::make_unique<LiveDelta>(fixture().indexPath(), 20000, queue, mainQueue);
        state.ResumeTiming();
        delta->apply(paths);
        benchmark::DoNotOptimize(delta->nextSequence());
        state.PauseTiming();
        delta.reset();
        state.ResumeTiming();
    }
    counters(state, paths.size());
}

// Builds that follow one another, held in memory, as a copy held path by path brings them: the
// delta holds `pending` changed paths of the tree, built once; each build then takes `more`
// paths changed since (the next ones of the tree, again and again). CPU-ms of every thread a
// build, the batch's `apply` apart.
void BM_DeltaBuildsFollowingOneAnother(benchmark::State& state) {
    const auto paths = fixture().paths(fixture().size());
    const auto pending = std::size_t(state.range(0));
    const auto more = std::size_t(state.range(1));
    ManualMainQueue mainQueue;
    auto queue = std::make_shared<ManualSerialQueue>("live-delta", QueueQuality::utility);
    LiveDelta delta(fixture().indexPath(), 1'000'000, queue, mainQueue);
    auto build = [&] {
        delta.rebuildInBackground({}, LiveDelta::Storage::memory);
        while (queue->drain() + mainQueue.drain() > 0) {
        }
    };
    delta.apply(std::span(paths).first(std::min(pending, paths.size())));
    build();
    std::size_t next = pending;
    double cpu = 0;
    for (auto _ : state) {
        std::vector<std::string> batch;
        for (std::size_t k = 0; k < more; ++k)
            batch.push_back(paths[next++ % paths.size()]);
        delta.apply(batch);
        const double before = processCpuMilliseconds();
        build();
        cpu += processCpuMilliseconds() - before;
        if (!delta.store()) state.SkipWithError("no store");
    }
    state.counters["cpu_ms_all_threads"] = cpu / double(state.iterations());
    state.counters["records"] = static_cast<double>(delta.store() ? delta.store()->count() : 0);
}

// A delta of 100,000 records held in memory rather than written (while changes keep coming,
// or where "delta.bin" cannot be written): the index's bytes put in an anonymous mapping.
void BM_DeltaHeldInMemory(benchmark::State& state) {
    const IndexBuilder builder = bench::syntheticIndex(std::size_t(state.range(0)));
    const std::array volumes{VolumeEntry{"delta", "/", 0, true}};
    const double cpuBefore = processCpuMilliseconds();
    for (auto _ : state) {
        MappedFile held = IndexWriter::inMemory(builder, volumes);
        benchmark::DoNotOptimize(held.data());
    }
    state.counters["cpu_ms"] = (processCpuMilliseconds() - cpuBefore) / double(state.iterations());
    state.counters["records"] = static_cast<double>(builder.count());
}

// Process CPU of `work`, every thread's.
template <typename Work>
double cpuMillisecondsOf(Work&& work) {
    const double before = processCpuMilliseconds();
    work();
    return processCpuMilliseconds() - before;
}

double medianOf(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_ArrivedFolder(benchmark::State& state) {
    const fs::path base = bench::benchDirectory() / "delta-arrived";
    fs::remove_all(base);
    const fs::path folder = base / "arrived";
    bench::TreeMaker(11).make(folder, std::uint64_t(state.range(0)));
    std::vector<double> names, attributes, records, scan;
    std::size_t made = 0;
    for (auto _ : state) {
        FolderListing listed;
        names.push_back(
            cpuMillisecondsOf([&] { listed = FolderListing::of(folder.string(), {}); }));
        attributes.push_back(cpuMillisecondsOf([&] { listed.readAttributes(); }));
        records.push_back(cpuMillisecondsOf([&] { made = ListedRecords::of(listed)->size(); }));
        state.PauseTiming();
        scan.push_back(cpuMillisecondsOf([&] {
            const DirectoryScanner scanner(ScanPolicy(ScanPolicy::defaultExclusions()), 3, 0.1,
                                           "/");
            ScanResult result = scanner.scan(folder.string(), 0);
            const std::array volumes{
                VolumeEntry{VolumeEntry::folderScanUUID, folder.string(), 0, true}};
            IndexWriter::write(result.builder, volumes, base / "scan.bin");
        }));
        state.ResumeTiming();
    }
    std::vector<double> listing;
    for (std::size_t i = 0; i < names.size(); ++i)
        listing.push_back(names[i] + attributes[i] + records[i]);
    state.counters["cpu_ms"] = medianOf(listing);
    state.counters["names_cpu_ms"] = medianOf(names);
    state.counters["attributes_cpu_ms"] = medianOf(attributes);
    state.counters["records_cpu_ms"] = medianOf(records);
    state.counters["scan_cpu_ms"] = medianOf(scan);
    state.counters["ratio"] = medianOf(listing) / medianOf(scan);
    state.counters["records"] = static_cast<double>(made);
    fs::remove_all(base);
}

// A tree listed, then listed again with a few of its folders heard since (the top and three
// of its folders): what the second listing of a copy that outlasts the burst's longest wait
// costs, beside the whole listing it replaces.
void BM_ListedAgain(benchmark::State& state) {
    const fs::path base = bench::benchDirectory() / "delta-again";
    fs::remove_all(base);
    const fs::path folder = base / "copy";
    bench::TreeMaker(13).make(folder, std::uint64_t(state.range(0)));
    const FolderListing::Rules rules;
    FolderListing first = FolderListing::of(folder.string(), rules);
    first.readAttributes();
    const auto before = ListedRecords::of(first);
    std::unordered_set<std::string> heard{folder.string()};
    std::vector<std::string> inside;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory()) inside.push_back(entry.path().string());
    std::sort(inside.begin(), inside.end());
    for (std::size_t i = 0; i < inside.size() && heard.size() < 4; i += 3)
        heard.insert(inside[i]);
    std::vector<double> again, whole;
    std::size_t foldersAgain = 0, attributesAgain = 0, foldersWhole = 0;
    for (auto _ : state) {
        again.push_back(cpuMillisecondsOf([&] {
            FolderListing listed = FolderListing::again(folder.string(), *before, heard, rules);
            listed.readAttributes();
            foldersAgain = listed.foldersRead();
            attributesAgain = listed.attributesRead();
            benchmark::DoNotOptimize(ListedRecords::of(listed)->size());
        }));
        state.PauseTiming();
        whole.push_back(cpuMillisecondsOf([&] {
            FolderListing listed = FolderListing::of(folder.string(), rules);
            listed.readAttributes();
            foldersWhole = listed.foldersRead();
            benchmark::DoNotOptimize(ListedRecords::of(listed)->size());
        }));
        state.ResumeTiming();
    }
    state.counters["again_cpu_ms"] = medianOf(again);
    state.counters["whole_cpu_ms"] = medianOf(whole);
    state.counters["ratio"] = medianOf(again) / medianOf(whole);
    state.counters["folders_again"] = static_cast<double>(foldersAgain);
    state.counters["attributes_again"] = static_cast<double>(attributesAgain);
    state.counters["folders_whole"] = static_cast<double>(foldersWhole);
    state.counters["entries"] = static_cast<double>(before->size());
    fs::remove_all(base);
}

// A build of the delta for one document saved while a tree listed whole stands beside it (a
// clone or a copy listed when it came, until a full scan takes it in): what each later build
// pays for the listing it carries, beside the same build without it. `records_cpu_ms` is the
// records alone, `build_cpu_ms` the whole build into "delta.bin", mapped; `laid` a folder of
// the tree that arrived since, its own listing laid over the tree's.
void BM_BuildBesideListing(benchmark::State& state) {
    const fs::path base = bench::benchDirectory() / "delta-beside";
    fs::remove_all(base);
    const fs::path folder = base / "clone";
    bench::TreeMaker(17).make(folder, std::uint64_t(state.range(0)));
    fs::create_directories(base / "Documents");
    const fs::path letter = base / "Documents" / "letter.odt";
    std::ofstream(letter) << "a letter";
    FolderListing listed = FolderListing::of(folder.string(), {});
    listed.readAttributes();
    LiveDelta::Listings listings{ListedRecords::of(listed)};
    LiveDelta::Entries beside{{folder.string(), 1}, {letter.string(), 2}};
    // With `laid` (range 1), one of its folders arrived since, listed on its own and laid over
    // what the tree's listing held there.
    if (state.range(1) != 0) {
        std::vector<fs::path> inside;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_directory()) inside.push_back(entry.path());
        std::sort(inside.begin(), inside.end());
        FolderListing inner = FolderListing::of(inside.front().string(), {});
        inner.readAttributes();
        listings.push_back(ListedRecords::of(inner));
        beside.emplace(inside.front().string(), 3);
    }
    const LiveDelta::Entries alone{{letter.string(), 2}};
    const fs::path delta = base / "delta.bin";
    std::vector<double> records, build, buildAlone;
    for (auto _ : state) {
        records.push_back(cpuMillisecondsOf(
            [&] { benchmark::DoNotOptimize(LiveDelta::records(beside, listings).count()); }));
        build.push_back(cpuMillisecondsOf(
            [&] { benchmark::DoNotOptimize(LiveDelta::build(beside, delta, listings).store); }));
        state.PauseTiming();
        buildAlone.push_back(cpuMillisecondsOf(
            [&] { benchmark::DoNotOptimize(LiveDelta::build(alone, delta).store); }));
        state.ResumeTiming();
    }
    state.counters["records_cpu_ms"] = medianOf(records);
    state.counters["build_cpu_ms"] = medianOf(build);
    state.counters["alone_cpu_ms"] = medianOf(buildAlone);
    state.counters["listed"] = static_cast<double>(listings.front()->size());
    fs::remove_all(base);
}

#define DELTA_SIZES ->Arg(100)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_DeltaRebuild) DELTA_SIZES;
BENCHMARK(BM_DeltaRebuildAfterBuild)
    ->ArgsProduct({{20000}, {0, 1}})
    ->ArgNames({"paths", "kept"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DeltaStats) DELTA_SIZES;
BENCHMARK(BM_DeltaSort) DELTA_SIZES;
BENCHMARK(BM_DeltaRecords) DELTA_SIZES;
BENCHMARK(BM_DeltaWrite)
    ->ArgsProduct({{100, 20000}, {1, 0}})
    ->ArgNames({"paths", "synced"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DeltaReopen) DELTA_SIZES;
BENCHMARK(BM_DeltaApply) DELTA_SIZES;
BENCHMARK(BM_DeltaBuildsFollowingOneAnother)
    ->ArgsProduct({{1'000, 15'000}, {150}})
    ->ArgNames({"pending", "more"})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaHeldInMemory)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArrivedFolder)
    ->Arg(100'000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ListedAgain)->Arg(45'000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildBesideListing)
    ->ArgsProduct({{45'000}, {0, 1}})
    ->ArgNames({"listed", "laid"})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
