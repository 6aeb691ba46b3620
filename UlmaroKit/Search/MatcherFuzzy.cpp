// The fuzzy fallback's scan of the whole store.

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/NameLetters.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/FuzzyMatcher.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/MatcherInternals.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ulmaro {

namespace {

struct FuzzyHit {
    std::uint32_t id = 0;
    int score = 0;
    int offset = 0;
};

// Scores the names of record ranges that pass the needle's byte prefilter.
class FuzzyScorer {
public:
    /// What one thread copies records and names into, kept from one range to the next.
    struct Piece {
        std::vector<FileRecord> records;
        std::unique_ptr<unsigned char[]> names;
        std::size_t capacity = 0;
        std::vector<std::uint64_t> marks;
        std::vector<NameLetters::Mask> letters;
        std::vector<std::uint32_t> holding; // of one piece, from its first record
    };

    FuzzyScorer(const IndexStore& store, std::string_view needle, std::span<const Match> excluding)
        : store_(store), needle_(needle), excluding_(excluding),
          minimum_(FuzzyMatcher::minimumScore(needle.size())),
          needleBytes_(sampleOf(store), needle), letters_(store.nameLetters()),
          needleLetters_(NameLetters::of(needle)) {}

    /// Returns the records it reached: those of [from, to), or fewer once `enough` is set.
    /// `from` lies on a block of the names' letters.
    std::size_t scan(std::uint32_t from, std::uint32_t to, const std::atomic<bool>& enough,
                     Piece& piece, std::vector<FuzzyHit>& out) const {
        if (store_.readsThrough() && store_.namesInRecordOrder()) {
            if (letters_ && letters_->block(from / NameLetters::blockRecords, piece.letters) &&
                piece.letters.size() == to - from)
                return copyHoldersAndScan(from, to, enough, piece, out);
            return copyAndScan(from, to, enough, piece, out);
        }
        scanInPlace(from, to, out);
        return to - from;
    }

private:
    // The store's sample rather than the blob itself: a store read through copies it, and the
    // mapping stays untouched.
    static std::string sampleOf(const IndexStore& store) {
        std::string sample;
        for (const std::string_view part : store.nameSample())
            sample += part;
        return sample;
    }

    struct Copied {
        std::size_t start, length; // of the names in the blob
    };
    // Copies the records `recs` holds from `first` on, and their names, into the piece; none
    // when a read fails.
    std::optional<Copied> copy(std::uint32_t first, std::span<FileRecord> recs,
                               Piece& piece) const {
        if (!store_.copyRecords(first, recs)) return std::nullopt;
        const std::size_t start = recs.front().nameOffset;
        const std::size_t length =
            std::size_t{recs.back().nameOffset} + recs.back().nameLen - start;
        if (length > piece.capacity) {
            piece.capacity = std::max(length, std::size_t{64} * 1024);
            piece.names = std::make_unique_for_overwrite<unsigned char[]>(piece.capacity);
        }
        if (!store_.copyNames(start, std::span(piece.names.get(), length))) return std::nullopt;
        return Copied{start, length};
    }

    // Pieces of records and their names copied through the kernel: a scan that may stop early
    // reads only what it reaches, and builds none of the mapping's pages. Only the names
    // holding the rarest needle byte are looked at one by one.
    std::size_t copyAndScan(std::uint32_t from, std::uint32_t to, const std::atomic<bool>& enough,
                            Piece& piece, std::vector<FuzzyHit>& out) const {
        constexpr std::uint32_t pieceRecords = 1024;
        piece.records.resize(pieceRecords);
        std::uint32_t first = from;
        for (; first < to && !enough.load(std::memory_order_relaxed); first += pieceRecords) {
            const std::uint32_t count = std::min(pieceRecords, to - first);
            const std::span<FileRecord> recs(piece.records.data(), count);
            const auto copied = copy(first, recs, piece);
            if (!copied) {
                scanInPlace(first, to, out);
                return to - from;
            }
            const auto [start, length] = *copied;
            const std::size_t words = (length + 63) / 64;
            if (piece.marks.size() < words) piece.marks.resize(words);
            SubstringScan::markByte(piece.names.get(), length, needleBytes_.rarest(),
                                    piece.marks.data());
            const char* const bytes = reinterpret_cast<const char*>(piece.names.get());
            std::uint32_t i = 0;
            for (std::size_t p = 0; (p = nextMark(piece.marks, words, p)) < length;) {
                // Names lie in record order, some bytes perhaps between them.
                while (i + 1 < count && recs[i + 1].nameOffset - start <= p)
                    ++i;
                const std::size_t at = recs[i].nameOffset - start;
                const std::size_t stop = at + recs[i].nameLen;
                if (p >= stop) {
                    ++p;
                    continue;
                }
                score(first + i, recs[i], {bytes + at, recs[i].nameLen}, length - at, out);
                p = stop;
            }
        }
        return std::min(first, to) - from;
    }

    // Only the pieces of records holding a name whose letters allow the needle are copied, from
    // the first such name to the last, and only those names are looked at.
    std::size_t copyHoldersAndScan(std::uint32_t from, std::uint32_t to,
                                   const std::atomic<bool>& enough, Piece& piece,
                                   std::vector<FuzzyHit>& out) const {
        constexpr std::uint32_t pieceRecords = 1024;
        piece.records.resize(pieceRecords);
        std::uint32_t first = from;
        for (; first < to && !enough.load(std::memory_order_relaxed); first += pieceRecords) {
            const std::uint32_t count = std::min(pieceRecords, to - first);
            piece.holding.clear();
            for (std::uint32_t i = 0; i < count; ++i)
                if ((piece.letters[first - from + i] & needleLetters_) == needleLetters_)
                    piece.holding.push_back(i);
            if (piece.holding.empty()) continue;
            const std::uint32_t low = piece.holding.front();
            const std::span<FileRecord> recs(piece.records.data(), piece.holding.back() - low + 1);
            const auto copied = copy(first + low, recs, piece);
            if (!copied) {
                scanInPlace(first, to, out);
                return to - from;
            }
            const auto [start, length] = *copied;
            const char* const bytes = reinterpret_cast<const char*>(piece.names.get());
            for (const std::uint32_t i : piece.holding) {
                const FileRecord& record = recs[i - low];
                const std::size_t at = record.nameOffset - start;
                score(first + i, record, {bytes + at, record.nameLen}, length - at, out);
            }
        }
        return std::min(first, to) - from;
    }

    // The first marked position at or after p; past the marks when there is none.
    static std::size_t nextMark(const std::vector<std::uint64_t>& marks, std::size_t words,
                                std::size_t p) {
        std::size_t w = p / 64;
        if (w >= words) return words * 64;
        std::uint64_t left = marks[w] & (~std::uint64_t{0} << (p % 64));
        while (left == 0) {
            if (++w == words) return words * 64;
            left = marks[w];
        }
        return w * 64 + static_cast<std::size_t>(__builtin_ctzll(left));
    }

    void scanInPlace(std::uint32_t from, std::uint32_t to, std::vector<FuzzyHit>& out) const {
        std::vector<std::uint32_t> holding;
        SubstringScan::recordsHoldingByte(store_, from, to, needleBytes_.rarest(),
                                          store_.namesInRecordOrder(), holding);
        const char* const blobEnd = store_.nameBlob().data() + store_.nameBlob().size();
        for (const std::uint32_t id : holding) {
            const std::string_view name = store_.nameBytes(id);
            score(id, store_[id], name, static_cast<std::size_t>(blobEnd - name.data()), out);
        }
    }

    void score(std::uint32_t id, const FileRecord& record, std::string_view name,
               std::size_t readable, std::vector<FuzzyHit>& out) const {
        if (record.nameLen < needle_.size() || record.flags.contains(RecordFlags::deleted)) return;
        if (!needleBytes_.heldInOrder(name, readable)) return;
        if (std::any_of(excluding_.begin(), excluding_.end(),
                        [&](const Match& m) { return m.id == id; }))
            return;
        const auto result = FuzzyMatcher::match(needle_, name);
        if (result && result->score >= minimum_)
            out.push_back(FuzzyHit{id, result->score, result->firstMatch});
    }

    const IndexStore& store_;
    std::string_view needle_;
    std::span<const Match> excluding_;
    int minimum_;
    // A name can only match when it holds the needle's bytes in order.
    SubstringScan::NeedleBytes needleBytes_;
    // And so each of their classes.
    const NameLetters* letters_;
    NameLetters::Mask needleLetters_;
};

} // namespace

std::vector<Match> Matcher::fuzzyScan(std::string_view needle, std::span<const Match> excluding,
                                      int ceiling) {
    const FuzzyScorer scorer(*store_, needle, excluding);
    const std::size_t count = store_->count();
    // Shards are taken in record order and hits gather in it; a stable sort keeps it among
    // equal scores. So once the shards done from the first record on hold enough hits at the
    // best score any name can reach, no record after them can take those hits' place: the
    // shards not yet begun are dropped and those under way stop, whatever they found kept
    // (it ranks after those hits). No thread waits for another before the end.
    constexpr std::size_t shardRecords = NameLetters::blockRecords;
    const std::size_t shards = (count + shardRecords - 1) / shardRecords;
    std::vector<std::vector<FuzzyHit>> slots(shards);
    std::vector<bool> done(shards, false);
    std::mutex lock;
    std::size_t prefix = 0, atCeiling = 0; // under the lock
    std::atomic<std::size_t> next{0}, read{0};
    std::atomic<bool> enough{false};
    const unsigned threads = shardThreads(*pool_, count);
    pool_->parallelFor(
        threads,
        [&](std::size_t) {
            FuzzyScorer::Piece piece;
            for (std::size_t s = 0; !enough.load(std::memory_order_relaxed) &&
                                    (s = next.fetch_add(1, std::memory_order_relaxed)) < shards;) {
                const auto from = static_cast<std::uint32_t>(s * shardRecords);
                const auto to = static_cast<std::uint32_t>(std::min(count, (s + 1) * shardRecords));
                read.fetch_add(scorer.scan(from, to, enough, piece, slots[s]),
                               std::memory_order_relaxed);
                const std::lock_guard held(lock);
                done[s] = true;
                for (; prefix < shards && done[prefix]; ++prefix)
                    atCeiling += static_cast<std::size_t>(
                        std::count_if(slots[prefix].begin(), slots[prefix].end(),
                                      [&](const FuzzyHit& h) { return h.score >= ceiling; }));
                if (atCeiling >= maxFuzzyResults) enough.store(true, std::memory_order_relaxed);
            }
        },
        threads);
    work_.fuzzyRecordsRead += read.load(std::memory_order_relaxed);
    std::vector<FuzzyHit> hits;
    for (const std::vector<FuzzyHit>& slot : slots)
        hits.insert(hits.end(), slot.begin(), slot.end());
    std::stable_sort(hits.begin(), hits.end(),
                     [](const FuzzyHit& a, const FuzzyHit& b) { return a.score > b.score; });
    const std::size_t kept = std::min(hits.size(), maxFuzzyResults);
    std::vector<Match> out;
    out.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        out.push_back(Match{hits[i].id, MatchQuality::fuzzy, hits[i].offset});
    return out;
}

} // namespace ulmaro
