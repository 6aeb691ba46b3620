#include "UlmaroAppKit/Search/SearchEngine.h"

#include "UlmaroAppKit/Platform/ForegroundWork.h"
#include "UlmaroAppKit/Search/CommonExtensions.h"
#include "UlmaroAppKit/Search/PathSet.h"
#include "UlmaroAppKit/Search/RowBuilding.h"
#include "UlmaroKit/Content/ContentSearcher.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/FreeMemory.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Scanning/ScanPolicy.h"
#include "UlmaroKit/Search/AncestorTable.h"
#include "UlmaroKit/Search/QueryParser.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ulmaro {
namespace {

// The needles of a query's contents terms, and whether it also has a name part. A query
// without a name part asks the content index: matching names for it would list every
// record of every index.
struct ContentsTerms {
    std::vector<std::string> needles;
    bool hasNamePart = false;
};

std::optional<ContentsTerms> contentsTerms(std::string_view text) {
    const Query query = QueryParser::parse(text);
    if (!query.requiresContentScan()) return std::nullopt;
    Query::ContentSplit split = query.splittingContentTerms();
    if (split.contentNeedles.empty()) return std::nullopt;
    return ContentsTerms{std::move(split.contentNeedles), !split.nameQuery.isEmpty()};
}

// One index's session and ranker, and how many of its matches to rank.
struct IndexSearch {
    SearchSession* session;
    Ranker* ranker;
    std::int64_t limit;
};

// Every index's answer. A scan, and a ranking of many matches, fill the worker pool by
// themselves, so they run one after another: run side by side, each would be nested in a
// loop whose threads stay with their own index, and the main index's scan of a first
// keystroke would be left to one thread. Once the main index has narrowed to a ranking this
// thread does alone, the other indexes are searched and ranked beside it, as the other
// indexes narrow with it. `answered` runs on the thread that answered an index, right after.
std::vector<SearchEngine::IndexAnswer>
answerAll(std::span<const IndexSearch> searches, std::string_view text,
          const std::function<void(std::size_t, SearchEngine::IndexAnswer&)>& answered) {
    std::vector<SearchSession::Results> found(searches.size());
    std::vector<SearchEngine::IndexAnswer> answers(searches.size());
    const auto answer = [&](std::size_t i) {
        answers[i].matches = static_cast<std::int64_t>(found[i]->size());
        answers[i].ranked = searches[i].ranker->rank(*found[i], searches[i].limit);
        answers[i].found = found[i];
        answered(i, answers[i]);
    };
    found[0] = searches[0].session->search(text);
    if (found[0]->size() < Ranker::parallelThreshold) {
        // The pool's caller takes the first iteration: the main index's ranking.
        parallelFor(searches.size(), [&](std::size_t i) {
            if (i > 0) found[i] = searches[i].session->search(text);
            answer(i);
        });
        return answers;
    }
    for (std::size_t i = 1; i < searches.size(); ++i)
        found[i] = searches[i].session->search(text);
    std::vector<std::size_t> serial;
    for (std::size_t i = 0; i < searches.size(); ++i) {
        if (found[i]->size() >= Ranker::parallelThreshold)
            answer(i);
        else
            serial.push_back(i);
    }
    parallelFor(serial.size(), [&](std::size_t k) { answer(serial[k]); });
    return answers;
}

// Aliases first, then the delta's changed entries, then the merged rows, then the folders
// the delta holds only as ancestors of its changes, each path once, its first group
// winning: a file in both the delta and the main index shows as the delta's row, but a
// folder that merely holds a change keeps the main index's row, with its size and date.
// Hidden rows go in the same pass; the path decides both, so it makes no difference which
// of two rows with one path hides the other.
template <typename Hidden>
std::vector<RankedRow> assemble(std::array<std::vector<RankedRow>, 4> groups,
                                const Hidden& hidden) {
    std::size_t count = 0;
    for (const std::vector<RankedRow>& group : groups)
        count += group.size();
    std::vector<RankedRow> rows;
    rows.reserve(count);
    if (groups[0].empty() && groups[1].empty() && groups[3].empty()) {
        for (RankedRow& row : groups[2])
            if (!hidden(row)) rows.push_back(std::move(row));
        return rows;
    }
    // Views into the rows' own strings: nothing is moved until every test is done. A
    // group is tested against the earlier groups only.
    PathSet seen(count);
    std::array<std::vector<bool>, 4> keep;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        keep[g].resize(groups[g].size());
        for (std::size_t i = 0; i < groups[g].size(); ++i)
            keep[g][i] = !seen.contains(groups[g][i].path) && !hidden(groups[g][i]);
        if (g + 1 == groups.size()) continue;
        for (std::size_t i = 0; i < groups[g].size(); ++i)
            if (keep[g][i]) seen.insert(groups[g][i].path);
    }
    for (std::size_t g = 0; g < groups.size(); ++g)
        for (std::size_t i = 0; i < groups[g].size(); ++i)
            if (keep[g][i]) rows.push_back(std::move(groups[g][i]));
    return rows;
}

} // namespace

