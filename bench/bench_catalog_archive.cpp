// Catalog archives of 1,000,000 files: exporting one and unpacking it again, for two shapes
// of index — files with sizes and dates of their own in 25,000 folders, and the most alike
// records a real index holds (one folder of empty files with one date), which deflate most
// and so come nearest the inflation bound. Counters: the archive's and the index's bytes.
#include "UlmaroKit/Catalogs/CatalogArchive.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Index/IndexWriter.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <map>
#include <random>

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 1000000;

ulmaro::IndexBuilder tree(bool alike) {
    ulmaro::IndexBuilder b;
    std::mt19937 rng(71);
    const auto root =
        b.addEntry("", ulmaro::FileRecord::rootParentID, ulmaro::RecordFlags::isDirectory, 0);
    std::uint32_t folder = root;
    for (int i = 0; i < kFiles; ++i) {
        if (!alike && i % 40 == 0) {
            std::string folderName = "d";
            folderName += std::to_string(i / 40);
            folder = b.addEntry(folderName, root, ulmaro::RecordFlags::isDirectory, 0);
        }
        std::string name = "file";
        name += std::to_string(i);
        name += ".dat";
        const auto id = b.addEntry(name, folder, {}, 0);
        b.setAttributes(id, alike ? 0 : rng() % 10000000,
                        alike ? 1700000000 : 1600000000 + rng() % 100000000);
    }
    return b;
}

// One catalog folder per shape, written once.
const fs::path& catalog(bool alike) {
    static ulmaro::test::TempDir dir;
    static std::map<bool, fs::path> made;
    auto [at, isNew] = made.try_emplace(alike, dir / (alike ? "alike" : "apart"));
    if (isNew) {
        const std::vector<ulmaro::VolumeEntry> volumes{{"bench", "/", 0, true}};
        ulmaro::IndexWriter::write(tree(alike), volumes, at->second / "index.bin");
        std::ofstream(at->second / "info.json")
            << R"({"fileCount":0,"folderCount":0,"formatVersion":1,"id":"BENCH","kind":"drive",)"
            << R"("lastMountPath":"/","name":"bench","relativeRoot":"","rootRecordID":0,)"
            << R"("totalBytes":0,"volumeUUID":"bench"})";
    }
    return at->second;
}

struct Scratch {
    ulmaro::test::TempDir dir;
    ulmaro::test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
};

void counters(benchmark::State& state, const fs::path& archive, bool alike) {
    state.counters["archive_bytes"] = static_cast<double>(fs::file_size(archive));
    state.counters["index_bytes"] =
        static_cast<double>(fs::file_size(catalog(alike) / "index.bin"));
}

void BM_ExportMillionFiles(benchmark::State& state) {
    const bool alike = state.range(0) == 1;
    const fs::path& folder = catalog(alike);
    Scratch scratch;
    const fs::path archive = scratch.dir / "out.ulmarocatalog";
    for (auto _ : state)
        ulmaro::CatalogArchive::exportCatalog(folder, archive);
    counters(state, archive, alike);
}
BENCHMARK(BM_ExportMillionFiles)->ArgName("alike")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UnpackMillionFiles(benchmark::State& state) {
    const bool alike = state.range(0) == 1;
    Scratch scratch;
    const fs::path archive = scratch.dir / "in.ulmarocatalog";
    ulmaro::CatalogArchive::exportCatalog(catalog(alike), archive);
    for (auto _ : state) {
        auto unpacked = ulmaro::CatalogArchive::unpack(archive, scratch.dir / "Temporary");
        state.PauseTiming();
        fs::remove_all(unpacked.directory);
        state.ResumeTiming();
    }
    counters(state, archive, alike);
}
BENCHMARK(BM_UnpackMillionFiles)->ArgName("alike")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
