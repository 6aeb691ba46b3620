#include "UlmaroKit/Catalogs/EFUImporter.h"

#include "UlmaroKit/Catalogs/EFUListFile.h"
#include "UlmaroKit/Catalogs/EFURowReader.h"
#include "UlmaroKit/Catalogs/EFUTextDecoder.h"
#include "UlmaroKit/Catalogs/FolderSizes.h"
#include "UlmaroKit/Catalogs/ListedName.h"
#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Platform/UnicodeText.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <vector>

namespace ulmaro {
namespace {

constexpr std::uint32_t kNoParent = 0xFFFFFFFF;
constexpr std::uint32_t kFolderAttribute = 0x10;

struct FolderKey {
    std::uint32_t parent;
    std::string name; // `ListedName::key`, so names NTFS holds equal meet
    bool operator==(const FolderKey&) const = default;
};

struct FolderKeyHash {
    std::size_t operator()(const FolderKey& k) const {
        return std::hash<std::string>()(k.name) ^ (std::size_t(k.parent) * 0x9E3779B97F4A7C15ull);
    }
};

std::uint64_t fnv(std::uint64_t hash, unsigned char c) {
    return (hash ^ c) * 0x100000001B3ull;
}

// The hash of a name's key; most listed names are ASCII, folded here without a copy.
std::uint64_t keyHash(std::string_view name) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : name) {
        if (c >= 0x80) {
            hash = 0xCBF29CE484222325ull;
            for (unsigned char k : ListedName::key(name))
                hash = fnv(hash, k);
            return hash;
        }
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - ('a' - 'A'));
        hash = fnv(hash, c);
    }
    return hash;
}

std::string_view trimmed(std::string_view s) {
    return UnicodeText::trimmingSpacesAndTabs(s);
}

// An unsigned decimal with at most one leading "+"; nothing on any other character or overflow.
template <typename T>
std::optional<T> decimal(std::string_view s, int base = 10) {
    if (base == 10 && s.starts_with('+')) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)" to seconds since 1970 (fraction dropped).
