// EFU import throughput over a generated list of 1,000,000 rows: the parse alone, the
// import's background part (read, parse, hash, write the index) and its main-thread part
// (install into the library: rename, "info.json", the library's reload).
//
// BM_ImportMemory runs the background part in a child of its own over two shapes of list,
// realistic rows and short rows that each open a chain of 27 new folders (an index some ten
// times the list), and reports against the list's bytes: the peak of what operator new held,
// the peak of the child's anonymous resident memory (sampled every millisecond) and its
// high-water mark of resident memory (VmHWM: the pages of files it maps too), with its CPU
// time per row.
#include "UlmaroAppKit/Catalogs/CatalogCoordinator.h"
#include "UlmaroAppKit/Fakes/InMemorySettingsStore.h"
#include "UlmaroAppKit/Fakes/ManualClock.h"
#include "UlmaroAppKit/Fakes/ManualMainQueue.h"
#include "UlmaroAppKit/Fakes/ManualSerialQueue.h"
#include "UlmaroAppKit/Settings/Preferences.h"
#include "UlmaroKit/Catalogs/EFUImporter.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <map>
#include <new>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// liveBytes sums malloc_usable_size over every block handed out by the replaced operator new and
// not yet deleted; peakBytes is the highest value liveBytes has reached since BM_ImportMemory last
// reset it.
std::atomic<std::size_t> liveBytes{0}, peakBytes{0};

// Throws bad_alloc on a null from malloc, as operator new must. The compare-exchange loop raises
// the peak without ever lowering it. On failure it reloads `peak`, so it stops once another thread
// has stored a higher peak or this store succeeds.
void* counted(void* p) {
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = liveBytes += malloc_usable_size(p);
    for (std::size_t peak = peakBytes; now > peak && !peakBytes.compare_exchange_weak(peak, now);) {
    }
    return p;
}

} // namespace

