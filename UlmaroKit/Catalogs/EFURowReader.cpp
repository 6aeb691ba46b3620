/*
 * Splits a byte stream into CSV rows with a scanner that jumps over runs of plain bytes and stops
 * only at special ones. feed appends each run to the current field; a comma calls endField, and a
 * line feed calls endField and then endRow, which hands the row to onRow_. A quote or CR at the
 * end of a piece is carried in pendingQuote_ or pendingReturn_ until the next byte decides it.
 * consumed_ and rowStart_ give the stream position that checkFirstRow measures against the limit.
 * finish must follow the last feed to flush the final row and report a quote left open.
 */
#include "UlmaroKit/Catalogs/EFURowReader.h"

#include "UlmaroKit/Catalogs/EFUError.h"
#include "UlmaroKit/Platform/Utf8.h"

namespace ulmaro {
namespace {

constexpr unsigned char kQuote = 0x22, kComma = 0x2C, kLineFeed = 0x0A, kReturn = 0x0D;
// A UTF-16 code unit comes from at most 3 bytes (an invalid byte becomes one U+FFFD), so a
// field of more bytes than this is too long whatever it holds.
constexpr std::size_t kMaxFieldBytes = 3 * EFURowReader::maxFieldUnits;

constexpr bool isSpecial(unsigned char c) {
    return c == kQuote || c == kComma || c == kLineFeed || c == kReturn;
}

// UTF-16 code units of valid UTF-8: one per code point, two past the BMP.
std::size_t utf16Units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text)
        units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    return units;
}

} // namespace

EFURowReader::EFURowReader(OnRow onRow, std::size_t firstRowLimit)
    : onRow_(std::move(onRow)), firstRowLimit_(firstRowLimit) {}

void EFURowReader::append(const unsigned char* bytes, std::size_t count) {
    if (count == 0) return;
    // Bytes are counted even when they are not stored, so finish still sees that a dropped or
    // unkept field had content.
    fieldBytes_ += count;
    if (fieldOverlong_ || row_.fields.size() >= keep_) return;
    // The field is cleared the moment it passes the cap, so an endless field holds no more than
    // kMaxFieldBytes.
    if (field_.size() + count > kMaxFieldBytes) {
        fieldOverlong_ = true;
        field_.clear();
        return;
    }
    field_.append(reinterpret_cast<const char*>(bytes), count);
}

void EFURowReader::endField() {
    // Every field is counted, kept or not, so endRow sees the row's true width.
    ++fieldCount_;
    if (row_.fields.size() < keep_) {
        std::string text;
        if (!fieldOverlong_) text = repairUtf8(field_);
        // A text no longer in bytes than maxFieldUnits cannot exceed it in units, so only longer
        // texts are counted.
        if (fieldOverlong_ || (text.size() > maxFieldUnits && utf16Units(text) > maxFieldUnits)) {
            row_.hasOverlongField = true;
            text.clear();
        }
        row_.fields.push_back(std::move(text));
    }
    field_.clear();
    fieldBytes_ = 0;
    fieldOverlong_ = false;
}

void EFURowReader::endRow() {
    // A row is blank only when it is a single empty field, which is an empty line; it is skipped
    // without calling onRow_ and does not count as the first row.
    const bool blank = fieldCount_ == 1 && !row_.hasOverlongField && row_.fields.size() == 1 &&
                       row_.fields[0].empty();
    if (!blank) {
        row_.line = rowLine_;
        sawRow_ = true;
        onRow_(row_);
    }
    row_.fields.clear();
    row_.hasOverlongField = false;
    fieldCount_ = 0;
}

void EFURowReader::checkFirstRow(std::uint64_t position) const {
    // rowStart_ moves past each line feed, so blank lines before the header do not count toward
    // its limit.
    if (!sawRow_ && position - rowStart_ > firstRowLimit_)
        throw EFUError::headerTooLong(static_cast<std::int64_t>(firstRowLimit_));
}

void EFURowReader::feed(std::span<const unsigned char> bytes) {
    const unsigned char* const begin = bytes.data();
    const unsigned char* const end = begin + bytes.size();
    const unsigned char* p = begin;
    // The stream offset of p, counting the bytes of earlier pieces.
    auto position = [&] { return consumed_ + static_cast<std::uint64_t>(p - begin); };
    // Static, so append can take the address of a single quote or CR byte.
    static constexpr unsigned char quote = kQuote, carriageReturn = kReturn;
    while (p < end) {
        checkFirstRow(position());
        if (pendingReturn_) {
            pendingReturn_ = false;
            // A CR followed by a line feed is dropped here, and the line feed is handled below as
            // a row end.
            if (*p != kLineFeed) append(&carriageReturn, 1); // a lone CR is data
        }
        // A quote that ended the last piece inside quotes: a second quote makes it a literal
        // quote; otherwise it closed the quoted part, and this byte is read unquoted.
        if (pendingQuote_) {
            pendingQuote_ = false;
            if (*p == kQuote) {
                append(&quote, 1);
                ++p;
                continue;
            }
            inQuotes_ = false;
        }
        const unsigned char* run = p;
        if (inQuotes_) {
            // A quoted scan also stops at a line feed, only so the line can be counted; the line
            // feed stays data.
            while (p < end && *p != kQuote && *p != kLineFeed)
                ++p;
            append(run, static_cast<std::size_t>(p - run));
            checkFirstRow(position());
            if (p == end) break;
            if (*p == kLineFeed) {
                // runLine_ is set by the first quoted line feed of the row and cleared only at the
                // row's end, so an unclosed quote is reported where that run began.
                if (!runLine_) runLine_ = quoteLine_;
                ++line_;
                append(p++, 1);
                continue;
            }
            // A quote at the very end of a piece cannot be told from the first of a doubled quote,
            // so the choice waits for the next piece.
            if (++p == end) {
                pendingQuote_ = true;
                break;
            }
            if (*p == kQuote) {
                append(&quote, 1);
                ++p;
            } else {
                inQuotes_ = false;
            }
            continue;
        }
        while (p < end && !isSpecial(*p))
            ++p;
        append(run, static_cast<std::size_t>(p - run));
        checkFirstRow(position());
        if (p == end) break;
        switch (*p++) {
        // A quote opens a quoted part anywhere in a field, not only at its start.
        case kQuote:
            inQuotes_ = true;
            quoteLine_ = line_;
            break;
        case kComma:
            endField();
            break;
        case kLineFeed:
            endField();
            endRow();
            ++line_;
            rowLine_ = line_;
            runLine_.reset();
            // The next row starts just past this line feed.
            rowStart_ = position();
            break;
        default: // a CR: dropped before a line feed, else data
            if (p == end)
                pendingReturn_ = true;
            else if (*p != kLineFeed)
                append(&carriageReturn, 1);
        }
    }
    // consumed_ moves only once the loop ends, so position() stays right while p walks the piece.
    consumed_ += bytes.size();
    p = end;
    checkFirstRow(position());
}

void EFURowReader::finish() {
    // A quote that ended the input closes its quoted part.
    if (pendingQuote_) inQuotes_ = false;
    pendingQuote_ = false;
    // With no quoted line feed in the row, the line of the open quote is reported.
    if (inQuotes_) throw EFUError::malformedRow(runLine_.value_or(quoteLine_));
    pendingReturn_ = false; // a CR that ends the input is dropped
    // Empty input, or input that ended with a line feed, leaves no row to flush.
    if (fieldBytes_ == 0 && fieldCount_ == 0) return;
    endField();
    endRow();
}

} // namespace ulmaro
