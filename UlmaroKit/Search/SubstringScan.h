#pragma once

#include "UlmaroKit/Index/FileRecord.h"
#include "UlmaroKit/Search/Match.h"
#include "UlmaroKit/Search/MatchQuality.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

class IndexStore;

/// The byte search under every name match: names are compared as bytes with only A-Z folded
/// to a-z. Needles handed in here are already folded.
namespace SubstringScan {

constexpr unsigned char foldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

/// A match starting right after one of these bytes starts at a word.
constexpr bool isBoundaryByte(unsigned char c) {
    return c == ' ' || c == '-' || c == '.' || c == '/' || c == '_';
}

/// The bytes with A-Z folded to a-z.
std::string folded(std::string_view bytes);

/// The leftmost offset at which the folded needle occurs in `name` (read folded), or npos.
/// An empty needle, or a name shorter than the needle, gives npos.
std::size_t find(std::string_view foldedNeedle, std::string_view name);

/// The grade of an occurrence that does not open its name, after the byte `before`.
constexpr MatchQuality gradeAfter(unsigned char before) {
    return isBoundaryByte(before) ? MatchQuality::wordBoundary : MatchQuality::substring;
}

/// The grade of an occurrence of an m-byte needle at offset p of `name`.
constexpr MatchQuality grade(std::string_view name, std::size_t p, std::size_t m) {
    if (p == 0) return m == name.size() ? MatchQuality::exact : MatchQuality::prefix;
    return gradeAfter(static_cast<unsigned char>(name[p - 1]));
}

/// The records a blob scan read to place its hits, and of those the ones more than a page of
/// records away both from the record placed and from the one placed before (whose page was
/// read already): on virtual machines the first read of each page costs microseconds.
struct Placing {
    std::size_t reads = 0;
    std::size_t farReads = 0;
};

/// Told of each hit as it is kept, with what placing it read: its record, and its name when the
/// bytes at hand held all of it. A caller that reads more of a hit than its record (other words
/// in its name) reads it there: a store read through would copy each scattered name again.
class HitReader {
public:
    virtual ~HitReader() = default;
    /// `match` is the hit just appended; `name` is empty when the name was not at hand.
    virtual void kept(const Match& match, const FileRecord& record,
                      std::optional<std::string_view> name) = 0;
};

/// When the store's names are in record order, the scan runs over the name blob's bytes with
/// vector compares and maps each hit back to its record, touching only the records near hits
/// (counted into `placing` when given). Otherwise it goes name by name. Both give the same
/// result, and tell `hits` (when given) of each hit they keep.
void scanRange(const IndexStore& store, std::uint32_t begin, std::uint32_t end,
               std::string_view foldedNeedle, bool namesInRecordOrder, bool includeDeleted,
               std::vector<Match>& out, Placing* placing = nullptr, HitReader* hits = nullptr);

/// `scanRange` of a one-byte needle on a store that does not read through, name by name: a byte
/// that many names hold (a first keystroke's letter) costs less read in each name once than
/// placed hit by hit from the blob. The same result as `scanRange`.
void scanRangeByName(const IndexStore& store, std::uint32_t begin, std::uint32_t end,
                     unsigned char foldedByte, bool includeDeleted, std::vector<Match>& out);

/// `scanRange` for each of several needles at once: `outs[i]` gets what it gives for
/// `foldedNeedles[i]`, and `hits[i]` (when given) is told of each. A store read through copies
/// the range's names once, not once a needle.
void scanRangeForEach(const IndexStore& store, std::uint32_t begin, std::uint32_t end,
                      std::span<const std::string_view> foldedNeedles, bool namesInRecordOrder,
                      bool includeDeleted, std::span<std::vector<Match>> outs,
                      std::span<HitReader* const> hits = {});

/// The bytes of a folded needle: a prefilter for matches that need every needle byte in the
/// name, in order. The distinct bytes come rarest first as judged from a sample of the name
/// blob (query order on a tie).
class NeedleBytes {
public:
    /// `foldedNeedle` holds 1 to 32 bytes.
    NeedleBytes(std::string_view nameBlob, std::string_view foldedNeedle);

    unsigned char rarest() const { return bytes_[0]; }
    std::span<const unsigned char> bytes() const { return {bytes_.data(), count_}; }
    /// Whether `name` holds the needle's bytes in needle order, others between them (a letter
    /// in either case). `readable` bytes from the name's start may be read (at least its size;
    /// more, up to the end of the blob, lets whole 16-byte blocks be loaded in place).
    bool heldInOrder(std::string_view name, std::size_t readable) const;

private:
    std::array<unsigned char, 32> bytes_{};
    std::size_t count_ = 0;
    std::size_t length_ = 0;
    // Each needle byte in needle order and its OR mask, spread over 16 lanes for the compare.
    alignas(16) std::array<unsigned char, 16 * 32> wanted_{};
    alignas(16) std::array<unsigned char, 16 * 32> orMasks_{};
};

/// Sets bit p (of word p / 64, from the lowest) of `marks` for every position p < `length` of
/// `bytes` holding `foldedByte` (a letter in either case), and clears the others; `marks`
/// holds (length + 63) / 64 words.
void markByte(const unsigned char* bytes, std::size_t length, unsigned char foldedByte,
              std::uint64_t* marks);

/// Appends, ascending, every record of [begin, end) whose name holds `foldedByte` (a letter
/// in either case), deleted or not: a prefilter for matches that need every needle byte. With
/// names in record order it scans the blob's bytes and maps hits to records as `scanRange`
/// does; otherwise it goes name by name.
void recordsHoldingByte(const IndexStore& store, std::uint32_t begin, std::uint32_t end,
                        unsigned char foldedByte, bool namesInRecordOrder,
                        std::vector<std::uint32_t>& out);

/// Whether the widest vector search (AVX2) is in use on this processor.
bool usesAvx2();

} // namespace SubstringScan

} // namespace ulmaro