std::optional<std::int64_t> internetDate(std::string_view s) {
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
    static constexpr int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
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
    if (at(i, 'Z') && i + 1 == s.size()) {
    } else if ((at(i, '+') || at(i, '-')) && i + 6 == s.size() && at(i + 3, ':')) {
        auto oh = number(i + 1, 2), om = number(i + 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        offset = (*oh * 3600 + *om * 60) * (s[i] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Days from the civil date (proleptic Gregorian).
    int y = *year - (*month <= 2);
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
    explicit Import(std::uint64_t expectedBytes)
        : expectedBytes_(expectedBytes),
          reader_([this](const EFURowReader::Row& row) { this->row(row); },
                  EFUImporter::maxHeaderBytes) {}

    void feed(std::span<const unsigned char> bytes) { reader_.feed(decoder_.decode(bytes)); }

    EFUImporter::Result finish() {
        reader_.feed(decoder_.finish());
        reader_.finish();
        if (!columns_) throw EFUError::missingFilenameColumn();
        mergeRepeatedFiles();
        FolderSizes::rollUp(builder_);
        const CatalogStats stats = CatalogStats::measure(builder_);
        return {std::move(builder_), stats, rows_, refused_, merged_, 0};
    }

private:
    void row(const EFURowReader::Row& row) {
        if (!columns_) return header(row.fields);
        const std::vector<std::string>& fields = row.fields;
        if (fields.size() <= nameColumn_) throw EFUError::malformedRow(row.line);
        // A field past the longest Windows path names nothing a list can hold.
        if (row.hasOverlongField) {
            ++rows_;
            ++refused_.longFields;
            return;
        }
        // An empty name is a blank row; any other names something, and a refused one is
        // counted so that the user can be told.
        if (fields[nameColumn_].empty()) return;
        ++rows_;
        std::vector<std::string> parts = EFUImporter::components(fields[nameColumn_]);
        if (parts.empty()) {
            ++refused_.paths;
            return;
        }
        // A name is kept whole or not at all: two names cut to one length could meet.
        for (const auto& part : parts)
            if (part.size() > ListedName::maxBytes) {
                ++refused_.longNames;
                return;
            }
        auto field = [&](std::optional<std::size_t> column) -> const std::string* {
            return column && *column < fields.size() ? &fields[*column] : nullptr;
        };
        std::uint32_t attributes = 0;
        if (auto* f = field(attributesColumn_)) attributes = EFUImporter::integer(*f).value_or(0);
        std::uint64_t size = 0;
        if (auto* f = field(sizeColumn_)) size = decimal<std::uint64_t>(trimmed(*f)).value_or(0);
        std::uint32_t mtime = 0;
        if (auto* f = field(dateColumn_)) mtime = EFUImporter::unixTime(*f).value_or(0);

        // Record IDs and blob offsets are 32-bit: a list past that cannot be imported.
        if (builder_.records.size() + parts.size() >= kNoParent ||
            builder_.nameBlob.size() + parts.size() * ListedName::maxBytes >= kNoParent)
            throw EFUError::malformedRow(row.line);

        std::uint32_t parent = parentOf(parts);
        // A name listed twice in one folder is one entry; a later row gives it its size and
        // date, as a folder row does.
        std::uint32_t id = 0;
        if (attributes & kFolderAttribute) {
            id = folder(parent, parts.back());
            if (listedFolders_.size() <= id) listedFolders_.resize(id + 1);
            if (listedFolders_[id]) ++merged_;
            listedFolders_[id] = true;
        } else {
            id = file(parent, parts.back());
        }
        builder_.setAttributes(id, size, mtime);
    }

    // A name listed twice in one folder is one entry: the first record stays, with the last
    // row's size and date, and the others go. Judged once all rows are in, by sorting,
    // since a lookup per row would miss the cache on nearly every row of a large list.
    // Files have no children, so only later records move down.
    void mergeRepeatedFiles() {
        std::sort(files_.begin(), files_.end());
        std::vector<bool> dropped;
        for (std::size_t i = 0; i < files_.size();) {
            std::size_t end = i + 1;
            while (end < files_.size() && files_[end].parent == files_[i].parent &&
                   files_[end].hash == files_[i].hash)
                ++end;
            for (std::size_t k = i; end - i > 1 && k < end; ++k) {
                if (!dropped.empty() && dropped[files_[k].id]) continue;
                const std::string key = ListedName::key(builder_.nameBytes(files_[k].id));
                for (std::size_t later = k + 1; later < end; ++later) {
                    const std::uint32_t id = files_[later].id;
                    if (!dropped.empty() && dropped[id]) continue;
                    if (ListedName::key(builder_.nameBytes(id)) != key) continue;
                    if (dropped.empty()) dropped.resize(builder_.count());
                    dropped[id] = true;
                    ++merged_;
                    const FileRecord& row = builder_.records[id];
                    builder_.setAttributes(files_[k].id, row.size, row.mtime);
                }
            }
            i = end;
        }
        files_ = {};
        if (dropped.empty()) return;
        IndexBuilder kept(builder_.count(), builder_.nameBlob.size());
        std::vector<std::uint32_t> moved(builder_.count(), kNoParent);
        for (std::uint32_t id = 0; id < builder_.count(); ++id) {
            if (dropped[id]) continue;
            const FileRecord& r = builder_.records[id];
            const std::uint32_t parent = r.parentID == kNoParent ? kNoParent : moved[r.parentID];
            moved[id] = kept.addEntry(builder_.nameBytes(id), parent, r.flags, r.volumeIndex);
            if (r.flags.contains(RecordFlags::attrsFilled))
                kept.setAttributes(moved[id], r.size, r.mtime);
        }
        builder_ = std::move(kept);
    }

    void header(const std::vector<std::string>& fields) {
        std::optional<std::size_t> name;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            std::string key = UnicodeText::lowercased(trimmed(fields[i]));
            auto take = [&](std::optional<std::size_t>& column, std::string_view title) {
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
        reader_.keepFields(last + 1);
        // A row is some tens of bytes and makes about one record; reserving up front spares
        // the builder's arrays from growing by copies.
        builder_.records.reserve(static_cast<std::size_t>(expectedBytes_ / 48) + 16);
        builder_.nameBlob.reserve(static_cast<std::size_t>(expectedBytes_ / 4));
    }

    std::uint32_t folder(std::uint32_t parent, const std::string& name) {
        FolderKey key{parent, ListedName::key(name)};
        auto [it, inserted] = folders_.try_emplace(std::move(key), 0);
        if (inserted) it->second = builder_.addEntry(name, parent, RecordFlags::isDirectory, 0);
        return it->second;
    }

    std::uint32_t file(std::uint32_t parent, const std::string& name) {
        const std::uint32_t id = builder_.addEntry(name, parent, RecordFlags{}, 0);
        files_.push_back({parent, keyHash(name), id});
        return id;
    }

    std::uint32_t parentOf(const std::vector<std::string>& parts) {
        if (parts.size() == 1) return kNoParent;
        std::span<const std::string> folders(parts.data(), parts.size() - 1);
        if (memoValid_ &&
            std::equal(folders.begin(), folders.end(), memoPath_.begin(), memoPath_.end()))
            return memoID_;
        std::uint32_t parent = kNoParent;
        for (const auto& name : folders)
            parent = folder(parent, name);
        memoPath_.assign(folders.begin(), folders.end());
        memoID_ = parent;
        memoValid_ = true;
        return parent;
    }

    std::uint64_t expectedBytes_;
    EFUTextDecoder decoder_;
    EFURowReader reader_;
    bool columns_ = false;
    std::int64_t rows_ = 0;
    EFUImporter::Refusals refused_;
    std::int64_t merged_ = 0;
    std::size_t nameColumn_ = 0;
    std::optional<std::size_t> sizeColumn_, dateColumn_, attributesColumn_;
    std::unordered_map<FolderKey, std::uint32_t, FolderKeyHash> folders_;
    // Folders that a row of their own listed: another such row merges into it.
    std::vector<bool> listedFolders_;
    // Files apart from folders: a path may use a file's name as a folder.
    struct ListedFile {
        std::uint32_t parent;
        std::uint64_t hash;
        std::uint32_t id; // sorts the rows of one name in their order
        auto operator<=>(const ListedFile&) const = default;
    };
    std::vector<ListedFile> files_;
    bool memoValid_ = false;
    std::vector<std::string> memoPath_;
    std::uint32_t memoID_ = kNoParent;
    IndexBuilder builder_;
};

} // namespace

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
    // Every piece must be a name an archive of the list takes back; the server and share
    // of a network path too, before they are joined into one top component.
    const bool network = path.starts_with("\\\\");
    std::vector<std::string> parts = split(network ? path.substr(2) : path);
    if (!std::all_of(parts.begin(), parts.end(), ListedName::isValid)) return {};
    if (network) {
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
        if (s.empty() || s.starts_with('+') || s.starts_with('-')) return std::nullopt;
        return decimal<std::uint32_t>(s, 16);
    }
    return decimal<std::uint32_t>(s);
}

std::optional<std::uint32_t> EFUImporter::unixTime(std::string_view text) {
    std::string_view s = trimmed(text);
    if (s.empty()) return std::nullopt;
    if (auto fileTime = decimal<std::uint64_t>(s)) {
        if (*fileTime < 116444736010000000ull) return std::nullopt;
        if (*fileTime >= 159394408960000000ull) return 4294967295u;
        return static_cast<std::uint32_t>(*fileTime / 10000000ull - 11644473600ull);
    }
    auto seconds = internetDate(s);
    if (!seconds || *seconds <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(*seconds, 4294967295));
}

EFUImporter::Result EFUImporter::build(std::span<const unsigned char> bytes) {
    Import import(bytes.size());
    import.feed(bytes);
    Result result = import.finish();
    result.listHash = FastHash64::hash(bytes);
    return result;
}

EFUImporter::Result EFUImporter::buildFromFile(const std::filesystem::path& path,
                                               std::size_t chunkBytes,
                                               const std::function<void()>& afterChunk) {
    // The size, for the builder's reservations only: what is read is judged as it comes.
    std::error_code unknown;
    const std::uintmax_t expected = std::filesystem::file_size(path, unknown);
    Import import(unknown ? 0 : expected);
    const std::uint64_t hash = EFUListFile::read(
        path,
        [&](std::span<const unsigned char> piece) {
            import.feed(piece);
            if (afterChunk) afterChunk();
        },
        chunkBytes);
    Result result = import.finish();
    result.listHash = hash;
    return result;
}

} // namespace ulmaro
