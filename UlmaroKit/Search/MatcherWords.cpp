// Several plain words: one of them in the record's own name, each of the others in it or in a
// folder above it. The cost follows the rarest word, not the commonest.

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/FolderTable.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/RecordReader.h"
#include "UlmaroKit/Search/FolderWords.h"
#include "UlmaroKit/Search/Matcher.h"
#include "UlmaroKit/Search/MatcherInternals.h"
#include "UlmaroKit/Search/RecordsBelow.h"
#include "UlmaroKit/Search/SubstringScan.h"
#include "UlmaroKit/Search/WordCandidates.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <tuple>

namespace ulmaro {

std::size_t sampledNames(const IndexStore& store, std::string_view needle) {
    std::size_t found = 0, read = 0;
    for (std::string_view text : store.nameSample()) {
        read += text.size();
        for (std::size_t p = SubstringScan::find(needle, text); p != std::string_view::npos;
             p = SubstringScan::find(needle, text)) {
            ++found;
            text.remove_prefix(p + needle.size());
        }
    }
    if (read == 0) return 0;
    return std::min(store.count(), found * store.nameBlob().size() / read);
}

namespace {

// The records whose own names hold some of the words, in record order, from each word's hits
// (ascending): each with its best grade among them (the earlier word on a tie) and the words
// it holds, bit w for word w among the first 64.
struct WordsInName {
    Match match;
    std::uint64_t words = 0;
};

// Calls `take(c, w, i)` for each such record `c`, hit `i` of word `w` the first of its hits.
template <typename Take>
void eachInName(const std::vector<std::vector<Match>>& hits, Take&& take) {
    const std::size_t k = hits.size();
    std::vector<std::size_t> at(k, 0);
    for (;;) {
        std::uint32_t id = UINT32_MAX;
        for (std::size_t w = 0; w < k; ++w)
            if (at[w] < hits[w].size()) id = std::min(id, hits[w][at[w]].id);
        if (id == UINT32_MAX) break;
        WordsInName c;
        std::size_t first = k, index = 0;
        for (std::size_t w = 0; w < k; ++w) {
            if (at[w] == hits[w].size() || hits[w][at[w]].id != id) continue;
            const Match& m = hits[w][at[w]++];
            if (first == k || m.quality < c.match.quality) c.match = m;
            if (first == k) first = w, index = at[w] - 1;
            if (w < 64) c.words |= std::uint64_t{1} << w;
        }
        take(c, first, index);
    }
}

std::vector<WordsInName> mergeHits(const std::vector<std::vector<Match>>& hits) {
    std::vector<WordsInName> out;
    std::size_t total = 0;
    for (const auto& h : hits)
        total += h.size();
    out.reserve(total);
    eachInName(hits, [&](const WordsInName& c, std::size_t, std::size_t) { out.push_back(c); });
    return out;
}

// Each hit's parent, as the scan placing it read its record.
class HitParents final : public SubstringScan::HitReader {
public:
    void kept(const Match&, const FileRecord& record, std::optional<std::string_view>) override {
        parents.push_back(record.parentID);
    }
    std::vector<std::uint32_t> parents;
};

// The first 64 words as folder names are read for them, those with a "/" left out (they are
// looked for in whole paths); returns the bits of the words left in.
std::uint64_t wordsForFolders(const std::vector<std::string_view>& needles,
                              std::vector<std::string_view>& folderNeedles) {
    folderNeedles.assign(
        needles.begin(),
        needles.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(needles.size(), 64)));
    std::uint64_t words = 0;
    for (std::size_t w = 0; w < folderNeedles.size(); ++w) {
        if (folderNeedles[w].find('/') != std::string_view::npos)
            folderNeedles[w] = {};
        else
            words |= std::uint64_t{1} << w;
    }
    return words;
}

// The words of the query in one name (bit w for word w among the first 64), with the best grade
// among them, the earlier word on a tie. `skip` (a word the name is known to lack) is not read.
struct OwnWords {
    std::uint64_t words = 0;
    bool any = false;
    Scored best;
};

OwnWords ownWords(const std::vector<std::string_view>& needles, std::string_view name,
                  std::size_t skip) {
    OwnWords own;
    for (std::size_t w = 0; w < needles.size(); ++w) {
        if (w == skip) continue;
        const std::size_t p = SubstringScan::find(needles[w], name);
        if (p == std::string_view::npos) continue;
        if (w < 64) own.words |= std::uint64_t{1} << w;
        const MatchQuality q = SubstringScan::grade(name, p, needles[w].size());
        if (!own.any || q < own.best.quality) own.best = {q, static_cast<std::int32_t>(p)};
        own.any = true;
    }
    return own;
}

// A hit of the rarest word with what its scan read: the record's parent and flags, and the
// words in its name when the scan held the whole name (`read`). Such a hit is not read again.
struct ScannedHit {
    Match match;
    std::uint32_t parentID = FileRecord::rootParentID;
    bool deleted = false;
    bool read = false;
    OwnWords own;
};

class HitWords final : public SubstringScan::HitReader {
public:
    HitWords(const std::vector<std::string_view>& needles, std::vector<ScannedHit>& out)
        : needles_(needles), out_(out) {}
    void kept(const Match& match, const FileRecord& record,
              std::optional<std::string_view> name) override {
        ScannedHit hit;
        hit.match = match;
        hit.parentID = record.parentID;
        hit.deleted = record.flags.contains(RecordFlags::deleted);
        if (name) {
            hit.read = true;
            hit.own = ownWords(needles_, *name, needles_.size());
        }
        out_.push_back(hit);
    }

private:
    const std::vector<std::string_view>& needles_;
    std::vector<ScannedHit>& out_;
};

// The blob scan for word `pivot`, deleted records included (a deleted folder still lends its
// name), each hit with the words of its name read while the scan holds it.
std::vector<ScannedHit> scanReadingHits(const IndexStore& store, WorkerPool& pool,
                                        const std::vector<std::string_view>& needles,
                                        std::size_t pivot) {
    const bool ordered = store.namesInRecordOrder();
    return runSharded<ScannedHit>(
        pool, store.count(), [&](std::size_t from, std::size_t to, std::vector<ScannedHit>& out) {
            std::vector<Match> matches;
            HitWords words(needles, out);
            SubstringScan::scanRange(store, static_cast<std::uint32_t>(from),
                                     static_cast<std::uint32_t>(to), needles[pivot], ordered, true,
                                     matches, nullptr, &words);
        });
}

// The live records that hold the word in their own names (bit r of `holding`; a deleted record
// too, or when `deletedNeedle` is given, a deleted record whose name holds it) or lie at most 255
// folder links below one that does, ascending: one pass in record order, each record's links
// from the nearest holder above it taken from its parent's. A walk up from every record would
// look each folder's chain up again in every shard. None when a record comes before its parent:
// the pass would meet it first.
std::optional<std::vector<std::uint32_t>> reachedInOrder(const IndexStore& store,
                                                         const std::vector<std::uint64_t>& holding,
                                                         std::string_view deletedNeedle,
                                                         std::size_t expected,
                                                         std::vector<std::uint8_t>& lent) {
    static_assert(Matcher::maxAncestorNames - 1 == UINT8_MAX);
    // Per record, what it lends the records below it: 0 when it holds the word, k when the
    // nearest holder lies k links above it, `none` when none lies within reach of its children.
    constexpr std::uint8_t none = UINT8_MAX;
    const std::size_t n = store.count();
    const FileRecord* records = store.records();
    // Every byte is written before it is read; kept from one key to the next, as fresh pages
    // would cost a fault each.
    if (lent.size() < n) {
        reserveFresh(lent, n);
        lent.resize(n);
    }
    std::vector<std::uint32_t> ids;
    ids.reserve(expected);
    for (std::uint32_t id = 0; id < n; ++id) {
        const FileRecord& record = records[id];
        const std::uint32_t parent = record.parentID;
        bool reached = false;
        std::uint8_t lends = none;
        if (parent != FileRecord::rootParentID) {
            if (parent >= id) return std::nullopt;
            if (lent[parent] != none) {
                reached = true;
                lends = static_cast<std::uint8_t>(lent[parent] + 1);
            }
        }
        const bool deleted = record.flags.contains(RecordFlags::deleted);
        const bool holds =
            ((holding[id >> 6] >> (id & 63)) & 1) != 0 ||
            (deleted && !deletedNeedle.empty() &&
             SubstringScan::find(deletedNeedle, store.nameBytes(id)) != std::string_view::npos);
        if (holds) lends = 0;
        lent[id] = lends;
        if (!deleted && (holds || reached)) ids.push_back(id);
    }
    return ids;
}

// A record reached by the word, with the words in its own name (the best grade among them, the
// earlier word on a tie) and every word in it or above it.
void decideWords(std::uint32_t id, std::uint32_t parent, OwnWords own, std::uint64_t required,
                 FolderWords& folders, std::vector<Match>& out) {
    if (!own.any) return;
    if ((own.words & required) != required) own.words |= folders.above(parent);
    if ((own.words & required) == required)
        out.push_back(Match{id, own.best.quality, own.best.offset});
}

// A bit per record for the roads over the whole store, kept between calls and cleared after
// use: fresh pages for each query cost more than the bits themselves on some virtual machines.
// The folders' entries are read without them.
struct HitBits {
    std::vector<std::uint64_t>& bits;
    std::span<const Match> hits;
    bool marked = false;
    void mark(std::size_t n) {
        const std::size_t stride = (n + 63) / 64;
        if (bits.size() < stride) bits.resize(stride, 0);
        for (const Match& m : hits)
            bits[m.id >> 6] |= std::uint64_t{1} << (m.id & 63);
        marked = true;
    }
    ~HitBits() {
        if (!marked) return;
        for (const Match& m : hits)
            bits[m.id >> 6] = 0;
    }
};

// Which of the candidates (`ids`, ascending; among them the hits of word `pivot`, with what their
// scan read of them when it kept that) the words match.
std::vector<Match> wordsAmong(const IndexStore& store, WorkerPool& pool, Matcher::Work& work,
                              const std::vector<std::string_view>& needles, std::size_t pivot,
                              std::span<const Match> hits, std::span<const ScannedHit> scanned,
                              const std::vector<std::uint32_t>& ids, Matcher::KeptLists& kept,
                              std::vector<Match> into) {
    std::vector<std::string_view> folderNeedles;
    const std::uint64_t required = wordsForFolders(needles, folderNeedles);
    std::atomic<std::size_t> tested{0}, folderNames{0}, copies{0};
    // The folders above them are read too: told as the candidates themselves.
    store.readingScattered(ids.size());
    std::vector<Match> found = runSharded<Match>(
        pool, ids.size(),
        [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            FolderWords folders(store, folderNeedles);
            RecordReader reader(store);
            std::size_t candidates = 0;
            // Both ascend: the hits among this shard's candidates are met in turn (and what
            // the scan read of them, when it kept that, lies at the same place).
            auto hit = std::lower_bound(hits.begin(), hits.end(), ids[from],
                                        [](const Match& m, std::uint32_t id) { return m.id < id; });
            for (std::size_t i = from; i < to; ++i) {
                while (hit != hits.end() && hit->id < ids[i])
                    ++hit;
                const bool holdsPivot = hit != hits.end() && hit->id == ids[i];
                if (holdsPivot && !scanned.empty()) {
                    const ScannedHit& h = scanned[static_cast<std::size_t>(hit - hits.begin())];
                    if (h.read) {
                        if (h.deleted) continue;
                        ++candidates;
                        decideWords(ids[i], h.parentID, h.own, required, folders, out);
                        continue;
                    }
                }
                const FileRecord record = reader.record(ids[i]);
                if (record.flags.contains(RecordFlags::deleted)) continue;
                ++candidates;
                // The scan told already whether the name holds the word itself.
                decideWords(
                    ids[i], record.parentID,
                    ownWords(needles, reader.name(record), holdsPivot ? needles.size() : pivot),
                    required, folders, out);
            }
            tested += candidates;
            folderNames += folders.namesTested();
            copies += reader.copies() + folders.copies();
        },
        candidatesPerShard(store), &kept.shards, std::move(into));
    work.recordsTested += tested;
    work.folderNamesTested += folderNames;
    work.piecesCopied += copies;
    return found;
}

} // namespace

