// make-tree [--words|--small-folders] <folder> <entries> [seed]: writes the generated tree of
// bench/MakeTree.h (with --words, the plain "<word>_<n>.<ext>" names of bench/WordTreeMaker.h;
// with --small-folders, about five entries a folder instead of twenty), so anyone can repeat a
// measurement on the same tree.
#include "MakeTree.h"
#include "WordTreeMaker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

int main(int argc, char** argv) {
    const bool words = argc > 1 && std::string_view(argv[1]) == "--words";
    const bool small = argc > 1 && std::string_view(argv[1]) == "--small-folders";
    if (words || small) --argc, ++argv;
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: make-tree [--words|--small-folders] <folder> <entries> [seed]\n");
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
            words ? ulmaro::bench::WordTreeMaker(seed).make(argv[1], entries)
                  : ulmaro::bench::TreeMaker(seed, small).make(argv[1], entries);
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
