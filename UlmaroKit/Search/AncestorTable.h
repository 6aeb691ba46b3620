#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace ulmaro {

class IndexStore;
class WorkerPool;

/// What ranking asks of a record and its ancestors, for every record of one store that lies
/// at most `maxDepth` levels below a record without parent: one word per record, built once
/// over the whole store in parallel, then read by any number of threads. Ranking a match
/// then reads the word instead of the record and its parent's chain. Records deeper than
/// that, and chains that loop, are not in it.
///
/// Immutable once built or loaded; copies share the words. A loaded table reads them in
/// place from the mapped cache file: clean page cache, not the process's own memory.
class AncestorTable {
public:
    static constexpr std::int32_t maxDepth = 256;

    /// "ANUL" on disk.
    static constexpr std::uint32_t cacheMagic = 0x4C554E41;
    /// Bumped whenever the words' layout changes.
    static constexpr std::uint32_t cacheVersion = 1;

    /// What a folder passes on to its children.
    struct FolderFacts {
        /// Ancestors up to the record without parent.
        std::int32_t depth = 0;
        /// Links up to the nearest application among the folder and its ancestors; -1: none.
        std::int32_t appDistance = -1;
        /// The folder's own name or an ancestor's demotes what lies below it.
        bool demotesChildren = false;
    };
    /// What the record's own score reads.
    struct RecordFacts {
        std::int32_t depth = 0;
        /// An ancestor's name demotes it.
        bool demoted = false;
        /// Not an application, with one among its nearest 256 ancestors.
        bool insideApp = false;
        bool isApp = false;
        bool isHidden = false;
    };
    /// Whether a name demotes everything below its folder.
    using DemotesBelow = bool (*)(std::string_view name);

    AncestorTable() = default;
    static AncestorTable build(const IndexStore& store, DemotesBelow demotes, WorkerPool& pool);

    /// Where the table of the index at `indexFile` is kept: "ancestors.bin" beside it, for the
    /// application and `lu` alike.
    static std::filesystem::path besideIndex(const std::filesystem::path& indexFile) {
        return indexFile.parent_path() / "ancestors.bin";
    }

    /// Writes the cache file atomically (a sibling "<name>.tmp.<tag>", renamed over the
    /// target). `rules` names the `DemotesBelow` the words were built with. Throws
    /// std::system_error, also when the target's folder does not exist.
    void write(const std::filesystem::path& path, std::uint64_t storeChecksum,
               std::uint32_t rules) const;
    /// Reads a cache file written for the store with this checksum and record count under
    /// the same rules. Never throws: a missing, foreign, other-store, wrongly sized or
    /// damaged file gives nothing, and the caller builds afresh.
    static std::optional<AncestorTable> load(const std::filesystem::path& path,
                                             std::uint64_t storeChecksum, std::uint32_t recordCount,
                                             std::uint32_t rules) noexcept;

    /// The record's word; read it with `known`, `folderFacts` and `recordFacts`.
    std::uint32_t word(std::uint32_t id) const { return id < words_.size() ? words_[id] : 0; }
    void prefetch(std::uint32_t id) const {
        if (id < words_.size()) __builtin_prefetch(&words_[id]);
    }
    std::span<const std::uint32_t> words() const { return words_; }
    std::size_t byteSize() const { return words_.size() * sizeof(std::uint32_t); }
    /// Whether the words are read in place from a cache file rather than held in memory.
    bool isMapped() const { return mapped_; }

    /// Equal words, wherever they live.
    bool operator==(const AncestorTable& other) const;

    static bool known(std::uint32_t w) { return (w & knownBit) != 0; }
    static FolderFacts folderFacts(std::uint32_t w) {
        return {static_cast<std::int32_t>(w & 0x1FF),
                static_cast<std::int32_t>((w >> 9) & 0x1FF) - 1, (w & demotesChildrenBit) != 0};
    }
    static RecordFacts recordFacts(std::uint32_t w) {
        return {static_cast<std::int32_t>(w & 0x1FF), (w & demotedBit) != 0,
                (w & insideAppBit) != 0, (w & appBit) != 0, (w & hiddenBit) != 0};
    }

private:
    static constexpr std::uint32_t demotesChildrenBit = 1u << 18;
    static constexpr std::uint32_t demotedBit = 1u << 19;
    static constexpr std::uint32_t insideAppBit = 1u << 20;
    static constexpr std::uint32_t appBit = 1u << 21;
    static constexpr std::uint32_t hiddenBit = 1u << 22;
    static constexpr std::uint32_t knownBit = 1u << 31;

    /// Whether a word can be one `build` writes: nothing, or known with its fields in range.
    static bool isWellFormed(std::uint32_t w);

    /// What the words live in: a built table's own vector, or the mapped cache file.
    std::shared_ptr<const void> storage_;
    std::span<const std::uint32_t> words_;
    bool mapped_ = false;
};

} // namespace ulmaro
