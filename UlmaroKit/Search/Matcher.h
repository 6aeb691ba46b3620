#pragma once

#include "UlmaroKit/Index/PathResolver.h"
#include "UlmaroKit/Search/Match.h"
#include "UlmaroKit/Search/Query.h"
#include "UlmaroKit/Search/Term.h"
#include "UlmaroKit/Search/TrigramIndex.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ulmaro {

class IndexStore;
class CompiledRegex;
class WorkerPool;

/// Answers parsed queries over one store: a `Match` for every live record that satisfies the
/// query, in record order (or in the order of the candidates given).
///
/// On stores of 20000 records or more, common query shapes take specialised scans of the name
/// blob spread over the worker pool (optionally narrowed by a trigram index); their results are
/// always those a serial record-by-record scan would give.
///
/// Not safe for concurrent calls: every call may fill the caches. One owner, one thread at a
/// time. The store must outlive the matcher's use of it (it is held by shared pointer).
class Matcher {
public:
    /// Below this many matches, `matchWithFuzzyFallback` adds approximate ones.
    static constexpr std::size_t fuzzyFallbackThreshold = 5;
    static constexpr std::size_t maxFuzzyResults = 50;
    /// Stores this large take the shape dispatch; smaller ones the record-by-record path.
    static constexpr std::size_t wholeStoreDispatchThreshold = 20000;
    /// Records per shard of a parallel scan.
    static constexpr std::size_t recordsPerShard = 10000;
    /// Folder words look this far up: a record's test reads its own name and its nearest 255
    /// ancestors' names; the whole-store folder scan reads its own and 256 ancestors'.
    static constexpr std::size_t maxAncestorNames = 256;

    /// A list of record IDs to test instead of the whole store; nullopt means every record.
    using Candidates = std::optional<std::span<const std::uint32_t>>;

    /// What one call of `match` read, for the tests and benchmarks that bound its cost.
    struct Work {
        /// Records that word scans found holding a word in their own names.
        std::size_t wordHits = 0;
        /// Records whose own names were tested one by one against the query.
        std::size_t recordsTested = 0;
        /// Folder names tested against one word, on behalf of the records below them.
        std::size_t folderNamesTested = 0;
        /// Records whose parents were read to find what lies below the folders holding a word.
        std::size_t recordsRead = 0;
        /// Pieces of a store's file (records or names) that the several words' reads copied
        /// through the kernel instead of reading the mapping's pages (`RecordReader`).
        std::size_t piecesCopied = 0;
        /// Bytes of the sets of records the several words' lists were narrowed with.
        std::size_t candidateSetBytes = 0;
        /// Records the fuzzy fallback's scan reached (their names read unless the record
        /// rules them out).
        std::size_t fuzzyRecordsRead = 0;
    };

    /// Parallel scans run on `pool` (the process-wide pool when null).
    explicit Matcher(std::shared_ptr<const IndexStore> store, WorkerPool* pool = nullptr);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    const IndexStore& store() const { return *store_; }

    /// The block prefilter used for words of 3 bytes or more; null turns it off. It must have
    /// been built for this store.
    const std::shared_ptr<const TrigramIndex>& trigrams() const { return trigrams_; }
    void setTrigrams(std::shared_ptr<const TrigramIndex> trigrams);

    /// Every live record (of `candidates`, in their order, when given) that satisfies the query.
    std::vector<Match> match(const Query& query, Candidates candidates = std::nullopt);

    /// `match`, followed by up to 50 fuzzy matches when it found fewer than 5 and the query is
    /// one plain word of 3 to 32 bytes (lower-cased). Fuzzy matches are searched in the whole
    /// store whatever the candidates.
    std::vector<Match> matchWithFuzzyFallback(const Query& query,
                                              Candidates candidates = std::nullopt);

    /// `match` of several plain words, one of them `word` (folded), given every live record
    /// whose own name holds `word`, ascending with their grades (a sole word's answer without
    /// fuzzy matches): the same answer without reading the names for `word` again. None when
    /// a fresh search would read less, or the records do not follow their folders.
    std::optional<std::vector<Match>> matchWithWordHits(const Query& query, std::string_view word,
                                                        std::span<const Match> liveHits);

