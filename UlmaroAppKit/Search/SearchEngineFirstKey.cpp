#include "UlmaroAppKit/Search/SearchEngine.h"
#include "UlmaroKit/Platform/FreeMemory.h"

#include <memory>
#include <utility>

namespace ulmaro {

void SearchEngine::readyFirstKey(SerialQueueFactory& queues) {
    if (firstKeyReadied_.exchange(true)) return;
    const std::uint64_t forgets = forgets_.load();
    const std::int64_t asked = latestGeneration();
    std::shared_ptr<SerialQueue> work = queues.makeQueue(firstKeyQueueLabel, QueueQuality::utility);
    work->async([work, weak = weak_from_this(), store = store_, forgets, asked]() mutable {
        work.reset();
        // A key came first: its scan has written what it needed, and the writing would only
        // slow the keys after it.
        if (const std::shared_ptr<SearchEngine> self = weak.lock();
            !self || self->latestGeneration() != asked)
            return;
        auto ready = std::make_shared<Matcher::ReadyLists>(Matcher::readyForOneLetter(*store));
        // Hidden, or replaced, before it is handed over: its pages go back as a dismissed
        // panel's do.
        const auto giveBack = [](Matcher::ReadyLists& lists) {
            lists = {};
            returnFreeMemory();
        };
        const std::shared_ptr<SearchEngine> self = weak.lock();
        if (!self) return giveBack(*ready);
        self->queue_->async([weak, ready, forgets, giveBack] {
            const std::shared_ptr<SearchEngine> later = weak.lock();
            if (later && later->forgets_.load() == forgets)
                later->session_.adopt(std::move(*ready));
            else
                giveBack(*ready);
        });
    });
}

} // namespace ulmaro
