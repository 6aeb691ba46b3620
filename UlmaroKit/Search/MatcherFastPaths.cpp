// The shape dispatch of Matcher::match and its parallel scans.

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/RecordReader.h"
#include "UlmaroKit/Index/TrigramPostings.h"
#include "UlmaroKit/Platform/UnicodeText.h"
#include "UlmaroKit/Platform/Utf8.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/FuzzyMatcher.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/MatcherInternals.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <numeric>
#include <optional>
#include <unordered_map>

namespace ulmaro {

namespace {

// A one-letter word held by at least this share of the names (1 in 8) is read name by name.
constexpr std::size_t byNameShare = 8;

bool isAscendingWithin(std::span<const std::uint32_t> ids, std::size_t count) {
    for (std::size_t i = 1; i < ids.size(); ++i)
        if (ids[i - 1] >= ids[i]) return false;
    return ids.empty() || ids.back() < count;
}

const Term* soleTerm(const Query& q) {
    return q.orGroups.empty() && q.andTerms.size() == 1 ? &q.andTerms.front() : nullptr;
}

// Several plain words in one list read folders above the record: not record-local.
bool allRecordLocal(const Query& q) {
    auto local = [](const std::vector<Term>& terms) {
        return std::all_of(terms.begin(), terms.end(), isRecordLocal) && plainWordCount(terms) < 2;
    };
    if (q.orGroups.empty()) return local(q.andTerms);
    return std::all_of(q.orGroups.begin(), q.orGroups.end(),
                       [&](const std::vector<Term>& g) { return !g.empty() && local(g); });
}

} // namespace

// MARK: - Entry points

std::vector<Match> Matcher::match(const Query& query, Candidates candidates) {
    work_ = {};
    if (query.isEmpty()) return {};
    if (candidates) {
        const Term* sole = soleTerm(query);
        if (sole == nullptr || !isPlainWord(*sole) ||
            !isAscendingWithin(*candidates, store_->count()))
            return recordByRecord(query, candidates);
        if (candidates->size() >= wholeStoreDispatchThreshold)
            return soleWordAmong(needleFor(sole->text()), *candidates);
        return soleWordTested(needleFor(sole->text()), *candidates);
    }
    if (store_->count() < wholeStoreDispatchThreshold) return recordByRecord(query, std::nullopt);
    return dispatch(query);
}

// A big, ascending candidate list (type-ahead narrowing) for one word: the blob scan of the
// store, kept where it meets the list, costs less than testing each candidate's name.
std::vector<Match> Matcher::soleWordAmong(std::string_view foldedNeedle,
                                          std::span<const std::uint32_t> candidates) {
    std::vector<Match> found = soleWord(foldedNeedle, std::move(spent_));
    std::size_t kept = 0, c = 0;
    for (const Match& m : found) {
        while (c < candidates.size() && candidates[c] < m.id)
            ++c;
        if (c == candidates.size()) break;
        if (candidates[c] == m.id) found[kept++] = m;
    }
    found.resize(kept);
    return found;
}

// A short ascending list (type-ahead narrowing in a small index) for one word: what the record
// tests answer, without them. The candidates lie scattered over the store, so the records and
// names of later ones are requested ahead and the misses overlap.
std::vector<Match> Matcher::soleWordTested(std::string_view foldedNeedle,
                                           std::span<const std::uint32_t> candidates) {
    const IndexStore& store = *store_;
    const std::size_t count = store.count();
    const std::size_t m = foldedNeedle.size();
    return runSharded<Match>(
        *pool_, candidates.size(), [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            constexpr std::size_t recordDistance = 16, nameDistance = 8;
            for (std::size_t i = from; i < to; ++i) {
                if (i + recordDistance < to && candidates[i + recordDistance] < count)
                    __builtin_prefetch(&store[candidates[i + recordDistance]]);
                if (i + nameDistance < to && candidates[i + nameDistance] < count)
                    __builtin_prefetch(store.nameBytes(candidates[i + nameDistance]).data());
                const std::uint32_t id = candidates[i];
                if (id >= count) continue;
                const FileRecord& record = store[id];
                if (record.nameLen < m || record.flags.contains(RecordFlags::deleted)) continue;
                const std::string_view name = store.nameBytes(id);
                if (const std::size_t p = SubstringScan::find(foldedNeedle, name);
                    p != std::string_view::npos)
                    out.push_back(
                        Match{id, SubstringScan::grade(name, p, m), static_cast<std::int32_t>(p)});
            }
        });
}

std::vector<Match> Matcher::dispatch(const Query& query) {
    const Term* sole = soleTerm(query);
    if (sole != nullptr && isPlainWord(*sole))
        return soleWord(needleFor(sole->text()), std::move(spent_));
    if (query.orGroups.empty() && plainWordCount(query.andTerms) >= 2) return severalWords(query);
    if (sole != nullptr && sole->kind() == Term::Kind::pathContains && !sole->text().empty() &&
        sole->text().find('/') == std::string::npos)
        return pathOnlyMatch(needleFor(sole->text()));
    if (allRecordLocal(query)) {
        if (auto found = compiledFromLists(query)) return std::move(*found);
        return compiledWholeStore(query);
    }
    if (sole != nullptr && sole->kind() == Term::Kind::regex) return soleRegex(query, sole->text());
    if (!query.orGroups.empty())
        if (auto found = groupsFromCandidates(query)) return std::move(*found);
    return recordByRecord(query, std::nullopt);
}

std::vector<Match> Matcher::matchWithFuzzyFallback(const Query& query, Candidates candidates) {
    std::vector<Match> results = match(query, candidates);
    if (results.size() >= fuzzyFallbackThreshold) return results;
    const Term* sole = soleTerm(query);
    if (sole == nullptr || sole->kind() != Term::Kind::substring) return results;
    const std::string needle = UnicodeText::lowercased(repairUtf8(sole->text()));
    if (!FuzzyMatcher::isEligible(needle)) return results;
    // Without candidates the pass above found every live name holding the needle (read folded
    // as it reads lower-cased), and those are left out: a name scored breaks it at least once.
    const bool holdersLeftOut = !candidates && needle == needleFor(sole->text());
    std::vector<Match> fuzzy =
        fuzzyScan(needle, results,
                  holdersLeftOut ? FuzzyMatcher::bestScoreBroken(needle.size())
                                 : FuzzyMatcher::bestScore(needle.size()));
    results.insert(results.end(), fuzzy.begin(), fuzzy.end());
    return results;
}

// MARK: - Substring scans

bool Matcher::namesInRecordOrder() const {
    return store_->namesInRecordOrder();
}

std::vector<Match> Matcher::soleWord(std::string_view foldedNeedle, std::vector<Match> into) {
    if (trigrams_)
        if (auto blocks = trigrams_->candidateBlocks(foldedNeedle))
            return scanBlocks(*blocks, foldedNeedle, false, std::move(into));
    return fullSubstringScan(foldedNeedle, false, std::move(into));
}

std::vector<Match> Matcher::fullSubstringScan(std::string_view foldedNeedle, bool includeDeleted,
                                              std::vector<Match> into) {
    const std::size_t count = store_->count();
    const bool ordered = namesInRecordOrder();
    // A short word's hits (a million for one letter) would regrow each shard's list a dozen
    // times, each time into fresh memory whose faults cost more than the scan: the list is
    // made about as long as the sample says at once. A record gives at most one hit.
    const std::size_t expected = count == 0 ? 0 : estimatedNames(foldedNeedle);
    // A letter that many names hold (a first keystroke) is read in each name once: placing each
    // of its hits in the blob, a record search a hit, cost more than reading every name.
    const bool byName =
        foldedNeedle.size() == 1 && !store_->readsThrough() && expected >= count / byNameShare;
    return runSharded<Match>(
        *pool_, count,
        [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            reserveFresh(out, expectedHits(from, to, count, expected));
            if (byName)
                SubstringScan::scanRangeByName(
                    *store_, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to),
                    static_cast<unsigned char>(foldedNeedle[0]), includeDeleted, out);
            else
                SubstringScan::scanRange(*store_, static_cast<std::uint32_t>(from),
                                         static_cast<std::uint32_t>(to), foldedNeedle, ordered,
                                         includeDeleted, out);
        },
        recordsPerShard, &kept_->shards, std::move(into));
}

