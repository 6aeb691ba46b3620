#include "UlmaroKit/Platform/FreeMemory.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <malloc.h>
#include <memory>
#include <thread>

namespace ulmaro {
namespace {

// A thread's burst of blocks, freed before it ends, leaves its arena's top free: the launcher's
// thresholds give it back there and then, since nothing else can. Blocks a thread arena keeps
// from the system are what mallinfo2 sums, the main heap's among them.
TEST(FreeMemory, AThreadsArenaGivesBackTheTopItsBurstFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
#endif
    keepFreeMemorySmall();
    constexpr std::size_t blockSize = 64 << 10;
    constexpr std::size_t blocks = 48; // 3 MiB, below glibc's old fixed 4 MiB
    std::size_t held = 0;
    std::size_t left = 0;
    // This test's own thread, the process's first: a new arena of its own.
    std::thread([&] {
        std::array<std::unique_ptr<char[]>, blocks> burst;
        for (auto& block : burst) {
            block = std::make_unique_for_overwrite<char[]>(blockSize);
            std::memset(block.get(), 1, blockSize);
        }
        held = ::mallinfo2().arena;
        // The last first: each free joins the top.
        for (auto block = burst.rbegin(); block != burst.rend(); ++block)
            block->reset();
        left = ::mallinfo2().arena;
    }).join();
    EXPECT_LT(left + blocks * blockSize * 3 / 4, held)
        << held << " bytes held by the arenas after the burst, " << left << " once it was freed";
}

} // namespace
} // namespace ulmaro
