#pragma once

#include "UlmaroKit/Catalogs/CatalogStats.h"
#include "UlmaroKit/Catalogs/EFUError.h"
#include "UlmaroKit/Index/IndexBuilder.h"
#include "UlmaroKit/Platform/Spool.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulmaro {

/// Imports an EFU file list — CSV rows of Windows-style paths with optional size, date
/// and attribute columns — as the tree of an index, folder sizes rolled up. The list is
/// UTF-8, or UTF-16 when it begins with that byte-order mark.
struct EFUImporter {
    using EFUError = ulmaro::EFUError;

    /// The longest first row read before the list is refused as having no header.
    static constexpr std::size_t maxHeaderBytes = 16384;

    /// Rows that name something and add nothing, by reason.
    struct Refusals {
        /// A component that `ListedName` refuses (a dot name, a "/" as of another system's
        /// path, a line feed or NUL).
        std::int64_t paths = 0;
        /// A component longer than a record's name holds (`ListedName::maxBytes`).
        std::int64_t longNames = 0;
        /// A field longer than the longest Windows path (`EFURowReader::maxFieldUnits`).
        std::int64_t longFields = 0;
        std::int64_t total() const { return paths + longNames + longFields; }
        friend bool operator==(const Refusals&, const Refusals&) = default;
    };

    /// What an import found.
    struct Summary {
        CatalogStats stats;
        /// Data rows that name something (the header and rows with an empty name aside).
        std::int64_t rows = 0;
        /// Rows refused; rows with an empty name are not counted.
        Refusals refused;
        /// Rows that named a file or folder an earlier row had listed, by a name NTFS holds
        /// equal to its own, and were merged with it.
        std::int64_t mergedRows = 0;
        /// File rows whose size was written but is no number a size can be (past 2^64 − 1,
        /// negative, "1e3", with a NUL): each counts as 0 bytes. A folder's own size gives
        /// way to what lies below it, so a folder row's is not counted.
        std::int64_t unreadableSizes = 0;
        /// The FastHash64 of the list's bytes as they were read.
        std::uint64_t listHash = 0;
    };

    struct Result : Summary {
        IndexBuilder builder;
    };

    /// Every row of the list named something and none could be kept: what refused them.
    class NothingToImport : public std::exception {
    public:
        NothingToImport(std::int64_t rows, Refusals refused);
        std::int64_t rows() const { return rows_; }
        const Refusals& refused() const { return refused_; }
        const char* what() const noexcept override;

    private:
        std::int64_t rows_;
        Refusals refused_;
    };

    using OnRow = std::function<void(std::int64_t line, const std::vector<std::string>& fields)>;

    /// The listed tree and its counts, in memory. Throws EFUError or NothingToImport.
    static Result build(std::span<const unsigned char> bytes);

    /// The same for the list in the regular file at `path`, read with read(2) in pieces of
    /// `chunkBytes` (`EFUListFile`); `afterChunk`, when set, runs after each piece is taken
    /// in. Throws EFUError (`changedWhileRead` among them), NothingToImport or
    /// std::system_error.
    static Result buildFromFile(const std::filesystem::path& path,
                                std::size_t chunkBytes = std::size_t{1} << 20,
                                const std::function<void()>& afterChunk = {});

    /// The list at `path` read as `buildFromFile` reads it, built not in memory but in files
    /// in `folder` (a folder of the import's own), and written there as "index.bin", synced,
    /// whose one volume is the list's `identity`, not available and without a mount path.
    /// What the process holds stays in proportion to a row, whatever the list; `onGrow` sees
    /// each step by which the files grow on the disk, as the rows come, and may refuse it by
    /// throwing, which ends the import at once. On any failure the working files go and no
    /// "index.bin" stays.
    static Summary writeIndex(const std::filesystem::path& path,
                              const std::filesystem::path& folder, Spool::OnGrow onGrow,
                              std::size_t chunkBytes = std::size_t{1} << 20,
                              const std::function<void()>& afterChunk = {});

    /// "efu:" and the list's hash in lower-case hexadecimal: the volume UUID of the list's
    /// catalog, the same for the same bytes.
    static std::string identity(std::uint64_t listHash);

    /// Hands each non-blank CSV row to `onRow` with the line it begins on, as
    /// `EFURowReader` reads it after `EFUTextDecoder`. Throws malformedRow for an unclosed
    /// quote, at the line where it opened.
    static void parseCSV(std::span<const unsigned char> bytes, const OnRow& onRow);

    /// The components of a listed path; none when the path is refused.
    static std::vector<std::string> components(std::string_view path);

    /// An attributes value, decimal or "0x" hexadecimal.
    static std::optional<std::uint32_t> integer(std::string_view text);

    /// A Windows file time (decimal) or an ISO 8601 internet date, as seconds since 1970.
    static std::optional<std::uint32_t> unixTime(std::string_view text);
};

} // namespace ulmaro