std::vector<std::string_view> Matcher::plainNeedles(const std::vector<Term>& terms) {
    // A repeated word asks nothing more: it is in the name, or it is the word in the name.
    std::vector<std::string_view> needles;
    for (const Term& t : terms) {
        if (!isPlainWord(t)) continue;
        const std::string_view needle = needleFor(t.text());
        if (std::find(needles.begin(), needles.end(), needle) == needles.end())
            needles.push_back(needle);
    }
    return needles;
}

// Every match holds some word in its own name, and the rarest word in it or in a folder above
// it. When the other words are rare too, the names holding any word are the candidates; when
// one is common, the names holding the rarest word and what lies below the folders among them.
// Either way the other words are read on the candidates' names, and on their folders' names
// once per folder, and a narrower query costs no more than its rarest word.
std::optional<std::vector<Match>>
Matcher::wordsMatches(const std::vector<std::string_view>& needles) {
    if (auto listed = wordsFromLists(needles)) return listed;
    std::vector<std::size_t> estimates(needles.size());
    for (std::size_t w = 0; w < needles.size(); ++w)
        estimates[w] = estimatedNames(needles[w]);
    const std::optional<std::size_t> pivot = rarestWord(needles, estimates);
    if (!pivot) return std::nullopt;
    std::size_t others = 0;
    for (std::size_t w = 0; w < needles.size(); ++w)
        if (w != *pivot) others += estimates[w];
    // Walking the whole store pays when the rarest word is rare and the others stand in more
    // names than a walk reads records for the cost of one name (about 32). What lies below the
    // rarest word's folders is tested name by name: past the names the others stand in, reading
    // those costs less.
    const std::size_t n = store_->count();
    // Below the folders holding a common word may lie more than the others' names: the walk
    // would then read the others' names too, after the word's, and one read of the names for
    // every word costs less. The folders tell before any name is read.
    const bool walk =
        others > n / 32 && estimates[*pivot] < n / 8 && !foldersHoldMore(needles[*pivot], others);
    return walk ? wordsAlongFolders(needles, *pivot, estimates[*pivot], others)
                : wordsInNames(needles, *pivot, estimates[*pivot]);
}