std::vector<Match> Matcher::scanBlocks(std::span<const std::uint32_t> blocks,
                                       std::string_view foldedNeedle, bool includeDeleted,
                                       std::vector<Match> into) {
    if (blocks.empty()) {
        reuse(std::move(into));
        return {};
    }
    const std::size_t count = store_->count();
    // Runs of consecutive blocks become one record range each.
    struct Range {
        std::size_t begin, end;
    };
    std::vector<Range> ranges;
    std::size_t n = 0;
    for (std::uint32_t b : blocks) {
        const std::size_t begin = std::size_t{b} * TrigramIndex::blockSize;
        if (begin >= count) break; // blocks ascend: the rest lie past the store too
        const std::size_t end = std::min(begin + TrigramIndex::blockSize, count);
        if (!ranges.empty() && ranges.back().end == begin)
            ranges.back().end = end;
        else
            ranges.push_back({begin, end});
        n += end - begin;
    }
    const bool ordered = namesInRecordOrder();
    // The ranges laid end to end form [0, n); a shard of that line covers parts of ranges.
    std::vector<std::size_t> lineStart(ranges.size());
    std::size_t acc = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        lineStart[i] = acc;
        acc += ranges[i].end - ranges[i].begin;
    }
    return runSharded<Match>(
        *pool_, n,
        [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            auto i = static_cast<std::size_t>(
                std::upper_bound(lineStart.begin(), lineStart.end(), from) - lineStart.begin() - 1);
            for (; i < ranges.size() && lineStart[i] < to; ++i) {
                const std::size_t lo =
                    std::max(from, lineStart[i]) - lineStart[i] + ranges[i].begin;
                const std::size_t hi =
                    std::min(to, lineStart[i] + (ranges[i].end - ranges[i].begin)) - lineStart[i] +
                    ranges[i].begin;
                SubstringScan::scanRange(*store_, static_cast<std::uint32_t>(lo),
                                         static_cast<std::uint32_t>(hi), foldedNeedle, ordered,
                                         includeDeleted, out);
            }
        },
        recordsPerShard, &kept_->shards, std::move(into));
}

