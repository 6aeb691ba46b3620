#include "UlmaroKit/Index/EliasFano.h"
#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Index/TrigramKey.h"
#include "UlmaroKit/Index/TrigramPostings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <string_view>
#include <sys/mman.h>

namespace ulmaro {
namespace {

constexpr std::size_t shardRecords = std::size_t{1} << 17;
constexpr std::size_t recordsAPiece = 2048;
constexpr std::size_t namesAPiece = 64 * 1024;
constexpr std::uint32_t notDense = UINT32_MAX;

// A count is noted in 32 bits: the shard's cell that noted it last, so that a cell whose names
// hold a trigram twice counts once, and how many cells (the other bits, more than a shard
// holds).
constexpr std::size_t shardCells = shardRecords / TrigramPostings::cellRecords;
static_assert(shardRecords % TrigramPostings::cellRecords == 0, "a cell lies in one shard");
constexpr unsigned countBits = 32 - static_cast<unsigned>(std::countr_zero(shardCells));
constexpr std::uint32_t countCeiling = (1u << countBits) - 1;
static_assert(shardCells << countBits == std::uint64_t{1} << 32);
static_assert(shardCells < countCeiling);

using Byte = unsigned char;

// The 63 folded bytes that make up nearly every name, each a code of 6 bits in the order of the
// bytes (0 for any other): a trigram of three of them is counted in a dense array of 2^18
// entries, in key order, where a table would chase a probe per trigram.
constexpr std::array<Byte, 256> codeOfFolded = [] {
    std::array<Byte, 256> code{};
    const std::string_view common = " !#$%&'()+,-.0123456789;=@[]_abcdefghijklmnopqrstuvwxyz{}~"
                                    "\xA4\xA9\xB6\xBC\xC3";
    Byte next = 1;
    for (std::size_t c = 0; c < 256; ++c)
        if (common.find(static_cast<char>(c)) != std::string_view::npos) code[c] = next++;
    return code;
}();
static_assert(*std::max_element(codeOfFolded.begin(), codeOfFolded.end()) == 63);
// The code of a byte as names hold it, capitals folded.
constexpr std::array<Byte, 256> codeOfByte = [] {
    std::array<Byte, 256> code{};
    for (std::size_t c = 0; c < 256; ++c)
        code[c] = codeOfFolded[TrigramKey::foldTable[c]];
    return code;
}();
constexpr std::size_t denseCount = std::size_t{1} << 18;

constexpr std::array<Byte, 64> byteOfCode = [] {
    std::array<Byte, 64> byte{};
    for (std::size_t c = 0; c < 256; ++c)
        if (codeOfFolded[c] != 0) byte[codeOfFolded[c]] = static_cast<Byte>(c);
    return byte;
}();

constexpr std::uint32_t denseOf(std::uint32_t key) {
    const Byte a = codeOfFolded[key >> 16], b = codeOfFolded[(key >> 8) & 0xFF],
               c = codeOfFolded[key & 0xFF];
    if (a == 0 || b == 0 || c == 0) return notDense;
    return std::uint32_t{a} << 12 | std::uint32_t{b} << 6 | c;
}

constexpr std::uint32_t cellsIn(std::uint32_t noted) {
    return noted & countCeiling;
}

// Notes the shard's cell `local` in a count; without a branch, as names come unforeseen.
inline void note(std::uint32_t& noted, std::uint32_t local) {
    const std::uint32_t n = cellsIn(noted);
    const bool again = (noted >> countBits) == local && n != 0;
    noted = local << countBits | (n + !again);
}

constexpr std::uint32_t keyOfDense(std::uint32_t dense) {
    return std::uint32_t{byteOfCode[dense >> 12]} << 16 |
           std::uint32_t{byteOfCode[(dense >> 6) & 63]} << 8 | byteOfCode[dense & 63];
}

// `n` zeroed values whose page tables are built in one call: on virtual machines each page
// first touched costs microseconds, and the check that builds the lists is paid by a search.
template <typename T>
std::shared_ptr<T[]> populatedZeros(std::size_t n) {
    if (n == 0) return nullptr;
    // Whole huge pages where the kernel gives them: a list's next ID lands anywhere in the
    // array, and on virtual machines each miss of the address cache walks two page tables.
    constexpr std::size_t huge = std::size_t{2} << 20;
    const std::size_t bytes = (n * sizeof(T) + huge - 1) / huge * huge;
    void* p =
        ::mmap(nullptr, bytes + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<unsigned char*>(p);
    auto* aligned = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(start) + huge - 1) / huge * huge);
    if (aligned != start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    if (const std::size_t after = huge - static_cast<std::size_t>(aligned - start); after > 0)
        ::munmap(aligned + bytes, after);
    ::madvise(aligned, bytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    ::madvise(aligned, bytes, MADV_POPULATE_WRITE);
#endif
    return std::shared_ptr<T[]>(reinterpret_cast<T*>(aligned),
                                [bytes](T* q) { ::munmap(static_cast<void*>(q), bytes); });
}

} // namespace

// The trigrams outside the dense array, in a small open-addressing table: a count, or once
// placed, the number of their list.
struct TrigramPostings::Builder::Table {
    struct Slot {
        std::uint32_t keyPlusOne = 0;
        std::uint32_t value = 0;
    };
    std::vector<Slot> slots = std::vector<Slot>(std::size_t{1} << 8);
    std::size_t used = 0;

