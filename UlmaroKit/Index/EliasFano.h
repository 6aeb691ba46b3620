#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

/// Ascending numbers below a universe in about 2 + log2(universe / count) bits each: each
/// number's low bits packed side by side, then its high part in unary (a set bit at high + i
/// for the i-th number). The count and the universe are kept by the caller.
namespace ulmaro::EliasFano {

constexpr unsigned lowBits(std::uint64_t count, std::uint64_t universe) {
    return count == 0 || universe <= count
               ? 0u
               : static_cast<unsigned>(std::bit_width(universe / count) - 1);
}

constexpr std::uint64_t lowWords(std::uint64_t count, std::uint64_t universe) {
    return (count * lowBits(count, universe) + 63) / 64;
}

/// The 8-byte words the codes of `count` numbers below `universe` take.
constexpr std::uint64_t words(std::uint64_t count, std::uint64_t universe) {
    const std::uint64_t highBits = count + (universe >> lowBits(count, universe)) + 1;
    return lowWords(count, universe) + (highBits + 63) / 64;
}

/// Writes the codes of `numbers` (ascending, below `universe`) into `out`, `words` of them,
/// all zero.
inline void encode(std::span<const std::uint32_t> numbers, std::uint64_t universe,
                   std::uint64_t* out) {
    const unsigned l = lowBits(numbers.size(), universe);
    std::uint64_t* highs = out + lowWords(numbers.size(), universe);
    for (std::uint64_t i = 0; i < numbers.size(); ++i) {
        const std::uint64_t x = numbers[i];
        if (l > 0) {
            const std::uint64_t low = x & ((std::uint64_t{1} << l) - 1), at = i * l;
            out[at / 64] |= low << (at % 64);
            if (at % 64 + l > 64) out[at / 64 + 1] |= low >> (64 - at % 64);
        }
        const std::uint64_t bit = (x >> l) + i;
        highs[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
}

/// Calls `visit` with each of the `count` numbers the codes hold, in order; false when the codes
/// hold fewer. Whether they ascend below the universe is for the caller to check: damaged codes
/// need not.
template <typename Visit>
bool each(std::span<const std::uint64_t> codes, std::uint64_t count, std::uint64_t universe,
          Visit&& visit) {
    if (codes.size() != words(count, universe)) return false;
    const unsigned l = lowBits(count, universe);
    const std::span<const std::uint64_t> highs = codes.subspan(lowWords(count, universe));
    std::uint64_t i = 0;
    for (std::size_t w = 0; w < highs.size() && i < count; ++w) {
        for (std::uint64_t bits = highs[w]; bits != 0 && i < count; bits &= bits - 1, ++i) {
            const std::uint64_t high = w * 64 + static_cast<unsigned>(std::countr_zero(bits)) - i;
            std::uint64_t low = 0;
            if (l > 0) {
                const std::uint64_t at = i * l;
                low = codes[at / 64] >> (at % 64);
                if (at % 64 + l > 64) low |= codes[at / 64 + 1] << (64 - at % 64);
                low &= (std::uint64_t{1} << l) - 1;
            }
            visit(static_cast<std::uint32_t>(high << l | low));
        }
    }
    return i == count;
}

/// The `count` numbers the codes hold, appended to `into`; false when the codes hold fewer.
inline bool decode(std::span<const std::uint64_t> codes, std::uint64_t count,
                   std::uint64_t universe, std::vector<std::uint32_t>& into) {
    into.reserve(into.size() + count);
    return each(codes, count, universe, [&](std::uint32_t x) { into.push_back(x); });
}

} // namespace ulmaro::EliasFano
