#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace ulmaro {

class IndexStore;

/// What is made once from an index store and shared by whoever asks for the same store while
/// any of them still holds it: neither the store nor the value is kept alive by the list.
/// Safe from any thread.
template <class T>
class StoreShared {
public:
    /// The value made for `store`, when some holder still has it.
    std::shared_ptr<const T> find(const IndexStore* store) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](const Entry& e) { return e.value.expired(); });
        for (const Entry& e : entries_)
            if (const auto owner = e.store.lock(); owner.get() == store) return e.value.lock();
        return nullptr;
    }
    void add(const std::shared_ptr<const IndexStore>& store,
             const std::shared_ptr<const T>& value) {
        std::lock_guard lock(mutex_);
        entries_.push_back({store, value});
    }

private:
    struct Entry {
        std::weak_ptr<const IndexStore> store;
        std::weak_ptr<const T> value;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

/// What is made once from an index store and kept for as long as the store lives, for values
/// small beside the store that each of its readers would otherwise make again: the live index
/// makes new readers of one store at every batch. A dead store's value goes at the next look-up.
/// Safe from any thread.
template <class T>
class StoreKept {
public:
    /// The value kept for `store`, made by `make()` (under the lock: whoever asks meanwhile
    /// wants this very value) when there is none.
    template <class Make>
    std::shared_ptr<const T> of(const std::shared_ptr<const IndexStore>& store, Make&& make) {
        std::lock_guard lock(mutex_);
        std::erase_if(entries_, [](const Entry& e) { return e.store.expired(); });
        for (const Entry& e : entries_)
            if (e.store.lock() == store) return e.value;
        std::shared_ptr<const T> value = make();
        entries_.push_back({store, value});
        return value;
    }

private:
    struct Entry {
        std::weak_ptr<const IndexStore> store;
        std::shared_ptr<const T> value;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

} // namespace ulmaro
