#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ulmaro {

/// Reads the CSV rows of a file list from UTF-8 bytes fed in pieces of any size, in one
/// pass. Only the quote, the comma, the line feed and a CR before a line feed are special;
/// fields are decoded as UTF-8 with invalid sequences replaced. What it holds stays in
/// proportion to one row of what is asked for: a field longer than the longest Windows path
/// is not kept but marks its row, fields past `keepFields` are only counted, and a first
/// row longer than `firstRowLimit` bytes is refused as it passes the limit.
class EFURowReader {
public:
    /// The longest Windows path, in UTF-16 code units.
    static constexpr std::size_t maxFieldUnits = 32767;

    struct Row {
        /// The 1-based line the row begins on, every line feed counted.
        std::int64_t line = 0;
        /// The first `keepFields` fields; an overlong one is kept empty.
        std::vector<std::string> fields;
        /// A kept field holds more than `maxFieldUnits` UTF-16 code units.
        bool hasOverlongField = false;
    };
    using OnRow = std::function<void(const Row&)>;

    explicit EFURowReader(OnRow onRow,
                          std::size_t firstRowLimit = std::numeric_limits<std::size_t>::max());

    /// Of the rows after this call, keeps only the first `count` fields.
    void keepFields(std::size_t count) { keep_ = count; }

    /// Throws EFUError: `headerTooLong` as the first row passes its limit. What `onRow`
    /// throws stops the reading and passes on.
    void feed(std::span<const unsigned char> bytes);
    /// The end of the input: the last row, if any. Throws `malformedRow` for a quote left
    /// open, with the line where the quoted part holding the first line end of its run of
    /// quoted line ends opened.
    void finish();

private:
    void append(const unsigned char* bytes, std::size_t count);
    void endField();
    void endRow();
    void checkFirstRow(std::uint64_t position) const;

    OnRow onRow_;
    std::size_t firstRowLimit_;
    std::size_t keep_ = std::numeric_limits<std::size_t>::max();
    Row row_;
    std::size_t fieldCount_ = 0;
    std::string field_;
    std::uint64_t fieldBytes_ = 0;
    bool fieldOverlong_ = false;
    bool sawRow_ = false;
    bool inQuotes_ = false;
    // A quote or CR that ended the last piece: what it means depends on the next byte.
    bool pendingQuote_ = false;
    bool pendingReturn_ = false;
    std::int64_t line_ = 1, rowLine_ = 1, quoteLine_ = 1;
    std::optional<std::int64_t> runLine_;
    std::uint64_t consumed_ = 0;
    std::uint64_t rowStart_ = 0;
};

} // namespace ulmaro
