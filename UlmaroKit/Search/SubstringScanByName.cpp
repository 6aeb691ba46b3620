/*
 * Answers a one-byte name search over records [begin, end) by reading each record's name in the
 * blob in turn and stopping at the byte's first occurrence. Without AVX2, or on a store that reads
 * through, it hands the byte to `scanRange` as a one-byte needle with names taken as not in record
 * order. Otherwise the AVX2 path compares 32 name bytes at a time and grades the first hit by its
 * offset and the byte before it.
 */
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Search/SubstringScan.h"

#include <immintrin.h>

namespace ulmaro::SubstringScan {
namespace {

using Byte = unsigned char;

// The first offset of `name` holding the byte (OR-ed with orMask), or `length`. Loads of 32
// bytes stay inside the blob: one that would pass its end reads byte by byte.
__attribute__((target("avx2"))) std::size_t firstOfByteAvx2(const Byte* name, std::size_t length,
                                                            std::size_t readable, Byte b, Byte mask,
                                                            __m256i byte, __m256i orMask) {
    std::size_t p = 0;
    // Blocks run only while a whole 32-byte load fits in `readable`, so bytes past the name but
    // inside the blob may be loaded and are masked off. Example: length 40 and readable 100 load
    // at 0 and at 32, and at 32 only the low 8 bits are kept.
    for (; p < length && p + 32 <= readable; p += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(name + p));
        auto bits = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(x, orMask), byte)));
        if (length - p < 32) bits &= (std::uint32_t{1} << (length - p)) - 1;
        if (bits != 0) return p + static_cast<std::size_t>(__builtin_ctz(bits));
    }
    // The tail that a whole load would carry past the blob's end is compared one byte at a time,
    // with the same OR.
    for (; p < length; ++p)
        if ((name[p] | mask) == b) return p;
    return length;
}

__attribute__((target("avx2"))) void byNameAvx2(const IndexStore& store, std::uint32_t begin,
                                                std::uint32_t end, Byte foldedByte,
                                                bool includeDeleted, std::vector<Match>& out) {
    const FileRecord* records = store.records();
    const std::string_view blob = store.nameBlob();
    const auto* bytes = reinterpret_cast<const Byte*>(blob.data());
    const __m256i byte = _mm256_set1_epi8(static_cast<char>(foldedByte));
    // OR-ing 0x20 maps A-Z onto a-z and no other byte onto a letter, so a letter matches in either
    // case while any other byte must match exactly.
    const Byte mask = foldedByte >= 'a' && foldedByte <= 'z' ? 0x20 : 0;
    const __m256i orMask = _mm256_set1_epi8(static_cast<char>(mask));
    for (std::uint32_t id = begin; id < end; ++id) {
        const FileRecord& r = records[id];
        const std::size_t length = r.nameLen;
        // Empty names are skipped, as are deleted records unless `includeDeleted` is set.
        if (length == 0 || (!includeDeleted && r.flags.contains(RecordFlags::deleted))) continue;
        const Byte* name = bytes + r.nameOffset;
        const std::size_t p = firstOfByteAvx2(name, length, blob.size() - r.nameOffset, foldedByte,
                                              mask, byte, orMask);
        if (p == length) continue;
        // Only the first occurrence is graded. A hit at offset 0 is exact when the name is that
        // single byte, and a prefix otherwise.
        const MatchQuality quality =
            p == 0 ? (length == 1 ? MatchQuality::exact : MatchQuality::prefix)
                   : gradeAfter(name[p - 1]);
        out.push_back(Match{id, quality, static_cast<std::int32_t>(p)});
    }
}

} // namespace

void scanRangeByName(const IndexStore& store, std::uint32_t begin, std::uint32_t end,
                     unsigned char foldedByte, bool includeDeleted, std::vector<Match>& out) {
    if (begin >= end) return;
    if (!usesAvx2() || store.readsThrough()) {
        const char needle[1] = {static_cast<char>(foldedByte)};
        scanRange(store, begin, end, {needle, 1}, false, includeDeleted, out);
        return;
    }
    byNameAvx2(store, begin, end, foldedByte, includeDeleted, out);
}

} // namespace ulmaro::SubstringScan
