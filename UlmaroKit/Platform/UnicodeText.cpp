/*
 * Splits UTF-8 into grapheme clusters, maps case, normalizes, trims and tests code point
 * properties. ASCII is handled directly before ICU is reached. The three cluster functions share
 * forEachCluster, which walks a leading ASCII run itself and hands the rest to a per-thread ICU
 * character break iterator. Text over INT32_MAX bytes, or an ICU failure, falls back to returning
 * the input unchanged or to one cluster per byte.
 */
#include "UlmaroKit/Platform/UnicodeText.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace ulmaro::UnicodeText {
namespace {

// Every byte of a multibyte UTF-8 sequence is 0x80 or above.
bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU takes 32-bit lengths; never hand it more.
bool fitsIcu(std::string_view text) {
    return text.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
}

// Creating a break iterator costs far more than using one; keep one per thread.
icu::BreakIterator* characterIterator() {
    // A BreakIterator keeps its text and position, so one instance cannot serve two threads at
    // once. The lambda runs once per thread.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A failed creation caches null for the thread, and callers fall back to one cluster per
        // byte. It is not retried.
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return it.get();
}

// Calls onCluster(offset, length) for each grapheme cluster, up to `limit` of them.
template <typename Fn>
void forEachCluster(std::string_view text, std::size_t limit, Fn&& onCluster) {
    std::size_t i = 0, n = 0;
    // In ASCII only CR LF joins two characters into one cluster; a cluster can only run
    // on past an ASCII byte when a non-ASCII one (a combining mark) follows it.
    auto ascii = [&](std::size_t at) { return static_cast<unsigned char>(text[at]) < 0x80; };
    // Example "ab\r\n": clusters a, b, then CR LF as one of length 2. For "e" followed by a
    // combining acute (0xCC 0x81), the loop stops before the e, so ICU sees both together.
    while (n < limit && i < text.size() && ascii(i) && (i + 1 >= text.size() || ascii(i + 1))) {
        std::size_t len = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        onCluster(i, len);
        i += len;
        ++n;
    }
    // Either the limit is reached or the text was all ASCII.
    if (n == limit || i >= text.size()) return;
    icu::BreakIterator* it = characterIterator();
    if (it == nullptr || !fitsIcu(text)) {
        for (; n < limit && i < text.size(); ++i, ++n)
            onCluster(i, 1);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText utext = UTEXT_INITIALIZER;
    // Only the rest goes to ICU, so its offsets are relative to i, which is added back below.
    std::string_view rest = text.substr(i);
    utext_openUTF8(&utext, rest.data(), static_cast<int64_t>(rest.size()), &status);
    it->setText(&utext, status);
    if (U_SUCCESS(status)) {
        // UTF-8 UText indices are byte offsets.
        int32_t start = it->first();
        // n counts clusters from both passes, so the limit applies to the total.
        for (int32_t end = it->next(); n < limit && end != icu::BreakIterator::DONE;
             start = end, end = it->next(), ++n)
            onCluster(i + static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    }
    // The UText is closed whether or not setText succeeded. On failure the rest yields no
    // clusters.
    utext_close(&utext);
}

template <typename Predicate>
std::string_view trimming(std::string_view text, Predicate drop) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !drop(c)) break;
        begin = next;
    }
    int32_t end = length;
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // U8_PREV steps back to the start of the code point ending at `previous`, never before
        // begin.
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !drop(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

} // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> out;
    // Every cluster is at least one byte, so there are never more clusters than bytes.
    out.reserve(text.size());
    forEachCluster(text, SIZE_MAX,
                   [&](std::size_t at, std::size_t len) { out.push_back(text.substr(at, len)); });
    return out;
}

std::size_t graphemeCount(std::string_view text) {
    std::size_t n = 0;
    forEachCluster(text, SIZE_MAX, [&](std::size_t, std::size_t) { ++n; });
    return n;
}

std::string_view graphemePrefix(std::string_view text, std::size_t count) {
    if (text.size() <= count) return text; // no character is shorter than a byte
    std::size_t end = 0;
    // Example: "e" with a combining acute, then "x", with count 1 gives one ICU cluster of 3
    // bytes, so end is 3.
    forEachCluster(text, count, [&](std::size_t at, std::size_t len) { end = at + len; });
    return text.substr(0, end);
}

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        // Only A to Z change, which is what the full lower-case mapping does to ASCII.
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    if (!fitsIcu(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0,
                              icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                              sink, nullptr, status);
    // On failure the input comes back unchanged rather than partial output.
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

std::string upcasedPerCodeUnit(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(
        text.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // Code points above 0xFFFF are the ones UTF-16 stores as surrogate pairs.
        if (c < 0 || c > 0xFFFF) {
            // Malformed bytes stay as they are; a pair of surrogates has no case.
            out.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            continue;
        }
        UChar32 upper = u_toupper(c);
        // A BMP code point whose upper case lies outside the BMP keeps its own value, so the
        // mapping stays one code unit for one.
        if (upper > 0xFFFF) upper = c;
        char encoded[U8_MAX_LENGTH];
        std::int32_t n = 0;
        // upper is at most 0xFFFF here, so at most 3 bytes are written into the 4-byte buffer.
        U8_APPEND_UNSAFE(encoded, n, upper);
        out.append(encoded, static_cast<std::size_t>(n));
    }
    return out;
}

std::string composed(std::string_view text) {
    if (isAscii(text) || !fitsIcu(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    // The quick check avoids copying through the sink when the text is already NFC. A failed check
    // is not final: the status is cleared and normalization is still tried.
    if (nfc->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    status = U_ZERO_ERROR;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

bool isSpaceOrTab(char32_t c) {
    // Tab is a control character (Cc), not Zs, so it is tested separately.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimmingSpacesAndTabs(std::string_view text) {
    return trimming(text, [](UChar32 c) { return isSpaceOrTab(static_cast<char32_t>(c)); });
}

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, [](UChar32 c) {
        // The Z mask covers Zs, Zl and Zp, so line and paragraph separators are trimmed too. 0x0A
        // to 0x0D are LF, VT, FF and CR, and 0x85 is NEL.
        return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == '\t' ||
               (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
    });
}

char32_t firstScalar(std::string_view text) {
    if (text.empty()) return U'\uFFFD';
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t i = 0;
    UChar32 c;
    // At most 4 bytes, the longest UTF-8 sequence, are offered to the decoder.
    U8_NEXT(s, i, static_cast<int32_t>(std::min<std::size_t>(text.size(), 4)), c);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool isLetter(std::string_view character) {
    // Empty or malformed input gives U+FFFD, which is neither alphabetic nor numeric, so both
    // tests answer false.
    return u_hasBinaryProperty(static_cast<UChar32>(firstScalar(character)), UCHAR_ALPHABETIC);
}

bool isNumber(std::string_view character) {
    return u_getIntPropertyValue(static_cast<UChar32>(firstScalar(character)),
                                 UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace ulmaro::UnicodeText