std::vector<std::uint64_t> Matcher::nameHoldsBits(std::string_view foldedNeedle) {
    const std::size_t n = store_->count();
    std::vector<std::uint64_t> bits((n + 63) / 64, 0);
    const bool ordered = namesInRecordOrder();
    // Shards start on multiples of 1024, so no two shards write the same word.
    runSharded<char>(*pool_, n, [&](std::size_t from, std::size_t to, std::vector<char>&) {
        std::vector<Match> hits;
        SubstringScan::scanRange(*store_, static_cast<std::uint32_t>(from),
                                 static_cast<std::uint32_t>(to), foldedNeedle, ordered, true, hits);
        for (const Match& m : hits)
            bits[m.id >> 6] |= std::uint64_t{1} << (m.id & 63);
    });
    return bits;
}

// MARK: - Folder word

std::vector<Match> Matcher::pathOnlyMatch(std::string_view needle) {
    const std::size_t n = store_->count();
    if (n == 0) return {};
    const std::vector<std::uint64_t> bits = nameHoldsBits(needle);
    const FileRecord* records = store_->records();
    auto holds = [&](std::uint32_t id) { return (bits[id >> 6] >> (id & 63)) & 1; };
    return runSharded<Match>(
        *pool_, n, [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            for (std::size_t i = from; i < to; ++i) {
                const auto id = static_cast<std::uint32_t>(i);
                if (records[id].flags.contains(RecordFlags::deleted)) continue;
                bool found = holds(id);
                std::uint32_t parent = records[id].parentID;
                for (std::size_t steps = 0; !found && steps < maxAncestorNames; ++steps) {
                    if (parent == FileRecord::rootParentID || parent >= n) break;
                    found = holds(parent);
                    parent = records[parent].parentID;
                }
                if (found) out.push_back(Match{id, MatchQuality::substring, 0});
            }
        });
}

