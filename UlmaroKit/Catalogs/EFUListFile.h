#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

namespace ulmaro {

/// Reads a file list from disk with read(2), never through a mapping: a list that shrinks
/// while it is read (a USB stick pulled, a tool rewriting it on a share) is an error to
/// report, not a fault that ends the process.
struct EFUListFile {
    static constexpr std::size_t chunkBytes = 1 << 20;

    using OnChunk = std::function<void(std::span<const unsigned char>)>;

    /// Hands the bytes of the regular file at `path` to `onChunk` in pieces of at most
    /// `chunk` bytes and returns the FastHash64 of all of them. Opens without blocking and
    /// takes nothing but a regular file (EFUError `notARegularFile`). Throws
    /// std::system_error with the errno of open, fstat or read, and EFUError
    /// `changedWhileRead` when the file's size or modification time moves before the end is
    /// read; what `onChunk` throws passes on.
    static std::uint64_t read(const std::filesystem::path& path, const OnChunk& onChunk,
                              std::size_t chunk = chunkBytes);
};

} // namespace ulmaro