// What the import holds on the heap, counted at every allocation.
void* operator new(std::size_t n) {
    // A zero-byte request still gets one byte, so each call returns its own non-null block.
    return counted(std::malloc(n == 0 ? 1 : n));
}
void* operator new[](std::size_t n) {
    return counted(std::malloc(n == 0 ? 1 : n));
}
// Subtracts the same usable size that counted added, so liveBytes returns to its earlier value
// once every block is freed.
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    liveBytes -= malloc_usable_size(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
// The sized forms ignore the size because the count uses the usable size, which can be larger than
// the request.
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

std::string generatedList(int rows) {
    // The fixed seed gives every run the same list.
    std::mt19937 rng(7);
    std::string csv = "Filename,Size,Date Modified,Attributes\r\n";
    csv.reserve(static_cast<std::size_t>(rows) * 70);
    int folder = 0;
    for (int i = 0; i < rows; ++i) {
        // Every 40 rows move to a random folder in 0..4999, grouped by hundreds: folder 1234 gives
        // "p12\d1234". The last column cycles through only 1000 values.
        if (i % 40 == 0) folder = static_cast<int>(rng() % 5000);
        csv += "C:\\Users\\ann\\Projects\\p" + std::to_string(folder / 100) + "\\d" +
               std::to_string(folder) + "\\file" + std::to_string(i) + ".dat," +
               std::to_string(rng() % 1000000) + ",13347532" +
               std::to_string(1000000000 + i % 1000) + ",32\r\n";
    }
    return csv;
}

void BM_ImportMillionRows(benchmark::State& state) {
    // Static, so the million-row list is built once for all iterations.
    static const std::string csv = generatedList(1000000);
    std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(csv.data()),
                                         csv.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(ulmaro::EFUImporter::build(bytes));
    // An iteration-invariant rate multiplies 1,000,000 by the iterations and divides by the
    // elapsed time, giving rows per second.
    state.counters["rows/s"] =
        benchmark::Counter(1000000, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(csv.size()));
}
BENCHMARK(BM_ImportMillionRows)->Unit(benchmark::kMillisecond);

// The list is written once into a directory kept for the whole program, and later callers get the
// same path.
const std::filesystem::path& listFile() {
    static ulmaro::test::TempDir dir;
    static const std::filesystem::path path = [] {
        const auto file = dir / "list.efu";
        std::ofstream(file, std::ios::binary) << generatedList(1000000);
        return file;
    }();
    return path;
}

/// A coordinator over an empty catalogs folder of its own; only the transfer steps run.
struct Importer {
    // The members are built in declaration order: the directory first, then the library and the
    // queues, and the coordinator last, which is handed them by reference. They are destroyed in
    // reverse.
    ulmaro::test::TempDir dir;
    // Forgetting deletes: a benchmark must not fill the user's Trash.
    ulmaro::CatalogLibrary library{ulmaro::CatalogLayout(dir / "Catalogs"),
                                   ulmaro::CatalogLibrary::fileExists,
                                   [](const std::filesystem::path& folder) {
                                       // Removes the folder outright and reports success.
                                       std::filesystem::remove_all(folder);
                                       return true;
                                   }};
    ulmaro::Preferences preferences{std::make_shared<ulmaro::InMemorySettingsStore>()};
    ulmaro::ManualMainQueue mainQueue;
    ulmaro::ManualClock clock;
    ulmaro::ManualSerialQueueFactory queues;
    ulmaro::CatalogCoordinator coordinator{
        library, preferences, [] { return std::vector<ulmaro::MountedVolume>{}; }, 86400.0,
        ulmaro::CatalogCoordinator::Dependencies{.mainQueue = mainQueue,
                                                 .clock = clock,
                                                 .queues = queues,
                                                 .temporaryRoot = dir / "Temporary"}};
};

// Only unpackEFU is timed. Removing its output is paused, so each iteration starts from an empty
// temporary root.
void BM_UnpackMillionRowList(benchmark::State& state) {
    Importer importer;
    for (auto _ : state) {
        auto unpacked = ulmaro::CatalogCoordinator::unpackEFU(listFile(), importer.clock.now(),
                                                              importer.coordinator.temporaryRoot());
        state.PauseTiming();
        std::filesystem::remove_all(unpacked.directory);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UnpackMillionRowList)->Unit(benchmark::kMillisecond);

// The unpack and the forget are paused, so only install is timed and the library is empty again
// before the next iteration.
void BM_InstallMillionRowList(benchmark::State& state) {
    Importer importer;
    for (auto _ : state) {
        state.PauseTiming();
        auto unpacked = ulmaro::CatalogCoordinator::unpackEFU(listFile(), importer.clock.now(),
                                                              importer.coordinator.temporaryRoot());
        state.ResumeTiming();
        auto outcome = importer.coordinator.install(unpacked);
        state.PauseTiming();
        if (!std::holds_alternative<ulmaro::CatalogCoordinator::Imported>(outcome))
            state.SkipWithError("install failed");
        else
            importer.library.forget(std::get<ulmaro::CatalogCoordinator::Imported>(outcome).id);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InstallMillionRowList)->Unit(benchmark::kMillisecond);

// Rows "C:\<5 hex digits>\a\b\…\z\f", 63 bytes each: every row opens 27 new folders.
std::string chainList(int rows) {
    // The header has a single column and the rows end in "\n", unlike the generated list's "\r\n".
    std::string csv = "Filename\n";
    csv.reserve(static_cast<std::size_t>(rows) * 64 + 16);
    char hex[16];
    for (int i = 0; i < rows; ++i) {
        // Five hex digits keep each row's first folder distinct up to 0xfffff rows (300,000 is
        // "493e0"). That folder plus a..z makes the 27 new folders, and the row's bytes are 3 + 5
        // + 52 + 3 = 63.
        std::snprintf(hex, sizeof hex, "%05x", i);
        csv += "C:\\";
        csv += hex;
        for (char c = 'a'; c <= 'z'; ++c) {
            csv += '\\';
            csv += c;
        }
        csv += "\\f\n";
    }
    return csv;
}

// Returns the number after the first line that starts with `key`. stoull skips the blanks and
// stops at " kB". Callers multiply by 1024, and a missing key gives 0.
std::uint64_t statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key)) return std::stoull(line.substr(std::string_view(key).size()));
    return 0;
}

// Sent as raw bytes through a pipe from the forked child, which runs the same program image.
struct ChildPeaks {
    std::uint64_t heap = 0, rssAnon = 0, hwm = 0;
    bool imported = false;
};

