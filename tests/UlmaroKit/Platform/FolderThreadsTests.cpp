/*
 * Checks that FolderThreads::parallelFor runs each index exactly once on threads started for it,
 * and rethrows a failure from the loop body. Each such thread can enter a folder through its
 * descriptor, so relative names resolve there for that thread alone. The caller and the shared
 * WorkerPool threads cannot enter, and the process's working folder stays where it was.
 */
#include "UlmaroKit/Platform/FolderThreads.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

// Each thread names files relative to the folder it entered, while the process (and every
// thread not started for it) keeps its working folder.
TEST(FolderThreads, ARelativeNameIsLookedUpInTheFolderEnteredByThatThreadAlone) {
    test::TempDir dir;
    // 200 folders on 3 threads, so each thread enters many folders in turn; a marker is found only
    // if this thread's folder is the one just entered.
    constexpr std::size_t folders = 200;
    std::vector<UniqueFd> fds;
    for (std::size_t i = 0; i < folders; ++i) {
        const fs::path folder = dir.path() / ("f" + std::to_string(i));
        fs::create_directory(folder);
        std::ofstream(folder / ("mark-" + std::to_string(i)));
        fds.emplace_back(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fds.back());
    }
    const fs::path before = fs::current_path();
    std::vector<char> found(folders, 0);
    FolderThreads::parallelFor(folders, 3, [&](std::size_t i) {
        found[i] = FolderThreads::enter(fds[i].get()) &&
                   ::access(("mark-" + std::to_string(i)).c_str(), F_OK) == 0;
    });
    EXPECT_EQ(std::count(found.begin(), found.end(), 1), static_cast<long>(folders));
    EXPECT_EQ(fs::current_path(), before);

    // The caller and the shared pool's threads share the process's folder: none may move it.
    EXPECT_FALSE(FolderThreads::enter(fds[0].get()));
    std::atomic<int> entered{0};
    // The shared pool's parallelFor never lets a thread enter, so the count stays 0.
    parallelFor(64, [&](std::size_t i) { entered += FolderThreads::enter(fds[i].get()); });
    EXPECT_EQ(entered.load(), 0);
    EXPECT_EQ(fs::current_path(), before);
}

TEST(FolderThreads, RunsEachIterationOnceAndRethrowsTheFirstFailure) {
    // n of 0 runs nothing; 1000 on two threads checks that no index is run twice or skipped.
    for (const std::size_t n : {0, 1, 5, 1000}) {
        std::vector<std::atomic<int>> runs(n);
        FolderThreads::parallelFor(n, 2, [&](std::size_t i) { ++runs[i]; });
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(runs[i].load(), 1) << i << " of " << n;
    }
    // The exception thrown at index 10 reaches the caller as the same std::runtime_error.
    EXPECT_THROW(FolderThreads::parallelFor(1000, 2,
                                            [](std::size_t i) {
                                                if (i == 10) throw std::runtime_error("no");
                                            }),
                 std::runtime_error);
}

} // namespace
} // namespace ulmaro
