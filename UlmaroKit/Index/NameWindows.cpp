/*
 * Builds and queries a per-window trigram filter over the name blob. Builder::note marks each
 * bucket hit by a trigram of one window's bytes in a byte array, then packs the marks into
 * bucketCount bits stored window after window, and finish hands those bits to a NameWindows.
 * writeTable lays the bits out transposed, 64 bucket rows to a group, each group led by its
 * FastHash64. passing reads a needle's groups from memory or from the file and ANDs their rows,
 * and Passing::stretches turns the windows left standing into blob ranges to scan.
 */
#include "UlmaroKit/Index/NameWindows.h"

#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Index/TrigramKey.h"
#include "UlmaroKit/Platform/ReadAt.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <emmintrin.h>

namespace ulmaro {
namespace {

using Byte = unsigned char;
// Words of bits per window: 16,384 buckets make 256 words, and word g holds buckets 64g to 64g +
// 63, exactly the rows of group g.
constexpr std::size_t bitWords = NameWindows::bucketCount / 64;

// Marks the bucket of every trigram of `bytes` (folded here, in place) in `seen`, a byte a
// bucket: stores alone, where setting bits would chain each store on the load before it; six
// trigrams from each load of eight bytes.
void noteTrigrams(std::span<Byte> bytes, Byte* seen) {
    // Under three bytes there is no trigram, and the bytes are left unfolded.
    if (bytes.size() < 3) return;
    for (Byte& c : bytes)
        c = TrigramKey::fold(c);
    auto see = [&](std::uint64_t key) {
        // The low 24 bits are the three folded bytes, first highest, as TrigramKey::at keys them;
        // bucketOf takes the top 14 bits of the product, so buckets run 0 to 16,383.
        seen[NameWindows::bucketOf(static_cast<std::uint32_t>(key & 0xFFFFFF))] = 1;
    };
    const Byte* p = bytes.data();
    const std::size_t n = bytes.size() - 2; // trigrams
    std::size_t i = 0;
    // Each pass reads bytes i to i + 7, takes trigrams i to i + 5, then steps six; for 10 bytes it
    // takes trigrams 0 to 5, and the tail loop takes 6 and 7 (n = 8).
    for (; i + 8 <= bytes.size(); i += 6) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        x = __builtin_bswap64(x); // p[i] in the top byte
        // Shifting by 40 leaves bytes i to i + 2 in the low 24 bits, by 32 bytes i + 1 to i + 3,
        // down to no shift for bytes i + 5 to i + 7; see keeps only those 24 bits.
        see(x >> 40), see(x >> 32), see(x >> 24), see(x >> 16), see(x >> 8), see(x);
    }
    // Here i + 8 exceeds the size, so at most five trigrams remain, each keyed byte by byte.
    for (; i < n; ++i)
        see(std::uint64_t{p[i]} << 16 | std::uint64_t{p[i + 1]} << 8 | p[i + 2]);
}

// Packs the marks into bits: bucket 64w + j becomes bit j of bits[w]; `seen` must be 16-byte
// aligned for the aligned loads.
void bitsOf(const Byte* seen, std::uint64_t* bits) {
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t w = 0; w < bitWords; ++w) {
        std::uint64_t word = 0;
        for (std::size_t q = 0; q < 4; ++q) {
            const __m128i v =
                _mm_load_si128(reinterpret_cast<const __m128i*>(seen + w * 64 + q * 16));
            // movemask sets a bit for each zero byte of the 16; inverting and keeping 16 bits
            // leaves the marked buckets, placed at bits 16q to 16q + 15.
            const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
            word |= std::uint64_t{~zeros & 0xFFFFu} << (16 * q);
        }
        bits[w] = word;
    }
}

// Bit j of a[i] becomes bit i of a[j].
void transpose64(std::uint64_t* a) {
    std::uint64_t m = 0x00000000FFFFFFFFull;
    // Six rounds over blocks of 32, 16, down to 1 bit: m selects the low half of each 2j-bit
    // block, and the increment halves j before widening m, so after 32 it becomes
    // 0x0000FFFF0000FFFF.
    for (unsigned j = 32; j != 0; j >>= 1, m ^= m << j) {
        // k visits the 32 rows whose bit j is clear; each pairs with row k | j, and the two swap
        // their off-diagonal blocks through t.
        for (unsigned k = 0; k < 64; k = ((k | j) + 1) & ~j) {
            const std::uint64_t t = ((a[k] >> j) ^ a[k | j]) & m;
            a[k] ^= t << j;
            a[k | j] ^= t;
        }
    }
}

} // namespace

