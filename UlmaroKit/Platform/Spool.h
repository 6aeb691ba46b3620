#pragma once

#include "UlmaroKit/Platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <type_traits>

namespace ulmaro {

/// A run of bytes that grows without being copied (mremap), in pages of its own: anonymous
/// memory, or a file that is mapped, so that however large the run grows the kernel can write
/// its pages back to the disk and take them, instead of the process being killed for memory.
///
/// A file's room is taken on its disk (fallocate) before a byte of it is touched, since a
/// page of a full disk written through a mapping ends the process with SIGBUS; `onGrow`, when
/// set, sees each such step first and may refuse it by throwing. The file is removed when
/// the spool goes, unless it was kept. Move-only; one thread at a time.
class Spool {
public:
    /// (bytes about to be taken on the disk); throws to refuse them.
    using OnGrow = std::function<void(std::uint64_t bytes)>;

    /// Anonymous memory.
    Spool() = default;
    /// A new file at `path` (made exclusively). Its first `headerRoom` bytes are left out of
    /// the run, for what the file's owner writes there at the end.
    static Spool inFile(const std::filesystem::path& path, OnGrow onGrow = {},
                        std::size_t headerRoom = 0);

    Spool(Spool&& other) noexcept;
    Spool& operator=(Spool&& other) noexcept;
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool();

    unsigned char* data() { return base_ + headerRoom_; }
    const unsigned char* data() const { return base_ + headerRoom_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    /// Grows or shrinks the run, keeping what stays; new bytes are zero. Throws
    /// std::system_error (ENOMEM, ENOSPC…) or what `onGrow` throws, changing nothing.
    void resize(std::size_t size);
    void append(std::span<const unsigned char> bytes);

    /// The file, cut to its header room and the run: its length from now on. Throws
    /// std::system_error.
    void cutFile();
    /// Leaves the file in place when the spool goes.
    void keepFile() { removeFile_ = false; }
    /// The file's descriptor (none for memory).
    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }

private:
    void reset() noexcept;
    std::size_t capacity() const { return base_ != nullptr ? mapped_ - headerRoom_ : 0; }
    void reserve(std::size_t capacity);

    std::filesystem::path path_;
    UniqueFd fd_;
    OnGrow onGrow_;
    unsigned char* base_ = nullptr;
    std::size_t headerRoom_ = 0;
    std::size_t size_ = 0;
    /// Bytes mapped, header room included.
    std::size_t mapped_ = 0;
    /// The file's length: its room on the disk.
    std::size_t fileBytes_ = 0;
    /// The most ever handed out: past it the run's bytes are zero as made.
    std::size_t exposed_ = 0;
    bool removeFile_ = false;
};

/// A `Spool` seen as an array of trivially copyable values.
template <typename T>
class SpoolArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    SpoolArray() = default;
    explicit SpoolArray(Spool spool) : spool_(std::move(spool)) {}

    T* data() { return reinterpret_cast<T*>(spool_.data()); }
    const T* data() const { return reinterpret_cast<const T*>(spool_.data()); }
    std::size_t size() const { return spool_.size() / sizeof(T); }
    bool empty() const { return spool_.empty(); }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    std::span<T> values() { return {data(), size()}; }
    std::span<const T> values() const { return {data(), size()}; }

    void resize(std::size_t count) { spool_.resize(count * sizeof(T)); }
    void push_back(const T& value) {
        spool_.append({reinterpret_cast<const unsigned char*>(&value), sizeof(T)});
    }

    Spool& spool() { return spool_; }
    const Spool& spool() const { return spool_; }

private:
    Spool spool_;
};

} // namespace ulmaro
