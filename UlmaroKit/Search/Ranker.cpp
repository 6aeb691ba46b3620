#include "UlmaroKit/Search/Ranker.h"

#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/RecordReader.h"
#include "UlmaroKit/Index/StoreShared.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/AncestorTable.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace ulmaro {

namespace {

constexpr std::array<std::string_view, 19> demotedNames = {"node_modules",   ".git",
                                                           "Caches",         "DerivedData",
                                                           "Pods",           ".build",
                                                           "build",          "dist",
                                                           "vendor",         "site-packages",
                                                           "Containers",     "Group Containers",
                                                           "TemporaryItems", "SyncedPreferences",
                                                           "Biome",          "CoreSimulator",
                                                           "Developer",      "Logs",
                                                           "CrashReporter"};

// The position score: a base by kind, less what the record's place costs. An application
// stands far above every file, a file inside one far below the rest.
constexpr std::int32_t appBase = 50000;
constexpr std::int32_t insideAppBase = -40000;
constexpr std::int32_t hiddenPenalty = 200;
constexpr std::int32_t perDepthPenalty = 10;
constexpr std::int32_t demotedPenalty = 5000;
/// How far into the name the match starts costs one a step, up to this.
constexpr std::int32_t maxOffsetPenalty = 100;

/// What the position score of a record reads.
struct ScoreFacts {
    bool app = false;
    bool hidden = false;
    /// Not an application, with one among its nearest 256 ancestors.
    bool insideApp = false;
    /// An ancestor's name demotes it.
    bool demoted = false;
    std::int32_t depth = 0;
};

std::int32_t positionScore(const ScoreFacts& f, const Match& match) {
    // Each kind's base a constant of its own: the scoring loops pick one without arithmetic.
    const std::int32_t base = f.app ? (f.hidden ? appBase - hiddenPenalty : appBase)
                              : f.insideApp
                                  ? (f.hidden ? insideAppBase - hiddenPenalty : insideAppBase)
                              : f.hidden ? -hiddenPenalty
                                         : 0;
    return base - perDepthPenalty * f.depth - (f.demoted ? demotedPenalty : 0) -
           std::min<std::int32_t>(match.matchOffset, maxOffsetPenalty);
}

bool isDemotedName(std::string_view name) {
    for (auto d : demotedNames)
        if (d == name) return true;
    return false;
}

// The ancestor cache holds what these names demoted when it was written: a file of other
// names is refused rather than read.
std::uint32_t demotionRules() {
    static const std::uint32_t rules = [] {
        std::string joined;
        for (auto d : demotedNames) {
            joined += d;
            joined += '\0';
        }
        return static_cast<std::uint32_t>(FastHash64::hash(joined));
    }();
    return rules;
}

// The cache file's table when it was written for this store, else a build. A build is
// written and then served from the file written, as a loaded table is, so its words are page
// cache rather than the process's own memory; a failed write only means building again at
// the next launch.
AncestorTable loadOrBuildAncestors(const IndexStore& store,
                                   const std::optional<std::filesystem::path>& cache) {
    const std::uint64_t key = store.header().checksum;
    const auto count = static_cast<std::uint32_t>(store.count());
    if (cache)
        if (std::optional<AncestorTable> loaded =
                AncestorTable::load(*cache, key, count, demotionRules()))
            return std::move(*loaded);
    AncestorTable built = AncestorTable::build(store, isDemotedName, WorkerPool::shared());
    if (cache) {
        try {
            built.write(*cache, key, demotionRules());
            if (std::optional<AncestorTable> mapped =
                    AncestorTable::load(*cache, key, count, demotionRules()))
                return std::move(*mapped);
        } catch (const std::exception&) {
        }
    }
    return built;
}

// The tables of the stores that rankers hold now. Engines are rebuilt whenever the live delta
// changes, over the same main store: the new ranker takes the old one's table.
StoreShared<AncestorTable>& sharedTables() {
    static auto* tables =
        new StoreShared<AncestorTable>; // never destroyed: rankers may outlive statics
    return *tables;
}

constexpr std::int32_t ancestorBudget = 256;
static_assert(AncestorTable::maxDepth == ancestorBudget);

} // namespace

struct Ranker::AncestorInfo {
    std::int32_t depth = 0;
    /// Nearest application among the directory and its ancestors: 0 for the directory
    /// itself, -1 when none was seen.
    std::int32_t appDistance = -1;
    bool demoted = false;         // some strict ancestor has a demoted name
    bool demotesChildren = false; // demoted, or the directory's own name is demoted
    bool complete = false;        // the walk reached a record without parent
};

