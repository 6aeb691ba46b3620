#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/MatcherInternals.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace ulmaro {
namespace {

// Writing every item faults every page in, which is what the first scan would otherwise pay
// while a key waits; the capacity stays.
void writeOnce(std::vector<Match>& list) {
    list.resize(list.capacity());
    list.clear();
}

} // namespace

std::size_t Matcher::ReadyLists::bytes() const {
    std::size_t n = answer.capacity();
    for (const std::vector<Match>& list : shards)
        n += list.capacity();
    return n * sizeof(Match) + lent.capacity() + bits.capacity() * sizeof(std::uint64_t);
}

Matcher::ReadyLists Matcher::readyForFirstKeys(const IndexStore& store, WorkerPool* pool) {
    ReadyLists ready;
    const std::size_t n = store.count();
    const unsigned threads = shardThreads(pool != nullptr ? *pool : WorkerPool::shared(), n);
    // A scan on one thread writes straight into its answer, and is small.
    if (threads < 2) return ready;
    // Which letter comes first is not known: the widest one sizes every list.
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::size_t widest = 0;
    for (std::size_t i = 0; i < letters.size(); ++i)
        widest = std::max(widest, sampledNames(store, letters.substr(i, 1)));
    const std::size_t shards = shardCount(n, threads);
    ready.shards.resize(shards);
    std::size_t total = 0;
    for (std::size_t i = 0; i < shards; ++i) {
        const std::size_t hits =
            expectedHits(shardStart(n, shards, i), shardStart(n, shards, i + 1), n, widest);
        reserveFresh(ready.shards[i], hits);
        writeOnce(ready.shards[i]);
        total += hits;
    }
    ready.answer.reserve(total);
    adviseHugePages(ready.answer.data(), total * sizeof(Match));
    writeOnce(ready.answer);
    // A word typed after a common one walks every record: its byte a record, and its bit, are
    // otherwise fresh pages at that key.
    reserveFresh(ready.lent, n);
    ready.lent.resize(n);
    ready.bits.resize((n + 63) / 64, 0);
    return ready;
}

void Matcher::adopt(ReadyLists ready) {
    std::vector<std::vector<Match>>& kept = kept_->shards;
    if (kept.size() < ready.shards.size()) kept.resize(ready.shards.size());
    for (std::size_t i = 0; i < ready.shards.size(); ++i)
        if (ready.shards[i].capacity() > kept[i].capacity()) std::swap(kept[i], ready.shards[i]);
    if (ready.lent.capacity() > kept_->lent.capacity()) kept_->lent = std::move(ready.lent);
    // Between searches the bits are all zero, as the ready ones are.
    if (ready.bits.size() > wordBits_.size()) wordBits_ = std::move(ready.bits);
    reuse(std::move(ready.answer));
}

} // namespace ulmaro