struct SearchEngine::Delta {
    std::shared_ptr<const IndexStore> store;
    SearchSession session;
    Ranker ranker;
    PathResolver resolver;
    FolderPathCache paths;

    explicit Delta(std::shared_ptr<const IndexStore> deltaStore)
        : store(std::move(deltaStore)), session(store), ranker(store), resolver(*store),
          paths(*store) {}
};

std::shared_ptr<SearchEngine> SearchEngine::make(Inputs inputs, SerialQueueFactory& queues,
                                                 std::shared_ptr<const Clock> clock) {
    auto engine = std::make_shared<SearchEngine>(
        Passkey{}, std::move(inputs), queues.makeQueue(queueLabel, QueueQuality::interactive),
        std::move(clock));
    // Ranking reads a table of the whole store, built once per store and shared: a first
    // keystroke's many matches, and a typed word's few thousand, cost a word a match instead
    // of a walk up the folders. Big indexes build theirs now, while no one types, the main
    // index first, since a first keystroke searches it alone.
    const auto big = [](const IndexStore& store) {
        return store.count() >= Ranker::parallelThreshold;
    };
    // The main index's table is read from its cache file when one was written for it.
    std::vector<Ranker*> rankers;
    if (big(*engine->store_)) rankers.push_back(&engine->ranker_);
    for (const std::shared_ptr<CatalogSource>& catalog : engine->catalogSources_)
        if (big(*catalog->input().store)) rankers.push_back(&catalog->ranker());
    if (!rankers.empty())
        engine->queue_->async([weak = std::weak_ptr<SearchEngine>(engine), rankers] {
            if (const std::shared_ptr<SearchEngine> self = weak.lock())
                for (Ranker* ranker : rankers)
                    ranker->prepareForManyMatches(ranker == &self->ranker_ ? self->ancestorCache_
                                                                           : std::nullopt);
        });
    return engine;
}

bool SearchEngine::needsShadows() const {
    return delta_ || (removedPaths_ && !removedPaths_->empty()) ||
           (replacedFolders_ && !replacedFolders_->empty());
}

void SearchEngine::prepareTotals(SerialQueueFactory& queues) {
    if (!needsShadows() || shadowsAsked_.exchange(true)) return;
    // Looked up beside the engine's queue, so that no keystroke waits for them; until they
    // are in, totals count as the indexes answer.
    std::shared_ptr<SerialQueue> walk = queues.makeQueue(shadowsQueueLabel, QueueQuality::utility);
    walk->async([walk, weak = weak_from_this(), main = store_,
                 delta = delta_ ? delta_->store : nullptr, removed = removedPaths_,
                 replaced = replacedFolders_]() mutable {
        walk.reset();
        // Replaced before its turn came (a burst builds the delta again and again): no
        // total of it will be asked.
        if (weak.expired()) return;
        auto found = std::make_shared<const ShadowedRecords>(
            ShadowedRecords::find(main, delta.get(), removed.get(), replaced.get()));
        if (const std::shared_ptr<SearchEngine> self = weak.lock())
            self->queue_->async([weak, found] {
                if (const std::shared_ptr<SearchEngine> later = weak.lock())
                    later->shadowed_ = found;
            });
    });
}

std::filesystem::path SearchEngine::ancestorCacheURL(const std::filesystem::path& indexURL) {
    return AncestorTable::besideIndex(indexURL);
}

SearchEngine::SearchEngine(Passkey, Inputs inputs, std::shared_ptr<SerialQueue> queue,
                           std::shared_ptr<const Clock> clock)
    : queue_(std::move(queue)), clock_(std::move(clock)), store_(std::move(inputs.store)),
      session_(store_), ranker_(store_), resolver_(*store_), paths_(*store_), limit_(inputs.limit),
      ancestorCache_(std::move(inputs.ancestorCache)),
      excludeSystemPaths_(std::move(inputs.excludeSystemPaths)),
      removedPaths_(std::move(inputs.removedPaths)),
      replacedFolders_(std::move(inputs.replacedFolders)),
      frecencyBoost_(std::move(inputs.frecencyBoost)), sortOrder_(inputs.sortOrder),
      contentIndex_(std::move(inputs.contentIndex)) {
    if (inputs.deltaStore) delta_ = std::make_unique<Delta>(std::move(inputs.deltaStore));
    catalogSources_.reserve(inputs.catalogs.size());
    for (CatalogSearchInput& catalog : inputs.catalogs)
        catalogSources_.push_back(std::make_shared<CatalogSource>(std::move(catalog)));
}