    std::size_t home(std::uint32_t key) const {
        const auto bits = static_cast<unsigned>(std::countr_zero(slots.size()));
        return (key * 0x9E3779B1u) >> (32 - bits);
    }

    Slot* find(std::uint32_t key) {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = home(key);; i = (i + 1) & mask) {
            if (slots[i].keyPlusOne == key + 1) return &slots[i];
            if (slots[i].keyPlusOne == 0) return nullptr;
        }
    }

    Slot& add(std::uint32_t key) {
        if (2 * (used + 1) > slots.size()) grow();
        const std::size_t mask = slots.size() - 1;
        std::size_t i = home(key);
        for (; slots[i].keyPlusOne != 0; i = (i + 1) & mask)
            if (slots[i].keyPlusOne == key + 1) return slots[i];
        ++used;
        slots[i].keyPlusOne = key + 1;
        return slots[i];
    }

    void grow() {
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& s : old) {
            if (s.keyPlusOne == 0) continue;
            std::size_t i = home(s.keyPlusOne - 1);
            while (slots[i].keyPlusOne != 0)
                i = (i + 1) & mask;
            slots[i] = s;
        }
    }
};

// One stretch of records: how many of its cells hold each trigram, then where its cells of each
// list go.
struct TrigramPostings::Builder::Shard {
    std::shared_ptr<std::uint32_t[]> dense;
    Table other;
    std::vector<std::uint32_t> next, end; // per list
    std::vector<std::uint32_t> lastCell;  // one past the latest cell a list took
    bool failed = false;

    std::uint32_t countOf(std::uint32_t key) {
        const std::uint32_t d = denseOf(key);
        if (d != notDense) return cellsIn(dense[d]);
        const Table::Slot* slot = other.find(key);
        return slot ? cellsIn(slot->value) : 0;
    }
};

TrigramPostings::Builder::Builder(std::uint32_t recordCount, std::uint64_t blobLength)
    : recordCount_(recordCount), blobLength_(blobLength),
      shardCount_((recordCount + shardRecords - 1) / shardRecords),
      shards_(std::make_unique<Shard[]>(shardCount_)), listOfOther_(std::make_unique<Table>()) {}

TrigramPostings::Builder::~Builder() = default;

