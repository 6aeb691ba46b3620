/*
 * Keeps a growable run of bytes in a mapping, either anonymous memory or a file created
 * exclusively with a header room before the run. reserve grows the mapping, first taking disk room
 * for a file. resize moves size_ within the capacity and zeroes bytes that an earlier shrink let
 * go. cutFile truncates the file to the header room plus the run and unmaps the pages past it.
 * reset unmaps, unlinks the file unless it was kept, and closes the descriptor, in that order.
 */
#include "UlmaroKit/Platform/Spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ulmaro {
namespace {

// This is the smallest growth step, 1 MiB, so small appends do not remap each time.
constexpr std::size_t kLeastStep = std::size_t{1} << 20;

std::size_t pageRounded(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Example with 4096-byte pages: 5000 gives 8192, 4096 stays 4096, and 0 stays 0.
    return (bytes + page - 1) / page * page;
}

[[noreturn]] void failWith(int code, const std::filesystem::path& path) {
    throw std::system_error(code, std::generic_category(), path.string());
}

} // namespace

Spool Spool::inFile(const std::filesystem::path& path, OnGrow onGrow, std::size_t headerRoom) {
    Spool spool;
    // O_EXCL refuses an existing file and O_NOFOLLOW a symlink at the path. removeFile_ is set
    // only after open succeeds, so a failure never unlinks someone else's file.
    spool.fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!spool.fd_) failWith(errno, path);
    spool.path_ = path;
    spool.removeFile_ = true;
    spool.onGrow_ = std::move(onGrow);
    spool.headerRoom_ = headerRoom;
    return spool;
}

Spool::Spool(Spool&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), onGrow_(std::move(other.onGrow_)),
      base_(std::exchange(other.base_, nullptr)), headerRoom_(std::exchange(other.headerRoom_, 0)),
      size_(std::exchange(other.size_, 0)), mapped_(std::exchange(other.mapped_, 0)),
      fileBytes_(std::exchange(other.fileBytes_, 0)), exposed_(std::exchange(other.exposed_, 0)),
      removeFile_(std::exchange(other.removeFile_, false)) {}

Spool& Spool::operator=(Spool&& other) noexcept {
    if (this != &other) {
        reset();
        path_ = std::move(other.path_);
        fd_ = std::move(other.fd_);
        onGrow_ = std::move(other.onGrow_);
        base_ = std::exchange(other.base_, nullptr);
        headerRoom_ = std::exchange(other.headerRoom_, 0);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        fileBytes_ = std::exchange(other.fileBytes_, 0);
        exposed_ = std::exchange(other.exposed_, 0);
        removeFile_ = std::exchange(other.removeFile_, false);
    }
    return *this;
}

Spool::~Spool() {
    reset();
}

void Spool::reset() noexcept {
    if (base_ != nullptr) ::munmap(base_, mapped_);
    base_ = nullptr;
    mapped_ = 0;
    if (removeFile_ && !path_.empty()) ::unlink(path_.c_str());
    removeFile_ = false;
    fd_.reset();
    size_ = fileBytes_ = exposed_ = 0;
}

void Spool::reserve(std::size_t capacity) {
    // The mapping includes the header room. Example: headerRoom 16 and capacity 100 on 4096-byte
    // pages give wanted 4096.
    const std::size_t wanted = pageRounded(headerRoom_ + capacity);
    if (wanted <= mapped_) return;
    if (fd_ && wanted > fileBytes_) {
        // The disk's room first: a page written through the mapping past it would be SIGBUS.
        if (onGrow_) onGrow_(wanted - fileBytes_);
        const auto from = static_cast<off_t>(fileBytes_);
        // posix_fallocate returns its error number instead of setting errno.
        if (const int error = ::posix_fallocate(fd_.get(), from, static_cast<off_t>(wanted) - from))
            failWith(error, path_);
        fileBytes_ = wanted;
    }
    void* p = MAP_FAILED;
    // The first growth maps anew, shared for a file so that writes reach it, private anonymous
    // otherwise. Later growth uses mremap, which may move base_, so earlier data() pointers do not
    // survive a growth.
    if (base_ == nullptr)
        p = fd_ ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0)
                : ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                         0);
    else
        p = ::mremap(base_, mapped_, wanted, MREMAP_MAYMOVE);
    if (p == MAP_FAILED) failWith(errno, path_);
    base_ = static_cast<unsigned char*>(p);
    mapped_ = wanted;
}

void Spool::resize(std::size_t size) {
    // Growth is at least half the capacity again and at least kLeastStep. Example: with capacity 4
    // MiB, a resize to 4 MiB + 1 reserves 6 MiB.
    if (size > capacity()) reserve(std::max({size, capacity() + capacity() / 2, kLeastStep}));
    // Bytes never handed out are zero already (new pages, fallocated room); others held
    // what a shrink let go.
    if (size > size_ && size_ < exposed_)
        std::memset(data() + size_, 0, std::min(size, exposed_) - size_);
    // Example: exposed_ 100, a shrink to 40, then a growth to 120 zeroes bytes 40..100. Bytes
    // 100..120 are fresh zeros, and exposed_ becomes 120.
    size_ = size;
    exposed_ = std::max(exposed_, size);
}

void Spool::append(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return;
    // The end is taken before resize, since resize changes size_ and may move data().
    const std::size_t at = size_;
    resize(size_ + bytes.size());
    std::memcpy(data() + at, bytes.data(), bytes.size());
}

void Spool::cutFile() {
    if (!fd_) return;
    // The length is header room plus run. It may be below fileBytes_ after a shrink, or above it,
    // in which case onGrow is asked first.
    const std::size_t length = headerRoom_ + size_;
    if (length > fileBytes_ && onGrow_) onGrow_(length - fileBytes_);
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) failWith(errno, path_);
    fileBytes_ = length;
    // Past the file's end the mapping is gone for good: the next growth maps again.
    const std::size_t keep = pageRounded(length);
    // With nothing mapped, mapped_ is 0 and this returns at once. keep is 0 only when the header
    // room and the run are both empty, and then base_ is cleared so reserve maps afresh.
    if (keep >= mapped_) return;
    ::munmap(base_ + keep, mapped_ - keep);
    mapped_ = keep;
    if (keep == 0) base_ = nullptr;
}

} // namespace ulmaro
