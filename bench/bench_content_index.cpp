// Content index: build, rebuild with nothing changed, the save after it, load and search,
// over a generated corpus of plain-text documents. Thread counts follow the CPU affinity
// (use taskset).
#include "UlmaroKit/Content/ContentIndexBuilder.h"
#include "UlmaroKit/Platform/AtomicFile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

using namespace ulmaro;

// The notes are dealt round-robin into 40 folders (`i % 40`), 60 to a folder; the docs/s counter
// counts only these notes, not the 600 copied documents.
constexpr int kFiles = 2400;
constexpr int kBytesPerFile = 20000; // 48 MB of text in all
constexpr int kDocumentCopies = 150; // of each of four office and PDF documents

// Every note is made of these 15 words alone, so "ledger invoice" meets nearly every note while
// "zebra" meets none.
const std::vector<std::string> kWords = {"budget", "report",  "quarter", "meeting", "plan",
                                         "design", "ledger",  "invoice", "summary", "draft",
                                         "review", "minutes", "project", "status",  "team"};

// Built once, on the first call to `corpus()`, outside any timed loop; the index it holds and the
// file it wrote are shared by the save, load and search benchmarks, and its destructor removes the
// whole folder at exit.
struct Corpus {
    std::filesystem::path root;
    ContentIndex index;
    std::filesystem::path file;

    Corpus() {
        root = std::filesystem::temp_directory_path() / "ulmaro-bench-content";
        // Clears what an earlier run left, since `copy_file` below throws when its target already
        // exists.
        std::filesystem::remove_all(root);
        std::mt19937 rng(42);
        for (int i = 0; i < kFiles; ++i) {
            std::string text;
            text.reserve(kBytesPerFile + 16);
            // A note stops at the first word that takes it to 20,000 bytes or more, so it runs at
            // most eight bytes over (a seven-letter word and its separator), within the 16
            // reserved.
            while (static_cast<int>(text.size()) < kBytesPerFile) {
                text += kWords[rng() % kWords.size()];
                text += (rng() % 12 == 0) ? '\n' : ' ';
            }
            // For example, note 85 lands in "folder5", since 85 % 40 = 5.
            auto dir = root / ("folder" + std::to_string(i % 40));
            std::filesystem::create_directories(dir);
            writeFileAtomically(dir / ("note" + std::to_string(i) + ".txt"), text);
        }
        // Real documents beside the notes, so that extraction weighs as it does in life.
        std::filesystem::path fixtures =
            std::filesystem::path(ULMARO_SOURCE_DIR) / "tests/fixtures/documents";
        for (const char* name : {"budget-report.pdf", "budget-report.docx", "budget-report.xlsx",
                                 "budget-report.pptx"}) {
            for (int i = 0; i < kDocumentCopies; ++i) {
                // Copy 23 of the PDF becomes "office3/23-budget-report.pdf": 20 folders, copy
                // number in the name.
                auto dir = root / ("office" + std::to_string(i % 20));
                std::filesystem::create_directories(dir);
                std::filesystem::copy_file(fixtures / name, dir / (std::to_string(i) + "-" + name));
            }
        }
        // A full build with nothing to reuse; `BM_RebuildUnchanged` later passes this index back
        // as the one to reuse.
        index = build(nullptr);
        file = root / "content.bin";
        index.write(file);
    }
    ~Corpus() { std::filesystem::remove_all(root); }

    // `reusing` is null for a full build, or an earlier index for a rebuild over the same files.
    ContentIndex build(const ContentIndex* reusing) const {
        return ContentIndexBuilder::build(
            {root.string()}, reusing, [] { return false; }, {},
            ContentIndexBuilder::TextBudget::standard);
    }
};

Corpus& corpus() {
    static Corpus c;
    return c;
}

void BM_BuildFull(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.build(nullptr));
    // An iteration-invariant rate is multiplied by the iterations and divided by the time, giving
    // notes per second.
    state.counters["docs/s"] =
        benchmark::Counter(kFiles, benchmark::Counter::kIsIterationInvariantRate);
    // The text bytes come from the constructor's index, the same for every build because the
    // corpus never changes.
    state.SetBytesProcessed(state.iterations() * c.index.textBytes());
    state.counters["docs"] = static_cast<double>(c.index.documents().size());
}
BENCHMARK(BM_BuildFull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RebuildUnchanged(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.build(&c.index));
}
BENCHMARK(BM_RebuildUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a launch costs after its rebuild found nothing changed: arg 0 compares with the file
// and writes nothing, arg 1 writes and flushes it anyway, as every launch once did.
void BM_SaveAfterUnchangedRebuild(benchmark::State& state) {
    auto& c = corpus();
    const bool always = state.range(0) == 1;
    for (auto _ : state) {
        if (always)
            c.index.write(c.file);
        else
            benchmark::DoNotOptimize(c.index.writeIfChanged(c.file));
    }
    state.SetBytesProcessed(state.iterations() * c.index.textBytes());
}
BENCHMARK(BM_SaveAfterUnchangedRebuild)
    ->ArgName("alwaysWrite")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Load(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(ContentIndex::read(c.file));
    state.SetBytesProcessed(state.iterations() * c.index.textBytes());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_FindRare(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.index.searchAll("zebra", 200));
}
BENCHMARK(BM_FindRare)->Unit(benchmark::kMillisecond);

void BM_FindCommon(benchmark::State& state) {
    auto& c = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(c.index.searchAll("ledger invoice", 200));
}
BENCHMARK(BM_FindCommon)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies `main`, which runs every benchmark registered above with the options given on the
// command line.
BENCHMARK_MAIN();
