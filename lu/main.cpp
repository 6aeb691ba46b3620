/*
 * Dispatches the lu command-line tool. main matches the first argument against a fixed table of
 * subcommands and checks that a subcommand marked needsWord got at least one word. It then hands
 * the subcommand an Invocation holding the remaining arguments, the index path, the content-index
 * path and an index-check folder in the cache directory. A missing, unknown or incomplete command
 * prints the usage text and exits with 1. Otherwise the subcommand's result goes through
 * flushedStatus.
 */
#include "UlmaroKit/Platform/DataLocations.h"
#include "lu/Commands.h"

#include <cstdio>
#include <string_view>

namespace ulmaro::lu {

// Writes to stdout, not stderr, although main also calls it on each failed dispatch before
// returning 1.
void printUsage() {
    std::fputs("lu \u2014 Ulmaro engine CLI\n"
               "\n"
               "  lu scan [path]      Index a subtree (default: home directory)\n"
               "  lu search <query>   Search the current index\n"
               "  lu content [dirs]   Build the document content index (default: Documents,\n"
               "                       Desktop, Downloads)\n"
               "  lu find <text>      Search document CONTENTS, no name term needed\n"
               "  lu bench            Report index stats and query timings\n"
               "  lu measure          [diagnostic] Time matching and ranking separately\n"
               "                       for \"path:playground\" and \"a\" against the current\n"
               "                       index. Not a stable product surface -- exists for\n"
               "                       before/after perf comparisons; may change or be\n"
               "                       removed without notice.\n",
               stdout);
}

namespace {

struct Subcommand {
    std::string_view name;
    int (*run)(const Invocation&);
    bool needsWord; // refuses to start without at least one argument
};

// main searches the table in order and takes the first exact name match. Only search and find need
// a word after the name.
constexpr Subcommand subcommands[] = {
    {"scan", runScan, false}, {"search", runSearch, true}, {"content", runContent, false},
    {"find", runFind, true},  {"bench", runBench, false},  {"measure", runMeasure, false},
};

} // namespace
} // namespace ulmaro::lu

int main(int argc, char** argv) {
    using namespace ulmaro::lu;
    // With no subcommand at all (argc is 1), the usage text is printed.
    if (argc < 2) {
        printUsage();
        return 1;
    }
    const std::string_view name = argv[1];
    for (const Subcommand& command : subcommands) {
        if (command.name != name) continue;
        // argc < 3 means nothing follows the subcommand name: `lu find` has argc 2 and is refused.
        if (command.needsWord && argc < 3) {
            printUsage();
            return 1;
        }
        // The arguments start after the program name and the subcommand. For `lu search foo bar`,
        // argv + 2 to argv + argc holds foo and bar.
        Invocation invocation{{argv + 2, argv + argc},
                              ulmaro::DataLocations::indexPath(),
                              ulmaro::DataLocations::contentIndexPath(),
                              ulmaro::DataLocations::cacheDirectory() / "index-check"};
        return flushedStatus(command.run(invocation));
    }
    // Reached only when no table entry matched the name.
    printUsage();
    return 1;
}
