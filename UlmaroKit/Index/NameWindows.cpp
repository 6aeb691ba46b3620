#include "UlmaroKit/Index/NameWindows.h"

#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Platform/WorkerPool.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ulmaro {
namespace {

using Byte = unsigned char;
constexpr std::size_t bitWords = NameWindows::bucketCount / 64;

constexpr Byte fold(Byte c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Byte>(c + 0x20) : c;
}

constexpr std::array<Byte, 256> foldTable = [] {
    std::array<Byte, 256> t{};
    for (std::size_t c = 0; c < 256; ++c)
        t[c] = fold(static_cast<Byte>(c));
    return t;
}();

// The buckets of every trigram of `bytes`.
void noteTrigrams(std::span<const Byte> bytes, std::uint64_t* bits) {
    if (bytes.size() < 3) return;
    std::uint32_t key = std::uint32_t{foldTable[bytes[0]]} << 8 | foldTable[bytes[1]];
    for (std::size_t i = 2; i < bytes.size(); ++i) {
        key = (key << 8 | foldTable[bytes[i]]) & 0xFFFFFF;
        const std::uint32_t b = NameWindows::bucketOf(key);
        bits[b / 64] |= std::uint64_t{1} << (b % 64);
    }
}

bool preadExactly(int fd, Byte* into, std::size_t n, std::uint64_t offset) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, into, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

NameWindows::Shape NameWindows::Shape::of(std::uint64_t blobLength) {
    Shape s;
    while (((blobLength + s.windowBytes() - 1) >> s.windowShift) > maxWindows)
        ++s.windowShift;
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
        std::size_t last = k;
        while (last + 1 < shape_.windowCount && passes(last + 1))
            ++last;
        const std::size_t a = std::max(from, k * w);
        const std::size_t b = std::min(to, (last + 1) * w + reach);
        if (a < b) scan(a, b);
        k = last + 1;
    }
}

NameWindows::Builder::Builder(std::uint64_t blobLength)
    : shape_(Shape::of(blobLength)), blobLength_(blobLength),
      bits_(std::make_unique_for_overwrite<std::uint64_t[]>(shape_.windowCount * bitWords)) {}

void NameWindows::Builder::note(
    std::size_t k, const std::function<bool(std::uint64_t, std::span<unsigned char>)>& read) {
    // Each thread keeps its buffer: fresh pages cost more than the trigrams of a window.
    thread_local std::vector<Byte> buffer;
    const std::uint64_t begin = std::uint64_t{k} << shape_.windowShift;
    const std::uint64_t end =
        std::min<std::uint64_t>(begin + shape_.windowBytes() + reach, blobLength_);
    buffer.resize(static_cast<std::size_t>(end - begin));
    std::uint64_t* bits = bits_.get() + k * bitWords;
    std::fill_n(bits, bitWords, 0);
    if (!read(begin, buffer)) {
        failed_.store(true, std::memory_order_relaxed);
        return;
    }
    noteTrigrams(buffer, bits);
}

std::optional<NameWindows> NameWindows::Builder::finish(WorkerPool& pool) && {
    if (failed_.load()) return std::nullopt;
    NameWindows windows;
    windows.shape_ = shape_;
    windows.tableSize_ = shape_.tableBytes();
    auto table = std::make_unique_for_overwrite<Byte[]>(windows.tableSize_);
    const std::size_t rowWords = shape_.rowBytes() / 8;
    // Group g holds buckets [64g, 64g + 64): word g of every window's bits.
    if (shape_.windowCount > 0)
        pool.parallelFor(groupCount, [&](std::size_t g) {
            Byte* group = table.get() + g * shape_.groupBytes();
            std::vector<std::uint64_t> rows(rowsPerGroup * rowWords, 0);
            for (std::size_t k = 0; k < shape_.windowCount; ++k) {
                std::uint64_t word = bits_[k * bitWords + g];
                while (word != 0) {
                    const auto b = static_cast<std::size_t>(std::countr_zero(word));
                    rows[b * rowWords + k / 64] |= std::uint64_t{1} << (k % 64);
                    word &= word - 1;
                }
            }
            std::memcpy(group + 8, rows.data(), rows.size() * 8);
            const std::uint64_t hash = FastHash64::hash(rows.data(), rows.size() * 8);
            std::memcpy(group, &hash, 8);
        });
    windows.table_ = std::move(table);
    bits_.reset();
    return windows;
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
    if (table_) {
        std::memcpy(into, table_.get() + group * n, n);
        return true;
    }
    if (!file_ || !preadExactly(file_->get(), into, n, offset_ + group * n)) return false;
    std::uint64_t hash;
    std::memcpy(&hash, into, 8);
    return FastHash64::hash(into + 8, n - 8) == hash;
}

std::optional<NameWindows::Passing> NameWindows::passing(std::string_view foldedNeedle) const {
    if (foldedNeedle.size() < 3 || shape_.windowCount == 0) return std::nullopt;
    const std::size_t rowWords = shape_.rowBytes() / 8;
    std::array<std::uint64_t, maxWindows / 64> bits{};
    for (std::size_t w = 0; w < rowWords; ++w)
        bits[w] = ~std::uint64_t{0};
    // The needle's buckets, each group read once.
    std::vector<std::uint32_t> buckets;
    const auto* p = reinterpret_cast<const Byte*>(foldedNeedle.data());
    for (std::size_t i = 0; i + 2 < foldedNeedle.size(); ++i)
        buckets.push_back(bucketOf(std::uint32_t{foldTable[p[i]]} << 16 |
                                   std::uint32_t{foldTable[p[i + 1]]} << 8 | foldTable[p[i + 2]]));
    std::sort(buckets.begin(), buckets.end());
    std::vector<Byte> group(shape_.groupBytes());
    std::size_t held = groupCount;
    for (const std::uint32_t b : buckets) {
        if (b / rowsPerGroup != held) {
            held = b / rowsPerGroup;
            if (!readGroup(held, group.data())) return std::nullopt;
        }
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