std::vector<Match> Matcher::severalWords(const Query& query) {
    const std::vector<std::string_view> needles = plainNeedles(query.andTerms);
    std::optional<std::vector<Match>> found = wordsMatches(needles);
    if (!found) return recordByRecord(query, std::nullopt);
    // Words with a "/" are looked for in whole paths, and other terms have their own tests:
    // there the record tests decide among the candidates.
    const bool onlyWords = std::all_of(query.andTerms.begin(), query.andTerms.end(), isPlainWord);
    const bool anySlash = std::any_of(needles.begin(), needles.end(), [](std::string_view n) {
        return n.find('/') != std::string_view::npos;
    });
    if ((onlyWords && !anySlash && needles.size() <= 64) || found->empty())
        return std::move(*found);
    std::vector<std::uint32_t> ids(found->size());
    std::transform(found->begin(), found->end(), ids.begin(), [](const Match& m) { return m.id; });
    return recordByRecord(query, std::span<const std::uint32_t>(ids));
}

// A group matches only records its plain words match, or whose names hold its word or phrase:
// the union of those is all the record tests need to read.
std::optional<std::vector<Match>> Matcher::groupsFromCandidates(const Query& query) {
    std::vector<std::uint32_t> ids;
    for (const std::vector<Term>& group : query.orGroups) {
        std::vector<Match> found;
        if (plainWordCount(group) >= 2) {
            auto words = wordsMatches(plainNeedles(group));
            if (!words) return std::nullopt;
            found = std::move(*words);
        } else {
            const auto named = std::find_if(group.begin(), group.end(), [](const Term& t) {
                return (t.kind() == Term::Kind::substring || t.kind() == Term::Kind::exactPhrase) &&
                       !t.text().empty();
            });
            if (named == group.end()) return std::nullopt;
            found = soleWord(needleFor(named->text()));
            work_.wordHits += found.size();
        }
        const std::size_t before = ids.size();
        for (const Match& m : found)
            ids.push_back(m.id);
        std::inplace_merge(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(before),
                           ids.end());
    }
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return std::vector<Match>{};
    return recordByRecord(query, std::span<const std::uint32_t>(ids));
}

