/*
 * Turns an EFU list's bytes into an index tree. The bytes are decoded to text and split into CSV
 * rows, and each row goes to Import. The first row picks the filename, size, date and attribute
 * columns; each later row becomes files and folders in an EFUTree. Import counts refused and
 * merged rows in a summary. Its finish must run before the tree's builder or index is taken.
 * Paths, attribute numbers and dates each have their own parser.
 */
#include "UlmaroKit/Catalogs/EFUImporter.h"

#include "UlmaroKit/Catalogs/EFUListFile.h"
#include "UlmaroKit/Catalogs/EFURowReader.h"
#include "UlmaroKit/Catalogs/EFUTextDecoder.h"
#include "UlmaroKit/Catalogs/EFUTree.h"
#include "UlmaroKit/Catalogs/ListedName.h"
#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Platform/UnicodeText.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace ulmaro {
namespace {

constexpr std::uint32_t kNoParent = FileRecord::rootParentID;
constexpr std::uint32_t kFolderAttribute = 0x10;

std::string_view trimmed(std::string_view s) {
    return UnicodeText::trimmingSpacesAndTabs(s);
}

// An unsigned decimal with at most one leading "+"; nothing on any other character or overflow.
template <typename T>
std::optional<T> decimal(std::string_view s, int base = 10) {
    // Only base 10 drops a plus. from_chars takes no sign for an unsigned type, so "+5" gives 5
    // but "++5" and "-1" give nothing.
    if (base == 10 && s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)" to seconds since 1970 (fraction dropped).
std::optional<std::int64_t> internetDate(std::string_view s) {
    // Reads a fixed-width run of ASCII digits; a run past the end of the text, or any non-digit in
    // it, gives nothing.
    auto number = [&](std::size_t at, std::size_t len) -> std::optional<int> {
        if (at + len > s.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    auto at = [&](std::size_t i, char c) { return i < s.size() && s[i] == c; };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || !at(4, '-') || !at(7, '-') ||
        !at(10, 'T') || !at(13, ':') || !at(16, ':'))
        return std::nullopt;
    // February is allowed 29 days here, and the next test refuses the 29th in a year that is not
    // leap: 2023-02-29 fails, while 2024-02-29 passes.
    static constexpr int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    // A second of 60 is let through, so 23:59:60 adds up to the first second of the next day.
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysIn[*month - 1] ||
        (*month == 2 && *day == 29 && !leap) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::size_t i = 19;
    if (at(i, '.')) {
        std::size_t digits = 0;
        while (i + 1 + digits < s.size() && s[i + 1 + digits] >= '0' && s[i + 1 + digits] <= '9')
            ++digits;
        if (digits == 0) return std::nullopt;
        i += 1 + digits;
    }
    std::int64_t offset = 0;
    // Only a "Z" that ends the text, or a full "+hh:mm" or "-hh:mm" that ends it, is taken;
    // "+0200" fails on the length test.
    if (at(i, 'Z') && i + 1 == s.size()) {
    } else if ((at(i, '+') || at(i, '-')) && i + 6 == s.size() && at(i + 3, ':')) {
        auto oh = number(i + 1, 2), om = number(i + 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // The offset is subtracted below, so 12:00:00+02:00 is 10:00:00 UTC, an offset of 7200.
        offset = (*oh * 3600 + *om * 60) * (s[i] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Days from the civil date (proleptic Gregorian).
    int y = *year - (*month <= 2);
    // Counts in 400-year eras of 146097 days, with March as month 0 so that the leap day ends a
    // year; the value 719468 moves day 0 to 1970-01-01. Traced for 1970-01-01: y is 1969, era 4,
    // yoe 369, mp 10, doy 306, doe 135080, and days is 4·146097 + 135080 − 719468 = 0.
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    int mp = (*month + 9) % 12;
    int doy = (153 * mp + 2) / 5 + *day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

class Import {
public:
    // The reader's callback holds this object's address, so an Import stays where it was built for
    // its whole use. The header row is held to maxHeaderBytes.
    explicit Import(EFUTree tree)
        : tree_(std::move(tree)), reader_([this](const EFURowReader::Row& row) { this->row(row); },
                                          EFUImporter::maxHeaderBytes) {}

    void feed(std::span<const unsigned char> bytes) { reader_.feed(decoder_.decode(bytes)); }

    EFUImporter::Summary finish() {
        // Decoder first, then reader: text the decoder still holds must reach the reader before
        // the reader flushes its last row.
        reader_.feed(decoder_.finish());
        reader_.finish();
        // No row ever arrived to serve as the header, so the list has no filename column either.
        if (!columns_) throw EFUError::missingFilenameColumn();
        // A list that names things and keeps none of them is no catalog, and says why.
        if (summary_.rows > 0 && summary_.refused.total() == summary_.rows)
            throw EFUImporter::NothingToImport(summary_.rows, summary_.refused);
        // The tree's finish runs only after every row is in, and what it returns adds to the
        // merged count. The stats are measured on the finished records.
        summary_.mergedRows += tree_.finish();
        summary_.stats = CatalogStats::measure(tree_.records());
        return summary_;
    }

    EFUTree& tree() { return tree_; }

private:
    void row(const EFURowReader::Row& row) {
        if (!columns_) return header(row.fields);
        const std::vector<std::string>& fields = row.fields;
        // A row too short to reach the name column names nothing, and it stops the import at that
        // row's line.
        if (fields.size() <= nameColumn_) throw EFUError::malformedRow(row.line);
        // A field past the longest Windows path names nothing a list can hold.
        if (row.hasOverlongField) {
            // This is counted before the empty-name test, so an overlong row counts even when its
            // name field is empty.
            ++summary_.rows;
            ++summary_.refused.longFields;
            return;
        }
        // An empty name is a blank row; any other names something, and a refused one is
        // counted so that the user can be told.
        if (fields[nameColumn_].empty()) return;
        ++summary_.rows;
        std::vector<std::string> parts = EFUImporter::components(fields[nameColumn_]);
        if (parts.empty()) {
            ++summary_.refused.paths;
            return;
        }
        // A name is kept whole or not at all: two names cut to one length could meet.
        for (const auto& part : parts)
            if (part.size() > ListedName::maxBytes) {
                ++summary_.refused.longNames;
                return;
            }
        auto field = [&](std::optional<std::size_t> column) -> const std::string* {
            return column && *column < fields.size() ? &fields[*column] : nullptr;
        };
        std::uint32_t attributes = 0;
        // Attributes that do not parse count as 0, so the row is taken as a file.
        if (auto* f = field(attributesColumn_)) attributes = EFUImporter::integer(*f).value_or(0);
        const bool isFolder = (attributes & kFolderAttribute) != 0;
        std::uint64_t size = 0;
        if (auto* f = field(sizeColumn_)) {
            const std::string_view text = trimmed(*f);
            // An empty size field is a plain 0 and is not counted as unreadable. A row too short
            // for the size column also keeps 0, uncounted.
            const auto read = text.empty() ? std::optional<std::uint64_t>(0) : size64(text);
            // A folder's own size gives way to what lies below it: only a file's is lost.
            if (!read && !isFolder) ++summary_.unreadableSizes;
            size = read.value_or(0);
        }
        std::uint32_t mtime = 0;
        // A date that does not parse, or one at or before 1970, leaves mtime at 0.
        if (auto* f = field(dateColumn_)) mtime = EFUImporter::unixTime(*f).value_or(0);

        // Record IDs and blob offsets are 32-bit: a list past that cannot be imported.
        if (tree_.count() + parts.size() >= kNoParent ||
            tree_.nameBytes() + parts.size() * ListedName::maxBytes >= kNoParent)
            throw EFUError::malformedRow(row.line);

        // parentOf runs only after the 32-bit check, since it may add one folder per leading
        // component. That check reserves the worst case: 3 parts reserve 3 records and 3·maxBytes
        // name bytes.
        std::uint32_t parent = parentOf(parts);
        // A name listed twice in one folder is one entry; a later row gives it its size and
        // date, as a folder row does.
        std::uint32_t id = 0;
        if (isFolder) {
            id = tree_.folder(parent, parts.back());
            // Only a row gives a folder its attributes before the roll-up.
            if (tree_[id].flags.contains(RecordFlags::attrsFilled)) ++summary_.mergedRows;
        } else {
            id = tree_.file(parent, parts.back());
        }
        tree_.setAttributes(id, size, mtime);
    }

    // An unsigned 64-bit decimal; a zero with a minus sign is still zero.
    static std::optional<std::uint64_t> size64(std::string_view text) {
        // "-0" and "-000" give 0; a lone "-" or "-5" goes on to decimal and fails.
        if (text.size() > 1 && text[0] == '-' &&
            text.find_first_not_of('0', 1) == std::string_view::npos)
            return 0;
        return decimal<std::uint64_t>(text);
    }

    void header(const std::vector<std::string>& fields) {
        std::optional<std::size_t> name;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Titles match after trimming and lowercasing, so " Date Modified " finds the date
            // column. Unknown titles are ignored.
            std::string key = UnicodeText::lowercased(trimmed(fields[i]));
            auto take = [&](std::optional<std::size_t>& column, std::string_view title) {
                // Only the first column with a given title is taken; a second "Size" column is
                // never read.
                if (!column && key == title) column = i;
            };
            take(name, "filename");
            take(sizeColumn_, "size");
            take(dateColumn_, "date modified");
            take(attributesColumn_, "attributes");
        }
        if (!name) throw EFUError::missingFilenameColumn();
        nameColumn_ = *name;
        columns_ = true;
        // Later rows keep only the columns read.
        std::size_t last = nameColumn_;
        for (const auto& column : {sizeColumn_, dateColumn_, attributesColumn_})
            if (column) last = std::max(last, *column);
        // Example: the columns Filename, Size, Date Modified, Attributes, Extra give last 3 and
        // keep 4 fields, so Extra is dropped.
        reader_.keepFields(last + 1);
    }

    std::uint32_t parentOf(const std::vector<std::string>& parts) {
        if (parts.size() == 1) return kNoParent;
        std::span<const std::string> folders(parts.data(), parts.size() - 1);
        // Consecutive rows whose leading folders match exactly, byte for byte, reuse the last
        // chain's ID. "C:\a\x" then "C:\a\y" walk C: and a only once; "C:\A\y" walks the tree
        // again.
        if (memoValid_ &&
            std::equal(folders.begin(), folders.end(), memoPath_.begin(), memoPath_.end()))
            return memoID_;
        std::uint32_t parent = kNoParent;
        for (const auto& name : folders)
            parent = tree_.folder(parent, name);
        memoPath_.assign(folders.begin(), folders.end());
        memoID_ = parent;
        memoValid_ = true;
        return parent;
    }

    EFUTree tree_;
    EFUTextDecoder decoder_;
    EFURowReader reader_;
    bool columns_ = false;
    EFUImporter::Summary summary_;
    std::size_t nameColumn_ = 0;
    std::optional<std::size_t> sizeColumn_, dateColumn_, attributesColumn_;
    bool memoValid_ = false;
    std::vector<std::string> memoPath_;
    std::uint32_t memoID_ = kNoParent;
};

} // namespace

// Builds no tree and has no header or column logic; it uses its own decoder and a reader with
// default limits, and passes each row's line and fields straight to onRow.
void EFUImporter::parseCSV(std::span<const unsigned char> bytes, const OnRow& onRow) {
    EFUTextDecoder decoder;
    EFURowReader reader([&](const EFURowReader::Row& row) { onRow(row.line, row.fields); });
    reader.feed(decoder.decode(bytes));
    reader.feed(decoder.finish());
    reader.finish();
}

std::vector<std::string> EFUImporter::components(std::string_view path) {
    auto split = [](std::string_view s) {
        std::vector<std::string> pieces;
        std::size_t start = 0;
        while (start <= s.size()) {
            std::size_t end = s.find('\\', start);
            if (end == std::string_view::npos) end = s.size();
            if (end > start) pieces.emplace_back(s.substr(start, end - start));
            start = end + 1;
        }
        return pieces;
    };
    // "\\?\C:\x" and "\\.\C:\x" name "C:\x" without Windows' own rewriting of the path, and
    // "\\?\UNC\nas\share" names "\\nas\share": a list made from such paths files them where
    // their plain twins go.
    std::string plain;
    if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
        path.remove_prefix(4);
        const bool unc = path.size() >= 4 && (path[0] == 'U' || path[0] == 'u') &&
                         (path[1] == 'N' || path[1] == 'n') && (path[2] == 'C' || path[2] == 'c') &&
                         path[3] == '\\';
        if (unc) {
            plain = "\\\\" + std::string(path.substr(4));
            path = plain;
        }
    }
    // Every piece must be a name an archive of the list takes back; the server and share
    // of a network path too, before they are joined into one top component.
    const bool network = path.starts_with("\\\\");
    // For a network path the two leading backslashes go before the split. A single leading
    // backslash, as in \x, is simply dropped as an empty piece.
    std::vector<std::string> parts = split(network ? path.substr(2) : path);
    if (!std::all_of(parts.begin(), parts.end(), ListedName::isValid)) return {};
    if (network) {
        // A network path needs both a server and a share, so \\nas alone is refused. \\nas\share\x
        // gives //nas/share and x.
        if (parts.size() < 2) return {};
        parts[1] = "//" + parts[0] + "/" + parts[1];
        parts.erase(parts.begin());
    }
    return parts;
}

std::optional<std::uint32_t> EFUImporter::integer(std::string_view text) {
    std::string lowered = UnicodeText::lowercased(trimmed(text));
    std::string_view s = lowered;
    if (s.starts_with("0x")) {
        s.remove_prefix(2);
        // A digit must follow "0x": "0x" alone or "0x-1" gives nothing. The text was trimmed and
        // lowercased, so " 0X10 " reads as 16.
        if (s.empty() || s.starts_with('+') || s.starts_with('-')) return std::nullopt;
        return decimal<std::uint32_t>(s, 16);
    }
    return decimal<std::uint32_t>(s);
}

std::optional<std::uint32_t> EFUImporter::unixTime(std::string_view text) {
    std::string_view s = trimmed(text);
    if (s.empty()) return std::nullopt;
    // Any plain number is taken as a Windows file time in 100-nanosecond ticks. Only text that is
    // not a number is tried as a date.
    if (auto fileTime = decimal<std::uint64_t>(s)) {
        // The value is divided by 10000000 and 11644473600 is taken off, so this lower bound gives
        // exactly 1 second. A time at or before 1970 gives nothing, as a date does.
        if (*fileTime < 116444736010000000ull) return std::nullopt;
        // The upper bound works out to 15939440896 − 11644473600 = 4294967296 seconds, which is
        // 2^32. That bound, and anything later, is held at the largest 32-bit value.
        if (*fileTime >= 159394408960000000ull) return 4294967295u;
        return static_cast<std::uint32_t>(*fileTime / 10000000ull - 11644473600ull);
    }
    auto seconds = internetDate(s);
    // A date at or before 1970-01-01T00:00:00Z gives nothing; one past 2^32 − 1 seconds is held at
    // that value.
    if (!seconds || *seconds <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(*seconds, 4294967295));
}

EFUImporter::Result EFUImporter::build(std::span<const unsigned char> bytes) {
    Import import{EFUTree()};
    import.feed(bytes);
    // Braced initialisation runs left to right, so finish completes the tree before its builder is
    // taken.
    Result result{import.finish(), import.tree().builder()};
    result.listHash = FastHash64::hash(bytes);
    return result;
}

namespace {

// The size, for nothing but a guess: what is read is judged as it comes.
std::uint64_t readInto(Import& import, const std::filesystem::path& path, std::size_t chunkBytes,
                       const std::function<void()>& afterChunk) {
    // Each piece is fed before afterChunk runs. What EFUListFile::read returns is kept by both
    // callers as the list's hash.
    return EFUListFile::read(
        path,
        [&](std::span<const unsigned char> piece) {
            import.feed(piece);
            if (afterChunk) afterChunk();
        },
        chunkBytes);
}

} // namespace

EFUImporter::Result EFUImporter::buildFromFile(const std::filesystem::path& path,
                                               std::size_t chunkBytes,
                                               const std::function<void()>& afterChunk) {
    Import import{EFUTree()};
    const std::uint64_t hash = readInto(import, path, chunkBytes, afterChunk);
    Result result{import.finish(), import.tree().builder()};
    result.listHash = hash;
    return result;
}

EFUImporter::Summary EFUImporter::writeIndex(const std::filesystem::path& path,
                                             const std::filesystem::path& folder,
                                             Spool::OnGrow onGrow, std::size_t chunkBytes,
                                             const std::function<void()>& afterChunk) {
    Import import{EFUTree(folder, std::move(onGrow))};
    const std::uint64_t hash = readInto(import, path, chunkBytes, afterChunk);
    // The tree's finish has run before its index is written, so the counts and the records agree.
    Summary summary = import.finish();
    summary.listHash = hash;
    const VolumeEntry volume{identity(hash), "", 0, false};
    import.tree().writeIndex({&volume, 1});
    return summary;
}

std::string EFUImporter::identity(std::uint64_t listHash) {
    // Sixteen hex digits hold any 64-bit value, and to_chars adds no leading zeros: a hash of 0x1f
    // gives "efu:1f".
    char digits[16];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), listHash, 16).ptr;
    return "efu:" + std::string(digits, end);
}

EFUImporter::NothingToImport::NothingToImport(std::int64_t rows, Refusals refused)
    : rows_(rows), refused_(refused) {}

const char* EFUImporter::NothingToImport::what() const noexcept {
    return "every row of the EFU list was refused";
}

} // namespace ulmaro
