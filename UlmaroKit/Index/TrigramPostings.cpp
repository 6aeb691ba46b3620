/*
 * Answers which cells of records may hold a folded word by meeting the cell lists of its trigrams,
 * and loads those lists' directory from a file. `reading` reads the keys, starts and lengths
 * whole, checks them against one hash and against each other, and leaves the list words in the
 * file. `codes` fetches one list, from memory or the file, and checks its leading hash word.
 * `eachCell` decodes a list's cells from a bitmap or through `EliasFano` and stops at the first
 * unsound cell. `listsOf` turns a needle into its lists, shortest first, and `cells` and
 * `cellBits` meet those lists starting from the shortest.
 */
#include "UlmaroKit/Index/TrigramPostings.h"

#include "UlmaroKit/Index/EliasFano.h"
#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Index/TrigramKey.h"
#include "UlmaroKit/Platform/ReadAt.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ulmaro {
namespace {

template <typename T>
std::span<const unsigned char> bytesOf(const std::vector<T>& v) {
    // The span covers the vector's elements as raw bytes, so its length is the element count times
    // `sizeof(T)`.
    return {reinterpret_cast<const unsigned char*>(v.data()), v.size() * sizeof(T)};
}

// Hashes the three arrays in their stored order, so a directory built here and one read back give
// the same hash.
std::uint64_t hashOfDirectory(const std::vector<std::uint32_t>& keys,
                              const std::vector<std::uint32_t>& starts,
                              const std::vector<std::uint32_t>& lengths) {
    FastHash64::Rolling h;
    h.update(bytesOf(keys));
    h.update(bytesOf(starts));
    h.update(bytesOf(lengths));
    return h.finish();
}

// Rounds up to whole 64-bit words: 100 cells need 2 words.
std::uint64_t cellBitWords(std::uint64_t cellCount) {
    return (cellCount + 63) / 64;
}

} // namespace

// Ties go to Elias–Fano, since the bitmap must take strictly fewer words; `storedWords` and the
// checks in `reading` rely on this same choice.
bool TrigramPostings::bitPerCell(std::uint64_t cells, std::uint64_t cellCount) {
    return cellBitWords(cellCount) < EliasFano::words(cells, cellCount);
}

// One leading word for the hash, plus the smaller of the two encodings: with 640 cells, the bitmap
// takes 10 words, so a list stores at most 11.
std::uint64_t TrigramPostings::storedWords(std::uint64_t cells, std::uint64_t cellCount) {
    return 1 + std::min(cellBitWords(cellCount), EliasFano::words(cells, cellCount));
}

// Four bytes per key, per start (one start more than keys) and per length, then 8 bytes per list
// word: 2 keys and 5 words give 8 + 12 + 8 + 40 = 68 bytes.
std::uint64_t TrigramPostings::storedBytes(std::uint64_t keyCount, std::uint64_t wordCount) {
    return keyCount * 4 + (keyCount + 1) * 4 + keyCount * 4 + wordCount * 8;
}

std::uint64_t TrigramPostings::directoryHash() const {
    return hashOfDirectory(keys_, starts_, lengths_);
}

std::optional<TrigramPostings>
TrigramPostings::reading(std::uint64_t keyCount, std::uint64_t wordCount,
                         std::uint64_t directoryHash, std::uint32_t recordCount,
                         std::shared_ptr<const UniqueFd> file, std::uint64_t offset) {
    // Keys are 24-bit trigrams, so there can be at most 2^24 of them; starts are 32-bit, so the
    // word count must fit in 32 bits.
    if (!file || keyCount > 0xFFFFFF + 1 || wordCount > UINT32_MAX) return std::nullopt;
    TrigramPostings p;
    p.recordCount_ = recordCount;
    p.keys_.resize(keyCount);
    p.starts_.resize(keyCount + 1);
    p.lengths_.resize(keyCount);
    const int fd = file->get();
    // The arrays lie back to back: keys at `offset`, starts after `keyCount * 4` bytes, and
    // lengths after `(2 * keyCount + 1) * 4` bytes.
    if (!readAt(fd, p.keys_.data(), keyCount * 4, offset) ||
        !readAt(fd, p.starts_.data(), (keyCount + 1) * 4, offset + keyCount * 4) ||
        !readAt(fd, p.lengths_.data(), keyCount * 4, offset + (2 * keyCount + 1) * 4))
        return std::nullopt;
    // Soundness is checked only after the hash matches, so damaged bytes are rejected before any
    // of their values is trusted.
    if (p.directoryHash() != directoryHash) return std::nullopt;
    // Sound as well as intact: keys ascending, each list as long as its length says.
    if (p.starts_.front() != 0 || p.starts_.back() != wordCount) return std::nullopt;
    // Each list's word span must match `storedWords` for its length, so a list's encoding follows
    // from its length alone, as `bitPerCell` assumes. Strictly ascending keys let `listsOf`
    // binary-search them.
    for (std::size_t k = 0; k < keyCount; ++k)
        if (p.starts_[k] > p.starts_[k + 1] || (k > 0 && p.keys_[k] <= p.keys_[k - 1]) ||
            p.keys_[k] > 0xFFFFFF || p.lengths_[k] == 0 || p.lengths_[k] > p.cellCount() ||
            p.starts_[k + 1] - p.starts_[k] != storedWords(p.lengths_[k], p.cellCount()))
            return std::nullopt;
    p.file_ = std::move(file);
    // The list words begin right after the `3 * keyCount + 1` 32-bit entries of the directory.
    p.wordsOffset_ = offset + (3 * keyCount + 1) * 4;
    return p;
}

