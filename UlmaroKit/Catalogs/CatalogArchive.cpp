/*
 * Moves catalogs in and out of zip archives with libzip. Export opens the catalog's `index.bin`
 * and `info.json` without following links, zips them through a `Zip` callback into an
 * ExportTemporary in the destination's folder, and commits it only when not stopped. Import checks
 * the archive before writing anything: exactly the two members, plain files, bounded and not
 * over-inflated sizes, an index size that matches its header, and enough free space. It then
 * extracts into a fresh folder, checking index records as they stream, and loads and validates the
 * result. Any failure removes the folder; on success the caller gets it.
 */
#include "UlmaroKit/Catalogs/CatalogArchive.h"

#include "UlmaroKit/Catalogs/CatalogError.h"
#include "UlmaroKit/Catalogs/CatalogLayout.h"
#include "UlmaroKit/Catalogs/CatalogStats.h"
#include "UlmaroKit/Catalogs/ExportTemporary.h"
#include "UlmaroKit/Catalogs/ListedName.h"
#include "UlmaroKit/Catalogs/ZipOutput.h"
#include "UlmaroKit/Index/FileRecord.h"
#include "UlmaroKit/Index/IndexError.h"
#include "UlmaroKit/Index/IndexHeader.h"
#include "UlmaroKit/Index/IndexStore.h"
#include "UlmaroKit/Index/PathResolver.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/DataLocations.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Platform/Uuid.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <zip.h>