    /// Whether record `id` satisfies one term (no quality). `id` must be below the count.
    bool matches(const Term& term, std::uint32_t id);

    /// The work of the latest `match` (or `matchWithFuzzyFallback`).
    const Work& lastWork() const { return work_; }

    /// An answer its holders are done with: a later large answer is written into its memory.
    void reuse(std::vector<Match> spent);
    /// Gives back the memory kept for later answers (the scans' lists, and a spent answer's).
    void releaseKept();
    /// Bytes kept for later answers.
    std::size_t keptBytes() const;

    /// The memory the first keys write into, every page written once: each shard's list and
    /// the joined answer of a one-letter scan, as large as the widest letter or digit of the
    /// store's name sample makes them, and the byte and the bit per record of several words'
    /// walk along the folders of one (a word added to a common one). Made on any thread, for
    /// `adopt`.
    struct ReadyLists {
        std::vector<std::vector<Match>> shards;
        std::vector<Match> answer;
        std::vector<std::uint8_t> lent;
        std::vector<std::uint64_t> bits;
        std::size_t bytes() const;
    };
    static ReadyLists readyForFirstKeys(const IndexStore& store, WorkerPool* pool = nullptr);
    /// Keeps each of `ready`'s lists that holds more than the one kept for the same use.
    void adopt(ReadyLists ready);

    // Implementation types, shared by the matcher's source files only.
    struct PreparedTerm;
    struct PreparedList;
    struct Scratch;
    struct CompiledTerm;
    struct CompiledQuery;
    struct Prepared;
    struct KeptLists;

private:
    // Caches (filled on the calling thread, before any parallel work).
    const std::string& needleFor(const std::string& text);
    const CompiledRegex* regexFor(const std::string& pattern);
    const std::optional<std::string>& regexLiteralFor(const std::string& pattern);
    const std::u16string& foldedPathNeedleFor(const std::string& text);
    PreparedTerm prepare(const Term& term);
    void preparePath(PreparedTerm& p, const std::string& text);
    PreparedList prepareList(const std::vector<Term>& terms);
    Prepared prepareQuery(const Query& query);

    // Record-by-record path.
    std::vector<Match> recordByRecord(const Query& query, Candidates candidates);