std::size_t Matcher::estimatedNames(std::string_view needle) const {
    std::size_t estimate = sampledNames(*store_, needle);
    if (trigrams_)
        if (const auto blocks = trigrams_->candidateBlocks(needle))
            estimate = std::min(estimate, blocks->size() * TrigramIndex::blockSize);
    return estimate;
}

std::optional<std::size_t> Matcher::rarestWord(const std::vector<std::string_view>& needles,
                                               const std::vector<std::size_t>& estimates) const {
    // The fewest names, then the longest (a long word is seldom common), then the earliest.
    std::optional<std::size_t> best;
    std::tuple<std::size_t, std::size_t, std::size_t> bestKey;
    for (std::size_t i = 0; i < needles.size(); ++i) {
        if (needles[i].empty() || needles[i].find('/') != std::string_view::npos) continue;
        const auto key = std::make_tuple(estimates[i], SIZE_MAX - needles[i].size(), i);
        if (!best || key < bestKey) best = i, bestKey = key;
    }
    return best;
}

std::vector<Match> Matcher::wordsInNames(const std::vector<std::string_view>& needles,
                                         std::size_t pivot, std::size_t pivotNames) {
    std::optional<std::vector<std::uint32_t>> blocks;
    if (trigrams_) blocks = trigrams_->candidateBlocks(needles[pivot]);
    // A store read through would copy every name once a word: common words, each read alone,
    // cost more than the widest of them. A word the sample never met may stand in no name, and
    // is read alone first.
    if (!blocks && pivotNames > 0 && store_->readsThrough() && namesInRecordOrder())
        return wordsInOneRead(needles);
    return wordsInNamesFrom(needles, pivot,
                            blocks ? scanBlocks(*blocks, needles[pivot], true)
                                   : fullSubstringScan(needles[pivot], true));
}

