#pragma once

// Pieces shared by the matcher's source files; not part of the library's interface.

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "UlmaroKit/Platform/HugePages.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/FolderWords.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/MatcherRegex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulmaro {

/// A term with everything it needs looked up in the caches beforehand, so that testing records
/// against it reads no cache and can run on any thread.
struct Matcher::PreparedTerm {
    Term::Kind kind = Term::Kind::contains;
    /// substring, exactPhrase, pathContains: the folded text; ext: the folded list.
    std::string_view needle;
    /// pathContains with a "/": the text case-folded (full Unicode folding).
    const std::u16string* foldedPath = nullptr;
    bool pathHasSlash = false;
    bool pathIsAscii = false;
    /// regex: null when the pattern did not compile.
    const CompiledRegex* regex = nullptr;
    /// regex: the literal every match holds (folded), when there is one.
    std::optional<std::string_view> literal;
    SizeComparison size;
    /// dateModified: the moments that qualify; nothing when they cannot be formed.
    std::optional<DateRange> dates;
    TypeConstraint type = TypeConstraint::file;
    /// not_: the inner term, alone.
    std::vector<PreparedTerm> inner;
    /// substring, one of several plain words of its list: it may stand in a folder above the
    /// record instead of its name (tested as a pathContains term, with the fields above).
    bool orInFolder = false;
};

struct Matcher::PreparedList {
    std::vector<PreparedTerm> terms;
    /// Two or more plain words: one of them must be in the record's own name, each of the
    /// others in it or in a folder above it.
    bool severalWords = false;
    /// Per term among the first 64, the text read in folder names when the record's own name
    /// lacks it (plain words of several, folder words), without "/"; empty for other terms.
    std::vector<std::string_view> folderNeedles;
    /// Bit i set when term i has a folder needle.
    std::uint64_t folderTerms = 0;
};

struct Matcher::Prepared {
    PreparedList andTerms;
    std::vector<PreparedList> groups;
};

/// Working memory of one thread of record tests.
struct Matcher::Scratch {
    RegexScratch regex;
    /// The folder words of each list of terms, made on first use.
    std::vector<std::pair<const PreparedList*, FolderWords>> folders;
    std::size_t recordsTested = 0;

    FolderWords& foldersOf(const IndexStore& store, const PreparedList& list) {
        for (auto& [l, words] : folders)
            if (l == &list) return words;
        return folders.emplace_back(&list, FolderWords(store, list.folderNeedles)).second;
    }
    std::size_t folderNamesTested() const {
        std::size_t n = 0;
        for (const auto& entry : folders)
            n += entry.second.namesTested();
        return n;
    }
};

/// A record-local term in flat form (the compiled whole-store pass).
struct Matcher::CompiledTerm {
    enum class Kind : std::uint8_t {
        type,
        size,
        dateModified,
        scoredSubstring,
        booleanSubstring,
        ext
    };
    Kind kind = Kind::type;
    std::uint32_t needleOffset = 0;
    std::uint32_t needleLength = 0;
    bool negated = false;
    TypeConstraint type = TypeConstraint::file;
    SizeComparison size;
    std::optional<DateRange> dates;
};

struct Matcher::CompiledQuery {
    std::vector<CompiledTerm> terms;
    std::string needles;
    std::pair<std::size_t, std::size_t> andRange{0, 0};
    std::vector<std::pair<std::size_t, std::size_t>> groupRanges;
};

/// A quality and the offset of the occurrence that gave it.
struct Scored {
    MatchQuality quality = MatchQuality::substring;
    std::int32_t offset = 0;
};

/// The best result among alternatives (OR groups): the lowest quality, the earlier on a tie.
template <class Alternatives, class Score>
std::optional<Scored> bestOf(const Alternatives& alternatives, Score&& score) {
    std::optional<Scored> best;
    for (const auto& alternative : alternatives) {
        const std::optional<Scored> r = score(alternative);
        if (r && (!best || r->quality < best->quality)) best = r;
    }
    return best;
}

/// Tests records against prepared and compiled terms. Reads only the store; safe on any thread.
class RecordEvaluator {
public:
    RecordEvaluator(const IndexStore& store, const PathResolver& resolver)
        : store_(store), resolver_(resolver) {}

    bool holds(const Matcher::PreparedTerm& term, std::uint32_t id, Matcher::Scratch& s) const;
    /// The list for one record; words missing from its name are looked for in its folders
    /// through the scratch's folder words.
    std::optional<Scored> score(const Matcher::PreparedList& list, std::uint32_t id,
                                Matcher::Scratch& s) const;
    /// The whole query for one live record: the AND terms, or the best of the groups (the
    /// earlier group on a tie).
    std::optional<Scored> evaluate(const Matcher::Prepared& query, std::uint32_t id,
                                   Matcher::Scratch& s) const;
    bool pathContains(const Matcher::PreparedTerm& term, std::uint32_t id) const;

    std::optional<Scored> scoreFast(const Matcher::CompiledQuery& query,
                                    std::pair<std::size_t, std::size_t> range,
                                    std::uint32_t id) const {
        return scoreFast(query, range, store_[id], store_.nameBytes(id));
    }
    /// The same for a record and name read apart from the mapping (`RecordReader`).
    std::optional<Scored> scoreFast(const Matcher::CompiledQuery& query,
                                    std::pair<std::size_t, std::size_t> range,
                                    const FileRecord& record, std::string_view name) const;

private:
    bool holdsFast(const Matcher::CompiledTerm& term, const FileRecord& record,
                   std::string_view name, const std::string& needles) const;

    const IndexStore& store_;
    const PathResolver& resolver_;
};

