#pragma once

#include "UlmaroKit/Index/FileRecord.h"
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
/// the name windows key them) that stands in few names, the ascending IDs of every record,
/// deleted ones too, whose name holds it. A trigram has either the whole list or none: a word
/// is then found only among the records of its trigrams' lists. Trigrams are counted within
/// each name, never across two.
///
/// Which trigrams get a list: those in at most max(16, records / 512) names (and 32,766, past
/// 16 million records), rarest first, until the lists hold as many IDs as there are records.
///
/// Stored as little-endian words: the sorted keys, the lists' starts (one more than the keys),
/// a hash per block of `idsPerBlock` IDs, then the IDs. The keys, starts and block hashes are
/// read whole and checked against one hash; a list reads and checks only its blocks, so a
/// damaged part gives no list, never a wrong one. Immutable once made; safe to ask from any
/// number of threads.
class TrigramPostings {
public:
    static constexpr std::size_t idsPerBlock = 1024;
    static constexpr std::uint32_t leastLimit = 16;
    static constexpr std::uint32_t mostLimit = 32766;

    /// How many names a trigram may stand in and still get a list.
    static std::uint32_t nameLimit(std::uint32_t recordCount) {
        return std::min(std::max(leastLimit, recordCount / 512), mostLimit);
    }

    /// Reads an index's records and name bytes; false when a read fails.
    struct Source {
        std::function<bool(std::uint32_t first, std::span<FileRecord> into)> records;
        std::function<bool(std::uint64_t offset, std::span<unsigned char> into)> names;
    };

    /// Counts the trigrams of shards of records (from any threads, each shard once), chooses
    /// the lists, then fills them shard by shard in the same way. Names must lie in record
    /// order: a shard that meets one out of order builds nothing.
    class Builder {
    public:
        Builder(std::uint32_t recordCount, std::uint64_t blobLength);
        ~Builder();
        Builder(const Builder&) = delete;
        Builder& operator=(const Builder&) = delete;

        std::size_t shardCount() const { return shardCount_; }
        void count(std::size_t shard, const Source& source);
        /// After every shard was counted: chooses the trigrams and where each shard's IDs go.
        /// False when a shard could not be counted.
        bool place();
        void fill(std::size_t shard, const Source& source);
        /// None when a shard failed, or the names read for the lists were not those counted.
        std::optional<TrigramPostings> finish() &&;

    private:
        struct Shard;
        struct Table;
        template <typename Visit>
        bool eachTrigram(std::size_t shard, const Source& source, Visit&& visit) const;

        std::uint32_t recordCount_;
        std::uint64_t blobLength_;
        std::size_t shardCount_;
        std::unique_ptr<Shard[]> shards_;
        std::vector<std::uint32_t> keys_, starts_;
        std::shared_ptr<std::uint32_t[]> ids_;
        // Where the fill finds a trigram's list: by its dense index (a bit each, then the
        // list's number), or in the table.
        std::vector<std::uint64_t> listedDense_;
        std::shared_ptr<std::uint32_t[]> listOfDense_;
        std::unique_ptr<Table> listOfOther_;
    };

    /// The lists laid out as stored, read from `file` at `offset`; none when their keys,
    /// starts or block hashes cannot be read, do not match `directoryHash`, or are unsound for
    /// `keyCount` keys and `idCount` IDs below `recordCount`.
    static std::optional<TrigramPostings>
    reading(std::uint64_t keyCount, std::uint64_t idCount, std::uint64_t directoryHash,
            std::uint32_t recordCount, std::shared_ptr<const UniqueFd> file, std::uint64_t offset);
    /// Bytes stored for `keyCount` keys and `idCount` IDs.
    static std::uint64_t storedBytes(std::uint64_t keyCount, std::uint64_t idCount);

    /// The ascending IDs of the records whose names may hold `foldedNeedle`: every record whose
    /// ASCII-folded name holds it is among them. The intersection of the lists of its trigrams
    /// that have one. None when no trigram of it has a list (under 3 bytes, or every trigram
    /// common), or a list could not be read or is damaged.
    std::optional<std::vector<std::uint32_t>> candidates(std::string_view foldedNeedle) const;

    std::size_t keyCount() const { return keys_.size(); }
    std::size_t idCount() const { return idCount_; }
    /// The hash of the keys, starts and block hashes as stored.
    std::uint64_t directoryHash() const;
    /// Whether these lists were built here (not read from a file): only they can be written.
    bool built() const { return !file_; }
    /// Hands the lists, as stored, to `write` in pieces, in order. Only for lists `built()`.
    void write(const std::function<void(std::span<const unsigned char>)>& write) const;

private:
    TrigramPostings() = default;
    /// List `k`'s IDs; none when they cannot be read or are damaged.
    std::optional<std::vector<std::uint32_t>> list(std::size_t k) const;
    static std::vector<std::uint64_t> blockHashesOf(std::span<const std::uint32_t> ids);

    std::uint32_t recordCount_ = 0;
    std::size_t idCount_ = 0;
    std::vector<std::uint32_t> keys_, starts_;
    std::vector<std::uint64_t> blockHashes_;
    std::shared_ptr<const std::uint32_t[]> ids_; // as built; read ones stay in the file
    std::shared_ptr<const UniqueFd> file_;
    std::uint64_t idsOffset_ = 0;
};

} // namespace ulmaro