    // Fast paths of the shape dispatch.
    std::vector<Match> dispatch(const Query& query);
    /// A sole word's hits, written into the memory of `into`.
    std::vector<Match> soleWord(std::string_view foldedNeedle, std::vector<Match> into = {});
    std::vector<Match> soleWordAmong(std::string_view foldedNeedle,
                                     std::span<const std::uint32_t> candidates);
    /// One word's matches among ascending candidates, by each candidate's name.
    std::vector<Match> soleWordTested(std::string_view foldedNeedle,
                                      std::span<const std::uint32_t> candidates);
    std::vector<Match> fullSubstringScan(std::string_view foldedNeedle, bool includeDeleted = false,
                                         std::vector<Match> into = {});
    std::vector<Match> scanBlocks(std::span<const std::uint32_t> blocks,
                                  std::string_view foldedNeedle, bool includeDeleted = false,
                                  std::vector<Match> into = {});
    std::vector<Match> severalWords(const Query& query);
    /// The distinct plain words of a list, folded, in query order.
    std::vector<std::string_view> plainNeedles(const std::vector<Term>& terms);
    /// What `wordsInNames` answers, by the cheaper of its two roads; none without a word that
    /// a folder name can hold.
    std::optional<std::vector<Match>> wordsMatches(const std::vector<std::string_view>& needles);
    /// OR groups, each of which names its candidates (several plain words, or a word or phrase
    /// in the name): the record tests over their union; none when a group names none.
    std::optional<std::vector<Match>> groupsFromCandidates(const Query& query);
    /// About how many names hold the needle.
    std::size_t estimatedNames(std::string_view foldedNeedle) const;
    /// Of several words, the one likely held by the fewest names; none without a word that a
    /// folder name can hold (no "/").
    std::optional<std::size_t> rarestWord(const std::vector<std::string_view>& needles,
                                          const std::vector<std::size_t>& estimates) const;
    /// The records whose own names hold some of the words, with each of the first 64 words
    /// without a "/" in them or above them; graded by the best word in the name, the earlier
    /// on a tie. The answer itself when the words are no more and none has a "/". Word `pivot`
    /// (the rarest, about `pivotNames` names hold it) is read first, and when no name holds it,
    /// nothing else is read; unless the sample saw it and a store read through would copy the
    /// names once a word: then every word is read in one read of the names.
    std::vector<Match> wordsInNames(const std::vector<std::string_view>& needles, std::size_t pivot,
                                    std::size_t pivotNames);
    /// `wordsInNames` with the pivot's hits found already, deleted records among them.
    std::vector<Match> wordsInNamesFrom(const std::vector<std::string_view>& needles,
                                        std::size_t pivot, std::vector<Match> rarest);
    /// `wordsInNames` with every word's hits found in one read of the names.
    std::vector<Match> wordsInOneRead(const std::vector<std::string_view>& needles);
    /// Whether more than `most` records lie below the folders whose names hold the word, told
    /// by the store's folder and children tables before a name of the blob is read; false when
    /// it keeps neither.
    bool foldersHoldMore(std::string_view foldedNeedle, std::size_t most);
    /// The same as `wordsInNames`, found from the records that word `pivot` reaches (in their
    /// own names or a folder's above them) by one walk over the store. About `expectedHits`
    /// names hold the pivot; when more than `mostBelow` records lie below the folders among
    /// them, the names road answers instead.
    std::vector<Match> wordsAlongFolders(const std::vector<std::string_view>& needles,
                                         std::size_t pivot, std::size_t expectedHits,
                                         std::size_t mostBelow);
    /// What `wordsAlongFolders` answers by walking up from every record to the folders holding
    /// word `pivot` (bits set in the matcher's bits): for records that come before their folders.
    std::vector<Match> wordsReached(const std::vector<std::string_view>& needles,
                                    std::size_t pivot);
    /// The same as `wordsInNames`, from the records the store's trigram lists and child ranges
    /// allow (`WordCandidates`), without a scan of the names; none when they cannot narrow the
    /// words.
    std::optional<std::vector<Match>> wordsFromLists(const std::vector<std::string_view>& needles);
    /// Whether some record's parent is one of the records whose bits are set.
    bool anyBelow(const std::vector<std::uint64_t>& holding);
    std::vector<Match> pathOnlyMatch(std::string_view needle);
    std::vector<Match> compiledWholeStore(const Query& query);
    /// The same as `compiledWholeStore`, testing only the cells the store's trigram lists allow
    /// for the words and extensions every record must hold; none when they narrow nothing, or
    /// too little to spare the scan.
    std::optional<std::vector<Match>> compiledFromLists(const Query& query);
    std::vector<Match> soleRegex(const Query& query, const std::string& pattern);
    /// The best fuzzy matches of the names not excluded; no name scanned may score above
    /// `ceiling`.
    std::vector<Match> fuzzyScan(std::string_view needle, std::span<const Match> excluding,
                                 int ceiling);

    // Whether the names lie in the blob in record order, so that scans can run over the blob's
    // bytes instead of name by name.
    bool namesInRecordOrder() const;
    // Bit r set when record r's own name holds the (folded) needle, deleted or not.
    std::vector<std::uint64_t> nameHoldsBits(std::string_view foldedNeedle);

    std::shared_ptr<const IndexStore> store_;
    PathResolver resolver_;
    WorkerPool* pool_;
    std::shared_ptr<const TrigramIndex> trigrams_;
    std::unordered_map<std::string, std::unique_ptr<CompiledRegex>> regexCache_; // null: failed
    std::unordered_map<std::string, std::optional<std::string>> regexLiteralCache_;
    std::unordered_map<std::string, std::string> needleCache_;
    std::unordered_map<std::string, std::u16string> pathNeedleCache_;
    // Scratch of several-word queries: a bit per record, all zero between calls; kept until
    // released, as the scans' lists are.
    std::vector<std::uint64_t> wordBits_;
    // The sole word scans' lists, kept from one call to the next until released, and the
    // memory of an answer spent, for the next sole word's answer.
    std::unique_ptr<KeptLists> kept_;
    std::vector<Match> spent_;
    Work work_;
};

} // namespace ulmaro
