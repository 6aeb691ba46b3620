#include "UlmaroKit/Index/IndexCheckRecord.h"

#include "UlmaroKit/Index/FastHash64.h"
#include "UlmaroKit/Platform/AtomicFile.h"
#include "UlmaroKit/Platform/UniqueFd.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace ulmaro {
namespace {

constexpr std::uint32_t recordMagic = 0x5243554C; // "LUCR"
constexpr std::uint32_t recordVersion = 1;
// magic, version, then seven 8-byte fields, then the hash of everything before it.
constexpr std::size_t fieldsSize = 8 + 7 * 8;
constexpr std::size_t recordSize = fieldsSize + 8;
using Bytes = std::array<unsigned char, recordSize>;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

template <typename T>
void put(Bytes& b, std::size_t at, T value) {
    std::memcpy(b.data() + at, &value, sizeof value); // little-endian hosts only, as the index
}

template <typename T>
T get(const Bytes& b, std::size_t at) {
    T value;
    std::memcpy(&value, b.data() + at, sizeof value);
    return value;
}

Bytes encode(const FileVersion& v, std::uint64_t checksum, bool namesInRecordOrder) {
    Bytes b{};
    put(b, 0, recordMagic);
    put(b, 4, recordVersion);
    put(b, 8, v.device);
    put(b, 16, v.inode);
    put(b, 24, v.size);
    put(b, 32, v.modifiedNs);
    put(b, 40, v.changedNs);
    put(b, 48, checksum);
    put(b, 56, std::uint64_t{namesInRecordOrder ? 1u : 0u});
    put(b, fieldsSize, FastHash64::hash(b.data(), fieldsSize));
    return b;
}

bool readWhole(const std::filesystem::path& file, Bytes& b) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) return false;
    // One byte more than a record, so that a longer file is told apart.
    std::array<unsigned char, recordSize + 1> buffer{};
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got != recordSize) return false;
    std::memcpy(b.data(), buffer.data(), recordSize);
    return true;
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
                                                                 std::uint64_t checksum) const {
    Bytes stored{};
    if (!readWhole(file_, stored)) return std::nullopt;
    const bool namesInRecordOrder = get<std::uint64_t>(stored, 56) == 1;
    // Equal bytes mean equal fields and a sound record: the hash covers all of them.
    if (stored != encode(version, checksum, namesInRecordOrder)) return std::nullopt;
    return Passed{namesInRecordOrder};
}

void IndexCheckRecord::remember(const FileVersion& version, std::uint64_t checksum, Passed passed,
                                std::chrono::system_clock::time_point checkBegan) const noexcept {
    const auto settledBefore = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   (checkBegan - settle_).time_since_epoch())
                                   .count();
    if (version.changedNs >= settledBefore || version.modifiedNs >= settledBefore) return;
    try {
        const Bytes bytes = encode(version, checksum, passed.namesInRecordOrder);
        AtomicFileWriter writer(file_, ".tmp", Durability::unsynced);
        writer.write(std::span<const unsigned char>(bytes));
        writer.commit();
    } catch (...) {
    }
}

} // namespace ulmaro