NameWindows::Shape NameWindows::Shape::of(std::uint64_t blobLength) {
    Shape s;
    // Doubles the window from 64 KB until ceil(blobLength / W) is at most 256: for 20,971,520
    // bytes, 64 KB gives 320 windows and 128 KB gives 160.
    while (((blobLength + s.windowBytes() - 1) >> s.windowShift) > maxWindows)
        ++s.windowShift;
    // An empty blob gives no windows, so tableBytes is 0 and passing answers none.
    s.windowCount = static_cast<std::size_t>((blobLength + s.windowBytes() - 1) >> s.windowShift);
    return s;
}

std::size_t NameWindows::Passing::count() const {
    std::size_t n = 0;
    for (const std::uint64_t w : bits_)
        n += static_cast<std::size_t>(std::popcount(w));
    return n;
}

void NameWindows::Passing::stretches(
    std::size_t from, std::size_t to,
    const std::function<void(std::size_t, std::size_t)>& scan) const {
    const std::size_t w = shape_.windowBytes();
    std::size_t k = from >> shape_.windowShift;
    // A name that starts in the window before `from`'s may still reach past `from`.
    if (k > 0) --k;
    while (k < shape_.windowCount && (k << shape_.windowShift) < to) {
        if (!passes(k)) {
            ++k;
            continue;
        }
        // Consecutive passing windows merge into one run, scanned as a single stretch.
        std::size_t last = k;
        while (last + 1 < shape_.windowCount && passes(last + 1))
            ++last;
        const std::size_t a = std::max(from, k * w);
        // The run k..last starts at kW, and its last names may reach `reach` bytes past (last +
        // 1)W. With W = 65,536, windows 2 and 3 passing, from 0 and to 1,000,000, this scans
        // [131,072, 262,399). The next run starts at least one failing window later, more than
        // reach bytes past this b, so stretches stay apart.
        const std::size_t b = std::min(to, (last + 1) * w + reach);
        if (a < b) scan(a, b);
        k = last + 1;
    }
}

// The bits are left uninitialised: every window below windowCount must be noted before the table
// is used.
NameWindows::Builder::Builder(std::uint64_t blobLength)
    : shape_(Shape::of(blobLength)), blobLength_(blobLength),
      bits_(std::make_unique_for_overwrite<std::uint64_t[]>(shape_.windowCount * bitWords)) {}

void NameWindows::Builder::note(
    std::size_t k, const std::function<bool(std::uint64_t, std::span<unsigned char>)>& read) {
    // On the stack: a helper's first allocation would open an arena of its own.
    constexpr std::size_t piece = 64 * 1024;
    alignas(16) Byte seen[bucketCount] = {};
    Byte buffer[piece + 2];
    // Window k covers [kW, (k + 1)W + reach), cut at the blob's end, so every name starting in it
    // is read whole.
    const std::uint64_t begin = std::uint64_t{k} << shape_.windowShift;
    const std::uint64_t end =
        std::min<std::uint64_t>(begin + shape_.windowBytes() + reach, blobLength_);
    // Each piece holds the trigrams that start in it: two bytes more than it.
    for (std::uint64_t at = begin; at + 2 < end; at += piece) {
        // Pieces start 64 KB apart and overlap by two bytes. For W = 64 KB, the window's 65,791
        // bytes are read as 65,538 bytes, then 255.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(piece + 2, end - at));
        if (!read(at, std::span(buffer, n))) {
            // This window's bits stay unwritten, but finish then answers none, so they are never
            // used.
            failed_.store(true, std::memory_order_relaxed);
            return;
        }
        noteTrigrams(std::span(buffer, n), seen);
    }
    // Each window writes only its own 256 words, so windows noted on several threads write apart.
    bitsOf(seen, bits_.get() + k * bitWords);
}

std::optional<NameWindows> NameWindows::Builder::finish() && {
    if (failed_.load()) return std::nullopt;
    NameWindows windows;
    windows.shape_ = shape_;
    // Consumes the builder; the bits become shared and const.
    windows.windowBits_ = std::move(bits_);
    return windows;
}