/// Open addressing keyed by record ID: ranking a million matches does one lookup each, so
/// this must be far cheaper than a node-based map.
class Ranker::DirectoryCache {
    // Never a directory: IDs are below the record count, which is at most this.
    static constexpr std::uint32_t emptyKey = 0xFFFFFFFF;

public:
    DirectoryCache() { slots_.resize(1024); }

    const AncestorInfo* find(std::uint32_t key) const {
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            const Slot& s = slots_[i];
            if (s.key == key) return &s.info;
            if (s.key == emptyKey) return nullptr;
        }
    }

    void prefetch(std::uint32_t key) const { __builtin_prefetch(&slots_[home(key)]); }

    void put(std::uint32_t key, const AncestorInfo& info) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        for (std::size_t i = home(key);; i = (i + 1) & mask()) {
            Slot& s = slots_[i];
            if (s.key == key) {
                s.info = info;
                return;
            }
            if (s.key == emptyKey) {
                s = {key, info};
                ++used_;
                return;
            }
        }
    }

    // Consecutive matches mostly share a folder: the last answer is kept at hand. Entries
    // are never changed once a walk has finished, so it cannot go stale.
    std::uint32_t lastKey = emptyKey;
    AncestorInfo lastInfo;

    // The serial road's reads of records and names: a store read through copies them, since
    // matches and their folders lie scattered over the file (`RecordReader`).
    RecordReader& records(const IndexStore& store) {
        if (!records_) records_.emplace(store);
        return *records_;
    }

private:
    struct Slot {
        std::uint32_t key = emptyKey;
        AncestorInfo info;
    };

    std::size_t mask() const { return slots_.size() - 1; }
    // Folders of one region of the index have nearby IDs; keeping them in nearby slots turns
    // most lookups into cache hits. Record IDs carry no adversarial pattern to defend against.
    std::size_t home(std::uint32_t key) const { return (key ^ (key >> 20)) & mask(); }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        used_ = 0;
        for (const Slot& s : old)
            if (s.key != emptyKey) put(s.key, s.info);
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::optional<RecordReader> records_;
};

Ranker::Ranker(std::shared_ptr<const IndexStore> store)
    : store_(std::move(store)), directoryCache_(std::make_unique<DirectoryCache>()),
      ancestors_(sharedTables().find(store_.get())) {}
Ranker::~Ranker() = default;
Ranker::Ranker(Ranker&&) noexcept = default;
Ranker& Ranker::operator=(Ranker&&) noexcept = default;

const std::set<std::string>& Ranker::demotedPathComponents() {
    static const std::set<std::string> names(demotedNames.begin(), demotedNames.end());
    return names;
}

// Depth counts ancestors up to the root record; chains are followed at most 256 links from
// a record's parent, and a value cached while cut stays cached.
Ranker::AncestorInfo Ranker::ancestorInfo(std::uint32_t directory) {
    if (directoryCache_->lastKey == directory) return directoryCache_->lastInfo;
    RecordReader& records = directoryCache_->records(*store_);
    std::array<std::uint32_t, ancestorBudget + 1> chain;
    std::size_t k = 0;
    std::uint32_t cur = directory;
    std::int32_t budget = ancestorBudget;
    AncestorInfo below;
    for (;;) {
        if (const std::uint32_t w = ancestors_ ? ancestors_->word(cur) : 0;
            AncestorTable::known(w)) {
            const AncestorTable::FolderFacts facts = AncestorTable::folderFacts(w);
            below = {facts.depth, facts.appDistance, false, facts.demotesChildren, true};
            break;
        }
        if (const AncestorInfo* hit = directoryCache_->find(cur)) {
            below = *hit;
            break;
        }
        const FileRecord r = records.record(cur);
        if (r.parentID == FileRecord::rootParentID || budget < 1) {
            below.depth = 0;
            below.demoted = false;
            below.demotesChildren = isDemotedName(records.name(r));
            below.appDistance = r.flags.contains(RecordFlags::isApp) ? 0 : -1;
            below.complete = r.parentID == FileRecord::rootParentID;
            directoryCache_->put(cur, below);
            break;
        }
        chain[k++] = cur;
        cur = r.parentID;
        --budget;
    }
    while (k > 0) {
        const FileRecord r = records.record(chain[--k]);
        AncestorInfo info;
        info.depth = below.depth + 1;
        info.demoted = below.demotesChildren;
        info.demotesChildren = info.demoted || isDemotedName(records.name(r));
        info.appDistance = r.flags.contains(RecordFlags::isApp) ? 0
                           : below.appDistance >= 0             ? below.appDistance + 1
                                                                : -1;
        info.complete = below.complete;
        directoryCache_->put(chain[k], info);
        below = info;
    }
    directoryCache_->lastKey = directory;
    directoryCache_->lastInfo = below;
    return below;
}