SearchEngine::~SearchEngine() = default;

std::int64_t SearchEngine::rankWindow(std::int64_t limit) {
    return std::min(2 * limit, limit + 50);
}

int SearchEngine::tier(MatchQuality quality, bool isApp) {
    if (isApp && quality <= MatchQuality::wordBoundary) return 0;
    return rawValue(quality);
}

std::int64_t SearchEngine::latestGeneration() const {
    std::lock_guard lock(generationMutex_);
    return latestGeneration_;
}

std::int64_t SearchEngine::search(std::string text, SearchCompletion completion) {
    std::int64_t generation = 0;
    {
        std::lock_guard lock(generationMutex_);
        generation = ++generationCounter_;
        latestGeneration_ = generation;
    }
    queue_->async([weak = weak_from_this(), text = std::move(text),
                   completion = std::move(completion), generation] {
        const std::shared_ptr<SearchEngine> self = weak.lock();
        if (!self || self->latestGeneration() != generation) return;
        const ForegroundWork::Scope typed;
        // A newer search stops this one's document reads; its outcome is dropped anyway.
        completion(self->run(text, [&] { return self->latestGeneration() != generation; }),
                   generation);
    });
    return generation;
}

void SearchEngine::forgetAnswers() {
    forgets_.fetch_add(1);
    firstKeyReadied_ = false;
    queue_->async([weak = weak_from_this()] {
        const std::shared_ptr<SearchEngine> self = weak.lock();
        if (!self) return;
        self->session_.reset();
        self->ranker_.releaseKept();
        self->paths_.forget();
        if (self->delta_) {
            self->delta_->session.reset();
            self->delta_->ranker.releaseKept();
            self->delta_->paths.forget();
        }
        for (const std::shared_ptr<CatalogSource>& source : self->catalogSources_)
            source->forgetAnswers();
        returnFreeMemory();
    });
}

std::size_t SearchEngine::keptAnswerBytes() const {
    std::size_t bytes = session_.keptBytes() + ranker_.keptBytes();
    if (delta_) bytes += delta_->session.keptBytes() + delta_->ranker.keptBytes();
    for (const std::shared_ptr<CatalogSource>& source : catalogSources_)
        bytes += source->session().keptBytes() + source->ranker().keptBytes();
    return bytes;
}

void SearchEngine::commonExtensions(std::size_t count, ExtensionsCompletion completion) {
    queue_->async([weak = weak_from_this(), count, completion = std::move(completion)] {
        const std::shared_ptr<SearchEngine> self = weak.lock();
        completion(self && self->store_ ? CommonExtensions::of(*self->store_, count)
                                        : std::vector<std::string>());
    });
}

bool SearchEngine::hides(std::string_view path, bool excludingSystemPaths) const {
    return (removedPaths_ && removedPaths_->hides(path)) ||
           (excludingSystemPaths && ScanPolicy::isSystemPath(path));
}

SearchOutcome SearchEngine::run(std::string_view text, const std::function<bool()>& isOvertaken) {
    const MonotonicTime start = clock_->monotonicNow();
    const bool excludingSystemPaths = excludeSystemPaths_ && excludeSystemPaths_();

    std::int64_t total = 0;
    std::vector<RankedRow> rows;
    const std::optional<ContentsTerms> contents = contentsTerms(text);
    if (contents && !contents->hasNamePart) {
        rows = documentsContaining(contents->needles);
        std::erase_if(rows,
                      [&](const RankedRow& row) { return hides(row.path, excludingSystemPaths); });
        total = static_cast<std::int64_t>(rows.size());
    } else if (contents) {
        // The name matches are read in rank order up to what the searcher reads at once, so
        // a file that ranks below the shown rows still counts when it holds the text; only
        // the rows whose files hold it are counted.
        const std::int64_t window =
            std::max(rankWindow(limit_), std::int64_t{ContentSearcher::maxCandidates});
        rows = nameRows(text, total, window, window, excludingSystemPaths);
        rows = applyContentFilter(std::move(rows), text, isOvertaken);
        if (isOvertaken && isOvertaken()) return SearchOutcome::noMatches();
        total = static_cast<std::int64_t>(rows.size());
    } else {
        rows = nameRows(text, total, rankWindow(limit_), limit_, excludingSystemPaths);
    }

    orderRows(rows);
    if (std::cmp_greater(rows.size(), std::max<std::int64_t>(limit_, 0)))
        rows.resize(static_cast<std::size_t>(std::max<std::int64_t>(limit_, 0)));
    const double took = Seconds(clock_->monotonicNow() - start).count();
    if (rows.empty()) return SearchOutcome::noMatches();
    return SearchOutcome::results(std::move(rows), total, took);
}