// Calls `onName(id, name)` for each name of 3 bytes or more of the shard's records, then
// `visit(id, dense, bytes)` for each of its trigrams, in record order (a name holding one twice,
// twice); false when a read failed, a name lies out of order or past the blob, or `visit` said
// false.
template <typename Visit, typename OnName>
bool TrigramPostings::Builder::eachTrigram(std::size_t shard, const Source& source, Visit&& visit,
                                           OnName&& onName) const {
    const std::size_t first = shard * shardRecords;
    const std::size_t last = std::min<std::size_t>(recordCount_, first + shardRecords);
    std::vector<FileRecord> records(std::min(recordsAPiece, last - first));
    std::vector<Byte> names(
        static_cast<std::size_t>(std::min<std::uint64_t>(namesAPiece, blobLength_)));
    std::uint64_t held = 0, heldEnd = 0, previousEnd = 0;
    for (std::size_t r = first; r < last; r += records.size()) {
        const std::span piece(records.data(), std::min(records.size(), last - r));
        if (!source.records(static_cast<std::uint32_t>(r), piece)) return false;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            const std::uint64_t at = piece[i].nameOffset, end = at + piece[i].nameLen;
            if (at < previousEnd || end > blobLength_) return false;
            previousEnd = end;
            if (end - at < 3) continue;
            if (at < held || end > heldEnd) {
                held = at;
                heldEnd = std::min<std::uint64_t>(blobLength_, at + names.size());
                if (!source.names(held, std::span(names.data(), heldEnd - held))) return false;
            }
            const Byte* p = names.data() + (at - held);
            const auto id = static_cast<std::uint32_t>(r + i);
            onName(id, std::string_view(reinterpret_cast<const char*>(p), end - at));
            // Rolled byte by byte: the dense index, and which of the three bytes have no code
            // (a bit each).
            std::uint32_t dense = std::uint32_t{codeOfByte[p[0]]} << 6 | codeOfByte[p[1]];
            std::uint32_t uncoded = (codeOfByte[p[0]] == 0) << 1 | (codeOfByte[p[1]] == 0);
            for (std::size_t j = 2; j < end - at; ++j) {
                const Byte code = codeOfByte[p[j]];
                dense = (dense << 6 | code) & (denseCount - 1);
                uncoded = (uncoded << 1 | (code == 0)) & 7;
                if (!visit(id, uncoded == 0 ? dense : notDense, p + j - 2)) return false;
            }
        }
    }
    return true;
}

void TrigramPostings::Builder::count(std::size_t shard, const Source& source,
                                     NameLetters* letters) {
    Shard& s = shards_[shard];
    s.dense = populatedZeros<std::uint32_t>(denseCount);
    const std::size_t first = shard * shardRecords;
    s.failed = !eachTrigram(
        shard, source,
        [&](std::uint32_t id, std::uint32_t d, const Byte* t) {
            const auto local = static_cast<std::uint32_t>((id - first) / cellRecords);
            note(d != notDense ? s.dense[d] : s.other.add(TrigramKey::at(t)).value, local);
            return true;
        },
        [&](std::uint32_t id, std::string_view name) {
            if (letters) letters->note(id, name);
        });
}