namespace ulmaro {
namespace {

using ArchiveError = CatalogArchive::ArchiveError;
namespace fs = std::filesystem;

constexpr std::string_view kIndexName = "index.bin";
constexpr std::string_view kInfoName = "info.json";
// The largest file an index can be: a full header, 2^32 − 1 records and blob bytes.
constexpr std::uint64_t kMaxIndexBytes = 4096 + 25ull * 0xFFFFFFFFull;

// zip_discard closes without writing anything, so a handle dropped on an error path never writes
// an archive; a successful `zipMembers` releases its handle after zip_close.
struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A libzip error: the errno it carries when a system call failed (a full disk is "No space
// left on device"), else libzip's own words.
// `owned`: the error is the caller's, not an archive's, and is finished here.
[[noreturn]] void failWith(zip_error_t* error, const fs::path& archive, bool owned = true) {
    // The errno and the text are both copied out before zip_error_fini clears the error; only
    // system errors become std::system_error, so a caller sees a full disk as ENOSPC.
    const int system =
        zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    std::string message = zip_error_strerror(error);
    if (owned) zip_error_fini(error);
    if (system != 0) throw std::system_error(system, std::generic_category(), archive.string());
    throw ArchiveError::toolFailed(message);
}

// Removes a temporary item when the scope ends, unless released.
class TemporaryItem {
public:
    explicit TemporaryItem(fs::path path) : path_(std::move(path)) {}
    ~TemporaryItem() {
        if (path_.empty()) return;
        // Errors are dropped, since the destructor may run while an exception is in flight.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TemporaryItem(const TemporaryItem&) = delete;
    TemporaryItem& operator=(const TemporaryItem&) = delete;
    const fs::path& path() const { return path_; }
    void release() { path_.clear(); }

private:
    fs::path path_;
};

// A member stored as "./index.bin" counts as "index.bin", both when the members are checked and
// when they are extracted.
std::string_view strippingDotSlash(std::string_view name) {
    return name.starts_with("./") ? name.substr(2) : name;
}

// A set of the stripped names must equal the two expected names; duplicates collapse and fail. For
// example, {"index.bin", "./index.bin"} gives a set of one.
bool isTheTwoMembers(const std::vector<std::string>& names) {
    if (names.size() != 2) return false;
    std::set<std::string_view> set;
    for (const auto& n : names)
        set.insert(strippingDotSlash(n));
    return set == std::set<std::string_view>{kIndexName, kInfoName};
}

ZipHandle openArchive(const fs::path& archive) {
    // An archive picked by the user may be a link; it must still be a regular file.
    UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) throw std::system_error(errno, std::generic_category(), archive.string());
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw ArchiveError::toolFailed("not a regular file");
    int error = 0;
    zip_t* z = zip_fdopen(fd.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (z == nullptr) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string message = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw ArchiveError::toolFailed(message);
    }
    fd.release(); // the archive owns it now
    return ZipHandle(z);
}

// A member is a plain file unless a Unix file type stored with it says otherwise.
bool isRegularMember(zip_t* z, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Attributes that cannot be read count as not regular, so the member is refused.
    if (zip_file_get_external_attributes(z, index, 0, &system, &attributes) != 0) return false;
    if (system != ZIP_OPSYS_UNIX) return true;
    // Unix zips keep st_mode in the high 16 bits. For example, 0x81A40000 gives mode 0100644, a
    // regular file, while 0120777 would mark a link; a Unix member with no type bits counts as
    // plain.
    const auto mode = static_cast<mode_t>(attributes >> 16);
    return (mode & S_IFMT) == 0 || S_ISREG(mode);
}

std::uint64_t freeBytes(const fs::path& folder) {
    struct statvfs s {};
    // A failed statvfs reports no space, which makes `requireFreeSpace` refuse any need above
    // zero; otherwise the count is the blocks open to unprivileged users times the fragment size.
    if (::statvfs(folder.c_str(), &s) != 0) return 0;
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

// Whether a record can stand in a catalog of any kind: inside the name blob, on the one
// volume, below an earlier record, and named unless it is at the top. Judged as records
// stream out of an archive and again when the index has loaded.
bool isPlausibleRecord(const FileRecord& r, std::uint32_t id, std::uint32_t nameBlobLength) {
    // Widened to 64 bits so that offset plus length cannot wrap past the blob's length.
    if (std::uint64_t(r.nameOffset) + r.nameLen > nameBlobLength) return false;
    if (r.volumeIndex != 0) return false;
    if (r.parentID == FileRecord::rootParentID) return true;
    // A parent must come earlier in the index, so following parents always ends at a top record
    // and no cycle can form; for example, record 5 may only have a parent from 0 to 4.
    return r.parentID < id && r.nameLen > 0;
}

// Sees an index member's bytes as they are inflated, refusing it at the first record that
// no catalog holds, so that a member of zeros stops before it is written out.
class RecordStream {
public:
    explicit RecordStream(const IndexHeader& header)
        : recordCount_(header.recordCount), nameBlobLength_(header.nameBlobLength) {}

    // Chunks may split anywhere. Header bytes are skipped by count, and a record cut across two
    // chunks is assembled in `partial_`: a chunk ending 10 bytes into a record leaves `filled_` at
    // 10, and the next chunk supplies the rest.
    bool accepts(std::span<const char> bytes) {
        while (!bytes.empty() && seen_ < recordsEnd()) {
            if (seen_ < IndexHeader::byteSize) {
                const auto skip =
                    std::min<std::uint64_t>(bytes.size(), IndexHeader::byteSize - seen_);
                seen_ += skip;
                bytes = bytes.subspan(skip);
                continue;
            }
            const auto take = std::min(bytes.size(), sizeof(FileRecord) - filled_);
            std::memcpy(partial_.data() + filled_, bytes.data(), take);
            filled_ += take;
            seen_ += take;
            bytes = bytes.subspan(take);
            if (filled_ < sizeof(FileRecord)) continue;
            filled_ = 0;
            FileRecord record;
            std::memcpy(&record, partial_.data(), sizeof record);
            // `id_` counts records in order, so each one is judged against its own position.
            if (!isPlausibleRecord(record, id_++, nameBlobLength_)) return false;
        }
        return true;
    }

private:
    // Checking stops at the end of the declared records; the name blob that follows passes
    // unchecked.
    std::uint64_t recordsEnd() const {
        return IndexHeader::byteSize + std::uint64_t{recordCount_} * sizeof(FileRecord);
    }

    std::uint32_t recordCount_;
    std::uint32_t nameBlobLength_;
    std::uint64_t seen_ = 0;
    std::uint32_t id_ = 0;
    std::array<char, sizeof(FileRecord)> partial_{};
    std::size_t filled_ = 0;
};

// Copies one member out, never writing more than it declared nor a chunk that `accepts`
// refuses.
void extractMember(zip_t* z, zip_uint64_t index, std::uint64_t declared, const fs::path& target,
                   const std::function<bool(std::span<const char>)>& accepts) {
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, index, 0));
    if (!in) throw ArchiveError::toolFailed(zip_strerror(z));
    UniqueFd out(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out) throw std::system_error(errno, std::generic_category(), target.string());
    std::vector<char> buffer(1 << 20);
    std::uint64_t written = 0;
    for (;;) {
        zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) throw ArchiveError::toolFailed(zip_file_strerror(in.get()));
        if (n == 0) break;
        written += static_cast<std::uint64_t>(n);
        // The running total is checked against the declared size, so a member that inflates past
        // it stops at the first chunk over, before that chunk is written.
        if (written > declared) throw ArchiveError::notACatalog();
        // A refused chunk is never written; only earlier chunks are left on the disk, inside the
        // folder that `unpack` removes on failure.
        if (accepts && !accepts({buffer.data(), static_cast<std::size_t>(n)}))
            throw ArchiveError::notACatalog();
        const char* p = buffer.data();
        for (auto left = static_cast<std::size_t>(n); left > 0;) {
            ssize_t w = ::write(out.get(), p, left);
            // An interrupted write is retried, and a short write goes on from where it stopped.
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) throw std::system_error(errno, std::generic_category(), target.string());
            p += w;
            left -= static_cast<std::size_t>(w);
        }
    }
    // Fewer bytes than declared are refused too: a member must inflate to exactly its declared
    // size.
    if (written != declared) throw ArchiveError::notACatalog();
    // On the disk before the catalog is put in place, which then costs the main thread no
    // wait.
    if (::fsync(out.get()) != 0)
        throw std::system_error(errno, std::generic_category(), target.string());
}