SearchEngine::IndexAnswer SearchEngine::answer(SearchSession& session, Ranker& ranker,
                                               std::string_view text, std::int64_t limit) {
    const SearchSession::Results matches = session.search(text);
    return {static_cast<std::int64_t>(matches->size()), ranker.rank(*matches, limit), matches};
}

std::vector<RankedRow> SearchEngine::nameRows(std::string_view text, std::int64_t& total,
                                              std::int64_t window, std::int64_t perSource,
                                              bool excludingSystemPaths) {
    std::vector<IndexSearch> searches;
    searches.reserve(2 + catalogSources_.size());
    searches.push_back({&session_, &ranker_, window});
    if (delta_) searches.push_back({&delta_->session, &delta_->ranker, perSource});
    for (const std::shared_ptr<CatalogSource>& catalog : catalogSources_)
        searches.push_back({&catalog->session(), &catalog->ranker(), perSource});
    // Rows are built on the thread that answered their index, the main index's beside the
    // others' searches.
    std::vector<RankedRow> baseRows;
    std::vector<RankedRow> deltaRows;
    std::vector<RankedRow> deltaAncestors;
    const auto answered = [&](std::size_t index, IndexAnswer& answer) {
        if (index == 0) baseRows = baseRowsOf(answer.ranked, text);
        if (delta_ && index == 1) deltaRowsOf(answer.ranked, text, deltaRows, deltaAncestors);
    };
    std::vector<IndexAnswer> answers = answerAll(searches, text, answered);
    const std::size_t firstCatalog = delta_ ? 2 : 1;
    const std::vector<RankedResult>& rankedBase = answers[0].ranked;
    const std::span<const IndexAnswer> catalogAnswers =
        std::span<const IndexAnswer>(answers).subspan(firstCatalog);
    total += countOnce(answers[0], delta_ ? &answers[1] : nullptr);

    RankedCatalogs catalogs =
        catalogSources_.empty() ? RankedCatalogs{} : catalogCandidates(catalogAnswers);
    total += catalogs.total;
    std::vector<RankedRow> merged =
        catalogs.candidates.empty()
            ? std::move(baseRows)
            : merge(std::move(baseRows), rankedBase, catalogs.candidates, text,
                    sortOrder_ == SortOrder::relevance ? window : unboundedWindow);

    return assemble(
        {appAliasRows(text), std::move(deltaRows), std::move(merged), std::move(deltaAncestors)},
        [&](const RankedRow& row) { return hides(row.path, excludingSystemPaths); });
}

std::int64_t SearchEngine::countOnce(const IndexAnswer& main, const IndexAnswer* delta) {
    std::int64_t count = main.matches + (delta ? delta->matches : 0);
    // Asked before anyone prepared them: found now, on this queue.
    if (!shadowed_ && needsShadows() && !shadowsAsked_.exchange(true))
        shadowed_ = std::make_shared<const ShadowedRecords>(
            ShadowedRecords::find(store_, delta_ ? delta_->store.get() : nullptr,
                                  removedPaths_.get(), replacedFolders_.get()));
    if (!shadowed_) return count;
    if (main.found) count -= shadowed_->inMain(*main.found);
    if (delta && delta->found) count -= shadowed_->inDelta(*delta->found);
    return count;
}

// A record without a path (a broken parent chain) has no row; its ranked result goes too,
// so that rows and results stay side by side for the merge.
std::vector<RankedRow> SearchEngine::baseRowsOf(std::vector<RankedResult>& ranked,
                                                std::string_view text) {
    std::vector<RankedRow> rows;
    rows.reserve(ranked.size());
    std::size_t kept = 0;
    for (const RankedResult& result : ranked) {
        std::optional<std::string> path = paths_.path(result.match.id);
        if (!path || isReplaced(*path)) continue;
        RankedRow row =
            RowBuilding::recordRow(*store_, result.match.id, result.match.id, std::move(*path));
        RowBuilding::addNameMatch(row, result.match, text);
        rows.push_back(std::move(row));
        ranked[kept++] = result;
    }
    ranked.resize(kept);
    return rows;
}

void SearchEngine::deltaRowsOf(std::span<const RankedResult> ranked, std::string_view text,
                               std::vector<RankedRow>& changed, std::vector<RankedRow>& ancestors) {
    for (const RankedResult& result : ranked) {
        std::optional<std::string> path = delta_->paths.path(result.match.id);
        if (!path) continue;
        RankedRow row = RowBuilding::recordRow(*delta_->store, result.match.id, ~result.match.id,
                                               std::move(*path));
        RowBuilding::addNameMatch(row, result.match, text);
        // A changed entry carries its attributes; a folder on the way to one does not.
        const bool isChanged =
            (*delta_->store)[result.match.id].flags.contains(RecordFlags::attrsFilled);
        (isChanged ? changed : ancestors).push_back(std::move(row));
    }
}

} // namespace ulmaro
