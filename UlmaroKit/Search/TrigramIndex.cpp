/*
 * Builds, looks up, saves and loads an index from each three-byte key of record names to the
 * ascending list of blocks (record id >> 10) whose names hold it. `build` counts distinct blocks
 * per key in a first pass, turns the counts into offsets, then fills the postings in a second
 * pass; the arrays live in shared storage that the index's spans point into. `candidateBlocks`
 * intersects the lists of a needle's trigrams, rarest first, and declines when too many blocks
 * survive. `write` stores the arrays after an eight-word header, and `load` maps that file and
 * checks every bound before handing out spans into the mapping.
 */
#include "UlmaroKit/Search/TrigramIndex.h"

#include "UlmaroKit/Index/TrigramKey.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/MappedFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

namespace ulmaro {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the cache file is the in-memory layout written out as-is");

// One entry per possible 24-bit key, so a key indexes the stamp and counter tables directly; each
// table is 64 MiB of 32-bit words.
constexpr std::size_t tableEntries = std::size_t{1} << 24;
constexpr std::uint32_t keyMask = 0xFFFFFF;
// `build` consults the cancel callback at ids 0, 65536, 131072 and so on.
constexpr std::uint32_t cancelPollInterval = 65536;
constexpr std::size_t headerWords = 8;

inline std::uint32_t keyByte(unsigned char b) {
    return TrigramKey::foldTable[b];
}

/// Calls visit(key) for each of the name's trigrams, in order, keyed as `TrigramKey::at`.
template <typename Visit>
inline void forEachTrigram(std::string_view name, Visit&& visit) {
    // A name with fewer bytes than the minimum gives no keys.
    if (name.size() < TrigramIndex::minNeedleLength) return;
    const auto* p = reinterpret_cast<const unsigned char*>(name.data());
    std::uint32_t key = (keyByte(p[0]) << 8) | keyByte(p[1]);
    for (std::size_t i = 2; i < name.size(); ++i) {
        // The key keeps the last three folded bytes, oldest highest; the mask drops the byte
        // before them, so a name of n bytes gives n - 2 keys.
        key = ((key << 8) | keyByte(p[i])) & keyMask;
        visit(key);
    }
}

// calloc, not value-initialised new: the kernel hands out zero pages lazily, so only the
// pages of keys that occur are ever touched.
struct FreeDeleter {
    void operator()(std::uint32_t* p) const { std::free(p); }
};
using Table = std::unique_ptr<std::uint32_t[], FreeDeleter>;

Table makeTable() {
    auto* p = static_cast<std::uint32_t*>(std::calloc(tableEntries, sizeof(std::uint32_t)));
    // A failed calloc is reported as `new` would report it.
    if (p == nullptr) throw std::bad_alloc();
    return Table(p);
}

/// Intersects two ascending lists into `running`, in place.
void intersectInto(std::vector<std::uint32_t>& running, std::span<const std::uint32_t> other) {
    std::size_t out = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < running.size() && j < other.size()) {
        if (running[i] < other[j]) {
            ++i;
        } else if (other[j] < running[i]) {
            ++j;
        } else {
            // `out` never passes `i`, so a common value written back never overwrites one not yet
            // read. Example: {1, 4, 7} and {4, 7, 9} leave {4, 7}.
            running[out++] = running[i];
            ++i;
            ++j;
        }
    }
    running.resize(out);
}

// The arrays of a built index.
struct OwnedArrays {
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> postings;
};

std::uint32_t readWord(const unsigned char* p) {
    std::uint32_t w;
    // memcpy reads a word at any alignment; the byte order is the native little-endian one the
    // file was written in.
    std::memcpy(&w, p, sizeof w);
    return w;
}

} // namespace

