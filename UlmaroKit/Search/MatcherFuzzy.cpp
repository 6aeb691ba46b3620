// The fuzzy fallback's scan of the whole store.

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/FuzzyMatcher.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/MatcherInternals.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>
#include <memory>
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
    FuzzyScorer(const IndexStore& store, std::string_view needle, std::span<const Match> excluding)
        : store_(store), needle_(needle), excluding_(excluding),
          minimum_(FuzzyMatcher::minimumScore(needle.size())),
          needleBytes_(sampleOf(store), needle) {}

    void scan(std::uint32_t from, std::uint32_t to, std::vector<FuzzyHit>& out) const {
        if (store_.readsThrough() && store_.namesInRecordOrder())
            copyAndScan(from, to, out);
        else
            scanInPlace(from, to, out);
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

    // Pieces of records and their names copied through the kernel: a scan that may stop early
    // reads only what it reaches, and builds none of the mapping's pages.
    void copyAndScan(std::uint32_t from, std::uint32_t to, std::vector<FuzzyHit>& out) const {
        constexpr std::uint32_t piece = 1024;
        std::vector<FileRecord> records(piece);
        std::unique_ptr<unsigned char[]> names;
        std::size_t capacity = 0;
        for (std::uint32_t first = from; first < to; first += piece) {
            const std::uint32_t count = std::min(piece, to - first);
            const std::span<FileRecord> recs(records.data(), count);
            if (!store_.copyRecords(first, recs)) return scanInPlace(first, to, out);
            const std::size_t start = recs.front().nameOffset;
            const std::size_t length =
                std::size_t{recs.back().nameOffset} + recs.back().nameLen - start;
            if (length > capacity) {
                capacity = std::max(length, std::size_t{64} * 1024);
                names = std::make_unique_for_overwrite<unsigned char[]>(capacity);
            }
            if (!store_.copyNames(start, std::span(names.get(), length)))
                return scanInPlace(first, to, out);
            const char* const bytes = reinterpret_cast<const char*>(names.get());
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::size_t at = recs[i].nameOffset - start;
                score(first + i, recs[i], {bytes + at, recs[i].nameLen}, length - at, out);
            }
        }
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
        if (!needleBytes_.allIn(name, readable)) return;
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
    // A name can only match when it holds every needle byte.
    SubstringScan::NeedleBytes needleBytes_;
};

} // namespace

std::vector<Match> Matcher::fuzzyScan(std::string_view needle, std::span<const Match> excluding,
                                      int ceiling) {
    const FuzzyScorer scorer(*store_, needle, excluding);
    const std::size_t count = store_->count();
    // Hits gather in record order and a stable sort keeps it among equal scores, so once the
    // records read so far hold enough hits at the best score any name can reach, no later
    // record can take their place: the rest is never read. Rounds double up to a sixteenth of
    // the store, so a scan that runs to the end waits for the pool a few times more, and one
    // that stops reads little past the record where it could.
    constexpr std::size_t firstRound = 64 * 1024;
    const std::size_t longestRound = std::max(firstRound, (count / 16 + 1023) & ~std::size_t{1023});
    std::vector<FuzzyHit> hits;
    std::size_t atCeiling = 0;
    for (std::size_t from = 0, round = firstRound; from < count && atCeiling < maxFuzzyResults;
         round = std::min(2 * round, longestRound)) {
        const std::size_t to = std::min(count, from + round);
        std::vector<FuzzyHit> found = runSharded<FuzzyHit>(
            *pool_, to - from, [&](std::size_t a, std::size_t b, std::vector<FuzzyHit>& out) {
                scorer.scan(static_cast<std::uint32_t>(from + a),
                            static_cast<std::uint32_t>(from + b), out);
            });
        atCeiling += static_cast<std::size_t>(std::count_if(
            found.begin(), found.end(), [&](const FuzzyHit& h) { return h.score >= ceiling; }));
        hits.insert(hits.end(), found.begin(), found.end());
        work_.fuzzyRecordsRead += to - from;
        from = to;
    }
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
