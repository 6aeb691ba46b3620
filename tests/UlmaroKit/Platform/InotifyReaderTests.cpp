#include "UlmaroKit/Platform/InotifyReader.h"

#include <gtest/gtest.h>

namespace ulmaro {
namespace {

using std::chrono::milliseconds;

// The reader's pause between reads: a trickle is read less and less often, never later than
// the longest pause; a burst, or the first events after a quiet spell, as soon as at first.
TEST(InotifyReaderPause, ATrickleWaitsLongerAndABurstOrAQuietSpellDoesNot) {
    constexpr auto shortest = InotifyReader::shortestPause;
    constexpr auto longest = InotifyReader::longestPause;
    constexpr std::size_t trickle = InotifyReader::trickleBytes;
    const milliseconds busy{2};
    const struct {
        milliseconds pause;
        std::size_t bytesRead;
        milliseconds idle;
        milliseconds next;
    } cases[] = {
        {shortest, 200, busy, shortest * 2},
        {shortest * 2, 200, busy, shortest * 4},
        {longest, 200, busy, longest},
        {longest - milliseconds{1}, 0, busy, longest},
        {longest, trickle, busy, shortest},
        {shortest * 4, trickle * 8, busy, shortest},
        {longest, 200, InotifyReader::quietSpell, shortest},
        {longest, 200, InotifyReader::quietSpell * 60, shortest},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InotifyReader::nextPause(c.pause, c.bytesRead, c.idle), c.next)
            << c.pause.count() << " ms, " << c.bytesRead << " bytes, idle " << c.idle.count();
    // However long a trickle goes on, the kernel's queue is read within the longest pause.
    milliseconds pause = shortest;
    for (int round = 0; round < 100; ++round)
        pause = InotifyReader::nextPause(pause, 100, busy);
    EXPECT_EQ(pause, longest);
}

} // namespace
} // namespace ulmaro