std::optional<TrigramIndex> TrigramIndex::build(const NameSource& names, std::uint32_t count,
                                                const std::function<bool()>& isCancelled) {
    TrigramIndex index;
    index.blockCount_ = blockCountFor(count);

    // `stamps[key]` holds the marker of the last block that counted the key, so a key met twice in
    // one block counts once; `counters[key]` ends the pass as the number of blocks holding it.
    Table stamps = makeTable();
    Table counters = makeTable();
    std::vector<std::uint32_t> keys;
    keys.reserve(100000);

    for (std::uint32_t id = 0; id < count; ++id) {
        // Cancelling gives no index at all rather than a partial one.
        if (id % cancelPollInterval == 0 && isCancelled && isCancelled()) return std::nullopt;
        // Markers start at 1 so that no block matches the zero the table starts with.
        const std::uint32_t marker = (id >> 10) + 1;
        forEachTrigram(names(id), [&](std::uint32_t key) {
            if (stamps[key] == marker) return;
            stamps[key] = marker;
            // A key is recorded the first time it is counted, so `keys` holds each occurring key
            // once.
            if (counters[key]++ == 0) keys.push_back(key);
        });
    }

    std::sort(keys.begin(), keys.end());

    auto arrays = std::make_shared<OwnedArrays>();
    std::vector<std::uint32_t>& starts = arrays->starts;
    std::vector<std::uint32_t>& postings = arrays->postings;
    starts.reserve(keys.size() + 1);
    std::uint64_t total = 0;
    // Prefix sums: each key's start is the total before it, and its counter becomes the write
    // cursor of its run. Example: keys held by 3 and 1 blocks get starts 0, 3 and the closing 4.
    for (std::uint32_t key : keys) {
        starts.push_back(static_cast<std::uint32_t>(total));
        const std::uint32_t blocks = counters[key];
        counters[key] = static_cast<std::uint32_t>(total);
        total += blocks;
        // The total is kept in 64 bits and checked after each add, so a count that the 32-bit
        // starts could not hold throws instead of wrapping.
        if (total > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("trigram postings exceed 32-bit counts");
    }
    starts.push_back(static_cast<std::uint32_t>(total));
    postings.assign(total, 0);

    // Markers of the second pass start above every marker of the first, so the stamp
    // table needs no clearing; ascending record order makes every run ascending and unique.
    // A source that answered differently in the first pass cannot make us write outside
    // the postings.
    const std::uint32_t secondBase = index.blockCount_ + 2;
    const auto postingCount = static_cast<std::uint32_t>(total);
    for (std::uint32_t id = 0; id < count; ++id) {
        const std::uint32_t block = id >> 10;
        const std::uint32_t marker = secondBase + block;
        forEachTrigram(names(id), [&](std::uint32_t key) {
            if (stamps[key] == marker) return;
            stamps[key] = marker;
            // Each write advances the key's cursor, filling its run in the order blocks are met.
            if (counters[key] < postingCount) postings[counters[key]++] = block;
        });
    }

    arrays->keys = std::move(keys);
    // The spans point into the vectors owned by `arrays`, which `storage_` keeps alive for as long
    // as any copy of the index.
    index.keys_ = arrays->keys;
    index.postingStart_ = starts;
    index.postings_ = postings;
    index.storage_ = std::move(arrays);
    return index;
}

std::span<const std::uint32_t> TrigramIndex::blocksFor(std::uint32_t key) const {
    // Keys are ascending and unique, so a binary search finds the run; an absent key gives an
    // empty list.
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
    if (it == keys_.end() || *it != key) return {};
    const auto i = static_cast<std::size_t>(it - keys_.begin());
    return postings_.subspan(postingStart_[i], postingStart_[i + 1] - postingStart_[i]);
}

std::optional<std::vector<std::uint32_t>>
TrigramIndex::candidateBlocks(std::string_view needle) const {
    // Too short a needle has no trigram to look up, so the index gives no answer.
    if (needle.size() < minNeedleLength) return std::nullopt;

    std::vector<std::span<const std::uint32_t>> slices;
    slices.reserve(needle.size() - 2);
    bool missing = false;
    forEachTrigram(needle, [&](std::uint32_t key) {
        // After the first absent trigram the rest are not looked up.
        if (missing) return;
        auto slice = blocksFor(key);
        if (slice.empty())
            missing = true;
        else
            slices.push_back(slice);
    });
    // A trigram no block holds means no block can hold the needle: an empty list, not "no answer".
    if (missing) return std::vector<std::uint32_t>{};

    // Starting from the rarest trigram bounds the work by its list.
    std::stable_sort(slices.begin(), slices.end(),
                     [](const auto& a, const auto& b) { return a.size() < b.size(); });
    std::vector<std::uint32_t> running(slices.front().begin(), slices.front().end());
    for (std::size_t i = 1; i < slices.size(); ++i) {
        intersectInto(running, slices[i]);
        // Once nothing survives, the remaining lists cannot add any block back.
        if (running.empty()) return running;
    }

    const double blocks = blockCount_ == 0 ? 1.0 : static_cast<double>(blockCount_);
    // Example: 30 surviving blocks out of 100 give 0.3, compared against `usefulnessThreshold`; a
    // zero block count divides by 1 instead of 0.
    if (static_cast<double>(running.size()) / blocks <= usefulnessThreshold) return running;
    // Too many surviving blocks gives the same no-answer result as a too-short needle.
    return std::nullopt;
}

TrigramIndex::RecordRange TrigramIndex::range(std::uint32_t block, std::uint32_t recordCount) {
    // The product is taken in 64 bits so a large block number cannot wrap, and the end is clamped
    // so the last block may hold fewer records.
    const std::uint64_t begin = std::uint64_t{block} * blockSize;
    const std::uint64_t end = std::min<std::uint64_t>(begin + blockSize, recordCount);
    return {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)};
}

bool TrigramIndex::operator==(const TrigramIndex& other) const {
    // Contents are compared, not storage, so a built index and one loaded from its file compare
    // equal.
    return blockCount_ == other.blockCount_ && std::ranges::equal(keys_, other.keys_) &&
           std::ranges::equal(postingStart_, other.postingStart_) &&
           std::ranges::equal(postings_, other.postings_);
}

