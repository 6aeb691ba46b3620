/*
 * Reduces each name to a 16-bit mask of byte classes and stores the masks for all records in
 * blocks of `blockRecords`, each block guarded by a 64-bit hash. A built instance fills its masks
 * in memory through `note` and serializes them with `write`: first every block's hash, then the
 * masks, then zero padding up to a multiple of 8 bytes. A reading instance keeps only a shared
 * file and an offset. Its `block` fetches one block's hash and masks with `readAt` and rejects
 * them when the hash disagrees. `storedBytes` gives the size that `write` produces.
 */
#include "UlmaroKit/Index/NameLetters.h"

#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Platform/ReadAt.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ulmaro {
namespace {

// Chosen on the names of made trees of a million entries (everyday and realistic): the letters
// of the misspellings of everyday words tried stand in 1–9 % of the names, where their rarest
// byte alone stands in 6–27 %. Fewer classes, or a byte a name, let through several times more.
constexpr std::array<std::string_view, 15> letterClasses = {
    "ap", "i", "o", "s", "nl", "ct", "r", "d", "g", "mh", "fb", "ju", "v", "yxqz", "wk"};

// Class c gets bit c + 1, so the 15 classes fill bits 1 to 15 and bit 0 is left for every other
// byte. For example, "n" and "l" sit in class 4 and map to 2 << 4 = 0x20. Subtracting 0x20 sets
// the ASCII capital to the same mask as its lowercase letter.
constexpr std::array<NameLetters::Mask, 256> classOfByte = [] {
    std::array<NameLetters::Mask, 256> mask{};
    mask.fill(1); // "e", digits, punctuation and every other byte
    for (std::size_t c = 0; c < letterClasses.size(); ++c)
        for (const char letter : letterClasses[c]) {
            const auto lower = static_cast<unsigned char>(letter);
            mask[lower] = static_cast<NameLetters::Mask>(2u << c);
            mask[lower - 0x20] = mask[lower];
        }
    return mask;
}();
static_assert(classOfByte['A'] == classOfByte['a'] && classOfByte['E'] == 1);

// Rounds the mask bytes up to a multiple of 8: 5 records take 10 bytes and are stored as 16.
constexpr std::uint64_t maskBytes(std::uint64_t records) {
    return (records * sizeof(NameLetters::Mask) + 7) / 8 * 8;
}

} // namespace

// The result is the OR of each byte's class. An empty name gives 0, while any non-empty name sets
// at least one bit.
NameLetters::Mask NameLetters::of(std::string_view bytes) {
    Mask mask = 0;
    for (const char c : bytes)
        mask |= classOfByte[static_cast<unsigned char>(c)];
    return mask;
}

// One 8-byte hash per block, followed by the padded masks. For 40000 records that is 2 blocks, so
// 16 + 80000 = 80016 bytes.
std::uint64_t NameLetters::storedBytes(std::uint64_t recordCount) {
    return (recordCount + blockRecords - 1) / blockRecords * 8 + maskBytes(recordCount);
}

// Every mask starts at 0 until `note` sets it.
NameLetters::NameLetters(std::uint32_t recordCount)
    : recordCount_(recordCount), built_(recordCount) {}

NameLetters NameLetters::reading(std::uint32_t recordCount, std::shared_ptr<const UniqueFd> file,
                                 std::uint64_t offset) {
    NameLetters letters;
    letters.recordCount_ = recordCount;
    letters.file_ = std::move(file);
    letters.offset_ = offset;
    return letters;
}

bool NameLetters::block(std::size_t b, std::vector<Mask>& into) const {
    if (b >= blockCount()) return false;
    const std::size_t first = b * blockRecords;
    // The last block may be short: with 40000 records, block 1 starts at 32768 and holds 7232
    // masks.
    const std::size_t n = std::min<std::size_t>(blockRecords, recordCount_ - first);
    into.resize(n);
    if (!file_) {
        std::copy_n(built_.begin() + static_cast<std::ptrdiff_t>(first), n, into.begin());
        return true;
    }
    std::uint64_t hash = 0;
    // The hashes take blockCount × 8 bytes at `offset_`, and the masks follow directly, block b's
    // first mask at first × 2 bytes past them.
    const std::uint64_t masksAt = offset_ + blockCount() * 8;
    // On false, `into` may hold partly read bytes, so callers must not use it.
    return readAt(file_->get(), &hash, sizeof hash, offset_ + b * 8) &&
           readAt(file_->get(), into.data(), n * sizeof(Mask), masksAt + first * sizeof(Mask)) &&
           FastHash64::hash(into.data(), n * sizeof(Mask)) == hash;
}

void NameLetters::write(const std::function<void(std::span<const unsigned char>)>& write) const {
    std::vector<std::uint64_t> hashes(blockCount());
    for (std::size_t b = 0; b < hashes.size(); ++b) {
        const std::size_t first = b * blockRecords;
        const std::size_t n = std::min<std::size_t>(blockRecords, recordCount_ - first);
        // Each hash covers exactly the n × 2 bytes that `block` reads back and hashes for that
        // block.
        hashes[b] = FastHash64::hash(built_.data() + first, n * sizeof(Mask));
    }
    write({reinterpret_cast<const unsigned char*>(hashes.data()), hashes.size() * 8});
    write({reinterpret_cast<const unsigned char*>(built_.data()), built_.size() * sizeof(Mask)});
    constexpr std::array<unsigned char, 8> padding{};
    // Masks always total an even number of bytes, so the padding is at most 6 bytes and fits the
    // 8-byte zero array. For example, 5 records need 16 − 10 = 6 bytes.
    write({padding.data(), maskBytes(recordCount_) - built_.size() * sizeof(Mask)});
}

} // namespace ulmaro
