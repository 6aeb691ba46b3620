#include "UlmaroKit/Index/IndexCheckRecord.h"

#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/MappedFile.h"
#include "UlmaroKit/Platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ulmaro {
namespace {

constexpr std::uint32_t recordMagic = 0x5243554C; // "LUCR"
constexpr std::uint32_t recordVersion = 8;
// magic, version, then eighteen 8-byte fields (the number of runs of the children table, or
// noRanges, and their hash; the name windows' shift, 0 for none, and count; the number of folders
// of the folder table, or noRanges, the bytes of their names and the hash of both; the number of
// trigrams, or noRanges, the 8-byte words of their lists and the hash of their keys, starts and
// lengths; the records whose letters are kept, or noRanges: the last eleven), then the hash of
// the fields; the runs follow, then the name windows' table, the folder table, the trigrams'
// lists and the names' letters, each read only when asked for.
constexpr std::size_t fieldsSize = 8 + 18 * 8;
constexpr std::size_t fixedSize = fieldsSize + 8;
constexpr std::size_t foldersField = 96;
constexpr std::size_t postingsField = 120;
constexpr std::size_t lettersField = 144;
constexpr std::uint64_t noRanges = UINT64_MAX;
using Run = ChildrenTable::Run;
using Folder = FolderTable::Entry;
using Bytes = std::vector<unsigned char>;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

template <typename T>
void putField(Bytes& b, std::size_t at, T value) {
    std::memcpy(b.data() + at, &value, sizeof value); // little-endian hosts only, as the index
}

template <typename T>
T fieldAt(const unsigned char* b, std::size_t at) {
    T value;
    std::memcpy(&value, b + at, sizeof value);
    return value;
}

std::uint64_t tableHash(std::span<const Folder> entries, std::string_view names) {
    return FastHash64::hash(entries.data(), entries.size_bytes()) ^
           FastHash64::hash(names.data(), names.size()) * 0x9E3779B97F4A7C15ull;
}

// The fields and their hash; the ranges, the windows' table and the folder table follow them in
// the file.
Bytes encode(const FileVersion& v, std::uint64_t checksum, bool namesInRecordOrder,
             std::optional<std::span<const Run>> ranges, const NameWindows* windows,
             const FolderTable* folders, const TrigramPostings* postings,
             const NameLetters* letters) {
    Bytes b(fixedSize, 0);
    putField(b, 0, recordMagic);
    putField(b, 4, recordVersion);
    putField(b, 8, v.device);
    putField(b, 16, v.inode);
    putField(b, 24, v.size);
    putField(b, 32, v.modifiedNs);
    putField(b, 40, v.changedNs);
    putField(b, 48, checksum);
    putField(b, 56, std::uint64_t{namesInRecordOrder ? 1u : 0u});
    putField(b, 64, ranges ? std::uint64_t{ranges->size()} : noRanges);
    putField(b, 72, ranges ? FastHash64::hash(ranges->data(), ranges->size_bytes()) : 0);
    putField(b, 80, std::uint64_t{windows ? windows->shape().windowShift : 0u});
    putField(b, 88, std::uint64_t{windows ? windows->shape().windowCount : 0u});
    putField(b, foldersField, folders ? std::uint64_t{folders->entries().size()} : noRanges);
    putField(b, foldersField + 8, folders ? std::uint64_t{folders->names().size()} : 0);
    putField(b, foldersField + 16, folders ? tableHash(folders->entries(), folders->names()) : 0);
    putField(b, postingsField, postings ? std::uint64_t{postings->keyCount()} : noRanges);
    putField(b, postingsField + 8, postings ? postings->wordCount() : 0);
    putField(b, postingsField + 16, postings ? postings->directoryHash() : 0);
    putField(b, lettersField, letters ? std::uint64_t{letters->recordCount()} : noRanges);
    putField(b, fieldsSize, FastHash64::hash(b.data(), fieldsSize));
    return b;
}

std::uint64_t rangeBytes(const unsigned char* fields) {
    const auto ranges = fieldAt<std::uint64_t>(fields, 64);
    return ranges == noRanges ? 0 : ranges * sizeof(Run);
}

// The windows' shape the fields name; none when they name no windows, or a shape that a blob
// cannot have.
std::optional<NameWindows::Shape> windowsShape(const unsigned char* fields) {
    const auto shift = fieldAt<std::uint64_t>(fields, 80);
    const auto count = fieldAt<std::uint64_t>(fields, 88);
    if (shift < NameWindows::minWindowShift || shift > 40 || count == 0 ||
        count > NameWindows::maxWindows)
        return std::nullopt;
    return NameWindows::Shape{static_cast<unsigned>(shift), static_cast<std::size_t>(count)};
}

// Where the folder table starts: after the ranges and the windows' table.
std::uint64_t folderTableAt(const unsigned char* fields) {
    const auto shape = windowsShape(fields);
    return fixedSize + rangeBytes(fields) + (shape ? shape->tableBytes() : 0);
}

std::uint64_t folderTableBytes(const unsigned char* fields) {
    const auto folders = fieldAt<std::uint64_t>(fields, foldersField);
    const auto names = fieldAt<std::uint64_t>(fields, foldersField + 8);
    return folders == noRanges ? 0 : folders * sizeof(Folder) + names;
}

// Where the trigrams' lists start: after the folder table.
std::uint64_t postingsAt(const unsigned char* fields) {
    return folderTableAt(fields) + folderTableBytes(fields);
}

std::uint64_t postingsBytes(const unsigned char* fields) {
    const auto keys = fieldAt<std::uint64_t>(fields, postingsField);
    return keys == noRanges ? 0
                            : TrigramPostings::storedBytes(
                                  keys, fieldAt<std::uint64_t>(fields, postingsField + 8));
}

// Where the names' letters start: after the trigrams' lists.
std::uint64_t lettersAt(const unsigned char* fields) {
    return postingsAt(fields) + postingsBytes(fields);
}

std::uint64_t lettersBytes(const unsigned char* fields) {
    const auto records = fieldAt<std::uint64_t>(fields, lettersField);
    return records == noRanges ? 0 : NameLetters::storedBytes(records);
}

// 0 for fields no sound record holds.
std::uint64_t recordBytes(const unsigned char* fields) {
    const auto ranges = fieldAt<std::uint64_t>(fields, 64);
    if (ranges != noRanges && ranges > (UINT64_MAX >> 8) / sizeof(Run)) return 0;
    constexpr std::uint64_t most = std::uint64_t{1} << 40;
    const auto folders = fieldAt<std::uint64_t>(fields, foldersField);
    const auto names = fieldAt<std::uint64_t>(fields, foldersField + 8);
    if ((folders != noRanges && folders > most) || names > most ||
        (folders == noRanges && names != 0))
        return 0;
    const auto keys = fieldAt<std::uint64_t>(fields, postingsField);
    const auto words = fieldAt<std::uint64_t>(fields, postingsField + 8);
    if ((keys != noRanges && keys > UINT32_MAX) || words > UINT32_MAX ||
        (keys == noRanges && words != 0))
        return 0;
    const auto letters = fieldAt<std::uint64_t>(fields, lettersField);
    if (letters != noRanges && letters > UINT32_MAX) return 0;
    return lettersAt(fields) + lettersBytes(fields);
}

// The fields and their hash, from a file as long as the ranges and the table they count.
std::optional<Bytes> readFields(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    Bytes b(fixedSize);
    std::size_t got = 0;
    while (got < b.size()) {
        const ssize_t n = ::read(fd.get(), b.data() + got, b.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    if (static_cast<std::uint64_t>(status.st_size) != recordBytes(b.data())) return std::nullopt;
    return b;
}

} // namespace

FileVersion FileVersion::of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

IndexCheckRecord::IndexCheckRecord(std::filesystem::path file, std::chrono::nanoseconds settle,
                                   double lettersShare)
    : file_(std::move(file)), settle_(settle), lettersShare_(lettersShare) {}

std::optional<IndexCheckRecord::Passed> IndexCheckRecord::lookup(const FileVersion& version,
                                                                 std::uint64_t checksum) {
    found_.clear();
    auto stored = readFields(file_);
    if (!stored) return std::nullopt;
    const Bytes& b = *stored;
    const bool namesInRecordOrder = fieldAt<std::uint64_t>(b.data(), 56) == 1;
    // Equal bytes mean equal fields and a sound record: the hash covers all of them.
    Bytes expected = encode(version, checksum, namesInRecordOrder, std::span<const Run>{}, nullptr,
                            nullptr, nullptr, nullptr);
    // The ranges' count and hash, the windows' shape, the folder table's sizes and hash, the
    // lists' and the letters' as stored.
    std::memcpy(expected.data() + 64, b.data() + 64, fieldsSize - 64);
    putField(expected, fieldsSize, FastHash64::hash(expected.data(), fieldsSize));
    if (!std::equal(b.begin(), b.end(), expected.begin(), expected.begin() + fixedSize))
        return std::nullopt;
    found_ = std::move(*stored);
    return Passed{.namesInRecordOrder = namesInRecordOrder,
                  .children = {},
                  .nameWindows = {},
                  .folders = {},
                  .postings = nullptr,
                  .letters = nullptr};
}

// The record the latest lookup found, mapped whole (the fields say how long it is), with the
// page tables of bytes [offset, offset + length) built: the other sections are left unread.
std::optional<MappedFile> IndexCheckRecord::mapFound(std::size_t offset, std::size_t length) const {
    auto file = MappedFile::tryOpen(file_, MappedFile::Options{.followSymlinks = false});
    if (!file || file->size() != recordBytes(found_.data()) ||
        !std::equal(found_.begin(), found_.end(), file->data()))
        return std::nullopt;
    file->populate(offset, length);
    return file;
}

std::optional<ChildrenTable> IndexCheckRecord::children(std::size_t recordCount) const noexcept {
    if (found_.size() != fixedSize || fieldAt<std::uint64_t>(found_.data(), 64) == noRanges)
        return std::nullopt;
    try {
        const std::uint64_t count = fieldAt<std::uint64_t>(found_.data(), 64);
        auto file = mapFound(fixedSize, rangeBytes(found_.data()));
        if (!file) return std::nullopt;
        // The mapping is page-aligned and the ranges start on a multiple of their alignment.
        const std::span<const Run> ranges(reinterpret_cast<const Run*>(file->data() + fixedSize),
                                          count);
        if (FastHash64::hash(ranges.data(), ranges.size_bytes()) !=
            fieldAt<std::uint64_t>(found_.data(), 72))
            return std::nullopt;
        return ChildrenTable::adopt(ranges, std::make_shared<const MappedFile>(std::move(*file)),
                                    recordCount);
    } catch (...) {
        return std::nullopt;
    }
}

// The record the latest lookup found, opened to be read as queries ask; none when the file
// has changed since.
std::shared_ptr<const UniqueFd> IndexCheckRecord::openFound() const {
    auto fd = std::make_shared<const UniqueFd>(
        ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    struct stat status {};
    if (!*fd || ::fstat(fd->get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != recordBytes(found_.data()))
        return nullptr;
    Bytes fields(fixedSize);
    if (::pread(fd->get(), fields.data(), fixedSize, 0) != static_cast<ssize_t>(fixedSize) ||
        fields != found_)
        return nullptr;
    return fd;
}

std::shared_ptr<const NameWindows>
IndexCheckRecord::nameWindows(std::uint64_t blobLength) const noexcept {
    if (found_.size() != fixedSize) return nullptr;
    const auto shape = windowsShape(found_.data());
    if (!shape || *shape != NameWindows::Shape::of(blobLength)) return nullptr;
    try {
        auto fd = openFound();
        if (!fd) return nullptr;
        return std::make_shared<const NameWindows>(
            NameWindows::reading(*shape, std::move(fd), fixedSize + rangeBytes(found_.data())));
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<const TrigramPostings>
IndexCheckRecord::trigramPostings(std::uint32_t recordCount) const noexcept {
    if (found_.size() != fixedSize) return nullptr;
    const auto keys = fieldAt<std::uint64_t>(found_.data(), postingsField);
    if (keys == noRanges) return nullptr;
    try {
        auto fd = openFound();
        if (!fd) return nullptr;
        auto postings =
            TrigramPostings::reading(keys, fieldAt<std::uint64_t>(found_.data(), postingsField + 8),
                                     fieldAt<std::uint64_t>(found_.data(), postingsField + 16),
                                     recordCount, std::move(fd), postingsAt(found_.data()));
        if (!postings) return nullptr;
        return std::make_shared<const TrigramPostings>(std::move(*postings));
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<const NameLetters>
IndexCheckRecord::nameLetters(std::uint32_t recordCount) const noexcept {
    if (found_.size() != fixedSize ||
        fieldAt<std::uint64_t>(found_.data(), lettersField) != recordCount)
        return nullptr;
    try {
        auto fd = openFound();
        if (!fd) return nullptr;
        return std::make_shared<const NameLetters>(
            NameLetters::reading(recordCount, std::move(fd), lettersAt(found_.data())));
    } catch (...) {
        return nullptr;
    }
}

std::optional<FolderTable> IndexCheckRecord::folderTable(std::size_t recordCount) const noexcept {
    if (found_.size() != fixedSize) return std::nullopt;
    const auto count = fieldAt<std::uint64_t>(found_.data(), foldersField);
    const auto nameBytes = fieldAt<std::uint64_t>(found_.data(), foldersField + 8);
    if (count == noRanges) return std::nullopt;
    try {
        const std::uint64_t at = folderTableAt(found_.data());
        auto file = mapFound(at, folderTableBytes(found_.data()));
        if (!file) return std::nullopt;
        // The sections before it are whole multiples of 4 bytes, the entries' alignment.
        const std::span<const Folder> entries(reinterpret_cast<const Folder*>(file->data() + at),
                                              count);
        const std::string_view names(
            reinterpret_cast<const char*>(file->data() + at + entries.size_bytes()), nameBytes);
        if (tableHash(entries, names) != fieldAt<std::uint64_t>(found_.data(), foldersField + 16))
            return std::nullopt;
        return FolderTable::adopt(
            entries, names, std::make_shared<const MappedFile>(std::move(*file)), recordCount);
    } catch (...) {
        return std::nullopt;
    }
}

void IndexCheckRecord::remember(const FileVersion& version, std::uint64_t checksum,
                                const Passed& passed,
                                std::chrono::system_clock::time_point checkBegan) const noexcept {
    const auto settledBefore = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   (checkBegan - settle_).time_since_epoch())
                                   .count();
    if (version.changedNs >= settledBefore || version.modifiedNs >= settledBefore) return;
    try {
        std::optional<std::span<const Run>> ranges;
        if (passed.children) ranges = passed.children->runs();
        // A blob of no bytes has no windows to keep.
        const NameWindows* windows = passed.nameWindows && passed.nameWindows->built() &&
                                             passed.nameWindows->shape().windowCount > 0
                                         ? passed.nameWindows.get()
                                         : nullptr;
        const FolderTable* folders = passed.folders ? &*passed.folders : nullptr;
        const TrigramPostings* postings =
            passed.postings && passed.postings->built() ? passed.postings.get() : nullptr;
        const NameLetters* letters =
            passed.letters && passed.letters->built() ? passed.letters.get() : nullptr;
        Bytes fields = encode(version, checksum, passed.namesInRecordOrder, ranges, windows,
                              folders, postings, nullptr);
        // The letters only spare reading names, so they are kept only within the record's
        // share of the index; the rest is needed to answer at all.
        if (letters && static_cast<double>(recordBytes(fields.data()) +
                                           NameLetters::storedBytes(letters->recordCount())) >
                           lettersShare_ * static_cast<double>(version.size))
            letters = nullptr;
        if (letters)
            fields = encode(version, checksum, passed.namesInRecordOrder, ranges, windows, folders,
                            postings, letters);
        AtomicFileWriter writer(file_, ".tmp", Durability::unsynced);
        writer.write(std::span<const unsigned char>(fields));
        if (ranges)
            writer.write(std::span(reinterpret_cast<const unsigned char*>(ranges->data()),
                                   ranges->size_bytes()));
        if (windows)
            windows->writeTable([&](std::span<const unsigned char> piece) { writer.write(piece); });
        if (folders) {
            writer.write(
                std::span(reinterpret_cast<const unsigned char*>(folders->entries().data()),
                          folders->entries().size_bytes()));
            writer.write(std::span(reinterpret_cast<const unsigned char*>(folders->names().data()),
                                   folders->names().size()));
        }
        if (postings)
            postings->write([&](std::span<const unsigned char> piece) { writer.write(piece); });
        if (letters)
            letters->write([&](std::span<const unsigned char> piece) { writer.write(piece); });
        writer.commit();
    } catch (...) {
    }
}

} // namespace ulmaro