// Row b of the group, word c: bit k is window 64c + k's bit b.
void NameWindows::transposeGroup(std::size_t group, unsigned char* into) const {
    // One bit per window, rounded up to whole words: 160 windows give 3 words.
    const std::size_t rowWords = shape_.rowBytes() / 8;
    std::array<std::uint64_t, rowsPerGroup * maxWindows / 64> rows{};
    for (std::size_t c = 0; c < rowWords; ++c) {
        std::array<std::uint64_t, 64> block{};
        // Windows past the count stay zero, so their bits are clear in every row.
        for (std::size_t k = 0; k < 64 && 64 * c + k < shape_.windowCount; ++k)
            block[k] = windowBits_[(64 * c + k) * bitWords + group];
        // Now block[b] has bit k set when window 64c + k holds bucket 64 × group + b.
        transpose64(block.data());
        for (std::size_t b = 0; b < rowsPerGroup; ++b)
            rows[b * rowWords + c] = block[b];
    }
    const std::size_t bytes = rowsPerGroup * rowWords * 8;
    // The hash covers only the rows and is stored ahead of them; readGroup checks it.
    const std::uint64_t hash = FastHash64::hash(rows.data(), bytes);
    std::memcpy(into, &hash, 8);
    std::memcpy(into + 8, rows.data(), bytes);
}

void NameWindows::writeTable(
    const std::function<void(std::span<const unsigned char>)>& write) const {
    constexpr std::size_t groupsAPiece = 16;
    // Sized for the most windows; each write hands on only 16 × groupBytes. groupCount, 256, is a
    // multiple of 16, so g + i stays in range.
    std::array<Byte, groupsAPiece*(8 + rowsPerGroup * maxWindows / 8)> piece;
    for (std::size_t g = 0; g < groupCount; g += groupsAPiece) {
        for (std::size_t i = 0; i < groupsAPiece; ++i)
            transposeGroup(g + i, piece.data() + i * shape_.groupBytes());
        write({piece.data(), groupsAPiece * shape_.groupBytes()});
    }
}

NameWindows NameWindows::reading(Shape shape, std::shared_ptr<const UniqueFd> file,
                                 std::uint64_t offset) {
    NameWindows windows;
    windows.shape_ = shape;
    windows.file_ = std::move(file);
    windows.offset_ = offset;
    return windows;
}

bool NameWindows::readGroup(std::size_t group, unsigned char* into) const {
    const std::size_t n = shape_.groupBytes();
    // A built table is transposed on demand, with no hash to check.
    if (windowBits_) {
        transposeGroup(group, into);
        return true;
    }
    // Group g lies at offset_ + g × groupBytes. A failed read or a hash mismatch answers false,
    // and passing then narrows nothing.
    if (!file_ || !readAt(file_->get(), into, n, offset_ + group * n)) return false;
    std::uint64_t hash;
    std::memcpy(&hash, into, 8);
    return FastHash64::hash(into + 8, n - 8) == hash;
}

std::optional<NameWindows::Passing> NameWindows::passing(std::string_view foldedNeedle) const {
    if (foldedNeedle.size() < 3 || shape_.windowCount == 0) return std::nullopt;
    const std::size_t rowWords = shape_.rowBytes() / 8;
    // Every window starts passing; each trigram's row can only clear bits.
    std::array<std::uint64_t, maxWindows / 64> bits{};
    for (std::size_t w = 0; w < rowWords; ++w)
        bits[w] = ~std::uint64_t{0};
    // The needle's buckets, each group read once.
    std::vector<std::uint32_t> buckets;
    const auto* p = reinterpret_cast<const Byte*>(foldedNeedle.data());
    for (std::size_t i = 0; i + 2 < foldedNeedle.size(); ++i)
        buckets.push_back(bucketOf(TrigramKey::at(p + i)));
    // Sorting puts each group's buckets side by side, so each group is read once; a duplicate
    // bucket only ANDs the same row again.
    std::sort(buckets.begin(), buckets.end());
    std::vector<Byte> group(shape_.groupBytes());
    // No group has the number groupCount, so the first bucket always reads.
    std::size_t held = groupCount;
    for (const std::uint32_t b : buckets) {
        if (b / rowsPerGroup != held) {
            held = b / rowsPerGroup;
            if (!readGroup(held, group.data())) return std::nullopt;
        }
        // Bucket b is row b mod 64 of group b / 64, after the group's 8-byte hash.
        const Byte* row = group.data() + 8 + (b % rowsPerGroup) * shape_.rowBytes();
        for (std::size_t w = 0; w < rowWords; ++w) {
            std::uint64_t word;
            std::memcpy(&word, row + w * 8, 8);
            bits[w] &= word;
        }
    }
    // Windows past the last hold no names.
    if (shape_.windowCount % 64 != 0)
        bits[rowWords - 1] &= (std::uint64_t{1} << (shape_.windowCount % 64)) - 1;
    return Passing(shape_, bits);
}

} // namespace ulmaro