void TrigramPostings::write(
    const std::function<void(std::span<const unsigned char>)>& write) const {
    // Writes in the same order that `reading` expects: keys, starts, lengths, then words.
    write(bytesOf(keys_));
    write(bytesOf(starts_));
    write(bytesOf(lengths_));
    write({reinterpret_cast<const unsigned char*>(words_.get()), wordCount() * 8});
}

bool TrigramPostings::codes(std::size_t k, std::vector<std::uint64_t>& words) const {
    // `k` must be a valid list index, and `starts_[k + 1]` bounds the list.
    const std::size_t from = starts_[k], to = starts_[k + 1];
    words.resize(to - from);
    // Built lists copy from `words_`; read lists are fetched from the file at `wordsOffset_` plus
    // 8 bytes per word before the list.
    if (!file_)
        std::copy(words_.get() + from, words_.get() + to, words.begin());
    else if (!readAt(file_->get(), words.data(), words.size() * 8,
                     wordsOffset_ + std::uint64_t{from} * 8))
        return false;
    // The first word is the hash of the others.
    if (words.empty() || FastHash64::hash(words.data() + 1, (words.size() - 1) * 8) != words[0])
        return false;
    return true;
}

template <typename Visit>
bool TrigramPostings::eachCell(std::size_t k, std::span<const std::uint64_t> codes,
                               Visit&& visit) const {
    const auto cellCount = static_cast<std::uint32_t>(this->cellCount());
    std::uint32_t next = 0; // the least the next cell may be
    bool sound = true;
    // `take` requires strictly ascending cells below `cellCount`. Once one fails, `sound` stays
    // false and no later cell is visited: with cells 3 then 3, `next` is 4, so the second is
    // rejected.
    auto take = [&](std::uint32_t cell) {
        sound = sound && cell >= next && cell < cellCount;
        next = cell + 1;
        if (sound) visit(cell);
    };
    std::uint64_t seen = 0;
    if (bitPerCell(lengths_[k], cellCount)) {
        // Clears the lowest set bit on each turn. Word 1 holding 0b1010 gives cells 65 and 67, and
        // `seen` counts them for the length check.
        for (std::size_t w = 0; w < codes.size(); ++w)
            for (std::uint64_t bits = codes[w]; bits != 0; bits &= bits - 1, ++seen)
                take(static_cast<std::uint32_t>(w * 64 +
                                                static_cast<unsigned>(std::countr_zero(bits))));
        return sound && seen == lengths_[k];
    }
    // `take` still enforces order and range on whatever the decoder yields.
    return EliasFano::each(codes, lengths_[k], cellCount, take) && sound;
}

