#pragma once

#include "UlmaroKit/Platform/UniqueFd.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ulmaro {

/// Which stretches of a name blob can hold a word, so that a scan copied through the kernel
/// reads only those. The blob is cut into windows of W bytes (a power of two from 64 KB, grown
/// until there are at most 256); for window k the trigrams of ASCII-folded bytes (folded and
/// keyed as the trigram index does) in [kW, (k+1)W + 255) are hashed into 16,384 buckets.
/// A name is at most 255 bytes, so every name starting in window k lies wholly inside: a word
/// of 3 bytes or more stands only in names of windows whose buckets hold all of its trigrams.
/// Trigrams across two names only let more windows pass.
///
/// Stored transposed (a row of window bits per bucket) in groups of 64 rows, each group led by
/// its hash, so that a word reads a few groups (one `pread` each from a check record) and a
/// damaged group is seen. Immutable once made; safe to ask from any number of threads.
class NameWindows {
public:
    static constexpr std::size_t bucketCount = 16384;
    static constexpr std::size_t maxWindows = 256;
    static constexpr unsigned minWindowShift = 16;
    /// The longest name a record can hold.
    static constexpr std::size_t reach = 255;
    static constexpr std::size_t rowsPerGroup = 64;
    static constexpr std::size_t groupCount = bucketCount / rowsPerGroup;

    /// The windows of one blob length and how their table is laid out.
    struct Shape {
        unsigned windowShift = minWindowShift;
        std::size_t windowCount = 0;

        static Shape of(std::uint64_t blobLength);
        std::size_t windowBytes() const { return std::size_t{1} << windowShift; }
        /// Bytes of window bits per bucket: whole 64-bit words.
        std::size_t rowBytes() const { return (windowCount + 63) / 64 * 8; }
        /// A group: its hash, then its rows.
        std::size_t groupBytes() const { return 8 + rowsPerGroup * rowBytes(); }
        std::size_t tableBytes() const { return windowCount == 0 ? 0 : groupCount * groupBytes(); }
        friend bool operator==(const Shape&, const Shape&) = default;
    };

    /// The windows a word may stand in.
    class Passing {
    public:
        Passing(Shape shape, std::array<std::uint64_t, maxWindows / 64> bits)
            : shape_(shape), bits_(bits) {}
        bool passes(std::size_t window) const { return (bits_[window / 64] >> (window % 64)) & 1; }
        std::size_t count() const;
        /// Calls `scan(a, b)` once for each stretch [a, b) of blob positions within [from, to)
        /// where a name of a passing window may lie, ascending and apart.
        void stretches(std::size_t from, std::size_t to,
                       const std::function<void(std::size_t, std::size_t)>& scan) const;

    private:
        Shape shape_;
        std::array<std::uint64_t, maxWindows / 64> bits_;
    };

    /// Notes the windows one by one, from any threads, then lays out the table.
    class Builder {
    public:
        explicit Builder(std::uint64_t blobLength);
        const Shape& shape() const { return shape_; }
        /// Window `k`: `read(offset, into)` fills `into` with blob bytes from `offset`, or says
        /// it could not. Windows may be noted on several threads at once, each once.
        void note(std::size_t k,
                  const std::function<bool(std::uint64_t, std::span<unsigned char>)>& read);
        /// None when a window could not be read.
        std::optional<NameWindows> finish() &&;

    private:
        Shape shape_;
        std::uint64_t blobLength_;
        std::unique_ptr<std::uint64_t[]> bits_; // bucketCount bits per window
        std::atomic<bool> failed_{false};
    };

    /// A table laid out as `shape` says, read from `file` at `offset` when a word asks. Each
    /// group read is checked against its hash; a damaged one narrows nothing.
    static NameWindows reading(Shape shape, std::shared_ptr<const UniqueFd> file,
                               std::uint64_t offset);

    const Shape& shape() const { return shape_; }
    /// The windows of the names that may hold `foldedNeedle`; none when the windows cannot
    /// narrow it (under 3 bytes, or a group could not be read or is damaged).
    std::optional<Passing> passing(std::string_view foldedNeedle) const;
    /// Whether these windows were built here (not read from a file): only they can be written.
    bool built() const { return windowBits_ != nullptr; }
    /// Hands the table, as stored, to `write` in pieces, in order. Only for windows `built()`.
    void writeTable(const std::function<void(std::span<const unsigned char>)>& write) const;

    static std::uint32_t bucketOf(std::uint32_t trigramKey) {
        return (trigramKey * 0x9E3779B1u) >> 18;
    }

private:
    NameWindows() = default;
    bool readGroup(std::size_t group, unsigned char* into) const;
    /// Group `group` laid out as stored, from the windows' bits.
    void transposeGroup(std::size_t group, unsigned char* into) const;

    Shape shape_;
    // As built: bucketCount bits per window, window after window. The table is their transpose,
    // made only to be written: a word needs a bit of each window per trigram.
    std::shared_ptr<const std::uint64_t[]> windowBits_;
    std::shared_ptr<const UniqueFd> file_;
    std::uint64_t offset_ = 0;
};

} // namespace ulmaro