bool TrigramPostings::Builder::place() {
    for (std::size_t s = 0; s < shardCount_; ++s)
        if (shards_[s].failed) return false;
    // Every trigram that stands in some name gets its list.
    Table otherTotal;
    for (std::size_t s = 0; s < shardCount_; ++s)
        for (const Table::Slot& slot : shards_[s].other.slots)
            if (slot.keyPlusOne != 0) otherTotal.add(slot.keyPlusOne - 1).value = 1;
    for (std::uint32_t d = 0; d < denseCount && shardCount_ > 0; ++d)
        for (std::size_t s = 0; s < shardCount_; ++s)
            if (cellsIn(shards_[s].dense[d]) != 0) {
                keys_.push_back(keyOfDense(d));
                break;
            }
    for (const Table::Slot& slot : otherTotal.slots)
        if (slot.keyPlusOne != 0) keys_.push_back(slot.keyPlusOne - 1);
    std::sort(keys_.begin(), keys_.end());
    // Each list's IDs in shard order: each shard writes its own stretch of it, ascending.
    starts_.assign(keys_.size() + 1, 0);
    listedDense_.assign(denseCount / 64, 0);
    listOfDense_ = populatedZeros<std::uint32_t>(denseCount);
    for (std::size_t s = 0; s < shardCount_; ++s) {
        shards_[s].next.resize(keys_.size());
        shards_[s].end.resize(keys_.size());
        shards_[s].lastCell.assign(keys_.size(), 0);
    }
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        const std::uint32_t d = denseOf(keys_[k]);
        if (d != notDense) {
            listedDense_[d / 64] |= std::uint64_t{1} << (d % 64);
            listOfDense_[d] = static_cast<std::uint32_t>(k);
        } else {
            listOfOther_->add(keys_[k]).value = static_cast<std::uint32_t>(k);
        }
        std::uint32_t at = starts_[k];
        for (std::size_t s = 0; s < shardCount_; ++s) {
            shards_[s].next[k] = at;
            at += shards_[s].countOf(keys_[k]);
            shards_[s].end[k] = at;
        }
        starts_[k + 1] = at;
    }
    cells_ = populatedZeros<std::uint32_t>(starts_.back());
    return true;
}

void TrigramPostings::Builder::fill(std::size_t shard, const Source& source) {
    Shard& s = shards_[shard];
    s.dense = {};
    // A cell whose names hold a trigram twice is told by the cell its list took last. A trigram
    // not counted means the names changed between the passes: without its list, a word holding
    // it would seem to stand in no name.
    const auto visit = [&](std::uint32_t id, std::uint32_t d, const Byte* t) {
        std::uint32_t k;
        if (d != notDense) {
            if ((listedDense_[d / 64] >> (d % 64) & 1) == 0) return false;
            k = listOfDense_[d];
        } else {
            const Table::Slot* slot = listOfOther_->find(TrigramKey::at(t));
            if (!slot) return false;
            k = slot->value;
        }
        const std::uint32_t cell = id / cellRecords;
        if (s.lastCell[k] == cell + 1) return true;
        s.lastCell[k] = cell + 1;
        // More cells than were counted: the names changed between the passes.
        if (s.next[k] == s.end[k]) return false;
        cells_[s.next[k]++] = cell;
        return true;
    };
    s.failed = !eachTrigram(shard, source, visit, [](std::uint32_t, std::string_view) {});
}

std::optional<TrigramPostings> TrigramPostings::Builder::finish() && {
    for (std::size_t s = 0; s < shardCount_; ++s)
        if (shards_[s].failed || shards_[s].next != shards_[s].end) return std::nullopt;
    TrigramPostings p;
    p.recordCount_ = recordCount_;
    const std::uint64_t cellCount = p.cellCount();
    p.lengths_.resize(keys_.size());
    for (std::size_t k = 0; k < keys_.size(); ++k)
        p.lengths_[k] = starts_[k + 1] - starts_[k];
    p.starts_.assign(keys_.size() + 1, 0);
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        const std::uint64_t end = p.starts_[k] + storedWords(p.lengths_[k], cellCount);
        if (end > UINT32_MAX) return std::nullopt;
        p.starts_[k + 1] = static_cast<std::uint32_t>(end);
    }
    auto words = populatedZeros<std::uint64_t>(p.starts_.back());
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        std::uint64_t* at = words.get() + p.starts_[k];
        const std::span<const std::uint32_t> cells(cells_.get() + starts_[k], p.lengths_[k]);
        if (bitPerCell(cells.size(), cellCount)) {
            for (const std::uint32_t cell : cells)
                at[1 + cell / 64] |= std::uint64_t{1} << (cell % 64);
        } else {
            EliasFano::encode(cells, cellCount, at + 1);
        }
        at[0] = FastHash64::hash(at + 1, (p.starts_[k + 1] - p.starts_[k] - 1) * 8);
    }
    p.keys_ = std::move(keys_);
    p.words_ = std::move(words);
    return p;
}

} // namespace ulmaro