std::optional<std::vector<std::uint32_t>> TrigramPostings::listCells(std::size_t k) const {
    std::vector<std::uint64_t> stored;
    if (!codes(k, stored)) return std::nullopt;
    std::vector<std::uint32_t> out;
    out.reserve(lengths_[k]);
    // `subspan(1)` drops the hash word.
    if (!eachCell(k, std::span<const std::uint64_t>(stored).subspan(1),
                  [&](std::uint32_t cell) { out.push_back(cell); }))
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::size_t>>
TrigramPostings::listsOf(std::string_view foldedNeedle) const {
    if (foldedNeedle.size() < 3) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(foldedNeedle.data());
    std::vector<std::size_t> lists;
    // A needle of n bytes has n − 2 windows: "abcd" gives "abc" and "bcd".
    for (std::size_t i = 0; i + 2 < foldedNeedle.size(); ++i) {
        const std::uint32_t key = TrigramKey::at(p + i);
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
        // Every trigram that stands in a name has a list.
        if (it == keys_.end() || *it != key) return std::vector<std::size_t>{};
        const auto k = static_cast<std::size_t>(it - keys_.begin());
        // A repeated trigram, as in "aaaa", adds its list only once.
        if (std::find(lists.begin(), lists.end(), k) == lists.end()) lists.push_back(k);
    }
    // Shortest first, so the running intersection starts as small as it can.
    std::sort(lists.begin(), lists.end(),
              [&](std::size_t a, std::size_t b) { return lengths_[a] < lengths_[b]; });
    return lists;
}

std::optional<std::span<const std::uint64_t>>
TrigramPostings::listBits(std::size_t k, std::vector<std::uint64_t>& stored) const {
    // The size check ensures the bitmap covers every cell, so later indexing by cell stays in
    // range.
    if (!bitPerCell(lengths_[k], cellCount()) || !codes(k, stored) ||
        stored.size() != 1 + cellBitWords(cellCount()))
        return std::nullopt;
    const std::span<const std::uint64_t> bits = std::span<const std::uint64_t>(stored).subspan(1);
    std::uint64_t set = 0;
    for (const std::uint64_t w : bits)
        set += static_cast<std::uint64_t>(std::popcount(w));
    if (set != lengths_[k]) return std::nullopt;
    // Bits past the last cell must be clear: with 70 cells, the tail is 6, and the last word
    // shifted right by 6 must be zero.
    if (const std::uint64_t tail = cellCount() % 64; tail != 0 && (bits.back() >> tail) != 0)
        return std::nullopt;
    return bits;
}

std::optional<std::vector<std::uint32_t>>
TrigramPostings::cells(std::string_view foldedNeedle) const {
    const auto lists = listsOf(foldedNeedle);
    if (!lists) return std::nullopt;
    // Some trigram stands in no name, so no cell can hold the needle.
    if (lists->empty()) return std::vector<std::uint32_t>{};
    // From the shortest list on, the cells every list allows.
    auto found = listCells(lists->front());
    if (!found) return std::nullopt;
    // Stops once nothing is left to narrow down.
    for (std::size_t i = 1; i < lists->size() && !found->empty(); ++i) {
        const std::size_t k = (*lists)[i];
        // A list kept as a bit per cell is asked only about the cells found so far.
        if (bitPerCell(lengths_[k], cellCount())) {
            std::vector<std::uint64_t> stored;
            const auto bits = listBits(k, stored);
            if (!bits) return std::nullopt;
            std::erase_if(*found, [&](std::uint32_t cell) {
                // Keeps a cell only if bit `cell & 63` of word `cell >> 6` is set.
                return ((*bits)[cell >> 6] >> (cell & 63) & 1) == 0;
            });
            continue;
        }
        const auto other = listCells(k);
        if (!other) return std::nullopt;
        std::vector<std::uint32_t> both;
        // `set_intersection` needs both inputs ascending, which `eachCell` guarantees.
        std::set_intersection(found->begin(), found->end(), other->begin(), other->end(),
                              std::back_inserter(both));
        *found = std::move(both);
    }
    return found;
}

std::optional<std::vector<std::uint64_t>>
TrigramPostings::cellBits(std::string_view foldedNeedle) const {
    const auto lists = listsOf(foldedNeedle);
    if (!lists) return std::nullopt;
    // One bit per cell, all clear, which is also the answer when no list matches.
    std::vector<std::uint64_t> bits(cellBitWords(cellCount()), 0);
    if (lists->empty()) return bits;
    // The lists kept as a bit per cell are met word by word; the others, shorter, cell by cell.
    // Each list is read into one buffer and met in place: a common word's lists cost no copies.
    std::vector<std::uint64_t> stored, met;
    bool first = true;
    for (const std::size_t k : *lists) {
        if (bitPerCell(lengths_[k], cellCount())) {
            const auto other = listBits(k, stored);
            if (!other) return std::nullopt;
            // The first list becomes the answer outright, and each later one is ANDed in.
            if (first)
                std::copy(other->begin(), other->end(), bits.begin());
            else
                for (std::size_t w = 0; w < bits.size(); ++w)
                    bits[w] &= (*other)[w];
        } else {
            if (!codes(k, stored)) return std::nullopt;
            // The first list's cells are set straight into the answer.
            std::vector<std::uint64_t>& into = first ? bits : met;
            // `met` is reused across lists, so it is cleared before each one.
            if (!first) met.assign(bits.size(), 0);
            if (!eachCell(k, std::span<const std::uint64_t>(stored).subspan(1),
                          [&](std::uint32_t cell) {
                              into[cell >> 6] |= std::uint64_t{1} << (cell & 63);
                          }))
                return std::nullopt;
            // Keeps only the cells that both the answer and this list allow.
            if (!first)
                for (std::size_t w = 0; w < bits.size(); ++w)
                    bits[w] &= met[w];
        }
        first = false;
    }
    return bits;
}

} // namespace ulmaro
