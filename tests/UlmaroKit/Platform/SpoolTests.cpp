#include "UlmaroKit/Platform/Spool.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <numeric>
#include <stdexcept>

namespace ulmaro {
namespace {

namespace fs = std::filesystem;

// A file spool grows past its first steps keeping what it holds, takes its room on the
// disk only as `onGrow` allows (a refusal changes nothing), hands out zeros where a shrink
// let bytes go, and leaves its file only when kept, cut to its header room and run.
TEST(Spool, AFileSpoolGrowsWithItsRoomJudgedAndGoesUnlessKept) {
    test::TempDir dir;
    std::uint64_t taken = 0, limit = 64ull << 20;
    auto onGrow = [&](std::uint64_t bytes) {
        if (taken + bytes > limit) throw std::runtime_error("no room");
        taken += bytes;
    };
    {
        SpoolArray<std::uint32_t> values(Spool::inFile(dir / "values", onGrow, 4096));
        for (std::uint32_t i = 0; i < 3'000'000; ++i)
            values.push_back(i);
        std::vector<std::uint32_t> expected(3'000'000);
        std::iota(expected.begin(), expected.end(), 0u);
        EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.begin()));
        EXPECT_GE(taken, 4096 + 12'000'000u);
        EXPECT_EQ(fs::file_size(dir / "values"), taken);

        limit = taken;
        EXPECT_THROW(values.resize(20'000'000), std::runtime_error);
        EXPECT_EQ(values.size(), 3'000'000u);
        EXPECT_EQ(values[2'999'999], 2'999'999u);

        values.resize(10);
        values.resize(20);
        EXPECT_EQ(values[9], 9u);
        EXPECT_EQ(values[10], 0u);
        EXPECT_EQ(values[19], 0u);

        values.spool().cutFile();
        EXPECT_EQ(fs::file_size(dir / "values"), 4096 + 20 * sizeof(std::uint32_t));
    }
    EXPECT_FALSE(fs::exists(dir / "values"));

    Spool kept = Spool::inFile(dir / "kept");
    kept.append(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>("abc"), 3));
    kept.cutFile();
    kept.keepFile();
    kept = Spool();
    EXPECT_EQ(fs::file_size(dir / "kept"), 3u);
}

} // namespace
} // namespace ulmaro