std::vector<Match> Matcher::wordsInOneRead(const std::vector<std::string_view>& needles) {
    std::vector<std::string_view> folderNeedles;
    const std::uint64_t required = wordsForFolders(needles, folderNeedles);
    const bool ordered = namesInRecordOrder();
    std::atomic<std::size_t> hitCount{0}, tested{0}, folderNames{0}, copies{0};
    // Each shard's hits are decided where they are found, from the parents their scan read:
    // a list of every candidate, and reading their records again, would cost fresh memory and
    // copies the widest word alone does not pay.
    std::vector<Match> found = runSharded<Match>(
        *pool_, store_->count(), [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            std::vector<std::vector<Match>> hits(needles.size());
            std::vector<HitParents> parents(needles.size());
            std::vector<SubstringScan::HitReader*> readers;
            for (HitParents& p : parents)
                readers.push_back(&p);
            SubstringScan::scanRangeForEach(*store_, static_cast<std::uint32_t>(from),
                                            static_cast<std::uint32_t>(to), needles, ordered, false,
                                            hits, readers);
            FolderWords folders(*store_, folderNeedles);
            std::size_t candidates = 0;
            eachInName(hits, [&](const WordsInName& c, std::size_t w, std::size_t i) {
                ++candidates;
                std::uint64_t words = c.words;
                if ((words & required) != required) words |= folders.above(parents[w].parents[i]);
                if ((words & required) == required) out.push_back(c.match);
            });
            for (const std::vector<Match>& h : hits)
                hitCount += h.size();
            tested += candidates;
            folderNames += folders.namesTested();
            copies += folders.copies();
        });
    work_.wordHits += hitCount;
    work_.recordsTested += tested;
    work_.folderNamesTested += folderNames;
    work_.piecesCopied += copies;
    return found;
}

bool Matcher::foldersHoldMore(std::string_view foldedNeedle, std::size_t most) {
    const FolderTable* table = store_->folderTable();
    const ChildrenTable* children = store_->children();
    if (!table || !children) return false;
    std::vector<std::uint32_t> folders;
    for (const FolderTable::Entry& entry : table->entries())
        if (SubstringScan::find(foldedNeedle, table->name(entry)) != std::string_view::npos)
            folders.push_back(entry.folder);
    return RecordsBelow::moreThan(*children, folders, maxAncestorNames - 1, most);
}

