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
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ulmaro {
namespace {

constexpr std::uint32_t recordMagic = 0x5243554C; // "LUCR"
constexpr std::uint32_t recordVersion = 2;
// magic, version, then nine 8-byte fields (the number of child ranges, or noRanges, and their
// hash the last two), then the hash of the fields; the ranges follow, read only when asked for.
constexpr std::size_t fieldsSize = 8 + 9 * 8;
constexpr std::size_t fixedSize = fieldsSize + 8;
constexpr std::uint64_t noRanges = UINT64_MAX;
using Range = ChildRanges::Range;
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

Bytes encode(const FileVersion& v, std::uint64_t checksum, bool namesInRecordOrder,
             std::optional<std::span<const Range>> ranges) {
    Bytes b(fixedSize + (ranges ? ranges->size_bytes() : 0), 0);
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
    putField(b, fieldsSize, FastHash64::hash(b.data(), fieldsSize));
    if (ranges && !ranges->empty())
        std::memcpy(b.data() + fixedSize, ranges->data(), ranges->size_bytes());
    return b;
}

// The fields and their hash, from a file as long as the ranges they count.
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
    const auto ranges = fieldAt<std::uint64_t>(b.data(), 64);
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    if (ranges != noRanges ? (size - fixedSize) / sizeof(Range) != ranges ||
                                 (size - fixedSize) % sizeof(Range) != 0
                           : size != fixedSize)
        return std::nullopt;
    return b;
}

} // namespace

FileVersion FileVersion::of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size), nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

IndexCheckRecord::IndexCheckRecord(std::filesystem::path file, std::chrono::nanoseconds settle)
    : file_(std::move(file)), settle_(settle) {}

std::optional<IndexCheckRecord::Passed> IndexCheckRecord::lookup(const FileVersion& version,
                                                                 std::uint64_t checksum) {
    found_.clear();
    auto stored = readFields(file_);
    if (!stored) return std::nullopt;
    const Bytes& b = *stored;
    const bool namesInRecordOrder = fieldAt<std::uint64_t>(b.data(), 56) == 1;
    // Equal bytes mean equal fields and a sound record: the hash covers all of them.
    Bytes expected = encode(version, checksum, namesInRecordOrder, std::span<const Range>{});
    std::memcpy(expected.data() + 64, b.data() + 64, 16); // the ranges' count and hash as stored
    putField(expected, fieldsSize, FastHash64::hash(expected.data(), fieldsSize));
    if (!std::equal(b.begin(), b.end(), expected.begin(), expected.begin() + fixedSize))
        return std::nullopt;
    found_ = std::move(*stored);
    return Passed{.namesInRecordOrder = namesInRecordOrder, .childRanges = {}};
}

std::optional<ChildRanges> IndexCheckRecord::childRanges(std::size_t recordCount) const noexcept {
    if (found_.size() != fixedSize || fieldAt<std::uint64_t>(found_.data(), 64) == noRanges)
        return std::nullopt;
    try {
        auto file = MappedFile::tryOpen(
            file_, MappedFile::Options{.followSymlinks = false, .populate = true});
        // The same record as the lookup found, whole: the fields say how long the ranges are.
        if (!file || file->size() < fixedSize ||
            !std::equal(found_.begin(), found_.end(), file->data()))
            return std::nullopt;
        const std::uint64_t count = fieldAt<std::uint64_t>(found_.data(), 64);
        if ((file->size() - fixedSize) / sizeof(Range) != count ||
            (file->size() - fixedSize) % sizeof(Range) != 0)
            return std::nullopt;
        // The mapping is page-aligned and the ranges start on a multiple of their alignment.
        const std::span<const Range> ranges(
            reinterpret_cast<const Range*>(file->data() + fixedSize), count);
        if (FastHash64::hash(ranges.data(), ranges.size_bytes()) !=
            fieldAt<std::uint64_t>(found_.data(), 72))
            return std::nullopt;
        return ChildRanges::adopt(ranges, std::make_shared<const MappedFile>(std::move(*file)),
                                  recordCount);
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
        std::optional<std::span<const Range>> ranges;
        if (passed.childRanges) ranges = passed.childRanges->ranges();
        const Bytes bytes = encode(version, checksum, passed.namesInRecordOrder, ranges);
        AtomicFileWriter writer(file_, ".tmp", Durability::unsynced);
        writer.write(std::span<const unsigned char>(bytes));
        writer.commit();
    } catch (...) {
    }
}

} // namespace ulmaro
