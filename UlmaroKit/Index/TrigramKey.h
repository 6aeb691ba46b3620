#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/// How a trigram of name bytes is folded and keyed, one way for everything that notes the
/// names' trigrams (`NameWindows`, `TrigramPostings`, the search's `TrigramIndex`): a word's trigrams meet the names' only
/// when both are made alike. Capitals A–Z are folded, every other byte stays; the key is the
/// three folded bytes, the first highest.
namespace ulmaro::TrigramKey {

constexpr unsigned char fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

inline constexpr std::array<unsigned char, 256> foldTable = [] {
    std::array<unsigned char, 256> table{};
    for (std::size_t c = 0; c < 256; ++c)
        table[c] = fold(static_cast<unsigned char>(c));
    return table;
}();

/// The key of the trigram of the three bytes at `p`.
constexpr std::uint32_t at(const unsigned char* p) {
    return std::uint32_t{foldTable[p[0]]} << 16 | std::uint32_t{foldTable[p[1]]} << 8 |
           foldTable[p[2]];
}

} // namespace ulmaro::TrigramKey