// MARK: - Record-local terms

namespace {

void compileOne(const Term& term, bool negated, Matcher::CompiledQuery& q) {
    using Kind = Matcher::CompiledTerm::Kind;
    Matcher::CompiledTerm c;
    c.negated = negated;
    auto appendText = [&](const std::string& text) {
        c.needleOffset = static_cast<std::uint32_t>(q.needles.size());
        c.needleLength = static_cast<std::uint32_t>(text.size());
        q.needles += SubstringScan::folded(text);
    };
    switch (term.kind()) {
    case Term::Kind::substring:
    case Term::Kind::exactPhrase:
        appendText(term.text());
        c.kind = negated ? Kind::booleanSubstring : Kind::scoredSubstring;
        break;
    case Term::Kind::ext:
        appendText(term.text());
        c.kind = Kind::ext;
        break;
    case Term::Kind::size:
        c.kind = Kind::size;
        c.size = term.sizeComparison();
        break;
    case Term::Kind::dateModified:
        c.kind = Kind::dateModified;
        c.dates = term.dateConstraint().range(std::time(nullptr));
        break;
    case Term::Kind::type:
        c.kind = Kind::type;
        c.type = term.typeConstraint();
        break;
    case Term::Kind::not_:
        compileOne(term.inner(), !negated, q);
        return;
    case Term::Kind::regex:
    case Term::Kind::pathContains:
    case Term::Kind::contains:
        return; // never record-local: the dispatch does not send them here
    }
    q.terms.push_back(c);
}

std::pair<std::size_t, std::size_t> compileRange(const std::vector<Term>& terms,
                                                 Matcher::CompiledQuery& q) {
    const std::size_t first = q.terms.size();
    for (const Term* t : cheapestFirst(terms))
        compileOne(*t, false, q);
    return {first, q.terms.size() - first};
}

// The cells whose names may satisfy `term`: a word or phrase stands in the name, and a name
// of extension "x" holds ".x". None when its trigrams tell nothing: a negated term, one under
// three bytes (with the dot), or a list that could not be read.
std::optional<std::vector<std::uint32_t>> cellsAllowing(const TrigramPostings& postings,
                                                        const Term& term) {
    switch (term.kind()) {
    case Term::Kind::substring:
    case Term::Kind::exactPhrase:
        return postings.cells(SubstringScan::folded(term.text()));
    case Term::Kind::ext: {
        const std::string list = SubstringScan::folded(term.text());
        std::vector<std::uint32_t> any;
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            std::string dotted(1, '.');
            dotted.append(list, start, comma - start);
            const auto item = postings.cells(dotted);
            if (!item) return std::nullopt;
            std::vector<std::uint32_t> both;
            std::set_union(any.begin(), any.end(), item->begin(), item->end(),
                           std::back_inserter(both));
            any = std::move(both);
            start = comma + 1;
        }
        return any;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::vector<Match>> Matcher::compiledFromLists(const Query& query) {
    const TrigramPostings* postings = store_->trigramPostings();
    if (postings == nullptr || !query.orGroups.empty()) return std::nullopt;
    std::vector<std::uint32_t> cells;
    bool narrowed = false;
    for (const Term& term : query.andTerms) {
        std::optional<std::vector<std::uint32_t>> mine = cellsAllowing(*postings, term);
        if (!mine) continue;
        if (narrowed) {
            std::vector<std::uint32_t> both;
            std::set_intersection(cells.begin(), cells.end(), mine->begin(), mine->end(),
                                  std::back_inserter(both));
            cells = std::move(both);
        } else {
            cells = std::move(*mine);
            narrowed = true;
        }
        if (cells.empty()) return std::vector<Match>{};
    }
    constexpr std::uint32_t cellRecords = TrigramPostings::cellRecords;
    const std::size_t n = store_->count();
    // The cells' records lie side by side, many to a copy through the kernel: past a quarter
    // of the store, the scan of every name costs less.
    if (!narrowed || cells.size() * cellRecords > n / 4) return std::nullopt;
    CompiledQuery compiled;
    compiled.andRange = compileRange(query.andTerms, compiled);
    std::size_t pieces = 0;
    for (std::size_t i = 0; i < cells.size(); ++i)
        pieces += i == 0 || cells[i] * cellRecords / RecordReader::recordsPerPiece !=
                                cells[i - 1] * cellRecords / RecordReader::recordsPerPiece;
    store_->readingScattered(pieces);
    const RecordEvaluator evaluator(*store_, resolver_);
    std::atomic<std::size_t> tested{0}, copies{0};
    std::vector<Match> found = runSharded<Match>(
        *pool_, cells.size(),
        [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            RecordReader reader(*store_);
            std::size_t live = 0;
            for (std::size_t i = from; i < to; ++i) {
                const std::size_t first = std::size_t{cells[i]} * cellRecords;
                for (std::size_t id = first; id < std::min(first + cellRecords, n); ++id) {
                    const FileRecord record = reader.record(static_cast<std::uint32_t>(id));
                    if (record.flags.contains(RecordFlags::deleted)) continue;
                    ++live;
                    if (const std::optional<Scored> best = evaluator.scoreFast(
                            compiled, compiled.andRange, record, reader.name(record)))
                        out.push_back(
                            Match{static_cast<std::uint32_t>(id), best->quality, best->offset});
                }
            }
            tested += live;
            copies += reader.copies();
        },
        std::max<std::size_t>(1, candidatesPerShard(*store_) / cellRecords));
    work_.recordsTested += tested;
    work_.piecesCopied += copies;
    return found;
}

std::vector<Match> Matcher::compiledWholeStore(const Query& query) {
    CompiledQuery compiled;
    compiled.andRange = compileRange(query.andTerms, compiled);
    for (const auto& group : query.orGroups)
        compiled.groupRanges.push_back(compileRange(group, compiled));
    const RecordEvaluator evaluator(*store_, resolver_);
    const FileRecord* records = store_->records();
    std::atomic<std::size_t> tested{0};
    std::vector<Match> found = runSharded<Match>(
        *pool_, store_->count(), [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            std::size_t live = 0;
            for (std::size_t i = from; i < to; ++i) {
                const auto id = static_cast<std::uint32_t>(i);
                if (records[id].flags.contains(RecordFlags::deleted)) continue;
                ++live;
                const std::optional<Scored> best =
                    compiled.groupRanges.empty()
                        ? evaluator.scoreFast(compiled, compiled.andRange, id)
                        : bestOf(compiled.groupRanges, [&](const auto& range) {
                              return evaluator.scoreFast(compiled, range, id);
                          });
                if (best) out.push_back(Match{id, best->quality, best->offset});
            }
            tested += live;
        });
    work_.recordsTested += tested;
    return found;
}

// MARK: - Regular expression

std::vector<Match> Matcher::soleRegex(const Query& query, const std::string& pattern) {
    const std::optional<std::string>& literal = regexLiteralFor(pattern);
    if (!literal) return recordByRecord(query, std::nullopt);
    const std::vector<Match> hits = soleWord(*literal);
    if (hits.empty()) return {};
    std::vector<std::uint32_t> ids(hits.size());
    std::transform(hits.begin(), hits.end(), ids.begin(), [](const Match& m) { return m.id; });
    return recordByRecord(query, std::span<const std::uint32_t>(ids));
}

} // namespace ulmaro
