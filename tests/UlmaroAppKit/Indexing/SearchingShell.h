/*
 * A test shell wired like the application: each coordinator update records the state and, when a
 * store is published, builds a new search engine over that store and the live delta's store,
 * removed paths and arrived folders. find runs a search on the latest engine and settles the
 * harness, so its results are collected before it returns.
 */
#pragma once

// The shell in small, as the application wires it.
#include "CoordinatorHarness.h"
#include "UlmaroAppKit/Search/RemovedPaths.h"
#include "UlmaroAppKit/Search/SearchEngine.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ulmaro::test {

/// Every update builds a search engine over the published store and the live delta.
struct Shell {
    Harness& h;
    std::shared_ptr<SearchEngine> engine;
    int enginesBuilt = 0;

    explicit Shell(Harness& harness) : h(harness) {
        // Captures this, so the shell must keep its address and outlive the coordinator's updates.
        h.coordinator->onUpdate = [this](const State& state, const IndexCoordinator::Store& store) {
            h.updates.push_back(state);
            // An update without a store keeps the previous engine.
            if (!store) return;
            LiveDelta& delta = h.coordinator->liveDelta();
            engine = SearchEngine::make(
                {.store = store,
                 .deltaStore = delta.store(),
                 .removedPaths = std::make_shared<const RemovedPaths>(delta.removed()),
                 .replacedFolders = std::make_shared<const RemovedPaths>(replaced(delta))},
                h.queues, std::shared_ptr<const Clock>(std::shared_ptr<void>(), &h.clock));
            ++enginesBuilt;
        };
    }

    // Keeps each folder key of the delta's arrived map and drops its sequence.
    static std::vector<std::string> replaced(const LiveDelta& delta) {
        std::vector<std::string> folders;
        for (const auto& [folder, sequence] : delta.arrived())
            folders.push_back(folder);
        return folders;
    }

    std::vector<std::string> find(const std::string& text) {
        std::vector<std::string> paths;
        // Before the first update with a store there is no engine, so the result is empty.
        if (!engine) return paths;
        engine->search(text, [&](SearchOutcome outcome, std::int64_t) {
            if (const auto* results = outcome.resultsIfAny())
                for (const RankedRow& row : results->rows)
                    paths.push_back(row.path);
        });
        // Settling runs the queued search work, so the callback fills paths before it is returned.
        h.settle();
        return paths;
    }
};

inline bool contains(const std::vector<std::string>& paths, const std::filesystem::path& path) {
    // Compares path.string() exactly, so the forms must match.
    return std::find(paths.begin(), paths.end(), path.string()) != paths.end();
}

} // namespace ulmaro::test
