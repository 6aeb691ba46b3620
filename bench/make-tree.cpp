// make-tree [--words|--small-folders|--everyday] <folder> <entries> [seed]: writes the generated
// tree of bench/MakeTree.h (with --words, the plain "<word>_<n>.<ext>" names of
// bench/WordTreeMaker.h; with --small-folders, about five entries a folder instead of twenty; with
// --everyday, the camera folders, documents and source trees of bench/EverydayTreeMaker.h), so
// anyone can repeat a measurement on the same tree.
#include "EverydayTreeMaker.h"
#include "MakeTree.h"
#include "WordTreeMaker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 && argv[1][0] == '-' ? argv[1] : "";
    if (!mode.empty()) --argc, ++argv;
    if (argc < 3 ||
        (mode != "" && mode != "--words" && mode != "--small-folders" && mode != "--everyday")) {
        std::fprintf(stderr,
                     "usage: make-tree [--words|--small-folders|--everyday] <folder> <entries> "
                     "[seed]\n");
        return 2;
    }
    const std::uint64_t entries = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    try {
        if (std::filesystem::exists(argv[1]) && !std::filesystem::is_empty(argv[1])) {
            std::fprintf(stderr, "make-tree: %s is not empty\n", argv[1]);
            return 1;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::uint64_t made =
            mode == "--words" ? ulmaro::bench::WordTreeMaker(seed).make(argv[1], entries)
            : mode == "--everyday"
                ? ulmaro::bench::EverydayTreeMaker(seed).make(argv[1], entries)
                : ulmaro::bench::TreeMaker(seed, mode == "--small-folders").make(argv[1], entries);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%llu entries in %s (%.1fs)\n", static_cast<unsigned long long>(made), argv[1],
                    seconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-tree: %s\n", error.what());
        return 1;
    }
    return 0;
}