bool Ranker::hasAppWithin256(std::uint32_t parent) const {
    RecordReader& records = directoryCache_->records(*store_);
    std::uint32_t cur = parent;
    for (int seen = 0; seen < ancestorBudget; ++seen) {
        const FileRecord r = records.record(cur);
        if (r.flags.contains(RecordFlags::isApp)) return true;
        if (r.parentID == FileRecord::rootParentID) return false;
        cur = r.parentID;
    }
    return false;
}

// Scoring is bound by memory latency: what later matches will read is requested a few
// matches ahead, so the loads overlap. With the table that is the match's own word, which
// holds all its score needs; without it, the record and its parent's cache slot.
void Ranker::prefetchAhead(std::span<const Match> matches, std::size_t i) const {
    constexpr std::size_t recordDistance = 16, slotDistance = 8;
    const IndexStore& store = *store_;
    if (ancestors_) {
        if (i + slotDistance < matches.size()) ancestors_->prefetch(matches[i + slotDistance].id);
        return;
    }
    // Reading a record ahead would cost a read of its page of the mapping.
    if (!store.pageTablesBuilt()) return;
    if (i + recordDistance < matches.size()) {
        const std::uint32_t id = matches[i + recordDistance].id;
        if (id < store.count()) __builtin_prefetch(&store[id]);
    }
    if (i + slotDistance < matches.size()) {
        const std::uint32_t id = matches[i + slotDistance].id;
        if (id < store.count()) {
            const std::uint32_t parent = store[id].parentID;
            if (parent != FileRecord::rootParentID) directoryCache_->prefetch(parent);
        }
    }
}

std::int32_t Ranker::score(const Match& match) {
    const FileRecord r = directoryCache_->records(*store_).record(match.id);
    const bool rooted = r.parentID == FileRecord::rootParentID;
    const AncestorInfo parent = rooted ? AncestorInfo{} : ancestorInfo(r.parentID);
    return scoreBelow(r, rooted ? nullptr : &parent, match);
}

std::int32_t Ranker::scoreBelow(const FileRecord& r, const AncestorInfo* parent,
                                const Match& match) const {
    ScoreFacts facts;
    facts.app = r.flags.contains(RecordFlags::isApp);
    facts.hidden = r.flags.contains(RecordFlags::isHidden);
    if (parent != nullptr) {
        facts.depth = parent->depth + 1;
        facts.demoted = parent->demotesChildren;
        // The parent is the first of the 256 ancestors looked at.
        facts.insideApp = !facts.app && (parent->appDistance >= 0
                                             ? parent->appDistance < ancestorBudget
                                             : !parent->complete && hasAppWithin256(r.parentID));
    }
    return positionScore(facts, match);
}

namespace {

// The k best of a bucket by (score descending, input order ascending): what a sorted list of
// k with binary-search insertion keeps, here in a heap whose top is the weakest kept, so that
// no input order can make each step cost k.
struct Entry {
    std::int32_t score;
    std::size_t index;
};

bool better(const Entry& x, const Entry& y) {
    return x.score != y.score ? x.score > y.score : x.index < y.index;
}

struct TopK {
    std::size_t k = 0;
    std::vector<Entry> kept;

    void offer(const Entry& e) {
        if (kept.size() < k) {
            kept.push_back(e);
            std::push_heap(kept.begin(), kept.end(), better);
        } else if (better(e, kept.front())) {
            std::pop_heap(kept.begin(), kept.end(), better);
            kept.back() = e;
            std::push_heap(kept.begin(), kept.end(), better);
        }
    }
};

constexpr std::uint8_t notARecord = 0xFF;

// The bucket of a match: its quality, applications matched below substring lifted to 0.
template <typename Records>
std::uint8_t bucketOf(const IndexStore& store, Records&& records, const Match& m) {
    if (m.id >= store.count()) return notARecord;
    const std::uint8_t b = std::min<std::uint8_t>(rawValue(m.quality), 4);
    if (b > 0 && b < 3 && records(m.id).flags.contains(RecordFlags::isApp)) return 0;
    return b;
}

std::uint8_t bucketOf(const IndexStore& store, const Match& m) {
    return bucketOf(
        store, [&](std::uint32_t id) -> const FileRecord& { return store[id]; }, m);
}

// `Ranker::score` from the table's word of the record.
std::int32_t scoreOf(const AncestorTable::RecordFacts& f, const Match& match) {
    return positionScore({f.isApp, f.isHidden, f.insideApp, f.demoted, f.depth}, match);
}

} // namespace