// An index member's header; only the header is inflated to read it. An index that cannot
// be read that far is damaged.
IndexHeader indexHeaderOf(zip_t* z, zip_uint64_t index) {
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(z, index, 0));
    if (!in) throw ArchiveError::toolFailed(zip_strerror(z));
    std::array<unsigned char, IndexHeader::byteSize> bytes{};
    std::size_t got = 0;
    // zip_fread may return fewer bytes than asked, so reading goes on until the header is full or
    // the member ends; a short result goes to decode as it is.
    while (got < bytes.size()) {
        zip_int64_t n = zip_fread(in.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) throw ArchiveError::toolFailed(zip_file_strerror(in.get()));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    try {
        return IndexHeader::decode(std::span(bytes.data(), got));
    } catch (const IndexError&) {
        throw ArchiveError::damagedIndex();
    }
}

// The exact size of an index with this header: the header, then the records, then the name blob.
// `unpack` requires the member's declared size to equal it.
std::uint64_t indexBytes(const IndexHeader& header) {
    return IndexHeader::byteSize + std::uint64_t{header.recordCount} * sizeof(FileRecord) +
           header.nameBlobLength;
}

// Empty parts are kept, so "a//.." still yields ".." as a part: {"a", "", ".."}.
std::vector<std::string_view> splitKeepingEmpty(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = s.find('/', start);
        parts.push_back(s.substr(start, slash == std::string_view::npos ? s.npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

bool hasDotDot(std::string_view path) {
    auto parts = splitKeepingEmpty(path);
    // Only a whole component equal to ".." counts; "..a" and "a.." do not.
    return std::find(parts.begin(), parts.end(), "..") != parts.end();
}

// A name some file system could hold. Linux names may hold a line feed (our own scans
// record such names); the Windows names of a list follow the importer's own rule.
bool isPlainName(std::string_view name, bool efu) {
    if (efu) return ListedName::isValid(name);
    if (name.empty() || name == "." || name == "..") return false;
    // The two-character view makes NUL one of the searched characters; a plain "/\0" literal would
    // end at the NUL.
    return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

} // namespace

CatalogArchive::NotEnoughSpace::NotEnoughSpace(std::uint64_t needed, std::uint64_t available,
                                               const fs::path& folder)
    : std::system_error(ENOSPC, std::generic_category(), folder.string()), needed_(needed),
      available_(available) {}

const char* CatalogArchive::ArchiveError::what() const noexcept {
    switch (kind_) {
    case Kind::unsupportedFormat:
        return "catalog archive of an unsupported format";
    case Kind::toolFailed:
        return message_.c_str();
    case Kind::notACatalog:
        return "not a catalog archive";
    case Kind::damagedIndex:
        return "catalog archive holds a damaged index";
    case Kind::overInflated:
        return "catalog archive inflates past any catalog";
    }
    return "catalog archive error";
}

void CatalogArchive::requireFreeSpace(std::uint64_t bytes, const fs::path& folder) {
    // The reserve is added on top of the files' own bytes, and the sum is compared with the space
    // open to unprivileged users.
    const std::uint64_t needed = bytes + freeSpaceReserve;
    if (const std::uint64_t available = freeBytes(folder); needed > available)
        throw NotEnoughSpace(needed, available, folder);
}

fs::path CatalogArchive::defaultTemporaryRoot() {
    return DataLocations::dataDirectory() / "Temporary";
}

const char* CatalogArchive::Stopped::what() const noexcept {
    return "the export was stopped";
}

void CatalogArchive::zipMembers(std::span<const Member> members, int archive,
                                const KeepGoing& keepGoing) {
    const fs::path name = "/proc/self/fd/" + std::to_string(archive); // for errors only
    ZipOutput output(archive, keepGoing);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* destination = output.source(&error);
    if (destination == nullptr) failWith(&error, name);
    // On success the archive owns `destination`; it is freed by hand only when the open fails,
    // when libzip leaves it to the caller.
    zip_t* raw = zip_open_from_source(destination, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (raw == nullptr) {
        zip_source_free(destination);
        failWith(&error, name);
    }
    zip_error_fini(&error);
    ZipHandle z(raw);
    // Asked between the pieces libzip reads too, not only as it writes.
    if (keepGoing)
        zip_register_cancel_callback_with_state(
            z.get(),
            [](zip_t*, void* test) { return (*static_cast<const KeepGoing*>(test))() ? 0 : 1; },
            nullptr, const_cast<KeepGoing*>(&keepGoing));
    for (const Member& member : members) {
        // The source owns its own descriptor and reads the file from its start.
        const int copy = ::fcntl(member.fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) throw std::system_error(errno, std::generic_category(), member.name);
        // fdopen takes over `copy`, so only its failing branch closes the descriptor by hand;
        // after that the FILE carries it.
        std::FILE* file = ::fdopen(copy, "rb");
        if (file == nullptr) {
            const int code = errno;
            ::close(copy);
            throw std::system_error(code, std::generic_category(), member.name);
        }
        zip_error_t e;
        zip_error_init(&e);
        zip_source_t* src = zip_source_filep_create(file, 0, -1, &e);
        if (src == nullptr) {
            // Creating the source failed, so the FILE is still this code's to close.
            std::fclose(file);
            failWith(&e, name);
        }
        if (zip_file_add(z.get(), member.name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            // The add failed, so the source was not taken; freeing it closes the file.
            zip_source_free(src);
            // The error belongs to the archive, which finishes it when the handle is discarded, so
            // it is not finished here.
            failWith(zip_get_error(z.get()), name, false);
        }
    }
    // The members are read and written in zip_close; a stop from the output or from the cancel
    // callback becomes Stopped rather than a libzip error.
    if (zip_close(z.get()) != 0) {
        if (output.stopped() || zip_error_code_zip(zip_get_error(z.get())) == ZIP_ER_CANCELLED)
            throw Stopped();
        failWith(zip_get_error(z.get()), name, false);
    }
    z.release(); // closed
}

void CatalogArchive::zipMembers(std::span<const Member> members, const fs::path& archive) {
    UniqueFd fd(::open(archive.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) throw std::system_error(errno, std::generic_category(), archive.string());
    zipMembers(members, fd.get());
}

void CatalogArchive::exportCatalog(const fs::path& catalogDirectory, const fs::path& destination,
                                   const KeepGoing& keepGoing) {
    exportCatalog(catalogDirectory, destination, keepGoing,
                  [](std::span<const Member> members, int archive, const KeepGoing& going) {
                      zipMembers(members, archive, going);
                  });
}

void CatalogArchive::exportCatalog(const fs::path& catalogDirectory, const fs::path& destination,
                                   const KeepGoing& keepGoing, const Zip& zip) {
    std::vector<UniqueFd> open;
    std::vector<Member> members;
    for (auto name : {kIndexName, kInfoName}) {
        const fs::path path = catalogDirectory / name;
        // O_NOFOLLOW makes a link in place of a catalog file fail to open instead of being
        // followed; O_NONBLOCK keeps a FIFO from hanging the open, and the fstat then refuses it.
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0)
            throw std::system_error(errno, std::generic_category(), path.string());
        if (!S_ISREG(st.st_mode)) throw std::system_error(EINVAL, std::generic_category(), path);
        members.push_back({std::string(name), fd.get()});
        // `open` keeps the descriptors alive until the zip is done, since `members` holds only
        // their numbers.
        open.push_back(std::move(fd));
    }

    // The temporary lives in the destination's own folder; a destination without a folder uses the
    // current one.
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
    ExportTemporary::removeStale(folder);
    ExportTemporary archive(folder);
    zip(members, archive.fd(), keepGoing);
    // A stop that comes after the zip finished still leaves the destination untouched, because
    // commit never runs.
    if (keepGoing && !keepGoing()) throw Stopped();
    archive.commit(destination);
}

std::vector<std::string> CatalogArchive::listEntries(const fs::path& archive) {
    ZipHandle z = openArchive(archive);
    std::vector<std::string> names;
    zip_int64_t count = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        // Raw encoding gives each name as stored, without conversion.
        const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name == nullptr) throw ArchiveError::toolFailed(zip_strerror(z.get()));
        names.emplace_back(name);
    }
    return names;
}

CatalogArchive::Unpacked CatalogArchive::unpack(const fs::path& archive) {
    return unpack(archive, defaultTemporaryRoot());
}

CatalogArchive::Unpacked CatalogArchive::unpack(const fs::path& archive,
                                                const fs::path& temporaryRoot) {
    // Each import gets its own folder, named by a fresh UUID, and `cleanup` removes it on every
    // failure below until it is released.
    fs::path folder = temporaryRoot / ("catalog-import-" + uuidString());
    fs::create_directories(folder);
    TemporaryItem cleanup(folder);

    ZipHandle z;
    try {
        // An archive libzip cannot open, or one that is not a regular file, is reported as not a
        // catalog; a failure to open the path at all still passes through as std::system_error.
        z = openArchive(archive);
    } catch (const ArchiveError&) {
        throw ArchiveError::notACatalog();
    }
    zip_int64_t count = zip_get_num_entries(z.get(), 0);
    std::vector<std::string> names;
    // A negative count, from an error, gives an empty vector instead of a wrapped size, and the
    // loops then do not run.
    std::vector<zip_stat_t> stats(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        auto& st = stats[static_cast<std::size_t>(i)];
        // Name and size must both be known, since the checks below judge every member by them.
        if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE))
            throw ArchiveError::notACatalog();
        names.emplace_back(st.name);
    }
    if (!isTheTwoMembers(names)) throw ArchiveError::notACatalog();

    // Only plain files: a link member holds its target's path as data, which would be
    // extracted as a file of that text.
    for (zip_int64_t i = 0; i < count; ++i)
        if (!isRegularMember(z.get(), static_cast<zip_uint64_t>(i)))
            throw ArchiveError::notACatalog();

    // Declared sizes are judged before anything is written: the zip's against the limits
    // and against what was compressed (no member inflates past `maxInflation` times its
    // compressed bytes, and those lie in the archive, so a refused archive never writes much
    // more than its own size), the index's against its own header, and their sum against
    // the free space.
    std::error_code sizeError;
    // A failed file_size sets `sizeError`, which then refuses every member in the loop below.
    const std::uint64_t archiveBytes = fs::file_size(archive, sizeError);
    std::uint64_t total = 0, compressed = 0;
    std::optional<IndexHeader> header;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto& st = stats[static_cast<std::size_t>(i)];
        bool isInfo = strippingDotSlash(st.name) == kInfoName;
        // A member larger than its limit is refused by its declared size alone, before a byte is
        // inflated.
        if (st.size > (isInfo ? maxInfoBytes : kMaxIndexBytes)) throw ArchiveError::notACatalog();
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            throw ArchiveError::notACatalog();
        // No member can hold more compressed bytes than the whole archive.
        if (sizeError || !(st.valid & ZIP_STAT_COMP_SIZE) || st.comp_size > archiveBytes)
            throw ArchiveError::notACatalog();
        // For example, a member with 1 000 compressed bytes may declare at most maxInflation × 1
        // 000 + inflationAllowance bytes; the allowance gives slack to members whose compressed
        // size is tiny.
        if (st.size > maxInflation * st.comp_size + inflationAllowance)
            throw ArchiveError::overInflated();
        compressed += st.comp_size;
        if (!isInfo) {
            // Only the index's header is inflated here; the two-member check leaves exactly one
            // index, and its header feeds the RecordStream later.
            header = indexHeaderOf(z.get(), static_cast<zip_uint64_t>(i));
            // For example, a header of 1 000 records and a 50 000-byte blob fixes the size at
            // byteSize + 1 000 × sizeof(FileRecord) + 50 000; any other declared size is refused,
            // as is any volume count but one.
            if (st.size != indexBytes(*header) || header->volumes.size() != 1)
                throw ArchiveError::notACatalog();
        }
        total += st.size;
    }
    // Each compressed size was checked alone above; together they must fit in the archive too.
    if (compressed > archiveBytes) throw ArchiveError::notACatalog();
    requireFreeSpace(total, folder);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto& st = stats[static_cast<std::size_t>(i)];
        const bool isInfo = strippingDotSlash(st.name) == kInfoName;
        std::function<bool(std::span<const char>)> accepts;
        if (!isInfo)
            accepts = [stream = RecordStream(*header)](std::span<const char> bytes) mutable {
                return stream.accepts(bytes);
            };
        extractMember(z.get(), static_cast<zip_uint64_t>(i), st.size,
                      folder / std::string(strippingDotSlash(st.name)), accepts);
    }
    z.reset();

    // The folder is listed again: stripped names were written under their plain form, and only the
    // two files may be there.
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(folder))
        present.push_back(entry.path().filename().string());
    if (!isTheTwoMembers(present)) throw ArchiveError::notACatalog();
    for (auto name : {kInfoName, kIndexName}) {
        struct stat st {};
        // lstat, so a link in the folder is refused rather than followed.
        if (::lstat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            throw ArchiveError::notACatalog();
        // `info.json` is checked again on the disk against its limit before CatalogInfo::read
        // loads it.
        if (name == kInfoName && static_cast<std::uint64_t>(st.st_size) > maxInfoBytes)
            throw ArchiveError::notACatalog();
    }

    CatalogInfo info;
    try {
        info = CatalogInfo::read(folder / kInfoName);
    } catch (const CatalogError& error) {
        if (error.kind() == CatalogError::Kind::unsupportedFormat)
            throw ArchiveError::unsupportedFormat(error.found());
        throw ArchiveError::notACatalog();
    }
    // The info is judged before its paths or ID are used, and the index is loaded only after that.
    if (!isSafe(info)) throw ArchiveError::notACatalog();
    IndexLoadOutcome outcome = loadIndex(folder / kIndexName);
    if (!outcome.isLoaded()) throw ArchiveError::damagedIndex();
    // A loaded index must still match its info record by record.
    if (!isWellFormed(*outcome.store, info)) throw ArchiveError::notACatalog();
    // What the catalog window shows beside the rows is what the rows add up to.
    const CatalogStats counts = CatalogStats::measure(
        *outcome.store, info.kind == CatalogInfo::Kind::efu ? std::nullopt : info.rootRecordID);
    info.fileCount = counts.fileCount;
    info.folderCount = counts.folderCount;
    info.totalBytes = counts.totalBytes;

    // The folder is no longer removed here; the returned Unpacked names it.
    cleanup.release();
    return {std::move(info), folder};
}

