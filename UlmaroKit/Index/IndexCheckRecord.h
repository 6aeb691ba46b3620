#pragma once

#include "UlmaroKit/Index/ChildrenTable.h"
#include "UlmaroKit/Index/FolderTable.h"
#include "UlmaroKit/Index/NameLetters.h"
#include "UlmaroKit/Index/NameWindows.h"
#include "UlmaroKit/Index/TrigramPostings.h"
#include "UlmaroKit/Platform/MappedFile.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

struct stat;

namespace ulmaro {

/// One version of a file, as its descriptor's status tells it.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    static FileVersion of(const struct stat& status);
    friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

/// Remembers, in a small file of its own, the one version of an index file whose whole check
/// passed, so that later openings of that same, unchanged version need not read it all again.
/// A version is the file's device, inode, size, modification and change times and the checksum
/// in its header: replacing the file, writing into it, even setting its modification time back
/// changes one of them (nobody can set the change time). A version changed less than `settle`
/// before its check began is not remembered, since a write landing within the same tick of the
/// file system's clock would leave the same times behind. What the check found on the way (the
/// names' order, the children table, the name windows, the folder table, the trigrams'
/// lists, the names' letters) is remembered with it.
class IndexCheckRecord {
public:
    struct Passed {
        bool namesInRecordOrder = false;
        /// Remembered with the check; a lookup leaves it empty, for `children` to read when a
        /// reader asks.
        std::optional<ChildrenTable> children;
        /// Remembered with the check; a lookup leaves it empty, for `nameWindows`.
        std::shared_ptr<const NameWindows> nameWindows;
        /// Remembered with the check; a lookup leaves it empty, for `folderTable`.
        std::optional<FolderTable> folders;
        /// Remembered with the check; a lookup leaves it empty, for `trigramPostings`.
        std::shared_ptr<const TrigramPostings> postings = nullptr;
        /// Remembered with the check; a lookup leaves it empty, for `nameLetters`.
        std::shared_ptr<const NameLetters> letters = nullptr;
    };

    static constexpr std::chrono::milliseconds defaultSettle{100};
    /// The most of the index file's size the whole record may take with the names' letters in
    /// it; past it they are left out.
    static constexpr double defaultLettersShare = 0.3;

    explicit IndexCheckRecord(std::filesystem::path file,
                              std::chrono::nanoseconds settle = defaultSettle,
                              double lettersShare = defaultLettersShare);

    /// What the passed check found, when `version` with `checksum` is the one remembered.
    std::optional<Passed> lookup(const FileVersion& version, std::uint64_t checksum);
    /// Remembers a passed check of `version` begun at `checkBegan` (before the version was
    /// read). Best effort: a record that cannot be written only means checking again next time.
    void remember(const FileVersion& version, std::uint64_t checksum, const Passed& passed,
                  std::chrono::system_clock::time_point checkBegan) const noexcept;
    /// The children table remembered with the check the latest `lookup` found, read in place
    /// from the record's file; none when it was not remembered, or the file has changed since,
    /// or it does not fit a store of `recordCount` records.
    std::optional<ChildrenTable> children(std::size_t recordCount) const noexcept;
    /// The name windows remembered with the check the latest `lookup` found, read from the
    /// record's file as words ask; none when they were not remembered, or the file has changed
    /// since, or they do not fit a blob of `blobLength` bytes.
    std::shared_ptr<const NameWindows> nameWindows(std::uint64_t blobLength) const noexcept;
    /// The folder table remembered with that check, read in place as the children table is.
    std::optional<FolderTable> folderTable(std::size_t recordCount) const noexcept;
    /// The trigrams' lists remembered with that check, read from the record's file as
    /// words ask; none when they were not remembered, or the file has changed since, or their
    /// keys, starts and lengths are damaged.
    std::shared_ptr<const TrigramPostings>
    trigramPostings(std::uint32_t recordCount) const noexcept;
    /// The names' letters remembered with that check, read from the record's file as scans
    /// ask; none when they were not remembered, or the file has changed since, or they are not
    /// those of `recordCount` records.
    std::shared_ptr<const NameLetters> nameLetters(std::uint32_t recordCount) const noexcept;

private:
    std::optional<MappedFile> mapFound(std::size_t offset, std::size_t length) const;
    std::shared_ptr<const UniqueFd> openFound() const;

    std::filesystem::path file_;
    std::chrono::nanoseconds settle_;
    double lettersShare_;
    std::vector<unsigned char> found_; // the fields and hashes the latest lookup found
};

} // namespace ulmaro
