#include "UlmaroAppKit/Platform/ForegroundWork.h"

#include <chrono>
#include <thread>

namespace ulmaro {
namespace {

std::atomic<int> running{0};
std::atomic<unsigned> heldBack{0};

} // namespace

ForegroundWork::Scope::Scope() {
    running.fetch_add(1, std::memory_order_relaxed);
}

ForegroundWork::Scope::~Scope() {
    running.fetch_sub(1, std::memory_order_release);
}

bool ForegroundWork::busy() {
    return running.load(std::memory_order_acquire) > 0;
}

void ForegroundWork::waitWhileBusy(const std::atomic<bool>* cancel) {
    // A search lasts milliseconds: polling costs nothing beside it, and keeps the search's
    // side free of any wake-up.
    const auto goOn = [cancel] {
        return !busy() || (cancel != nullptr && cancel->load(std::memory_order_relaxed));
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
