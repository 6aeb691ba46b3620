/*
 * Turns parsed queries into prepared terms and tests records against them one at a time, returning
 * each match's best grade and offset. Preparation runs on the calling thread and fills the
 * matcher's caches of folded needles, compiled regexes, required regex literals and folded path
 * needles. The prepared terms hold references into those caches. `recordByRecord` then spreads the
 * records over the worker pool, and each shard has its own `Scratch`. `RecordEvaluator` decides
 * each record: plain words of a multi-word query may be found in an ancestor folder's name instead
 * of the record's own. `holdsFast` and `scoreFast` test compiled terms whose needles are slices of
 * one shared string.
 */
#include "UlmaroKit/Search/Matcher.h"

#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/WorkerPool.h"
#include "UlmaroKit/Search/MatcherInternals.h"
#include "UlmaroKit/Search/RegexLiteral.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <unicode/unistr.h>

namespace ulmaro {

namespace {

// A single byte of 0x80 or above makes the text non-ASCII. The path test then falls back to ICU
// folding, because byte-wise ASCII folding would miss case pairs outside ASCII.
bool isAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Decodes UTF-8 into an ICU string, applies full Unicode case folding, and copies the UTF-16
// result out. Both the path and its needle go through this, so their folded forms compare equal.
std::u16string caseFolded(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    text.foldCase();
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

// Size and date terms fail on records without this flag, instead of comparing unset values.
bool hasAttributes(const FileRecord& record) {
    return record.flags.contains(RecordFlags::attrsFilled);
}

bool typeHolds(TypeConstraint type, const FileRecord& record) {
    switch (type) {
    case TypeConstraint::file:
        return !record.flags.contains(RecordFlags::isDirectory);
    case TypeConstraint::folder:
        return record.flags.contains(RecordFlags::isDirectory);
    case TypeConstraint::app:
        return record.flags.contains(RecordFlags::isApp);
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

bool dateHolds(const std::optional<DateRange>& dates, const FileRecord& record) {
    // With no resolved range, the date term never holds.
    return dates && dates->contains(record.mtime);
}

// Only these kinds yield a grade and offset; every other kind is a yes/no filter.
bool isScored(Term::Kind kind) {
    return kind == Term::Kind::substring || kind == Term::Kind::exactPhrase;
}

} // namespace

// MARK: - Free helpers

bool extensionMatches(std::string_view foldedList, std::string_view name) {
    // The extension is the text after the last dot. A leading-dot name such as ".profile" (dot at
    // 0) or a trailing dot such as "a." has none.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    const std::string_view ext = name.substr(dot + 1);
    std::size_t start = 0;
    // Only the name side is folded, so `foldedList` must already be lower case. For "Report.PDF"
    // against "doc,pdf", "PDF" folds to "pdf" and matches the second item.
    for (;;) {
        const std::size_t comma = foldedList.find(',', start);
        const std::string_view item = foldedList.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Items of a different length, including empty ones from ",,", are skipped without
        // comparing bytes.
        if (item.size() == ext.size()) {
            bool same = true;
            for (std::size_t i = 0; i < ext.size() && same; ++i)
                same = SubstringScan::foldAscii(static_cast<unsigned char>(ext[i])) ==
                       static_cast<unsigned char>(item[i]);
            if (same) return true;
        }
        // The last item has no comma after it, so its test ends the scan.
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

bool isPlainWord(const Term& term) {
    return term.kind() == Term::Kind::substring && !term.text().empty();
}

// Two or more of these make a list "several words", whose words may also match folder names.
std::size_t plainWordCount(const std::vector<Term>& terms) {
    return static_cast<std::size_t>(std::count_if(terms.begin(), terms.end(), isPlainWord));
}

bool isRecordLocal(const Term& term) {
    switch (term.kind()) {
    case Term::Kind::substring:
    case Term::Kind::exactPhrase:
    case Term::Kind::ext:
    case Term::Kind::size:
    case Term::Kind::dateModified:
    case Term::Kind::type:
        return true;
    // A negation is as local as the term it negates.
    case Term::Kind::not_:
        return isRecordLocal(term.inner());
    case Term::Kind::regex:
    case Term::Kind::pathContains:
    case Term::Kind::contains:
        return false;
    }
    return false;
}

// MARK: - Record tests

bool RecordEvaluator::pathContains(const Matcher::PreparedTerm& term, std::uint32_t id) const {
    // A needle with a "/" is sought in the whole absolute path; a record whose path cannot be
    // resolved fails.
    if (term.pathHasSlash) {
        const std::optional<std::string> path = resolver_.absolutePath(id);
        if (!path) return false;
        // The byte scan is used only when both the needle and the path are ASCII; otherwise both
        // go through ICU folding.
        if (term.pathIsAscii && isAscii(*path))
            return SubstringScan::find(term.needle, *path) != std::string_view::npos;
        return caseFolded(*path).find(*term.foldedPath) != std::u16string::npos;
    }
    // Without a slash, the own name is read first, then each parent's, up to `maxAncestorNames`
    // names in all. For example, "docs" finds "a.txt" through its parent "Docs" on the second
    // name.
    if (term.needle.empty()) return false;
    const std::size_t count = store_.count();
    std::uint32_t current = id;
    for (std::size_t names = 0; names < Matcher::maxAncestorNames; ++names) {
        if (SubstringScan::find(term.needle, store_.nameBytes(current)) != std::string_view::npos)
            return true;
        const std::uint32_t parent = store_[current].parentID;
        // The walk stops at the root marker, or at a parent ID beyond the store, which cannot be
        // indexed.
        if (parent == FileRecord::rootParentID || parent >= count) return false;
        current = parent;
    }
    return false;
}

bool RecordEvaluator::holds(const Matcher::PreparedTerm& term, std::uint32_t id,
                            Matcher::Scratch& s) const {
    const FileRecord& record = store_[id];
    switch (term.kind) {
    case Term::Kind::substring:
    case Term::Kind::exactPhrase:
        return SubstringScan::find(term.needle, store_.nameBytes(id)) != std::string_view::npos;
    case Term::Kind::regex: {
        // A pattern that failed to compile is cached as null and never matches.
        if (term.regex == nullptr) return false;
        const std::string_view name = store_.nameBytes(id);
        // The required literal is already folded, so one cheap byte scan rules names out before
        // the regex engine runs.
        if (term.literal && SubstringScan::find(*term.literal, name) == std::string_view::npos)
            return false;
        return term.regex->search(name, s.regex);
    }
    case Term::Kind::ext:
        return extensionMatches(term.needle, store_.nameBytes(id));
    case Term::Kind::pathContains:
        return pathContains(term, id);
    case Term::Kind::size:
        return hasAttributes(record) && term.size.holds(record.size);
    case Term::Kind::dateModified:
        return hasAttributes(record) && dateHolds(term.dates, record);
    case Term::Kind::type:
        return typeHolds(term.type, record);
    case Term::Kind::contains:
        return true;
    case Term::Kind::not_:
        // `prepare` pushes exactly one inner term for a negation, so `front()` is that term.
        return !holds(term.inner.front(), id, s);
    }
    return false;
}

std::optional<Scored> RecordEvaluator::score(const Matcher::PreparedList& list, std::uint32_t id,
                                             Matcher::Scratch& s) const {
    Scored best;
    bool scored = false;
    bool wordInName = false;
    // Terms missing from the name that a folder above may hold, by position: folders are
    // read last, and for several words only when some word is in the name.
    std::uint64_t inFolders = 0;
    // Grades compare as "smaller is better": a later term replaces `best` only if strictly better,
    // so on a tie the earlier term's offset is kept.
    const std::string_view name = store_.nameBytes(id);
    for (std::size_t i = 0; i < list.terms.size(); ++i) {
        const Matcher::PreparedTerm& term = list.terms[i];
        if (isScored(term.kind)) {
            const std::size_t p = SubstringScan::find(term.needle, name);
            if (p == std::string_view::npos) {
                if (!term.orInFolder) return std::nullopt;
                // Up to 64 deferred terms fit the bitmask. A term beyond that is checked against
                // the path right away.
                if (i < 64)
                    inFolders |= std::uint64_t{1} << i;
                else if (!pathContains(term, id))
                    return std::nullopt;
                continue;
            }
            // Used by the check after the loop: with several words, at least one must appear in
            // the record's own name.
            wordInName = wordInName || term.orInFolder;
            const MatchQuality q = SubstringScan::grade(name, p, term.needle.size());
            if (!scored || q < best.quality) best = {q, static_cast<std::int32_t>(p)};
            scored = true;
        } else if (((list.folderTerms >> i) & 1) != 0) {
            // A folder word: the record's own name first, as the walk up reads it.
            if (SubstringScan::find(term.needle, name) == std::string_view::npos)
                inFolders |= std::uint64_t{1} << i;
        } else if (!holds(term, id, s)) {
            // Filters and non-folder path terms must hold outright; one failure rejects the record
            // before any folder is read.
            return std::nullopt;
        }
    }
    if (list.severalWords && !wordInName) return std::nullopt;
    // For example, with "photos 2023" the record "2023.jpg" lacks "photos". That word's bit is
    // set, and the record matches only if `foldersOf(...).above(parent)` reports the word in some
    // ancestor.
    if (const std::uint64_t viaFolders = inFolders & list.folderTerms; viaFolders != 0) {
        const std::uint64_t above = s.foldersOf(store_, list).above(store_[id].parentID);
        if ((above & viaFolders) != viaFolders) return std::nullopt;
    }
    // Words with a "/" are looked for in the whole path.
    inFolders &= ~list.folderTerms;
    // The bits left over belong to words containing "/" (never in `folderTerms`). Shifting the
    // mask while `i` advances pairs each bit with its term, and each such word must appear in the
    // whole path.
    for (std::size_t i = 0; inFolders != 0; ++i, inFolders >>= 1)
        if ((inFolders & 1) != 0 && !pathContains(list.terms[i], id)) return std::nullopt;
    return best;
}

std::optional<Scored> RecordEvaluator::evaluate(const Matcher::Prepared& query, std::uint32_t id,
                                                Matcher::Scratch& s) const {
    // Without OR groups only the AND list is scored; otherwise the outcome is `bestOf` the groups'
    // scores.
    if (query.groups.empty()) return score(query.andTerms, id, s);
    return bestOf(query.groups,
                  [&](const Matcher::PreparedList& group) { return score(group, id, s); });
}

// Needles live in one shared string, and each term holds an offset and a length into it.
bool RecordEvaluator::holdsFast(const Matcher::CompiledTerm& term, const FileRecord& record,
                                std::string_view name, const std::string& needles) const {
    using Kind = Matcher::CompiledTerm::Kind;
    bool result = false;
    switch (term.kind) {
    case Kind::type:
        result = typeHolds(term.type, record);
        break;
    case Kind::size:
        result = hasAttributes(record) && term.size.holds(record.size);
        break;
    case Kind::dateModified:
        result = hasAttributes(record) && dateHolds(term.dates, record);
        break;
    case Kind::scoredSubstring:
    case Kind::booleanSubstring:
        result = SubstringScan::find(
                     std::string_view(needles).substr(term.needleOffset, term.needleLength),
                     name) != std::string_view::npos;
        break;
    case Kind::ext:
        result = extensionMatches(
            std::string_view(needles).substr(term.needleOffset, term.needleLength), name);
        break;
    }
    // Comparing against `negated` flips the outcome for a negated term without a separate branch.
    return result != term.negated;
}

std::optional<Scored> RecordEvaluator::scoreFast(const Matcher::CompiledQuery& query,
                                                 std::pair<std::size_t, std::size_t> range,
                                                 const FileRecord& record,
                                                 std::string_view name) const {
    Scored best;
    bool scored = false;
    // `range` is (first index, count). For example, {4, 3} tests terms 4, 5 and 6 of the compiled
    // query.
    for (std::size_t i = range.first; i < range.first + range.second; ++i) {
        const Matcher::CompiledTerm& term = query.terms[i];
        if (term.kind == Matcher::CompiledTerm::Kind::scoredSubstring) {
            const std::string_view needle =
                std::string_view(query.needles).substr(term.needleOffset, term.needleLength);
            const std::size_t p = SubstringScan::find(needle, name);
            // Every scored word must appear in the name; there is no folder fallback on this path.
            if (p == std::string_view::npos) return std::nullopt;
            const MatchQuality q = SubstringScan::grade(name, p, needle.size());
            if (!scored || q < best.quality) best = {q, static_cast<std::int32_t>(p)};
            scored = true;
        } else if (!holdsFast(term, record, name, query.needles)) {
            return std::nullopt;
        }
    }
    return best;
}

// MARK: - Matcher

Matcher::Matcher(std::shared_ptr<const IndexStore> store, WorkerPool* pool)
    : store_(std::move(store)), resolver_(*store_),
      pool_(pool != nullptr ? pool : &WorkerPool::shared()), kept_(std::make_unique<KeptLists>()) {}

// Defined here, where the types held by the matcher's pointers are complete.
Matcher::~Matcher() = default;

// Only a buffer larger than the one already kept replaces it; a smaller one is dropped.
void Matcher::reuse(std::vector<Match> spent) {
    if (spent.capacity() > spent_.capacity()) spent_ = std::move(spent);
}

// Assigning fresh objects frees the capacity; `clear()` would keep it.
void Matcher::releaseKept() {
    *kept_ = KeptLists{};
    spent_ = std::vector<Match>();
    wordBits_ = std::vector<std::uint64_t>();
}

// Counts capacities rather than sizes, since that is the memory actually held.
std::size_t Matcher::keptBytes() const {
    return kept_->bytes() + spent_.capacity() * sizeof(Match) +
           wordBits_.capacity() * sizeof(std::uint64_t);
}

void Matcher::setTrigrams(std::shared_ptr<const TrigramIndex> trigrams) {
    trigrams_ = std::move(trigrams);
}

// Keyed by the raw text. References to `unordered_map` elements survive later insertions, so
// prepared terms may keep referring to the cached needle.
const std::string& Matcher::needleFor(const std::string& text) {
    auto it = needleCache_.find(text);
    if (it == needleCache_.end())
        it = needleCache_.emplace(text, SubstringScan::folded(text)).first;
    return it->second;
}

const CompiledRegex* Matcher::regexFor(const std::string& pattern) {
    // A pattern that fails to compile is remembered as failed: it would fail again.
    auto it = regexCache_.find(pattern);
    if (it == regexCache_.end())
        it = regexCache_.emplace(pattern, CompiledRegex::compile(pattern)).first;
    return it->second.get();
}

// The literal is folded like the needles, so `SubstringScan::find` can test names with it. A
// pattern without a required literal is cached as nullopt too.
const std::optional<std::string>& Matcher::regexLiteralFor(const std::string& pattern) {
    auto it = regexLiteralCache_.find(pattern);
    if (it == regexLiteralCache_.end()) {
        std::optional<std::string> literal;
        if (auto bytes = RegexLiteral::required(pattern))
            literal = SubstringScan::folded(std::string(bytes->begin(), bytes->end()));
        it = regexLiteralCache_.emplace(pattern, std::move(literal)).first;
    }
    return it->second;
}

// `preparePath` stores a pointer to this entry, which stays valid as the map grows.
const std::u16string& Matcher::foldedPathNeedleFor(const std::string& text) {
    auto it = pathNeedleCache_.find(text);
    if (it == pathNeedleCache_.end()) it = pathNeedleCache_.emplace(text, caseFolded(text)).first;
    return it->second;
}

Matcher::PreparedTerm Matcher::prepare(const Term& term) {
    PreparedTerm p;
    p.kind = term.kind();
    switch (term.kind()) {
    case Term::Kind::substring:
    case Term::Kind::exactPhrase:
    case Term::Kind::ext:
        p.needle = needleFor(term.text());
        break;
    case Term::Kind::pathContains:
        preparePath(p, term.text());
        break;
    case Term::Kind::regex: {
        // The literal first: a name without it never runs the expression.
        const std::optional<std::string>& literal = regexLiteralFor(term.text());
        if (literal) p.literal = *literal;
        p.regex = regexFor(term.text());
        break;
    }
    case Term::Kind::size:
        p.size = term.sizeComparison();
        break;
    case Term::Kind::dateModified:
        // The date range is resolved against the clock once, at preparation, so every record of
        // one call is measured from the same moment.
        p.dates = term.dateConstraint().range(std::time(nullptr));
        break;
    case Term::Kind::type:
        p.type = term.typeConstraint();
        break;
    case Term::Kind::contains:
        break;
    case Term::Kind::not_:
        // The inner term is prepared recursively, with the same caches.
        p.inner.push_back(prepare(term.inner()));
        break;
    }
    return p;
}

void Matcher::preparePath(PreparedTerm& p, const std::string& text) {
    p.needle = needleFor(text);
    // The folded path needle and the ASCII flag are needed only for whole-path searches.
    p.pathHasSlash = text.find('/') != std::string::npos;
    if (p.pathHasSlash) {
        p.foldedPath = &foldedPathNeedleFor(text);
        p.pathIsAscii = isAscii(text);
    }
}

namespace {

// How much testing a term costs: its record's fields only, its name, an expression, a path.
int costOf(const Term& term) {
    // Costs rank the tests: record fields 0, name scans 1, regex 2, path walks 3.
    switch (term.kind()) {
    case Term::Kind::size:
    case Term::Kind::dateModified:
    case Term::Kind::type:
    case Term::Kind::contains:
        return 0;
    case Term::Kind::substring:
    case Term::Kind::exactPhrase:
    case Term::Kind::ext:
        return 1;
    case Term::Kind::regex:
        return 2;
    case Term::Kind::pathContains:
        return 3;
    case Term::Kind::not_:
        return costOf(term.inner());
    }
    // Reached only for a value outside the listed enumerators, which is treated as the costliest.
    return 3;
}

} // namespace

// The returned pointers refer into `terms` and stay valid only while that vector lives unchanged.
std::vector<const Term*> cheapestFirst(const std::vector<Term>& terms) {
    // Every term must hold, so their order does not change the answer, except among scored terms
    // (the first of equal grades gives the offset); a stable sort keeps those in query order.
    std::vector<const Term*> order;
    for (const Term& t : terms)
        order.push_back(&t);
    std::stable_sort(order.begin(), order.end(),
                     [](const Term* a, const Term* b) { return costOf(*a) < costOf(*b); });
    return order;
}

Matcher::PreparedList Matcher::prepareList(const std::vector<Term>& terms) {
    PreparedList list;
    // Decided before sorting, because it depends only on how many plain words there are.
    list.severalWords = plainWordCount(terms) >= 2;
    for (const Term* t : cheapestFirst(terms)) {
        PreparedTerm p = prepare(*t);
        // Each plain word of a multi-word list also gets path preparation, so it can fall back to
        // folder names or the whole path.
        if (list.severalWords && isPlainWord(*t)) {
            p.orInFolder = true;
            preparePath(p, t->text());
        }
        list.terms.push_back(std::move(p));
    }
    // Only the first 64 terms can own a bit of `folderTerms`.
    for (std::size_t i = 0; i < list.terms.size() && i < 64; ++i) {
        const PreparedTerm& p = list.terms[i];
        const bool readsFolders = p.orInFolder || p.kind == Term::Kind::pathContains;
        // Example: terms size, "docs", "a/b" give folder needles "", "docs", "" and `folderTerms`
        // 0b010; "a/b" is checked against the whole path instead.
        list.folderNeedles.push_back(readsFolders && !p.pathHasSlash ? p.needle
                                                                     : std::string_view());
        if (!list.folderNeedles.back().empty()) list.folderTerms |= std::uint64_t{1} << i;
    }
    return list;
}

Matcher::Prepared Matcher::prepareQuery(const Query& query) {
    Prepared prepared;
    prepared.andTerms = prepareList(query.andTerms);
    for (const auto& group : query.orGroups)
        prepared.groups.push_back(prepareList(group));
    return prepared;
}

bool Matcher::matches(const Term& term, std::uint32_t id) {
    // IDs at or beyond the count are answered false, not read.
    if (id >= store_->count()) return false;
    const PreparedTerm prepared = prepare(term);
    Scratch scratch;
    return RecordEvaluator(*store_, resolver_).holds(prepared, id, scratch);
}

std::vector<Match> Matcher::recordByRecord(const Query& query, Candidates candidates) {
    // An empty query matches nothing, not everything.
    if (query.andTerms.empty() && query.orGroups.empty()) return {};
    const Prepared prepared = prepareQuery(query);
    const RecordEvaluator evaluator(*store_, resolver_);
    const std::size_t count = store_->count();
    // Without candidates the shard index is the record ID itself.
    const std::size_t n = candidates ? candidates->size() : count;
    std::atomic<std::size_t> tested{0}, folderNames{0};
    // Candidates stay in the order given; a big list is tested in ordered shards.
    std::vector<Match> found = runSharded<Match>(
        *pool_, n, [&](std::size_t from, std::size_t to, std::vector<Match>& out) {
            Scratch scratch;
            // The reservation is capped at 4096 so that shards with few matches do not hold large
            // buffers.
            out.reserve(std::min<std::size_t>(to - from, 4096));
            for (std::size_t i = from; i < to; ++i) {
                const std::uint32_t id =
                    candidates ? (*candidates)[i] : static_cast<std::uint32_t>(i);
                // Candidate IDs beyond the store and deleted records are skipped and not counted
                // as tested.
                if (id >= count || store_->operator[](id).flags.contains(RecordFlags::deleted))
                    continue;
                ++scratch.recordsTested;
                if (const std::optional<Scored> r = evaluator.evaluate(prepared, id, scratch))
                    out.push_back(Match{id, r->quality, r->offset});
            }
            // Each shard adds its counts to the atomics once, at the end, rather than once per
            // record.
            tested += scratch.recordsTested;
            folderNames += scratch.folderNamesTested();
        });
    // Added onto `work_` rather than assigned, so the other steps of the same call keep their
    // counts.
    work_.recordsTested += tested;
    work_.folderNamesTested += folderNames;
    return found;
}

} // namespace ulmaro
