// The lists of every trigram on a real index (ULMARO_BENCH_INDEX, an index.bin made by
// `lu scan`): the first opening, whose check builds them and writes the check record, and a
// word's cells read back from that record, as a one-off search reads them.
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/TrigramPostings.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace ulmaro;

std::filesystem::path indexPath() {
    const char* path = std::getenv("ULMARO_BENCH_INDEX");
    return path ? path : "";
}

// A check record of this process's own, removed at exit.
const std::filesystem::path& recordPath() {
    static const struct Folder {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("ulmaro-bench-postings-" + std::to_string(::getpid()));
        ~Folder() { std::filesystem::remove_all(path); }
    } folder;
    static const std::filesystem::path record = folder.path / "index-check";
    return record;
}

std::shared_ptr<const IndexStore> openStore() {
    return IndexStore::open(indexPath(), {.faultIn = false, .checkRecord = recordPath()});
}

bool indexGiven(benchmark::State& state) {
    if (!indexPath().empty()) return true;
    state.SkipWithError("ULMARO_BENCH_INDEX names no index");
    return false;
}

// The check of a new index version: hash, windows, folder table, the lists, the record's write.
void BM_FirstOpening(benchmark::State& state) {
    if (!indexGiven(state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(recordPath());
        state.ResumeTiming();
        const auto store = openStore();
        benchmark::DoNotOptimize(store->trigramPostings());
    }
    const auto store = openStore(); // vouched for by the record the last one wrote
    if (const TrigramPostings* lists = store->trigramPostings()) {
        state.counters["keys"] = static_cast<double>(lists->keyCount());
        state.counters["words"] = static_cast<double>(lists->wordCount());
    }
    state.counters["recordBytes"] = static_cast<double>(std::filesystem::file_size(recordPath()));
}
BENCHMARK(BM_FirstOpening)->Unit(benchmark::kMillisecond)->UseRealTime();

// An opening the record vouches for, then a word's cells: the lists' keys, starts and lengths
// read and checked, then the word's lists.
void BM_FirstWord(benchmark::State& state, const char* word) {
    if (!indexGiven(state)) return;
    if (!std::filesystem::exists(recordPath())) openStore();
    std::size_t found = 0;
    for (auto _ : state) {
        const auto store = openStore();
        if (state.range(0) == 1) {
            const auto ids = store->trigramPostings()->cells(word);
            found = ids ? ids->size() : 0;
        }
    }
    state.counters["cells"] = static_cast<double>(found);
}
BENCHMARK_CAPTURE(BM_FirstWord, quasar, "quasar")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FirstWord, nebula, "nebula")
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FirstWord, plist, "plist")
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// A word asked again of the same lists: only its lists read.
void BM_Candidates(benchmark::State& state, const char* word) {
    if (!indexGiven(state)) return;
    if (!std::filesystem::exists(recordPath())) openStore();
    const auto store = openStore();
    const TrigramPostings* lists = store->trigramPostings();
    if (!lists) {
        state.SkipWithError("no lists");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(lists->cells(word));
}
BENCHMARK_CAPTURE(BM_Candidates, quasar, "quasar")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Candidates, nebula, "nebula")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Candidates, plist, "plist")->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
