#include "UlmaroKit/Search/SearchSession.h"

#include "UlmaroKit/Search/Query.h"
#include "UlmaroKit/Search/QueryParser.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>
#include <optional>

namespace ulmaro {
namespace {

/// The word of a query that is one plain word and nothing else, folded as names are compared.
std::optional<std::string> soleWordOf(const Query& query) {
    if (!query.orGroups.empty() || query.andTerms.size() != 1 ||
        query.andTerms.front().kind() != Term::Kind::substring)
        return std::nullopt;
    return SubstringScan::folded(query.andTerms.front().text());
}

/// The folded words of a query of plain words and nothing else, none holding a "/" (looked for
/// in whole paths).
std::optional<std::vector<std::string>> plainWordsOf(const Query& query) {
    if (!query.orGroups.empty() || query.andTerms.empty()) return std::nullopt;
    std::vector<std::string> words;
    for (const Term& term : query.andTerms) {
        if (term.kind() != Term::Kind::substring || term.text().empty()) return std::nullopt;
        words.push_back(SubstringScan::folded(term.text()));
        if (words.back().find('/') != std::string::npos) return std::nullopt;
    }
    return words;
}

/// Whether some of `words` holds `part`.
bool anyHolds(const std::vector<std::string>& words, const std::string& part) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return w.find(part) != std::string::npos; });
}

/// Whether every record that `next` matches is among those `previous` matched, so that the
/// previous answer can serve as the pool. Decided on the parsed queries, never on the texts:
/// "!!" is the word "!!" while "!!a" is the word "a". One plain word refines another it holds.
/// Of plain words (some in the record's own name, the others in it or a folder above), those
/// refine others when every earlier word stands in one of them, so all are still required,
/// and every one holds an earlier word, so whichever stands in the name brings one of those.
bool refines(const Query& next, const Query& previous) {
    const auto word = soleWordOf(next);
    const auto before = soleWordOf(previous);
    if (word && before) return word->find(*before) != std::string::npos;
    const auto words = plainWordsOf(next);
    const auto earlier = plainWordsOf(previous);
    if (!words || !earlier) return false;
    return std::all_of(earlier->begin(), earlier->end(),
                       [&](const std::string& e) { return anyHolds(*words, e); }) &&
           std::all_of(words->begin(), words->end(), [&](const std::string& w) {
               return std::any_of(earlier->begin(), earlier->end(), [&](const std::string& e) {
                   return w.find(e) != std::string::npos;
               });
           });
}

} // namespace

SearchSession::SearchSession(std::shared_ptr<const IndexStore> store)
    : matcher_(std::make_unique<Matcher>(std::move(store))) {}

SearchSession::~SearchSession() = default;

void SearchSession::setTrigrams(std::shared_ptr<const TrigramIndex> trigrams) {
    trigrams_ = std::move(trigrams);
    matcher_->setTrigrams(trigrams_);
}

void SearchSession::updateStore(std::shared_ptr<const IndexStore> store) {
    matcher_ = std::make_unique<Matcher>(std::move(store));
    ++generation_;
    trigrams_.reset();
}

void SearchSession::reset() {
    stack_.clear();
    matcher_->releaseKept();
}

void SearchSession::drop(std::vector<Level>::iterator first) {
    // Only this thread could share an answer again, so one held here alone stays unheld.
    for (auto level = first; level != stack_.end(); ++level)
        if (level->results.use_count() == 1) matcher_->reuse(std::move(*level->results));
    stack_.erase(first, stack_.end());
}

std::optional<std::vector<Match>> SearchSession::withKeptWord(const Query& query) {
    // Several words are found among what lies at and below the names holding one of them, and
    // a word answered alone a key or two before lists those names already.
    if (!query.orGroups.empty() || query.andTerms.size() < 2) return std::nullopt;
    for (auto level = stack_.rbegin(); level != stack_.rend(); ++level) {
        if (level->generation != generation_) continue;
        const auto word = soleWordOf(level->query);
        // Fuzzy matches (always last) do not hold the word.
        if (!word ||
            (!level->results->empty() && level->results->back().quality == MatchQuality::fuzzy))
            continue;
        const bool held =
            std::any_of(query.andTerms.begin(), query.andTerms.end(), [&](const Term& term) {
                return term.kind() == Term::Kind::substring &&
                       SubstringScan::folded(term.text()) == *word;
            });
        if (held) return matcher_->matchWithWordHits(query, *word, *level->results);
    }
    return std::nullopt;
}

SearchSession::Results SearchSession::search(std::string_view text) {
    const Query query = QueryParser::parse(text);
    if (query.isEmpty()) {
        drop(stack_.begin());
        return std::make_shared<const std::vector<Match>>();
    }

    for (auto level = stack_.rbegin(); level != stack_.rend(); ++level) {
        if (level->text == text && level->generation == generation_) {
            drop(level.base());
            return stack_.back().results;
        }
    }

    std::vector<std::uint32_t> pool;
    bool narrowing = false;
    bool wholeStore = false;
    std::optional<std::vector<Match>> kept;
    if (!stack_.empty()) {
        const Level& top = stack_.back();
        narrowing = top.generation == generation_ && refines(query, top.query);
        // The matcher narrows a pool this large for one word by scanning the whole store and
        // keeping the hits found in the pool, which hold all of them: a short word's million
        // matches need not be copied into one. Several words are found from a word answered
        // alone instead, when one was and that reads less than testing the pool.
        const bool large = top.results->size() >= Matcher::wholeStoreDispatchThreshold;
        const bool several = !soleWordOf(query);
        wholeStore = narrowing && large && !several;
        if (!narrowing || (large && several)) kept = withKeptWord(query);
        if (narrowing && !wholeStore && !kept) {
            pool.reserve(top.results->size());
            for (const Match& m : *top.results)
                pool.push_back(m.id);
        }
    }

    std::shared_ptr<std::vector<Match>> results;
    if (kept) {
        // The levels below stay: erasing back finds them.
        results = std::make_shared<std::vector<Match>>(std::move(*kept));
    } else if (wholeStore) {
        results = std::make_shared<std::vector<Match>>(matcher_->match(query));
    } else if (narrowing) {
        results = std::make_shared<std::vector<Match>>(matcher_->match(query, pool));
    } else {
        drop(stack_.begin());
        results = std::make_shared<std::vector<Match>>(matcher_->matchWithFuzzyFallback(query));
    }
    stack_.push_back(Level{std::string(text), query, results, generation_});
    return results;
}

} // namespace ulmaro
