#include "UlmaroAppKit/Platform/ForegroundWork.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace ulmaro {
namespace {

// A search's outcome is still painted once its work is over, and the next key follows: what
// steps aside stays aside for a while past the search's end, not only while it runs.
TEST(ForegroundWork, WhatStepsAsideWaitsPastTheEndOfTheWork) {
    std::atomic<bool> cancel{false};
    std::atomic<bool> resumed{false};
    std::optional<ForegroundWork::Scope> typed(std::in_place);
    std::thread aside([&] {
        ForegroundWork::waitWhileBusy(&cancel, std::chrono::hours(1));
        resumed = true;
    });
    ASSERT_TRUE(test::waitFor([] { return ForegroundWork::waiting() == 1; }));
    typed.reset();
    // What is checked is that something does not happen: the wait only gives it the chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(resumed) << "resumed as soon as the work ended";
    EXPECT_EQ(ForegroundWork::waiting(), 1u);
    cancel = true;
    aside.join();
    EXPECT_TRUE(resumed);
}

} // namespace
} // namespace ulmaro
