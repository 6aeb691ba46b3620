// The engine's answer to a first key after a pause, on a real index: what the panel's first
// key pays beyond the later ones. On virtual machines a page the process has not read for a
// second or so costs microseconds at its next read, mapped or not, so a search right after
// another reads warm pages and one after a pause reads cold ones.
//
//   bench_engine_pause <index.bin> [rounds] [pause seconds] [text]
//
// The index's "ancestors.bin" beside it serves as the ancestor table's cache, as in the
// application. Each round forgets the engine's stored answers, waits `pause`, then searches
// `text` ("q" by default) once, cold, and once more right away, warm; the engine's own time
// (the outcome's "took") of both, median and 90th percentile in ms.

#include "UlmaroAppKit/Platform/SystemClock.h"
#include "UlmaroAppKit/Platform/ThreadSerialQueueFactory.h"
#include "UlmaroAppKit/Search/SearchEngine.h"
#include "UlmaroKit/Index/IndexStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ulmaro;

double searchOnce(SearchEngine& engine, const std::string& text) {
    std::promise<double> took;
    engine.search(text, [&](SearchOutcome outcome, std::int64_t) {
        const auto* results = outcome.resultsIfAny();
        took.set_value(results ? results->took * 1e3 : -1);
    });
    return took.get_future().get();
}

void report(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("  %-6s median %7.2f ms, 90th percentile %7.2f ms (%zu rounds)\n", name,
                ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 9 / 10)], ms.size());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <index.bin> [rounds] [pause seconds] [text]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path index = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    const double pause = argc > 3 ? std::atof(argv[3]) : 2.0;
    const std::string text = argc > 4 ? argv[4] : "q";

    ThreadSerialQueueFactory queues;
    SearchEngine::Inputs inputs;
    inputs.store = IndexStore::open(index);
    inputs.ancestorCache = SearchEngine::ancestorCacheURL(index);
    const auto engine =
        SearchEngine::make(std::move(inputs), queues, std::make_shared<SystemClock>());
    searchOnce(*engine, text); // after the table is prepared: the queue runs in order

    std::vector<double> cold, warm;
    for (int i = 0; i < rounds; ++i) {
        engine->forgetAnswers();
        std::this_thread::sleep_for(std::chrono::duration<double>(pause));
        cold.push_back(searchOnce(*engine, text));
        engine->forgetAnswers();
        warm.push_back(searchOnce(*engine, text));
    }
    std::printf("\"%s\" on %s, after a pause of %.1f s, then again at once:\n", text.c_str(),
                index.c_str(), pause);
    report("cold", cold);
    report("warm", warm);
    return 0;
}