std::vector<Match> Matcher::wordsInNamesFrom(const std::vector<std::string_view>& needles,
                                             std::size_t pivot, std::vector<Match> rarest) {
    // A word that no name holds, not even a deleted folder's, is above no record either: the
    // other words are not read at all then.
    if (rarest.empty()) return {};
    RecordReader reader(*store_);
    std::erase_if(rarest, [&](const Match& m) {
        return reader.record(m.id).flags.contains(RecordFlags::deleted);
    });
    work_.piecesCopied += reader.copies();
    // A common word's hits (a letter's million) take the memory of a spent answer, and lend
    // it on once merged.
    std::vector<std::vector<Match>> hits;
    for (std::size_t w = 0; w < needles.size(); ++w)
        hits.push_back(w == pivot ? std::move(rarest) : soleWord(needles[w], std::move(spent_)));
    for (const std::vector<Match>& h : hits)
        work_.wordHits += h.size();
    const std::vector<WordsInName> candidates = mergeHits(hits);
    for (std::vector<Match>& h : hits)
        reuse(std::move(h));
    std::vector<std::string_view> folderNeedles;
    const std::uint64_t required = wordsForFolders(needles, folderNeedles);
    store_->readingScattered(candidates.size());
    const FileRecord* records = store_->records();
    const bool prefetches = store_->pageTablesBuilt();
    std::atomic<std::size_t> folderNames{0}, copies{0};
    std::vector<Match> found = runSharded<Match>(
        *pool_, candidates.size(),
        [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            FolderWords folders(*store_, folderNeedles);
            RecordReader own(*store_);
            for (std::size_t i = from; i < to; ++i) {
                // Candidates lie far apart in the records: ask for their records early.
                if (prefetches && i + 16 < to)
                    __builtin_prefetch(&records[candidates[i + 16].match.id]);
                const WordsInName& c = candidates[i];
                std::uint64_t words = c.words;
                if ((words & required) != required)
                    words |= folders.above(own.record(c.match.id).parentID);
                if ((words & required) == required) out.push_back(c.match);
            }
            folderNames += folders.namesTested();
            copies += own.copies() + folders.copies();
        },
        candidatesPerShard(*store_));
    work_.recordsTested += candidates.size();
    work_.folderNamesTested += folderNames;
    work_.piecesCopied += copies;
    return found;
}

std::vector<Match> Matcher::wordsAlongFolders(const std::vector<std::string_view>& needles,
                                              std::size_t pivot, std::size_t expectedHits,
                                              std::size_t mostBelow) {
    const std::size_t n = store_->count();
    // Deleted folders were not matched but still lend their names.
    std::optional<std::vector<std::uint32_t>> blocks;
    if (trigrams_) blocks = trigrams_->candidateBlocks(needles[pivot]);
    std::vector<ScannedHit> scanned;
    std::vector<Match> hits;
    // Hits far apart in a store read through would each be copied again: they are read where
    // the scan holds them. Hits close together share their pieces, and their fresh memory
    // would cost more than the copies; a store in place has nothing to save.
    const bool readWhereScanned = store_->readsThrough() && expectedHits < n / 256;
    if (blocks || !readWhereScanned) {
        hits = blocks ? scanBlocks(*blocks, needles[pivot], true)
                      : fullSubstringScan(needles[pivot], true);
    } else {
        scanned = scanReadingHits(*store_, *pool_, needles, pivot);
        hits.resize(scanned.size());
        std::transform(scanned.begin(), scanned.end(), hits.begin(),
                       [](const ScannedHit& h) { return h.match; });
    }
    work_.wordHits += hits.size();
    if (hits.empty()) return {};

    HitBits hitBits{wordBits_, hits};
    // The candidates in record order, when they are known without a walk.
    std::optional<std::vector<std::uint32_t>> candidateIDs;
    if (const ChildrenTable* children = store_->children()) {
        if (auto below =
                RecordsBelow::find(*store_, *children, hits, maxAncestorNames - 1, mostBelow)) {
            work_.recordsRead += below->recordsRead;
            work_.piecesCopied += below->piecesCopied;
            if (below->overMost) {
                // Counted again with the other words' hits.
                work_.wordHits -= hits.size();
                return wordsInNamesFrom(needles, pivot, hits);
            }
            candidateIDs = std::move(below->ids);
            const auto before = static_cast<std::ptrdiff_t>(candidateIDs->size());
            for (const Match& m : hits)
                candidateIDs->push_back(m.id);
            std::inplace_merge(candidateIDs->begin(), candidateIDs->begin() + before,
                               candidateIDs->end());
        }
    }
    if (!candidateIDs) {
        const FileRecord* records = store_->records();
        hitBits.mark(n);
        const bool namesFolders = std::any_of(hits.begin(), hits.end(), [&](const Match& m) {
            return records[m.id].flags.contains(RecordFlags::isDirectory);
        });
        // Nothing lies below the names holding the word: they are the only candidates.
        if (!namesFolders && !anyBelow(wordBits_)) {
            candidateIDs.emplace(hits.size());
            std::transform(hits.begin(), hits.end(), candidateIDs->begin(),
                           [](const Match& m) { return m.id; });
        } else {
            store_->readingScattered(n);
            candidateIDs = reachedInOrder(*store_, wordBits_, {}, hits.size(), kept_->lent);
            if (candidateIDs) work_.recordsRead += n;
        }
    }
    if (candidateIDs)
        return wordsAmong(*store_, *pool_, work_, needles, pivot, hits, scanned, *candidateIDs,
                          *kept_, std::move(spent_));
    return wordsReached(needles, pivot);
}

