#pragma once

#include "UlmaroKit/Index/FileRecord.h"
#include "UlmaroKit/Index/NameLetters.h"
#include "UlmaroKit/Platform/UniqueFd.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ulmaro {

/// For each trigram of ASCII-folded name bytes (A–Z folded, keyed b0 << 16 | b1 << 8 | b2 as
/// the name windows key them) that stands in some name, the records, deleted ones too, whose
/// names hold it. Every such trigram has a list, so a trigram without one stands in no name.
/// Trigrams are counted within each name, never across two.
///
/// A list names cells of `cellRecords` consecutive records, a cell where some name of it holds
/// the trigram: as Elias–Fano codes of the cells' numbers (about 2 + log2(cells / listed) bits
/// a cell), or a bit per cell when that is smaller. Cells rather than records keep the lists of
/// every trigram within a quarter of the index or so; the names of a cell lie side by side, and the
/// record tests decide among them. A word is found among the cells every list of its trigrams
/// allows, without reading a name.
///
/// Stored as little-endian words: the sorted keys, the lists' starts (in 8-byte words of the
/// lists, one more than the keys) and the lists' lengths, read whole and checked against one
/// hash; then each list, led by the hash of its codes, read and checked only when a word asks
/// for it: a damaged part gives no list, never a wrong one. Immutable once made; safe to ask
/// from any number of threads.
class TrigramPostings {
public:
    static constexpr std::uint32_t cellRecords = 16;

    /// Whether a list of `cells` cells among `cellCount` is kept as a bit per cell.
    static bool bitPerCell(std::uint64_t cells, std::uint64_t cellCount);
    /// The 8-byte words a list of `cells` cells among `cellCount` is stored in, its hash too.
    static std::uint64_t storedWords(std::uint64_t cells, std::uint64_t cellCount);

    /// Reads an index's records and name bytes; false when a read fails.
    struct Source {
        std::function<bool(std::uint32_t first, std::span<FileRecord> into)> records;
        std::function<bool(std::uint64_t offset, std::span<unsigned char> into)> names;
    };

    /// Counts the trigrams of shards of records (from any threads, each shard once), places
    /// the lists, then fills them shard by shard in the same way. Names must lie in record
    /// order: a shard that meets one out of order builds nothing.
    class Builder {
    public:
        Builder(std::uint32_t recordCount, std::uint64_t blobLength);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;

        std::size_t shardCount() const { return shardCount_; }
        /// Notes the letters of the shard's names of 3 bytes or more in `letters` on the way,
        /// when given.
        void count(std::size_t shard, const Source& source, NameLetters* letters = nullptr);
        /// After every shard was counted: where each shard's IDs of each list go. False when a
        /// shard could not be counted.
        bool place();
        void fill(std::size_t shard, const Source& source);
        /// None when a shard failed, or the names read for the lists were not those counted.
        std::optional<TrigramPostings> finish() &&;

    private:
        struct Shard;
        struct Table;
        template <typename Visit, typename OnName>
        bool eachTrigram(std::size_t shard, const Source& source, Visit&& visit,
                         OnName&& onName) const;

        std::uint32_t recordCount_;
        std::uint64_t blobLength_;
        std::size_t shardCount_;
        std::unique_ptr<Shard[]> shards_;
        std::vector<std::uint32_t> keys_, starts_;
        std::shared_ptr<std::uint32_t[]> cells_;
        // Where the fill finds a trigram's list: by its dense index (a bit each, then the
        // list's number), or in the table.
        std::vector<std::uint64_t> listedDense_;
        std::shared_ptr<std::uint32_t[]> listOfDense_;
        std::unique_ptr<Table> listOfOther_;
    };

    /// The lists laid out as stored, read from `file` at `offset`; none when their keys,
    /// starts and lengths cannot be read, do not match `directoryHash`, or are unsound for
    /// `keyCount` keys and `wordCount` words of lists over `recordCount` records.
    static std::optional<TrigramPostings>
    reading(std::uint64_t keyCount, std::uint64_t wordCount, std::uint64_t directoryHash,
            std::uint32_t recordCount, std::shared_ptr<const UniqueFd> file, std::uint64_t offset);
    /// Bytes stored for `keyCount` keys and `wordCount` words of lists.
    static std::uint64_t storedBytes(std::uint64_t keyCount, std::uint64_t wordCount);

    /// The ascending cells whose names may hold `foldedNeedle`: the cell of every record whose
    /// ASCII-folded name holds it is among them. The intersection of its trigrams' lists; empty
    /// when some trigram of it stands in no name. None when it has under 3 bytes, or a list
    /// could not be read or is damaged.
    std::optional<std::vector<std::uint32_t>> cells(std::string_view foldedNeedle) const;
    /// The same cells as `cells`, a bit each (bit c of word c / 64), over `cellsOf` the record
    /// count: a word held all over the store costs a few kilobytes, never a list of its cells.
    std::optional<std::vector<std::uint64_t>> cellBits(std::string_view foldedNeedle) const;
    /// How many cells `recordCount` records make.
    static std::uint32_t cellsOf(std::uint32_t recordCount) {
        return static_cast<std::uint32_t>((std::uint64_t{recordCount} + cellRecords - 1) /
                                          cellRecords);
    }

    std::size_t keyCount() const { return keys_.size(); }
    /// The 8-byte words of the lists, their hashes included.
    std::uint64_t wordCount() const { return starts_.empty() ? 0 : starts_.back(); }
    /// The hash of the keys, starts and lengths as stored.
    std::uint64_t directoryHash() const;
    /// Whether these lists were built here (not read from a file): only they can be written.
    bool built() const { return !file_; }
    /// Hands the lists, as stored, to `write` in pieces, in order. Only for lists `built()`.
    void write(const std::function<void(std::span<const unsigned char>)>& write) const;

private:
    TrigramPostings() = default;
    /// List `k` as stored into `words`, its hash first and checked against the codes after it;
    /// false when it cannot be read or is damaged.
    bool codes(std::size_t k, std::vector<std::uint64_t>& words) const;
    /// Calls `visit` with each cell list `k`'s `codes` (its hash left out) name, ascending;
    /// false, with no call past the first unsound cell, when they are damaged or unsound.
    template <typename Visit>
    bool eachCell(std::size_t k, std::span<const std::uint64_t> codes, Visit&& visit) const;
    /// The lists of the trigrams of `foldedNeedle`, shortest first; empty when some trigram
    /// stands in no name, none when it has under 3 bytes.
    std::optional<std::vector<std::size_t>> listsOf(std::string_view foldedNeedle) const;
    /// List `k` kept as a bit per cell, without its hash, read into `stored`; none when it is
    /// not so kept, cannot be read, is damaged or unsound.
    std::optional<std::span<const std::uint64_t>>
    listBits(std::size_t k, std::vector<std::uint64_t>& stored) const;
    /// List `k`'s cells, ascending; none when they cannot be read, are damaged or unsound.
    std::optional<std::vector<std::uint32_t>> listCells(std::size_t k) const;
    std::uint64_t cellCount() const { return cellsOf(recordCount_); }

    std::uint32_t recordCount_ = 0;
    std::vector<std::uint32_t> keys_, starts_, lengths_;
    std::shared_ptr<const std::uint64_t[]> words_; // as built; read ones stay in the file
    std::shared_ptr<const UniqueFd> file_;
    std::uint64_t wordsOffset_ = 0;
};

} // namespace ulmaro