void TrigramIndex::write(const std::filesystem::path& path, std::uint64_t storeChecksum) const {
    // The writer would create a missing folder; a vanished catalog folder must stay gone.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(folder))
        throw std::system_error(ENOENT, std::generic_category(), folder.string());

    std::vector<std::uint32_t> words;
    words.reserve(headerWords + keys_.size() + postingStart_.size() + postings_.size());
    // Header: magic, version, checksum low word then high word, block count, key count, posting
    // count, and a zero word filling it to eight.
    words.push_back(cacheMagic);
    words.push_back(cacheVersion);
    words.push_back(static_cast<std::uint32_t>(storeChecksum));
    words.push_back(static_cast<std::uint32_t>(storeChecksum >> 32));
    words.push_back(blockCount_);
    words.push_back(static_cast<std::uint32_t>(keys_.size()));
    words.push_back(static_cast<std::uint32_t>(postings_.size()));
    words.push_back(0);
    // Keys, keyCount + 1 starts and the postings follow, giving headerWords + 2 * keyCount + 1 +
    // postingCount words, the size `load` requires.
    words.insert(words.end(), keys_.begin(), keys_.end());
    words.insert(words.end(), postingStart_.begin(), postingStart_.end());
    words.insert(words.end(), postings_.begin(), postings_.end());

    // Renamed over the old cache in one step: a reader sees the old file or the new one.
    AtomicFileWriter writer(path, ".tmp");
    writer.write(std::span(reinterpret_cast<const unsigned char*>(words.data()),
                           words.size() * sizeof(std::uint32_t)));
    writer.commit();
}

std::optional<TrigramIndex> TrigramIndex::load(const std::filesystem::path& path,
                                               std::uint64_t storeChecksum,
                                               std::uint32_t recordCount) noexcept {
    // Any throw while opening or reading turns into no index, so a bad cache is treated as absent.
    try {
        auto file = MappedFile::tryOpen(path, MappedFile::Options{});
        if (!file || file->size() < headerWords * 4) return std::nullopt;
        const unsigned char* bytes = file->data();

        // The checksum is read as written, low word at byte 8 and high word at byte 12.
        const std::uint64_t checksum =
            readWord(bytes + 8) | (std::uint64_t{readWord(bytes + 12)} << 32);
        if (readWord(bytes) != cacheMagic || readWord(bytes + 4) != cacheVersion ||
            checksum != storeChecksum)
            return std::nullopt;

        const std::uint32_t blockCount = readWord(bytes + 16);
        // The counts are widened to 64 bits so that 2 * keyCount + 1 cannot wrap.
        const std::uint64_t keyCount = readWord(bytes + 20);
        const std::uint64_t postingCount = readWord(bytes + 24);
        // A cache built for a different number of records is refused.
        if (blockCount != blockCountFor(recordCount)) return std::nullopt;
        // The file must hold exactly the header and the three arrays the counts describe.
        if (file->size() / 4 != headerWords + 1 + 2 * keyCount + postingCount) return std::nullopt;

        // The mapping is page-aligned and every array starts on a word.
        const auto* words = reinterpret_cast<const std::uint32_t*>(bytes) + headerWords;
        std::span<const std::uint32_t> keys(words, keyCount);
        std::span<const std::uint32_t> starts(words + keyCount, keyCount + 1);
        std::span<const std::uint32_t> postings(words + 2 * keyCount + 1, postingCount);

        // Check everything before trusting any of it: a lookup indexes postings by these
        // starts, and the matcher turns block numbers into record ranges.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Keys must be strictly ascending and within 24 bits, as the binary search in
            // `blocksFor` needs.
            if (keys[i] > keyMask || (i > 0 && keys[i] <= keys[i - 1])) return std::nullopt;
        }
        // Starts must run from 0 to postingCount without decreasing, so every subspan stays inside
        // the postings.
        if (starts.front() != 0 || starts.back() != postingCount) return std::nullopt;
        for (std::size_t i = 0; i < keyCount; ++i) {
            if (starts[i + 1] < starts[i]) return std::nullopt;
        }
        for (std::size_t i = 0; i < keyCount; ++i) {
            for (std::uint32_t p = starts[i]; p < starts[i + 1]; ++p) {
                // Each run must list blocks below the block count in strictly ascending order, as
                // `build` makes them and as `intersectInto` needs.
                if (postings[p] >= blockCount) return std::nullopt;
                if (p > starts[i] && postings[p] <= postings[p - 1]) return std::nullopt;
            }
        }

        TrigramIndex index;
        index.keys_ = keys;
        index.postingStart_ = starts;
        index.postings_ = postings;
        index.blockCount_ = blockCount;
        // The mapping moves into shared storage so the spans stay valid after this function
        // returns and in every copy.
        index.storage_ = std::make_shared<const MappedFile>(std::move(*file));
        index.mapped_ = true;
        return index;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace ulmaro
