/*
 * Converts a file list's bytes to UTF-8 as they arrive, choosing the encoding from a leading
 * byte-order mark. Until decideForm can tell, decode keeps the first bytes in head_ and returns
 * nothing. After that, UTF-8 input is returned as the caller's own bytes, and UTF-16 goes through
 * appendUtf16, appendUnit and appendScalar into out_. A trailing odd byte and an unpaired high
 * surrogate carry over between pieces. finish must follow the last decode; every returned span
 * points into the caller's bytes or into out_, which the next call rewrites.
 */
#include "UlmaroKit/Catalogs/EFUTextDecoder.h"

#include "UlmaroKit/Catalogs/EFUError.h"

#include <algorithm>
#include <array>

namespace ulmaro {
namespace {

constexpr std::array<unsigned char, 3> kUtf8Mark{0xEF, 0xBB, 0xBF};
constexpr std::array<unsigned char, 2> kUtf16LittleMark{0xFF, 0xFE};
constexpr std::array<unsigned char, 2> kUtf16BigMark{0xFE, 0xFF};
constexpr std::array<unsigned char, 4> kUtf32LittleMark{0xFF, 0xFE, 0x00, 0x00};
constexpr std::array<unsigned char, 4> kUtf32BigMark{0x00, 0x00, 0xFE, 0xFF};
constexpr char32_t kReplacement = 0xFFFD;

bool isHigh(std::uint16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLow(std::uint16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

std::size_t EFUTextDecoder::decideForm(std::span<const unsigned char> head, bool atEnd) {
    auto startsWith = [&](std::span<const unsigned char> mark) {
        return head.size() >= mark.size() && std::equal(mark.begin(), mark.end(), head.begin());
    };
    auto mayBecome = [&](std::span<const unsigned char> mark) {
        return head.size() < mark.size() && std::equal(head.begin(), head.end(), mark.begin());
    };
    // UTF-32's little-endian mark begins with UTF-16's: four bytes tell them apart.
    if (startsWith(kUtf32LittleMark) || startsWith(kUtf32BigMark)) throw EFUError::utf32();
    // Waits, returning 0 with the form unset, while the head is a proper prefix of a mark that
    // could still change the answer. An empty head is a prefix of every mark, and FF FE is covered
    // by the UTF-32 little-endian test. At the end of the input it never waits, so FF FE becomes
    // UTF-16 little-endian and a lone EF BB passes as UTF-8 text.
    if (!atEnd && (mayBecome(kUtf32LittleMark) || mayBecome(kUtf32BigMark) ||
                   mayBecome(kUtf16BigMark) || mayBecome(kUtf8Mark)))
        return 0;
    if (startsWith(kUtf16LittleMark)) {
        form_ = Form::utf16LittleEndian;
        return kUtf16LittleMark.size();
    }
    if (startsWith(kUtf16BigMark)) {
        form_ = Form::utf16BigEndian;
        return kUtf16BigMark.size();
    }
    form_ = Form::utf8;
    return startsWith(kUtf8Mark) ? kUtf8Mark.size() : 0;
}

std::span<const unsigned char> EFUTextDecoder::decode(std::span<const unsigned char> bytes) {
    out_.clear();
    if (form_ == Form::unknown) {
        // The first bytes, kept only while too few to tell.
        std::span<const unsigned char> head = bytes;
        // Once earlier bytes are held, each new piece joins them so the marks are tested against
        // the whole head.
        if (!head_.empty()) {
            head_.insert(head_.end(), bytes.begin(), bytes.end());
            head = head_;
        }
        const std::size_t skip = decideForm(head, false);
        if (form_ == Form::unknown) {
            // The first undecided piece is copied, since the caller's span does not outlive the
            // call.
            if (head_.empty()) head_.assign(bytes.begin(), bytes.end());
            return out_;
        }
        // Decided on the first piece as UTF-8: the caller's bytes past any mark are returned
        // without a copy.
        if (form_ == Form::utf8 && head_.empty()) return bytes.subspan(skip);
        takeHead(head.subspan(skip));
        return out_;
    }
    if (form_ == Form::utf8) return bytes;
    appendUtf16(bytes);
    return out_;
}

void EFUTextDecoder::takeHead(std::span<const unsigned char> text) {
    if (form_ == Form::utf8)
        out_.assign(text.begin(), text.end());
    else
        appendUtf16(text);
    // Only emptied after the conversion, because text may point into head_.
    head_ = {};
}

std::span<const unsigned char> EFUTextDecoder::finish() {
    out_.clear();
    if (form_ == Form::unknown) {
        // Moved out first, because takeHead empties head_ while the span it reads points into
        // these bytes.
        const std::vector<unsigned char> head = std::move(head_);
        takeHead(std::span<const unsigned char>(head).subspan(decideForm(head, true)));
    }
    // Each leftover becomes one U+FFFD: a high surrogate with no low one, and a byte with no
    // partner.
    if (highSurrogate_ != 0) appendScalar(kReplacement);
    if (oddByte_ >= 0) appendScalar(kReplacement);
    highSurrogate_ = 0;
    oddByte_ = -1;
    return out_;
}

void EFUTextDecoder::appendUtf16(std::span<const unsigned char> bytes) {
    const bool little = form_ == Form::utf16LittleEndian;
    auto unitOf = [little](unsigned char first, unsigned char second) {
        return static_cast<std::uint16_t>(little ? first | (second << 8) : (first << 8) | second);
    };
    // Each 2-byte unit yields at most 3 UTF-8 bytes, and a surrogate pair 4 from its 4; the extra
    // 4 cover the unit completed by a carried odd byte.
    out_.reserve(out_.size() + bytes.size() / 2 * 3 + 4);
    std::size_t i = 0;
    // The byte left over from the last piece is paired with this piece's first byte.
    if (oddByte_ >= 0 && !bytes.empty()) {
        appendUnit(unitOf(static_cast<unsigned char>(oddByte_), bytes[0]));
        oddByte_ = -1;
        i = 1;
    }
    for (; i + 1 < bytes.size(); i += 2)
        appendUnit(unitOf(bytes[i], bytes[i + 1]));
    // An odd trailing byte waits for the next piece or for finish.
    if (i < bytes.size()) oddByte_ = bytes[i];
}

void EFUTextDecoder::appendUnit(std::uint16_t unit) {
    if (highSurrogate_ != 0) {
        const std::uint16_t high = highSurrogate_;
        highSurrogate_ = 0;
        if (isLow(unit)) {
            // D83D DC00 gives 0x10000 + (0x3D << 10) + 0 = 0x1F400.
            appendScalar(0x10000 + ((char32_t(high) - 0xD800) << 10) + (unit - 0xDC00));
            return;
        }
        // A high surrogate followed by anything else becomes U+FFFD, and this unit is then handled
        // as new.
        appendScalar(kReplacement);
    }
    if (isHigh(unit)) {
        highSurrogate_ = unit;
        return;
    }
    appendScalar(isLow(unit) ? kReplacement : char32_t(unit));
}

// Standard UTF-8 encoding; appendUnit only passes values up to 0x10FFFF, so four bytes always
// suffice.
void EFUTextDecoder::appendScalar(char32_t c) {
    auto put = [this](unsigned value) { out_.push_back(static_cast<unsigned char>(value)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

} // namespace ulmaro
