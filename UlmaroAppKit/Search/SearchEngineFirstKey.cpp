#include "UlmaroAppKit/Search/SearchEngine.h"
#include "UlmaroKit/Platform/FreeMemory.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace ulmaro {
namespace {

struct Ready {
    Matcher::ReadyLists lists;
    std::vector<std::uint8_t> buckets;
};

} // namespace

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
        auto ready = std::make_shared<Ready>();
        ready->lists = Matcher::readyForFirstKeys(*store);
        ready->buckets = Ranker::readyFor(ready->lists.answer.capacity());
        // The second key's own work otherwise: every record's flags read to list the
        // applications an alias names. Kept with the store.
        AppDirectory::of(store);
        // Hidden, or replaced, before it is handed over: its pages go back as a dismissed
        // panel's do.
        const auto giveBack = [](Ready& memory) {
            memory = {};
            returnFreeMemory();
        };
        const std::shared_ptr<SearchEngine> self = weak.lock();
        if (!self) return giveBack(*ready);
        self->queue_->async([weak, ready, forgets, giveBack] {
            const std::shared_ptr<SearchEngine> later = weak.lock();
            if (!later || later->forgets_.load() != forgets) return giveBack(*ready);
            later->session_.adopt(std::move(ready->lists));
            later->ranker_.adopt(std::move(ready->buckets));
        });
    });
}

} // namespace ulmaro