std::optional<std::vector<Match>> Matcher::matchWithWordHits(const Query& query,
                                                             std::string_view word,
                                                             std::span<const Match> liveHits) {
    work_ = {};
    const std::size_t n = store_->count();
    if (n < wholeStoreDispatchThreshold || !query.orGroups.empty() ||
        !std::all_of(query.andTerms.begin(), query.andTerms.end(), isPlainWord))
        return std::nullopt;
    const std::vector<std::string_view> needles = plainNeedles(query.andTerms);
    const auto pivot = std::find(needles.begin(), needles.end(), word);
    if (needles.size() < 2 || needles.size() > 64 || pivot == needles.end() ||
        std::any_of(needles.begin(), needles.end(),
                    [](std::string_view w) { return w.find('/') != std::string_view::npos; }))
        return std::nullopt;
    // Where a fresh search would not walk from this word (`wordsMatches`), it reads less.
    if (liveHits.size() >= n / 8) return std::nullopt;
    std::size_t others = 0;
    for (const std::string_view other : needles) {
        if (other == word) continue;
        const std::size_t names = estimatedNames(other);
        if (names < liveHits.size()) return std::nullopt;
        others += names;
    }
    // A word in no live name is looked up afresh at the cost of its trigrams, deleted names too.
    if (others <= n / 32 || liveHits.empty()) return std::nullopt;
    HitBits hitBits{wordBits_, liveHits};
    hitBits.mark(n);
    // The deleted records the hits leave out still lend their names to what lies below them.
    store_->readingScattered(n);
    const std::optional<std::vector<std::uint32_t>> candidateIDs =
        reachedInOrder(*store_, wordBits_, word, liveHits.size(), kept_->lent);
    if (!candidateIDs) return std::nullopt;
    work_.recordsRead += n;
    return wordsAmong(*store_, *pool_, work_, needles,
                      static_cast<std::size_t>(pivot - needles.begin()), liveHits, {},
                      *candidateIDs, *kept_, std::move(spent_));
}

std::vector<Match> Matcher::wordsReached(const std::vector<std::string_view>& needles,
                                         std::size_t pivot) {
    std::vector<std::string_view> folderNeedles;
    const std::uint64_t required = wordsForFolders(needles, folderNeedles);
    const std::size_t n = store_->count();
    const FileRecord* records = store_->records();
    std::atomic<std::size_t> tested{0}, folderNames{0}, copies{0};
    store_->readingScattered(n);
    work_.recordsRead += n;
    std::vector<Match> found = runSharded<Match>(
        *pool_, n, [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            FolderWords reached(*store_, wordBits_);
            FolderWords folders(*store_, folderNeedles);
            RecordReader reader(*store_);
            std::size_t candidates = 0;
            for (std::size_t i = from; i < to; ++i) {
                const auto id = static_cast<std::uint32_t>(i);
                const FileRecord& record = records[id];
                if (record.flags.contains(RecordFlags::deleted)) continue;
                const bool holdsPivot = ((wordBits_[id >> 6] >> (id & 63)) & 1) != 0;
                if (!holdsPivot && reached.above(record.parentID) == 0) continue;
                ++candidates;
                decideWords(
                    id, record.parentID,
                    ownWords(needles, reader.name(record), holdsPivot ? needles.size() : pivot),
                    required, folders, out);
            }
            tested += candidates;
            folderNames += folders.namesTested();
            copies += folders.copies() + reached.copies();
        });
    work_.recordsTested += tested;
    work_.folderNamesTested += folderNames;
    work_.piecesCopied += copies;
    return found;
}