// The list of that shape and size, written once per run.
const std::filesystem::path& listOf(int shape, int rows) {
    static ulmaro::test::TempDir dir;
    static std::map<std::pair<int, int>, std::filesystem::path> made;
    // An empty path marks a (shape, rows) pair whose list is not yet written.
    auto& path = made[{shape, rows}];
    if (path.empty()) {
        path = dir / ("list-" + std::to_string(shape) + "-" + std::to_string(rows) + ".efu");
        std::ofstream(path, std::ios::binary) << (shape == 0 ? generatedList(rows) : chainList(rows));
    }
    return path;
}

// Args: shape (0 realistic, 1 folder chains), rows.
void BM_ImportMemory(benchmark::State& state) {
    const auto& list = listOf(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const double listBytes = static_cast<double>(std::filesystem::file_size(list));
    ulmaro::test::TempDir work;
    ChildPeaks peaks;
    double cpu = 0;
    for (auto _ : state) {
        int fds[2];
        // SkipWithError returns void, so returning its call ends the benchmark.
        if (::pipe(fds) != 0) return state.SkipWithError("pipe");
        const auto started = std::chrono::steady_clock::now();
        // The import runs in a child of its own, so the sampled memory and the CPU time read back
        // through wait4 are the child's alone.
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            ChildPeaks mine;
            std::atomic<bool> done = false;
            std::thread sampler([&] {
                while (!done) {
                    // Keeps the highest RssAnon seen, polling about once a millisecond until
                    // `done` is set.
                    mine.rssAnon = std::max(mine.rssAnon, statusKilobytes("RssAnon:") * 1024);
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            // Resetting the peak to the current live bytes makes heap the growth over the start:
            // 40 MB live before and a peak of 220 MB give 180 MB.
            const std::size_t before = peakBytes = liveBytes.load();
            try {
                auto unpacked = ulmaro::CatalogCoordinator::unpackEFU(
                    list, std::chrono::system_clock::now(), work / "Temporary");
                // Only reached when unpackEFU returns without throwing; a throw leaves imported
                // false.
                mine.imported = true;
            } catch (...) {
            }
            mine.heap = peakBytes - before;
            done = true;
            // The join comes before mine is read or sent, so the sampler no longer writes rssAnon.
            sampler.join();
            mine.hwm = statusKilobytes("VmHWM:") * 1024;
            [[maybe_unused]] auto written = ::write(fds[1], &mine, sizeof mine);
            // _Exit skips the static destructors and atexit handlers that the child inherited from
            // the parent.
            std::_Exit(0);
        }
        ::close(fds[1]);
        // The parent closed its write end first, so this read ends once the child writes or exits.
        [[maybe_unused]] auto read = ::read(fds[0], &peaks, sizeof peaks);
        ::close(fds[0]);
        rusage usage{};
        int status = 0;
        ::wait4(child, &status, 0, &usage);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        // Seconds and microseconds are summed separately: 2 s + 400,000 µs of user time plus 0 s +
        // 700,000 µs of system time give 3.1 s.
        cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // Clears the child's output so the next iteration starts empty.
        std::filesystem::remove_all(work / "Temporary");
        if (!peaks.imported) return state.SkipWithError("the import failed");
    }
    // Reports the last iteration's peaks. With Iterations(1), 2.5 s of CPU for 1,000,000 rows
    // gives 2.5 µs per row.
    state.counters["list MB"] = listBytes / 1e6;
    state.counters["heap/list"] = static_cast<double>(peaks.heap) / listBytes;
    state.counters["anon/list"] = static_cast<double>(peaks.rssAnon) / listBytes;
    state.counters["hwm/list"] = static_cast<double>(peaks.hwm) / listBytes;
    state.counters["cpu us/row"] =
        cpu / static_cast<double>(state.iterations()) / static_cast<double>(state.range(1)) * 1e6;
}
// UseManualTime reports the wall time set from fork to reap rather than the loop's own clock.
BENCHMARK(BM_ImportMemory)
    ->ArgNames({"chains", "rows"})
    ->Args({0, 1000000})
    ->Args({0, 2000000})
    ->Args({1, 100000})
    ->Args({1, 300000})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