bool CatalogArchive::isSafe(const CatalogInfo& info) {
    // The ID becomes a folder name under the catalogs folder, and nothing else.
    if (!CatalogLayout::isValidID(info.id)) return false;
    // `relativeRoot` must be relative, and neither path may climb through a ".." component; for
    // example, "a/../../x" is refused.
    if (info.relativeRoot.starts_with('/')) return false;
    if (hasDotDot(info.relativeRoot) || hasDotDot(info.lastMountPath)) return false;
    // Outside efu lists, a mount path that is not empty must be absolute.
    if (info.kind != CatalogInfo::Kind::efu && !info.lastMountPath.empty() &&
        !info.lastMountPath.starts_with('/'))
        return false;
    return true;
}

bool CatalogArchive::isWellFormed(const IndexStore& store, const CatalogInfo& info) {
    const bool efu = info.kind == CatalogInfo::Kind::efu;
    const IndexHeader& header = store.header();
    if (header.volumes.size() != 1) return false;
    // The root record ID must name a record that exists before it is resolved below.
    if (!efu && info.rootRecordID && *info.rootRecordID >= store.count()) return false;
    // Every record is judged again as it was while streaming, now together with its name.
    for (std::uint32_t id = 0; id < store.count(); ++id) {
        const FileRecord& r = store[id];
        if (!isPlausibleRecord(r, id, header.nameBlobLength)) return false;
        std::string_view name = store.nameBytes(id);
        // Records below the top need plain names. An efu top record needs a name without NUL or
        // line feed. In other catalogs the only top record allowed is record 0, with an empty
        // name, so a second top record at, say, ID 7 is refused.
        if (r.parentID != FileRecord::rootParentID) {
            if (!isPlainName(name, efu)) return false;
        } else if (efu) {
            if (name.empty() || name.find_first_of(std::string_view("\0\n", 2)) != name.npos)
                return false;
        } else if (!name.empty() || id != 0) {
            return false;
        }
    }
    if (!efu && info.rootRecordID) {
        // The root record's path, resolved through its parents, must equal the root path the info
        // gives; if they differ, the info and the index disagree.
        auto path = PathResolver(store).absolutePath(*info.rootRecordID);
        if (!path || *path != info.rootPath()) return false;
    }
    return true;
}

} // namespace ulmaro
