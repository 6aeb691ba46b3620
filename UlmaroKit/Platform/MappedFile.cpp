/*
 * Maps a whole file read-only, or builds a read-only anonymous copy of some bytes, and holds that
 * pointer and length until reset unmaps them. A move hands the mapping over and leaves the source
 * empty, so only one value ever unmaps it. The file checks in open are made on the opened
 * descriptor, after which mmap runs. faultIn and populate build the page tables for a clipped
 * subrange ahead of a reader.
 */
#include "UlmaroKit/Platform/MappedFile.h"

#include "UlmaroKit/Platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ulmaro {

// The source is left null and zero-sized, so its destructor's reset unmaps nothing.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The current mapping is unmapped before the other's is taken. The self-check keeps a
        // self-move from unmapping the only copy.
        reset();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    reset();
}

void MappedFile::reset() noexcept {
    // An empty value never holds a mapping: open and copyOf return a default value for zero bytes,
    // since mmap refuses a length of zero.
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

MappedFile MappedFile::open(const std::filesystem::path& path, Options options) {
    // The descriptor lands in this local and is closed on return. The mapping outlives it, as
    // POSIX mappings do.
    UniqueFd closed;
    return open(path, options, closed);
}

MappedFile MappedFile::open(const std::filesystem::path& path, Options options, UniqueFd& kept) {
    // fail always throws. Its MappedFile return type only lets each check be written as `return
    // fail(...)`.
    auto fail = [&](int code) -> MappedFile {
        throw std::system_error(code, std::generic_category(), path.string());
    };
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    if (!options.followSymlinks) flags |= O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), flags));
    if (!fd) return fail(errno);
    struct stat st {};
    // Type and size come from fstat on the descriptor, so they describe the file that is about to
    // be mapped, whatever the path names later.
    if (::fstat(fd.get(), &st) != 0) return fail(errno);
    if (options.requireRegular && !S_ISREG(st.st_mode)) return fail(EINVAL);
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > options.maxSize) return fail(EFBIG);
    // An empty file leaves `kept` untouched, and the descriptor closes here.
    if (size == 0) return MappedFile();
    int mapFlags = MAP_PRIVATE | (options.populate ? MAP_POPULATE : 0);
    void* p = ::mmap(nullptr, size, PROT_READ, mapFlags, fd.get(), 0);
    if (p == MAP_FAILED) return fail(errno);
    // `kept` receives the descriptor only once mmap has succeeded. On every failure above, fd
    // closes when it leaves scope.
    kept = std::move(fd);
    return MappedFile(static_cast<const unsigned char*>(p), size);
}

MappedFile MappedFile::copyOf(std::initializer_list<std::span<const unsigned char>> pieces) {
    std::size_t size = 0;
    for (const auto piece : pieces)
        size += piece.size();
    // The sizes are summed first so that one mapping holds every piece back to back.
    if (size == 0) return MappedFile();
    // Every page is written at once: its page tables are built in one go rather than a
    // fault at a time.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
    auto* out = static_cast<unsigned char*>(p);
    for (const auto piece : pieces) {
        // An empty span may have a null data(), and memcpy from null is undefined even at length
        // zero, so those pieces are skipped.
        if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    // Read-only from here on, as a mapped file is.
    ::mprotect(p, size, PROT_READ);
    return MappedFile(static_cast<const unsigned char*>(p), size);
}

void MappedFile::faultIn(std::size_t offset, std::size_t length) const {
    // An offset at or past the end does nothing. Example with 4096-byte pages: size_ 10000, offset
    // 5000, length 100000 clips length to 5000. first is 4096 and span is 5904, so the loop reads
    // at start and start+4096.
    if (offset >= size_) return;
    length = std::min(length, size_ - offset);
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = offset / page * page;
    auto* start = const_cast<unsigned char*>(data_) + first;
    const std::size_t span = offset + length - first;
    // Where the kernel lacks it (before 5.14), the reads below fault the pages in. They are
    // worth doing anyway: on virtual machines the first touch of a page can cost a fault of
    // its own in the hypervisor, which is better taken here than by the reader.
    ::madvise(start, span, MADV_POPULATE_READ);
    // One byte per page is read. The volatile read keeps the compiler from dropping these unused
    // loads.
    for (std::size_t at = 0; at < span; at += page)
        static_cast<void>(*static_cast<volatile const unsigned char*>(start + at));
}

void MappedFile::populate(std::size_t offset, std::size_t length) const {
    // This uses the same clipping as faultIn but reads nothing. Where madvise fails, nothing is
    // built, and its result is ignored.
    if (offset >= size_) return;
    length = std::min(length, size_ - offset);
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = offset / page * page;
    ::madvise(const_cast<unsigned char*>(data_) + first, offset + length - first,
              MADV_POPULATE_READ);
}

std::optional<MappedFile> MappedFile::tryOpen(const std::filesystem::path& path,
                                              Options options) noexcept {
    try {
        // Every exception is caught here, not only std::system_error, so the noexcept holds.
        return open(path, options);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace ulmaro