// A candidate of a store read through costs a few copies through the kernel, microseconds
// where a record read in place costs a tenth of one: its lists are shared by the pool's threads
// from a few hundred candidates on.
inline std::size_t candidatesPerShard(const IndexStore& store) {
    return store.pageTablesBuilt() ? Matcher::recordsPerShard : 256;
}

/// Whether the name's extension (after its last ".", which must be neither its first nor its
/// last byte) is one of the comma-separated items of the folded list.
bool extensionMatches(std::string_view foldedList, std::string_view name);

/// Record-local terms: those a record's own fields decide.
bool isRecordLocal(const Term& term);

/// A plain word: a substring term with text. Two or more of them in one list of terms take the
/// several-words meaning (one in the record's own name, the others in it or a folder above).
bool isPlainWord(const Term& term);
std::size_t plainWordCount(const std::vector<Term>& terms);

/// The terms in the order to test them: those reading only the record first, then the name,
/// then expressions, then paths; query order otherwise.
std::vector<const Term*> cheapestFirst(const std::vector<Term>& terms);

/// How many threads a scan over n records may use: one per `perShard` records (10000 unless
/// each costs more), at most the pool's.
inline unsigned shardThreads(WorkerPool& pool, std::size_t n,
                             std::size_t perShard = Matcher::recordsPerShard) {
    if (n < perShard) return 1;
    return static_cast<unsigned>(std::min<std::size_t>(n / perShard, pool.threadCount()));
}

/// How many shards a scan over n records on `threads` threads runs in: more than threads, so
/// that one slow thread does not hold up the whole scan.
inline std::size_t shardCount(std::size_t n, unsigned threads,
                              std::size_t perShard = Matcher::recordsPerShard) {
    return std::min<std::size_t>(n / perShard, std::size_t{threads} * 4);
}

/// Where shard i of `shards` over [0, n) begins: on a multiple of 1024.
inline std::size_t shardStart(std::size_t n, std::size_t shards, std::size_t i) {
    if (i >= shards) return n;
    return std::min((n * i / shards + 1023) & ~std::size_t{1023}, n);
}

/// The room a sole word's scan of records [from, to) of `count` gives its list, from the names
/// the store's sample says hold the word: a record gives at most one hit.
inline std::size_t expectedHits(std::size_t from, std::size_t to, std::size_t count,
                                std::size_t names) {
    return std::min(to - from, names * (to - from) / count * 5 / 4 + 256);
}

/// How often `needle` stands in the store's names, judged from its sample of them.
std::size_t sampledNames(const IndexStore& store, std::string_view needle);

/// Room for `count` items in a list about to be filled. A list of a megabyte or more (a shard's
/// hits for a one-letter word) is also given a huge page's worth beyond, and advised to use huge
/// pages, so that all of it past its first 2 MiB boundary lies in whole huge pages: each faults
/// once where 512 pages of 4 KiB would, and on virtual machines a fault costs microseconds. The
/// room beyond costs address space; of memory, at most the rest of the huge page the list ends in.
template <class T>
void reserveFresh(std::vector<T>& list, std::size_t count) {
    constexpr std::size_t huge = 2 << 20;
    if (count * sizeof(T) < huge / 2) {
        list.reserve(count);
        return;
    }
    list.reserve(count + huge / sizeof(T));
    adviseHugePages(list.data(), list.capacity() * sizeof(T));
}

/// The shards' lists the matcher keeps from one call to the next: a one-letter word's million
/// hits are written into pages a previous key faulted in, where fresh ones would cost a fault
/// each (the application hands freed memory back at once).
struct Matcher::KeptLists {
    std::vector<std::vector<Match>> shards;
    /// Several words' pass over the records in record order: a byte per record.
    std::vector<std::uint8_t> lent;

    std::size_t bytes() const {
        std::size_t n = 0;
        for (const auto& list : shards)
            n += list.capacity();
        return n * sizeof(Match) + lent.capacity();
    }
};

/// Runs scan(begin, end, out) over ordered shards of [0, n) and joins their outputs in shard
/// order, so the result is what one scan of [0, n) gives. With fewer than 2 threads' worth of
/// work it runs on the calling thread. Shard boundaries fall on multiples of 1024. With
/// `keptSlots` the shards write into those lists, which keep their memory for the next call;
/// the answer is written into the memory of `out`.
template <class T, class Scan>
std::vector<T> runSharded(WorkerPool& pool, std::size_t n, Scan&& scan,
                          std::size_t perShard = Matcher::recordsPerShard,
                          std::vector<std::vector<T>>* keptSlots = nullptr,
                          std::vector<T> out = {}) {
    out.clear();
    const unsigned threads = shardThreads(pool, n, perShard);
    if (threads < 2) {
        scan(std::size_t{0}, n, out);
        return out;
    }
    const std::size_t shards = shardCount(n, threads, perShard);
    auto boundary = [&](std::size_t i) { return shardStart(n, shards, i); };
    std::vector<std::vector<T>> ownSlots;
    std::vector<std::vector<T>>& slots = keptSlots != nullptr ? *keptSlots : ownSlots;
    if (slots.size() < shards) slots.resize(shards);
    for (std::size_t i = 0; i < shards; ++i)
        slots[i].clear();
    pool.parallelFor(
        shards, [&](std::size_t i) { scan(boundary(i), boundary(i + 1), slots[i]); }, threads);
    std::size_t total = 0;
    for (std::size_t i = 0; i < shards; ++i)
        total += slots[i].size();
    out.reserve(total);
    adviseHugePages(out.data(), total * sizeof(T));
    for (std::size_t i = 0; i < shards; ++i)
        out.insert(out.end(), slots[i].begin(), slots[i].end());
    return out;
}

} // namespace ulmaro