std::int32_t Ranker::tableOrCacheScore(const Match& match) {
    if (ancestors_)
        if (const std::uint32_t w = ancestors_->word(match.id); AncestorTable::known(w))
            return scoreOf(AncestorTable::recordFacts(w), match);
    return score(match);
}

std::vector<RankedResult> Ranker::rank(std::span<const Match> matches, std::int64_t limit) {
    if (limit < 1 || matches.empty()) return {};
    if (matches.size() >= parallelThreshold) return rankInParallel(matches, limit);
    const IndexStore& store = *store_;
    const std::size_t n = matches.size();

    std::vector<std::uint8_t> buckets(n);
    std::array<std::size_t, 5> counts{};
    constexpr std::size_t flagDistance = 32;
    RecordReader& records = directoryCache_->records(store);
    const bool prefetches = store.pageTablesBuilt();
    for (std::size_t i = 0; i < n; ++i) {
        if (prefetches && i + flagDistance < n) {
            const Match& ahead = matches[i + flagDistance];
            const auto q = rawValue(ahead.quality);
            if (q > 0 && q < 3 && ahead.id < store.count()) __builtin_prefetch(&store[ahead.id]);
        }
        buckets[i] = bucketOf(
            store, [&](std::uint32_t id) { return records.record(id); }, matches[i]);
        if (buckets[i] != notARecord) ++counts[buckets[i]];
    }

    std::vector<RankedResult> out;
    out.reserve(
        static_cast<std::size_t>(std::min<std::int64_t>(limit, static_cast<std::int64_t>(n))));
    TopK top;
    for (std::uint8_t b = 0; b < 5; ++b) {
        if (counts[b] == 0) continue;
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
        top.k = static_cast<std::size_t>(std::min<std::int64_t>(
            limit - static_cast<std::int64_t>(out.size()), static_cast<std::int64_t>(counts[b])));
        top.kept.clear();
        top.kept.reserve(top.k);
        for (std::size_t i = 0; i < n; ++i) {
            prefetchAhead(matches, i);
            if (buckets[i] == b) top.offer({tableOrCacheScore(matches[i]), i});
        }
        std::sort_heap(top.kept.begin(), top.kept.end(), better);
        for (const Entry& e : top.kept)
            out.push_back({matches[e.index], e.score});
    }
    return out;
}

std::vector<std::uint8_t> Ranker::readyFor(std::size_t matches) {
    // Below the threshold the ranking stays on its thread, in memory of its own.
    if (matches < parallelThreshold) return {};
    return std::vector<std::uint8_t>(matches);
}

void Ranker::adopt(std::vector<std::uint8_t> ready) {
    if (ready.capacity() > buckets_.capacity()) buckets_ = std::move(ready);
}

void Ranker::releaseKept() {
    buckets_ = std::vector<std::uint8_t>();
}

void Ranker::prepareForManyMatches(const std::optional<std::filesystem::path>& cache) {
    if (!ancestors_) ancestors_ = sharedTables().find(store_.get());
    if (ancestors_) return;
    ancestors_ = std::make_shared<const AncestorTable>(loadOrBuildAncestors(*store_, cache));
    sharedTables().add(store_, ancestors_);
}

