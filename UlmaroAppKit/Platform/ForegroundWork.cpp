#include "UlmaroAppKit/Platform/ForegroundWork.h"

#include <cstdint>
#include <thread>

namespace ulmaro {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> running{0};
std::atomic<unsigned> heldBack{0};
constexpr std::int64_t never = INT64_MIN;
// When the last foreground work ended, in the steady clock's ticks.
std::atomic<std::int64_t> lastEnded{never};

} // namespace

ForegroundWork::Scope::Scope() {
    running.fetch_add(1, std::memory_order_relaxed);
}

ForegroundWork::Scope::~Scope() {
    lastEnded.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    running.fetch_sub(1, std::memory_order_release);
}

bool ForegroundWork::busy() {
    return running.load(std::memory_order_acquire) > 0;
}

void ForegroundWork::waitWhileBusy(const std::atomic<bool>* cancel, Clock::duration quiet) {
    // A search lasts milliseconds: polling costs nothing beside it, and keeps the search's
    // side free of any wake-up.
    const auto goOn = [cancel, quiet] {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return true;
        if (busy()) return false;
        const std::int64_t ended = lastEnded.load(std::memory_order_relaxed);
        return ended == never || Clock::now() - Clock::time_point(Clock::duration(ended)) >= quiet;
    };
    if (goOn()) return;
    heldBack.fetch_add(1, std::memory_order_relaxed);
    while (!goOn())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    heldBack.fetch_sub(1, std::memory_order_relaxed);
}

unsigned ForegroundWork::waiting() {
    return heldBack.load(std::memory_order_relaxed);
}

} // namespace ulmaro
