#pragma once

#include "UlmaroKit/Catalogs/CatalogInfo.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ulmaro {

class IndexStore;

/// Moves a catalog between computers as one zip archive holding exactly "index.bin" and
/// "info.json". Archives come from outside: everything is checked — names, declared
/// sizes (the index's against what its own header declares, each against what it inflates
/// from), free space with a reserve left over — before a byte is extracted; the index's
/// records as they stream out; and the whole again after.
struct CatalogArchive {
    static constexpr std::string_view fileExtension = "ulmarocatalog";
    /// The most an archive's "info.json" may hold.
    static constexpr std::uint64_t maxInfoBytes = 1048576;
    /// The most a member may inflate: this many times its compressed bytes, plus
    /// `inflationAllowance` (a small index is mostly its zeroed header). Real indexes
    /// deflate by 3 to 10; a refused archive therefore never writes more than this multiple
    /// of its own size.
    static constexpr std::uint64_t maxInflation = 32;
    static constexpr std::uint64_t inflationAllowance = 65536;
    /// What an import leaves free on the disk it unpacks to, whatever the archive declares.
    static constexpr std::uint64_t freeSpaceReserve = 256ull << 20;

    /// The members would not leave `freeSpaceReserve` free: an ENOSPC that tells how much
    /// room the import needs (the members and the reserve) and how much there is.
    class NotEnoughSpace : public std::system_error {
    public:
        NotEnoughSpace(std::uint64_t needed, std::uint64_t available,
                       const std::filesystem::path& folder);
        std::uint64_t needed() const { return needed_; }
        std::uint64_t available() const { return available_; }

    private:
        std::uint64_t needed_;
        std::uint64_t available_;
    };

    /// Throws NotEnoughSpace unless writing `bytes` into `folder` leaves `freeSpaceReserve`
    /// free on its disk. The rule of every import, archive or list.
    static void requireFreeSpace(std::uint64_t bytes, const std::filesystem::path& folder);

    struct Unpacked {
        CatalogInfo info;
        /// A fresh folder holding the two files; it belongs to the caller.
        std::filesystem::path directory;
    };

    class ArchiveError : public std::exception {
    public:
        enum class Kind { unsupportedFormat, toolFailed, notACatalog, damagedIndex, overInflated };
        static ArchiveError unsupportedFormat(std::int64_t found) {
            return {Kind::unsupportedFormat, found, {}};
        }
        static ArchiveError toolFailed(std::string message) {
            return {Kind::toolFailed, 0, std::move(message)};
        }
        static ArchiveError notACatalog() { return {Kind::notACatalog, 0, {}}; }
        static ArchiveError damagedIndex() { return {Kind::damagedIndex, 0, {}}; }
        /// A member declares more than `maxInflation` times its compressed bytes and
        /// `inflationAllowance`.
        static ArchiveError overInflated() { return {Kind::overInflated, 0, {}}; }
        Kind kind() const { return kind_; }
        std::int64_t found() const { return found_; }
        const std::string& message() const { return message_; }
        const char* what() const noexcept override;
        friend bool operator==(const ArchiveError& a, const ArchiveError& b) {
            return a.kind_ == b.kind_ && a.found_ == b.found_ && a.message_ == b.message_;
        }

    private:
        ArchiveError(Kind kind, std::int64_t found, std::string message)
            : kind_(kind), found_(found), message_(std::move(message)) {}
        Kind kind_;
        std::int64_t found_;
        std::string message_;
    };

    /// A member to pack: its name in the archive and an open regular file, read from its
    /// start.
    struct Member {
        std::string name;
        int fd;
    };
    /// Asked as long work goes on: false stops it.
    using KeepGoing = std::function<bool()>;
    /// Work that its keep-going test stopped; nothing of it stays.
    class Stopped : public std::exception {
    public:
        const char* what() const noexcept override;
    };
    /// Writes a zip of the members into the open, empty file `archive`.
    using Zip = std::function<void(std::span<const Member> members, int archive,
                                   const KeepGoing& keepGoing)>;

    /// Packs a catalog folder's "index.bin" and "info.json" into an archive that replaces
    /// `destination` in one step. Both are opened first and read as they stand — a rescan
    /// replaces them by rename, so what was opened stays one snapshot — and nothing is
    /// copied anywhere else: the data folder may be full. The archive is built beside the
    /// destination (`ExportTemporary`, which also removes what killed exports left there)
    /// and nothing else is written: libzip writes into it (`ZipOutput`). File-system
    /// errors, those met while writing the archive too, pass through as std::system_error
    /// with their errno; other archive failures are `toolFailed`; `keepGoing`, asked as the
    /// archive is written, stops it with `Stopped`.
    static void exportCatalog(const std::filesystem::path& catalogDirectory,
                              const std::filesystem::path& destination,
                              const KeepGoing& keepGoing = {});
    static void exportCatalog(const std::filesystem::path& catalogDirectory,
                              const std::filesystem::path& destination, const KeepGoing& keepGoing,
                              const Zip& zip);
    /// The zip writer `exportCatalog` uses (libzip). Throws `Stopped` when `keepGoing` says so.
    static void zipMembers(std::span<const Member> members, int archive,
                           const KeepGoing& keepGoing = {});
    /// The same into a new file at `archive`.
    static void zipMembers(std::span<const Member> members, const std::filesystem::path& archive);

    /// Checks and extracts an archive into a new folder under `temporaryRoot` (by default
    /// "Temporary" in the data folder, so that the caller can move it into the catalogs
    /// folder by renaming). Throws ArchiveError, or NotEnoughSpace when the members would
    /// not fit; nothing of a refused archive stays. The counts of the info that comes back
    /// are the index's own, whatever "info.json" says.
    static Unpacked unpack(const std::filesystem::path& archive);
    static Unpacked unpack(const std::filesystem::path& archive,
                           const std::filesystem::path& temporaryRoot);

    /// The member names of a zip, as stored. Throws `toolFailed` for a file that is not one.
    static std::vector<std::string> listEntries(const std::filesystem::path& archive);

    /// Whether the description keeps to its own folders: a usable ID, a relative root
    /// without "..", and a mount path without ".." (absolute for drives and folders).
    static bool isSafe(const CatalogInfo& info);
    /// Whether the index agrees with the description and is a tree of plain names: below
    /// the root none is empty, ".", ".." or holds "/" or NUL, and an EFU list's are the
    /// names `ListedName` accepts. A drive or folder catalog has one top record, without a
    /// name; a list's top records keep their path-like names, but none is empty or holds a
    /// NUL or line feed.
    static bool isWellFormed(const IndexStore& store, const CatalogInfo& info);

    /// "Temporary" in the data folder.
    static std::filesystem::path defaultTemporaryRoot();
};

} // namespace ulmaro
