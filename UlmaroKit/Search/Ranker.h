#pragma once

#include "UlmaroKit/Search/Match.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace ulmaro {

class AncestorTable;
class IndexStore;
struct FileRecord;

struct RankedResult {
    Match match;
    std::int32_t score = 0;

    friend bool operator==(const RankedResult&, const RankedResult&) = default;
};

/// Puts the matches of one index into display order and keeps the best few: by quality
/// bucket first (applications matched exact, prefix or at a word start lifted into the
/// first), then by a position score inside each bucket. One ranker per store, used by one
/// thread at a time; its ancestor cache only grows, as the store never changes.
class Ranker {
public:
    explicit Ranker(std::shared_ptr<const IndexStore> store);
    ~Ranker();
    Ranker(Ranker&&) noexcept;
    Ranker& operator=(Ranker&&) noexcept;

    /// From this many matches on, `rank` scores on the worker pool, reading every folder's
    /// ancestors from a table of the whole store that the first such call builds. Rankers of
    /// one store share it: one made while another holds it starts with it.
    static constexpr std::size_t parallelThreshold = 32768;

    /// Takes the table from another ranker of the store, or builds it: the first ranking of
    /// `parallelThreshold` matches or more then need not. With a `cache` file the table is read
    /// from it when it was written for this store; otherwise the build is written there and
    /// served from the file written (a failed write is ignored). Used by one thread at a time,
    /// as `rank`.
    void prepareForManyMatches(const std::optional<std::filesystem::path>& cache = std::nullopt);
    /// The table the ranker holds, if any.
    const std::shared_ptr<const AncestorTable>& ancestorTable() const { return ancestors_; }

    /// At most `limit` results in display order; nothing for a limit below 1.
    std::vector<RankedResult> rank(std::span<const Match> matches, std::int64_t limit);

    /// The position score of one match (higher is better); `match.id` must be a record of the
    /// store. rank() passes over matches whose ID is not.
    std::int32_t score(const Match& match);

    /// Folder names that demote everything below them (compared byte for byte).
    static const std::set<std::string>& demotedPathComponents();

    /// The memory a ranking of `matches` matches on the worker pool sorts them in, every page
    /// written once. Made on any thread, for `adopt`.
    static std::vector<std::uint8_t> readyFor(std::size_t matches);
    /// Keeps `ready` for the rankings to come when it holds more than the memory kept.
    void adopt(std::vector<std::uint8_t> ready);
    /// Gives back the memory kept for later rankings.
    void releaseKept();
    /// Bytes kept for later rankings.
    std::size_t keptBytes() const { return buckets_.capacity(); }

private:
    struct AncestorInfo;
    class DirectoryCache;

    AncestorInfo ancestorInfo(std::uint32_t directory);
    bool hasAppWithin256(std::uint32_t parent) const;
    /// The score of a record below `parent` (null for a record without parent).
    std::int32_t scoreBelow(const FileRecord& r, const AncestorInfo* parent,
                            const Match& match) const;
    void prefetchAhead(std::span<const Match> matches, std::size_t i) const;
    /// `score`, from the match's own word of the table when the ranker holds one.
    std::int32_t tableOrCacheScore(const Match& match);
    std::vector<RankedResult> rankInParallel(std::span<const Match> matches, std::int64_t limit);

    std::shared_ptr<const IndexStore> store_;
    std::unique_ptr<DirectoryCache> directoryCache_;
    std::shared_ptr<const AncestorTable> ancestors_;
    // A bucket per match of a ranking on the pool, kept from one to the next: a million fresh
    // pages' faults at each first key otherwise.
    std::vector<std::uint8_t> buckets_;
};

} // namespace ulmaro
