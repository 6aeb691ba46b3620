#include "UlmaroKit/Search/AncestorTable.h"

#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/MappedFile.h"
#include "UlmaroKit/Platform/WorkerPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace ulmaro {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the cache file is the in-memory layout written out as-is");

// Magic, version, store checksum (2), record count, rules, hash of the words (2).
constexpr std::size_t ancestorHeaderWords = 8;

std::uint32_t readAncestorWord(const unsigned char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

} // namespace

AncestorTable AncestorTable::build(const IndexStore& store, DemotesBelow demotesBelow,
                                   WorkerPool& pool) {
    const std::size_t count = store.count();
    std::vector<std::uint32_t> words(count, 0);
    // Chunks fill in parallel. A walk reads what other chunks wrote so far and may compute
    // an ancestor again; every writer stores the same value, so the races are harmless.
    auto loadWord = [&](std::uint32_t id) {
        return std::atomic_ref<std::uint32_t>(words[id]).load(std::memory_order_relaxed);
    };
    // The word of `id` below a parent with `parent`'s word (0 for a record without parent).
    auto wordOf = [&](std::uint32_t id, std::uint32_t parent) {
        const FileRecord& r = store[id];
        const bool app = r.flags.contains(RecordFlags::isApp);
        std::int32_t depth = 0;
        std::int32_t appDistance = app ? 0 : -1;
        bool demoted = false;
        bool insideApp = false;
        if (parent != 0) {
            const FolderFacts above = folderFacts(parent);
            depth = above.depth + 1;
            demoted = above.demotesChildren;
            if (!app && above.appDistance >= 0) appDistance = above.appDistance + 1;
            insideApp = !app && above.appDistance >= 0 && above.appDistance < maxDepth;
        }
        const bool demotes = demoted || demotesBelow(store.nameBytes(id));
        return knownBit | static_cast<std::uint32_t>(depth) |
               static_cast<std::uint32_t>(appDistance + 1) << 9 |
               (demotes ? demotesChildrenBit : 0) | (demoted ? demotedBit : 0) |
               (insideApp ? insideAppBit : 0) | (app ? appBit : 0) |
               (r.flags.contains(RecordFlags::isHidden) ? hiddenBit : 0);
    };
    constexpr std::size_t chunk = 1 << 16;
    pool.parallelFor((count + chunk - 1) / chunk, [&](std::size_t c) {
        std::array<std::uint32_t, maxDepth> chain{};
        const std::size_t end = std::min(count, (c + 1) * chunk);
        for (std::size_t id = c * chunk; id < end; ++id) {
            if (loadWord(static_cast<std::uint32_t>(id)) != 0) continue;
            // Up to the first record known or the top, at most `maxDepth` links, then down.
            std::size_t k = 0;
            std::uint32_t cur = static_cast<std::uint32_t>(id);
            std::uint32_t below = 0;
            for (;;) {
                if (const std::uint32_t w = loadWord(cur); w != 0) {
                    below = w;
                    break;
                }
                if (store[cur].parentID == FileRecord::rootParentID) {
                    below = wordOf(cur, 0);
                    std::atomic_ref<std::uint32_t>(words[cur])
                        .store(below, std::memory_order_relaxed);
                    break;
                }
                if (k == maxDepth) break; // deeper than the table goes, or a loop
                chain[k++] = cur;
                cur = store[cur].parentID;
            }
            while (below != 0 && k > 0) {
                if (folderFacts(below).depth == maxDepth) break;
                const std::uint32_t node = chain[--k];
                below = wordOf(node, below);
                std::atomic_ref<std::uint32_t>(words[node]).store(below, std::memory_order_relaxed);
            }
        }
    });
    auto owned = std::make_shared<const std::vector<std::uint32_t>>(std::move(words));
    AncestorTable table;
    table.words_ = *owned;
    table.storage_ = std::move(owned);
    return table;
}

bool AncestorTable::operator==(const AncestorTable& other) const {
    return std::ranges::equal(words_, other.words_);
}

bool AncestorTable::isWellFormed(std::uint32_t w) {
    if (w == 0) return true;
    constexpr std::uint32_t fieldBits = 0x3FFFF;
    constexpr std::uint32_t usedBits =
        knownBit | fieldBits | demotesChildrenBit | demotedBit | insideAppBit | appBit | hiddenBit;
    if (!known(w) || (w & ~usedBits) != 0) return false;
    const FolderFacts facts = folderFacts(w);
    return facts.depth <= maxDepth && facts.appDistance <= facts.depth;
}

void AncestorTable::write(const std::filesystem::path& path, std::uint64_t storeChecksum,
                          std::uint32_t rules) const {
    // The writer would create a missing folder; a folder that went away must stay gone.
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::is_directory(folder))
        throw std::system_error(ENOENT, std::generic_category(), folder.string());

    const std::uint64_t hash = FastHash64::hash(words_.data(), byteSize());
    const std::array<std::uint32_t, ancestorHeaderWords> header = {
        cacheMagic,
        cacheVersion,
        static_cast<std::uint32_t>(storeChecksum),
        static_cast<std::uint32_t>(storeChecksum >> 32),
        static_cast<std::uint32_t>(words_.size()),
        rules,
        static_cast<std::uint32_t>(hash),
        static_cast<std::uint32_t>(hash >> 32)};
    // Renamed over the old cache in one step: a reader sees the old file or the new one.
    AtomicFileWriter writer(path, ".tmp");
    writer.write(std::span(reinterpret_cast<const unsigned char*>(header.data()),
                           header.size() * sizeof(std::uint32_t)));
    writer.write(std::span(reinterpret_cast<const unsigned char*>(words_.data()), byteSize()));
    writer.commit();
}

std::optional<AncestorTable> AncestorTable::load(const std::filesystem::path& path,
                                                 std::uint64_t storeChecksum,
                                                 std::uint32_t recordCount,
                                                 std::uint32_t rules) noexcept {
    try {
        // Every word is read below, so the page tables are built in one go.
        auto file = MappedFile::tryOpen(path, MappedFile::Options{.populate = true});
        constexpr std::size_t headerBytes = ancestorHeaderWords * 4;
        if (!file || file->size() != headerBytes + std::uint64_t{recordCount} * 4)
            return std::nullopt;
        const unsigned char* bytes = file->data();
        const std::uint64_t checksum =
            readAncestorWord(bytes + 8) | (std::uint64_t{readAncestorWord(bytes + 12)} << 32);
        if (readAncestorWord(bytes) != cacheMagic || readAncestorWord(bytes + 4) != cacheVersion ||
            checksum != storeChecksum || readAncestorWord(bytes + 16) != recordCount ||
            readAncestorWord(bytes + 20) != rules)
            return std::nullopt;

        // Check everything before trusting any of it: a word read as known is ranked as it
        // says, so a damaged one would misplace results for as long as the index lives.
        // The mapping is page-aligned and the words start on a word.
        std::span<const std::uint32_t> words(
            reinterpret_cast<const std::uint32_t*>(bytes + headerBytes), recordCount);
        const std::uint64_t hash =
            readAncestorWord(bytes + 24) | (std::uint64_t{readAncestorWord(bytes + 28)} << 32);
        if (FastHash64::hash(words.data(), words.size_bytes()) != hash) return std::nullopt;
        if (!std::ranges::all_of(words, isWellFormed)) return std::nullopt;

        AncestorTable table;
        table.words_ = words;
        table.storage_ = std::make_shared<const MappedFile>(std::move(*file));
        table.mapped_ = true;
        return table;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace ulmaro