// The same answer as the serial road: each shard keeps its own k best of a bucket, and the
// k best of all are among them. Folders the table lacks (deeper than it goes, or in a loop)
// are scored afterwards on this thread, through the cache, as the serial road would.
//
// The first pass reads each match once: it sorts the matches into buckets and scores those of
// the first three (exact, prefix, word start) as it goes, since telling an application apart
// reads their word anyway. A short word's substring matches, most of them, are scored only when
// those buckets leave room in the window.
std::vector<RankedResult> Ranker::rankInParallel(std::span<const Match> matches,
                                                 std::int64_t limit) {
    WorkerPool& pool = WorkerPool::shared();
    prepareForManyMatches();
    const IndexStore& store = *store_;
    const AncestorTable& table = *ancestors_;
    const std::size_t n = matches.size();
    const std::size_t shards =
        std::clamp<std::size_t>(n / 8192, 1, std::size_t{pool.threadCount()} * 4);
    auto from = [&](std::size_t shard) { return n * shard / shards; };
    constexpr std::uint8_t scoredAtOnce = 3;
    const auto window =
        static_cast<std::size_t>(std::min<std::int64_t>(limit, static_cast<std::int64_t>(n)));

    // Every match's bucket is written by the first pass.
    buckets_.resize(n);
    std::uint8_t* const bucketOfMatch = buckets_.data();
    struct Shard {
        std::array<std::size_t, 5> counts{};
        std::array<TopK, scoredAtOnce> tops;
        std::array<std::vector<std::size_t>, scoredAtOnce> unknown;
    };
    std::vector<Shard> firstPass(shards);
    pool.parallelFor(shards, [&](std::size_t s) {
        Shard& shard = firstPass[s];
        for (TopK& top : shard.tops)
            top.k = window;
        std::array<std::size_t, 5> counts{};
        const std::uint32_t records = static_cast<std::uint32_t>(store.count());
        constexpr std::size_t distance = 16;
        const std::size_t end = from(s + 1);
        for (std::size_t i = from(s); i < end; ++i) {
            if (i + distance < end && rawValue(matches[i + distance].quality) < scoredAtOnce)
                table.prefetch(matches[i + distance].id);
            const Match& m = matches[i];
            std::uint8_t b = std::min<std::uint8_t>(rawValue(m.quality), 4);
            if (m.id >= records) {
                bucketOfMatch[i] = notARecord;
                continue;
            }
            if (b < scoredAtOnce) {
                if (const std::uint32_t w = table.word(m.id); AncestorTable::known(w)) {
                    const AncestorTable::RecordFacts facts = AncestorTable::recordFacts(w);
                    // An application matched at a prefix or word start is lifted to the first.
                    if (b > 0 && facts.isApp) b = 0;
                    shard.tops[b].offer({scoreOf(facts, m), i});
                } else {
                    b = bucketOf(store, m);
                    shard.unknown[b].push_back(i);
                }
            }
            bucketOfMatch[i] = b;
            ++counts[b];
        }
        shard.counts = counts;
    });
    std::array<std::size_t, 5> counts{};
    for (const Shard& shard : firstPass)
        for (std::size_t b = 0; b < 5; ++b)
            counts[b] += shard.counts[b];

    std::vector<RankedResult> out;
    out.reserve(window);
    // The k best of a bucket from each shard's best and the records the table lacks.
    auto take = [&](std::size_t k, auto&& eachShard) {
        TopK all{k, {}};
        for (std::size_t s = 0; s < shards; ++s)
            eachShard(
                s, [&](const Entry& e) { all.offer(e); },
                [&](std::size_t i) {
                    all.offer({score(matches[i]), i});
                });
        std::sort_heap(all.kept.begin(), all.kept.end(), better);
        for (const Entry& e : all.kept)
            out.push_back({matches[e.index], e.score});
    };
    std::vector<TopK> tops(shards);
    std::vector<std::vector<std::size_t>> unknown(shards);
    for (std::uint8_t b = 0; b < 5; ++b) {
        if (counts[b] == 0) continue;
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
        const auto k = static_cast<std::size_t>(std::min<std::int64_t>(
            limit - static_cast<std::int64_t>(out.size()), static_cast<std::int64_t>(counts[b])));
        if (b < scoredAtOnce) {
            take(k, [&](std::size_t s, auto&& known, auto&& lacking) {
                for (const Entry& e : firstPass[s].tops[b].kept)
                    known(e);
                for (std::size_t i : firstPass[s].unknown[b])
                    lacking(i);
            });
            continue;
        }
        pool.parallelFor(shards, [&](std::size_t s) {
            TopK& top = tops[s];
            top.k = k;
            top.kept.clear();
            unknown[s].clear();
            constexpr std::size_t distance = 16;
            const std::size_t end = from(s + 1);
            for (std::size_t i = from(s); i < end; ++i) {
                if (i + distance < end && bucketOfMatch[i + distance] == b)
                    table.prefetch(matches[i + distance].id);
                if (bucketOfMatch[i] != b) continue;
                const std::uint32_t w = table.word(matches[i].id);
                if (AncestorTable::known(w))
                    top.offer({scoreOf(AncestorTable::recordFacts(w), matches[i]), i});
                else
                    unknown[s].push_back(i);
            }
        });
        take(k, [&](std::size_t s, auto&& known, auto&& lacking) {
            for (const Entry& e : tops[s].kept)
                known(e);
            for (std::size_t i : unknown[s])
                lacking(i);
        });
    }
    return out;
}

} // namespace ulmaro
