#pragma once

#include "UlmaroAppKit/Indexing/IndexCoordinator.h"
#include "UlmaroAppKit/Onboarding/OnboardingStore.h"
#include "UlmaroAppKit/Platform/JsonFileSettingsStore.h"
#include "UlmaroAppKit/Shell/AppCoordinatorFixture.h"
#include "UlmaroKit/Platform/DataLocations.h"
#include "UlmaroKit/Scanning/FileSystemWatcher.h"
#include "support/WaitFor.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace ulmaro::test {

/// A machine in small: the scan root holds a home whose config and data folders (settings,
/// index, delta) lie inside what is indexed and watched, as "/" holds ~/.config and
/// ~/.local/share. Real settings file, real inotify; queues and clock stay manual.
struct HomeUnderRoot : AppFixture {
    std::filesystem::path root = dir / "root";
    std::filesystem::path userHome = root / "home" / "me";
    ScopedEnv homeVariable{"HOME", userHome.string()};
    ScopedEnv configVariable{"XDG_CONFIG_HOME", (userHome / ".config").string()};
    ScopedEnv dataVariable{"XDG_DATA_HOME", (userHome / ".local" / "share").string()};
    std::shared_ptr<JsonFileSettingsStore> fileSettings;
    std::shared_ptr<AppCoordinator> app;
    /// The user's inotify budget as the app is told it; the kernel's when empty.
    std::function<std::size_t()> watchBudget;
    /// The index's watchers; inotify when empty.
    ChangeWatcherFactory indexWatchers;

    HomeUnderRoot() {
        home = userHome;
        for (const char* file : {"Documents/report.txt", "Documents/notes/todo.md",
                                 "Pictures/cat.jpg", ".hidden/keep.txt"})
            write(userHome / file);
        fileSettings =
            std::make_shared<JsonFileSettingsStore>(JsonFileSettingsStore::defaultPath(), *queues);
        preferences = std::make_shared<Preferences>(fileSettings);
        preferences->setSearchThisMac(true);
        OnboardingStore::markCompleted(*fileSettings);
        fileSettings->setBool(AppCoordinator::Keys::lastScanUsedFullDiskAccess, true);
        fileSettings->flush();
        options.indexPath = DataLocations::indexPath();
        options.scanRoot = root.string();
    }

    static void write(const std::filesystem::path& path, const std::string& text = "x") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    /// A tree of more files than the delta takes path by path: `tree`/d<d>/u<d>x<i>q for
    /// d below 105 and i below 200.
    static void makeTreePastTheDeltaCap(const std::filesystem::path& tree) {
        constexpr int folders = 105, perFolder = 200;
        static_assert(folders * perFolder > IndexCoordinator::deltaCap);
        for (int d = 0; d < folders; ++d) {
            const std::filesystem::path folder = tree / ("d" + std::to_string(d));
            std::filesystem::create_directories(folder);
            for (int i = 0; i < perFolder; ++i)
                std::ofstream(folder / ("u" + std::to_string(d) + "x" + std::to_string(i) + "q"));
        }
    }

    void launch() {
        AppEnvironment env = environment();
        env.settings = fileSettings;
        env.firstRunSettings = fileSettings;
        env.preferences = preferences;
        env.indexWatchers = indexWatchers ? indexWatchers : fileSystemChangeWatchers();
        env.watchBudget = watchBudget;
        app = AppCoordinator::create(std::move(env), options);
    }

    void settle() {
        while (queues->drainAll() + main->drain() > 0) {
        }
    }

    /// Runs everything but the queue labelled `held`, whose work stays under way.
    void settleBeside(const std::string& held) {
        std::size_t ran = 1;
        while (ran > 0) {
            ran = main->drain();
            for (const auto& queue : queues->queues())
                if (queue->label() != held) ran += queue->drain();
        }
    }

    IndexCoordinator& index() { return app->indexCoordinator(); }

    /// The paths under the scan root a search typed in the panel lists. The index also names
    /// the root's own folders above it: the fixture's temporary folder, whose random name can
    /// hold a word's letters in order for the fuzzy match ("ulmaro-test-aCZkpL" for "Stack").
    std::vector<std::string> search(const std::string& text) {
        auto& model = app->overlayViewModel();
        model.updateQuery(text, std::nullopt);
        settle();
        std::vector<std::string> paths;
        const std::string under = root.string() + "/";
        for (const RankedRow& row : model.rows())
            if (row.path == root.string() || row.path.starts_with(under)) paths.push_back(row.path);
        model.updateQuery("", std::nullopt);
        settle();
        return paths;
    }

    /// Each word searched for lists exactly its paths, in any order.
    void expectListed(const std::map<std::string, std::vector<std::filesystem::path>>& wanted) {
        for (const auto& [text, paths] : wanted) {
            std::vector<std::string> found = search(text);
            std::vector<std::string> real;
            for (const std::filesystem::path& path : paths)
                real.push_back(path.string());
            std::ranges::sort(found);
            std::ranges::sort(real);
            EXPECT_EQ(found, real) << text;
        }
    }

    /// Waits until the live delta holds `path` (the watcher delivers on its own thread),
    /// with the delta rebuilt.
    bool waitForDelta(const std::filesystem::path& path,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
        const bool seen = waitFor(
            [&] {
                main->drain();
                return index().liveDelta().changed().contains(path.string());
            },
            limit);
        clock->advance(Seconds(IndexCoordinator::deltaRebuildDelay));
        settle();
        return seen;
    }

    /// Whether the watches are in place, shown by a file made and found: they are placed on
    /// the watcher's thread, so one made before the walk reached its folder goes unseen. A
    /// deep tree's watches take tens of seconds on a loaded two-core machine.
    bool watchesPlaced() {
        for (int k = 0; k < 120; ++k) {
            const auto probe = userHome / "Documents" / ("probe" + std::to_string(k));
            write(probe);
            if (waitForDelta(probe, std::chrono::seconds(1))) return true;
        }
        return false;
    }

    /// The delta's paths that lie in our own folders.
    std::vector<std::string> ownPathsInDelta() {
        std::vector<std::string> own;
        const auto& delta = index().liveDelta();
        auto collect = [&](const auto& table) {
            for (const auto& [path, sequence] : table)
                for (const auto& folder :
                     {DataLocations::dataDirectory(), DataLocations::configDirectory()})
                    if (path.starts_with(folder.string())) own.push_back(path);
        };
        collect(delta.changed());
        collect(delta.tombstones());
        return own;
    }
};

} // namespace ulmaro::test