std::optional<std::vector<Match>>
Matcher::wordsFromLists(const std::vector<std::string_view>& needles) {
    // The lists are asked for the first 64 words only, and a match may hold only a later one in
    // its own name.
    if (needles.size() > 64) return std::nullopt;
    std::vector<std::string_view> folderNeedles;
    const std::uint64_t required = wordsForFolders(needles, folderNeedles);
    // The candidates lie in cells of consecutive records, many to a copy through the kernel:
    // past a quarter of the store, the scan of the names costs less.
    const std::optional<WordCandidates> candidates =
        WordCandidates::find(*store_, folderNeedles, store_->count() / 4);
    if (!candidates) return std::nullopt;
    work_.wordHits += candidates->listed();
    work_.recordsRead += candidates->belowRead();
    work_.candidateSetBytes += candidates->setBytes();
    const std::vector<std::uint32_t>& ids = candidates->ids();
    // Candidates side by side share their pieces of records: only the pieces are scattered.
    std::size_t pieces = 0;
    for (std::size_t i = 0; i < ids.size(); ++i)
        pieces += i == 0 || ids[i] / RecordReader::recordsPerPiece !=
                                ids[i - 1] / RecordReader::recordsPerPiece;
    store_->readingScattered(pieces);
    std::atomic<std::size_t> tested{0}, folderNames{0}, copies{0};
    std::atomic<bool> misplaced{false};
    std::vector<Match> found = runSharded<Match>(
        *pool_, ids.size(),
        [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            FolderWords folders(*store_, folderNeedles);
            RecordReader reader(*store_);
            std::size_t candidatesTested = 0;
            for (std::size_t i = from; i < to; ++i) {
                const FileRecord record = reader.record(ids[i]);
                if (!candidates->placedAsRanged(ids[i], record.parentID)) misplaced = true;
                if (record.flags.contains(RecordFlags::deleted)) continue;
                ++candidatesTested;
                OwnWords own = ownWords(needles, reader.name(record), needles.size());
                if (!own.any) continue;
                if ((own.words & required) != required) own.words |= folders.above(record.parentID);
                if ((own.words & required) == required)
                    out.push_back(Match{ids[i], own.best.quality, own.best.offset});
            }
            tested += candidatesTested;
            folderNames += folders.namesTested();
            copies += reader.copies() + folders.copies();
        },
        candidatesPerShard(*store_));
    work_.recordsTested += tested;
    work_.folderNamesTested += folderNames;
    work_.piecesCopied += copies;
    // Ranges that do not describe the store allow too little: the scan answers.
    if (misplaced) return std::nullopt;
    return found;
}

// Parent IDs alone, without walking any chain: a record whose parent holds the word.
bool Matcher::anyBelow(const std::vector<std::uint64_t>& holding) {
    const FileRecord* records = store_->records();
    const std::size_t n = store_->count();
    std::atomic<bool> found{false};
    std::atomic<std::size_t> read{0};
    runSharded<char>(*pool_, n, [&](std::size_t from, std::size_t to, std::vector<char>&) {
        std::size_t i = from;
        while (i < to && !found.load(std::memory_order_relaxed)) {
            const std::size_t end = std::min(to, i + 4096);
            bool below = false;
            for (; i < end; ++i) {
                const std::uint32_t parent = records[i].parentID;
                below |= parent < n && ((holding[parent >> 6] >> (parent & 63)) & 1) != 0;
            }
            if (below) found = true;
        }
        read += i - from;
    });
    work_.recordsRead += read;
    return found;
}

} // namespace ulmaro
