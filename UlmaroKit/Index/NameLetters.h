#pragma once

#include "UlmaroKit/Platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ulmaro {

/// For each record, which of 16 classes of bytes its name holds (A–Z folded), a bit each: a
/// name holds a text's bytes only if it holds each of their classes, so a scan for names that
/// hold a text's bytes in order reads only the names whose letters allow it. The classes keep
/// apart the letters names hold in a few cases out of ten to a few in a hundred; the bytes
/// nearly every name holds (digits, punctuation, "e") share one. A name under 3 bytes is noted
/// as holding none: no scan's text is shorter.
///
/// Stored as little-endian words: the hash of each block of `blockRecords` records' letters,
/// then the letters, 2 bytes a record, padded to 8 bytes; a block is read and checked only when
/// a scan asks for it, and a damaged one gives no letters, never wrong ones. Immutable once
/// made; safe to ask from any number of threads.
class NameLetters {
public:
    using Mask = std::uint16_t;
    static constexpr std::uint32_t blockRecords = 32 * 1024;

    /// The classes of `bytes`, capitals folded.
    static Mask of(std::string_view bytes);
    /// Bytes stored for `recordCount` records.
    static std::uint64_t storedBytes(std::uint64_t recordCount);

    /// Letters to be noted record by record (each once, from any threads).
    explicit NameLetters(std::uint32_t recordCount);
    void note(std::uint32_t id, std::string_view name) { built_[id] = of(name); }

    /// The letters stored in `file` at `offset` for `recordCount` records, read as scans ask.
    static NameLetters reading(std::uint32_t recordCount, std::shared_ptr<const UniqueFd> file,
                               std::uint64_t offset);

    std::uint32_t recordCount() const { return recordCount_; }
    /// The letters of block `b`'s records into `into`; false when they cannot be read or are
    /// damaged.
    bool block(std::size_t b, std::vector<Mask>& into) const;
    /// Whether these were noted here (not read from a file): only they can be written.
    bool built() const { return !file_; }
    /// Hands the letters, as stored, to `write` in pieces, in order. Only for letters `built()`.
    void write(const std::function<void(std::span<const unsigned char>)>& write) const;

private:
    NameLetters() = default;
    std::size_t blockCount() const {
        return (std::size_t{recordCount_} + blockRecords - 1) / blockRecords;
    }

    std::uint32_t recordCount_ = 0;
    std::vector<Mask> built_;
    std::shared_ptr<const UniqueFd> file_;
    std::uint64_t offset_ = 0;
};

} // namespace ulmaro
