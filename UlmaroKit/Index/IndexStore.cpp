#include "UlmaroKit/Index/IndexStore.h"

#include "UlmaroKit/Index/FastHash64Core.h"
#include "UlmaroKit/Index/IndexCheckRecord.h"
#include "UlmaroKit/Index/IndexError.h"
#include "UlmaroKit/Index/NameLetters.h"
#include "UlmaroKit/Index/NameWindows.h"
#include "UlmaroKit/Index/TrigramPostings.h"
#include "UlmaroKit/Platform/ReadAt.h"
#include "UlmaroKit/Platform/Utf8.h"
#include "UlmaroKit/Platform/WorkerPool.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ulmaro {
namespace {

// The checks of the sweep, kept out of its branches: a record is sound when parentID + 1
// (wrapping in 32 bits, so that 0xFFFFFFFF, "no parent", becomes 0) is at most the record
// count, and nameOffset + nameLen (in 64 bits) at most the blob length. A record's first
// word holds parentID and nameOffset; its third holds nameLen at bit 32.
class RecordBounds {
public:
    RecordBounds(std::uint64_t count, std::uint64_t blobLength)
        : count_(count), blobLength_(blobLength) {}

    void note(const unsigned char* record) {
        std::uint64_t word0 = fasthash::load64(record), word2 = fasthash::load64(record + 16);
        parentPlusOne_ = std::max(parentPlusOne_, (word0 + 1) & 0xFFFFFFFF);
        const std::uint64_t offset = word0 >> 32, end = offset + ((word2 >> 32) & 0xFF);
        nameEnd_ = std::max(nameEnd_, end);
        inOrder_ = inOrder_ && offset >= previousEnd_;
        previousEnd_ = end;
    }

    /// Four records (96 bytes).
    void noteFour(const unsigned char* records);
    /// Called once after the last noteFour, before any later note.
    void endGroups();

    bool withinLimits() const;
    /// Whether every name starts at or after the end of the previous record's name.
    bool namesInRecordOrder() const;

private:
    std::uint64_t count_, blobLength_;
    std::uint64_t parentPlusOne_ = 0;
    std::uint64_t nameEnd_ = 0;
    std::uint64_t previousEnd_ = 0;
    bool inOrder_ = true;
#if defined(__SSE2__)
    // The vector form keeps the scalar units free for the hash that runs beside it.
    // A limit minus a value goes negative exactly when the value passes the limit; the
    // sign bits of every such difference are gathered here.
    __m128i bad_ = _mm_setzero_si128();

    static __m128i lowThenHigh(__m128i low, __m128i high) {
        return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(high), _mm_castsi128_pd(low)));
    }

    // Names in record order: each name's offset minus the previous name's end is never
    // negative; those differences' sign bits go to disorder_.
    __m128i previousEnds_ = _mm_setzero_si128();
    __m128i disorder_ = _mm_setzero_si128();

    void noteTwo(__m128i firstWords, __m128i thirdWords) {
        __m128i parentPlusOne = _mm_and_si128(_mm_add_epi32(firstWords, _mm_set1_epi32(1)),
                                              _mm_set1_epi64x(0xFFFFFFFF));
        __m128i offset = _mm_srli_epi64(firstWords, 32);
        __m128i nameEnd = _mm_add_epi64(
            offset, _mm_and_si128(_mm_srli_epi64(thirdWords, 32), _mm_set1_epi64x(0xFF)));
        __m128i count = _mm_set1_epi64x(static_cast<long long>(count_));
        __m128i blobLength = _mm_set1_epi64x(static_cast<long long>(blobLength_));
        bad_ = _mm_or_si128(bad_, _mm_or_si128(_mm_sub_epi64(count, parentPlusOne),
                                               _mm_sub_epi64(blobLength, nameEnd)));
        // The ends before these two records: the last one of the previous pair, then the first.
        __m128i before = _mm_castpd_si128(
            _mm_shuffle_pd(_mm_castsi128_pd(previousEnds_), _mm_castsi128_pd(nameEnd), 1));
        disorder_ = _mm_or_si128(disorder_, _mm_sub_epi64(offset, before));
        previousEnds_ = nameEnd;
    }
#endif
};

#if defined(__SSE2__)
// Word k of the group lies in half k % 2 of vector k / 2, so the first and third words of
// two records at a time are each one move_sd away.
void RecordBounds::noteFour(const unsigned char* records) {
    auto load = [&](int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(records + 16 * k));
    };
    __m128i v0 = load(0), v1 = load(1), v2 = load(2), v3 = load(3), v4 = load(4), v5 = load(5);
    noteTwo(lowThenHigh(v0, v1), lowThenHigh(v1, v2)); // records 0, 1: words 0, 3 and 2, 5
    noteTwo(lowThenHigh(v3, v4), lowThenHigh(v4, v5)); // records 2, 3: words 6, 9 and 8, 11
}

void RecordBounds::endGroups() {
    previousEnd_ = static_cast<std::uint64_t>(
        _mm_cvtsi128_si64(_mm_unpackhi_epi64(previousEnds_, previousEnds_)));
}

bool RecordBounds::withinLimits() const {
    return _mm_movemask_pd(_mm_castsi128_pd(bad_)) == 0 && parentPlusOne_ <= count_ &&
           nameEnd_ <= blobLength_;
}

bool RecordBounds::namesInRecordOrder() const {
    return _mm_movemask_pd(_mm_castsi128_pd(disorder_)) == 0 && inOrder_;
}
#else
void RecordBounds::noteFour(const unsigned char* records) {
    for (std::size_t k = 0; k < 4; ++k)
        note(records + k * sizeof(FileRecord));
}

void RecordBounds::endGroups() {}

bool RecordBounds::withinLimits() const {
    return parentPlusOne_ <= count_ && nameEnd_ <= blobLength_;
}

bool RecordBounds::namesInRecordOrder() const {
    return inOrder_;
}
#endif

struct PassResult {
    std::uint64_t checksum;
    bool recordsValid;
    bool namesInRecordOrder;
    std::optional<ChildrenTable> children = std::nullopt;
    std::shared_ptr<const NameWindows> nameWindows = nullptr;
    std::optional<FolderTable> folders = std::nullopt;
    std::shared_ptr<const TrigramPostings> postings = nullptr;
    std::shared_ptr<const NameLetters> letters = nullptr;
};

// One sweep over records and names that hashes them and checks every record as it goes.
// Four records are exactly three stripes: each group is checked while it is in L1.
PassResult hashAndCheck(const unsigned char* data, std::uint64_t count, std::uint64_t blobLength) {
    const std::uint64_t total = count * sizeof(FileRecord) + blobLength;
    fasthash::Lanes lanes;
    RecordBounds bounds(count, blobLength);
    const unsigned char* p = data;
    const unsigned char* const groupsEnd = data + count / 4 * 96;
    for (; p != groupsEnd; p += 96) {
        fasthash::consumeStripes(lanes, p, 3);
        bounds.noteFour(p);
    }
    bounds.endGroups();
    for (; p != data + count * sizeof(FileRecord); p += sizeof(FileRecord))
        bounds.note(p);
    // The rest (up to three records, then the names) continues the same stripe sequence.
    p = groupsEnd;
    std::uint64_t rest = total - static_cast<std::uint64_t>(groupsEnd - data);
    fasthash::consumeStripes(lanes, p, rest / 32);
    return {fasthash::finish(lanes, total, p + rest / 32 * 32, rest % 32), bounds.withinLimits(),
            bounds.namesInRecordOrder()};
}

// The hash is one chain of multiplications on one thread; a page fault stalls it for as long
// as a few hundred stripes take. So workers fault the mapping in ahead of it, a stretch each,
// while it runs. The hash takes the first stretch itself: it gets there before anyone could.
PassResult hashWhileFaultingIn(const MappedFile& mapping, std::uint64_t count,
                               std::uint64_t blobLength) {
    constexpr std::size_t stretch = std::size_t{2} << 20; // one page table's reach
    const std::size_t begin = IndexHeader::byteSize;
    const std::size_t end = begin + count * sizeof(FileRecord) + blobLength;
    const unsigned char* start = mapping.data() + begin;
    WorkerPool& pool = WorkerPool::shared();
    const std::size_t stretches = (end + stretch - 1) / stretch;
    if (pool.threadCount() < 2 || stretches < 4) {
        mapping.faultIn(begin, end - begin);
        return hashAndCheck(start, count, blobLength);
    }
    PassResult pass{};
    std::atomic<bool> hashed{false};
    pool.parallelFor(stretches, [&](std::size_t i) {
        if (i == 0) {
            pass = hashAndCheck(start, count, blobLength);
            hashed.store(true, std::memory_order_relaxed);
        } else if (!hashed.load(std::memory_order_relaxed)) {
            // Once the hash is done, faulting in more is of no use to anyone.
            mapping.faultIn(i * stretch, std::min(stretch, end - i * stretch));
        }
    });
    return pass;
}

// Reads `n` bytes at `offset`; a file that ends early or cannot be read is cut short.
void readExactly(int fd, unsigned char* into, std::size_t n, std::uint64_t offset) {
    if (!readAt(fd, into, n, offset)) throw IndexError::truncated();
}

// The same sweep as hashAndCheck, over the file read through one small buffer: the kernel
// copies from its cache, and the mapping's pages stay untouched until a reader needs them.
// Building page tables costs more than the copy, most of all on virtual machines, and a
// one-off search reads only the names and the records near its hits.
PassResult hashAndCheckReading(int fd, std::uint64_t count, std::uint64_t blobLength) {
    // Whole groups of four records, so whole stripes too: a group never straddles two reads.
    constexpr std::size_t chunk = 96 * 1024;
    const std::uint64_t recordBytes = count * sizeof(FileRecord);
    const std::uint64_t groupBytes = count / 4 * 96;
    const std::uint64_t total = recordBytes + blobLength;
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(chunk);
    fasthash::Lanes lanes;
    RecordBounds bounds(count, blobLength);
    ChildrenTable::Builder children;
    FolderTable::Builder folders(count);
    bool groupsEnded = false;
    std::uint64_t done = 0;
    for (;;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, total - done));
        readExactly(fd, buffer.get(), n, IndexHeader::byteSize + done);
        const unsigned char* const p = buffer.get();
        std::size_t at = 0;
        for (; done + at < groupBytes && at < n; at += 96)
            bounds.noteFour(p + at);
        if (!groupsEnded && done + at >= groupBytes) {
            bounds.endGroups();
            groupsEnded = true;
        }
        // The last records (fewer than four) follow the groups within the same read.
        for (; done + at < recordBytes && at < n; at += sizeof(FileRecord))
            bounds.note(p + at);
        // Reads start on whole records; the records of this one are still in the cache.
        if (done < recordBytes) {
            FileRecord record;
            for (std::size_t r = 0; r < at; r += sizeof(FileRecord)) {
                std::memcpy(&record, p + r, sizeof record);
                const auto id = static_cast<std::uint32_t>((done + r) / sizeof(FileRecord));
                children.note(id, record);
                if (record.flags.contains(RecordFlags::isDirectory)) folders.noteFolder(id, record);
            }
        }
        if (done + n > recordBytes) {
            const std::uint64_t from = std::max(done, recordBytes);
            folders.noteNames(
                static_cast<std::size_t>(from - recordBytes),
                std::span(p + (from - done), static_cast<std::size_t>(done + n - from)));
        }
        if (done + n == total) {
            fasthash::consumeStripes(lanes, p, n / 32);
            PassResult pass{fasthash::finish(lanes, total, p + n / 32 * 32, n % 32),
                            bounds.withinLimits(), bounds.namesInRecordOrder(),
                            std::move(children).finish()};
            // Its records hold names inside the blob only when the check passed.
            if (pass.recordsValid) pass.folders = std::move(folders).finish(*pass.children);
            return pass;
        }
        fasthash::consumeStripes(lanes, p, n / 32);
        done += n;
    }
}

// The same, noting the name windows and counting the names' trigrams beside it: the hash is
// one thread's chain, so two helpers read the records and names, then the windows, again from
// the kernel's cache meanwhile. A pool of its own: a one-off search starts no other threads,
// and more helpers only slow the hash down. The trigrams' lists are filled once the check has
// passed, on all three.
PassResult hashAndCheckReadingWindows(int fd, std::uint64_t count, std::uint64_t blobLength) {
    const std::uint64_t blobStart = IndexHeader::byteSize + count * sizeof(FileRecord);
    auto copied = [fd](std::uint64_t offset, unsigned char* into, std::size_t n) {
        try {
            readExactly(fd, into, n, offset);
            return true;
        } catch (const IndexError&) {
            return false;
        }
    };
    const TrigramPostings::Source source{
        .records =
            [&](std::uint32_t first, std::span<FileRecord> into) {
                return copied(IndexHeader::byteSize + std::uint64_t{first} * sizeof(FileRecord),
                              reinterpret_cast<unsigned char*>(into.data()), into.size_bytes());
            },
        .names =
            [&](std::uint64_t offset, std::span<unsigned char> into) {
                return copied(blobStart + offset, into.data(), into.size());
            }};
    NameWindows::Builder windows(blobLength);
    TrigramPostings::Builder postings(static_cast<std::uint32_t>(count), blobLength);
    auto letters = std::make_shared<NameLetters>(static_cast<std::uint32_t>(count));
    const std::size_t windowCount = windows.shape().windowCount;
    const std::size_t shards = postings.shardCount();
    WorkerPool pool(std::min(3u, activeProcessorCount()));
    PassResult pass{};
    std::exception_ptr failure;
    // The lists are filled beside the hash as soon as every shard is counted: a fill taken
    // before the last count has ended waits for it (parts are taken in order, so every count
    // has been taken by then). A fill reads the names with their bounds checked, and its lists
    // are dropped when the check fails. No part lets an exception out: a count skipped would
    // leave the fills waiting.
    std::atomic<std::size_t> counted{0};
    enum : int { placing, placed, unplaced };
    std::atomic<int> placement{placing};
    pool.parallelFor(1 + 2 * shards + windowCount, [&](std::size_t i) {
        if (i == 0) {
            try {
                pass = hashAndCheckReading(fd, count, blobLength);
            } catch (...) {
                failure = std::current_exception();
            }
        } else if (i <= shards) {
            // The longer parts first, the windows' small ones then fill the threads' ends.
            bool ok = true;
            try {
                postings.count(i - 1, source, letters.get());
            } catch (...) {
                ok = false;
            }
            if (!ok) placement.store(unplaced);
            if (counted.fetch_add(1) + 1 == shards) {
                int expected = placing;
                bool isPlaced = false;
                try {
                    isPlaced = placement.load() == placing && postings.place();
                } catch (...) {
                }
                placement.compare_exchange_strong(expected, isPlaced ? placed : unplaced);
                placement.notify_all();
            }
        } else if (i <= shards + windowCount) {
            windows.note(i - 1 - shards, [&](std::uint64_t offset, std::span<unsigned char> into) {
                return copied(blobStart + offset, into.data(), into.size());
            });
        } else {
            placement.wait(placing);
            if (placement.load() != placed) return;
            try {
                postings.fill(i - 1 - shards - windowCount, source);
            } catch (...) {
                placement.store(unplaced);
            }
        }
    });
    if (failure) std::rethrow_exception(failure);
    if (auto built = std::move(windows).finish())
        pass.nameWindows = std::make_shared<const NameWindows>(std::move(*built));
    if (placement.load() == placed && pass.recordsValid && pass.namesInRecordOrder)
        if (auto built = std::move(postings).finish()) {
            pass.postings = std::make_shared<const TrigramPostings>(std::move(*built));
            pass.letters = std::move(letters);
        }
    return pass;
}

// Faults [begin, end) of the mapping in, a stretch per worker.
void faultInSpread(const MappedFile& mapping, std::size_t begin, std::size_t end) {
    constexpr std::size_t stretch = std::size_t{2} << 20;
    const std::size_t stretches = (end - begin + stretch - 1) / stretch;
    WorkerPool::shared().parallelFor(stretches, [&](std::size_t i) {
        const std::size_t from = begin + i * stretch;
        mapping.faultIn(from, std::min(stretch, end - from));
    });
}

MappedFile mapIndex(const std::filesystem::path& path, UniqueFd& kept) {
    try {
        return MappedFile::open(path, MappedFile::Options{}, kept);
    } catch (const std::system_error&) {
        throw IndexError::truncated();
    }
}

} // namespace

IndexStore::IndexStore(const std::filesystem::path& path) : IndexStore(path, Opening{}) {}

IndexStore::IndexStore(const std::filesystem::path& path, const Opening& opening) {
    const auto began = std::chrono::system_clock::now();
    UniqueFd fd;
    mapping_ = mapIndex(path, fd);
    if (mapping_.size() < IndexHeader::byteSize) throw IndexError::truncated();
    if (opening.faultIn) {
        header_ = IndexHeader::decode(mapping_.bytes());
    } else {
        // Reading the header through the mapping would map the records and names beside it
        // as well (the kernel maps the pages around a fault), for more than the copy costs.
        std::array<unsigned char, IndexHeader::byteSize> header;
        readExactly(fd.get(), header.data(), header.size(), 0);
        header_ = IndexHeader::decode(header);
    }
    const std::uint64_t recordBytes = std::uint64_t{header_.recordCount} * sizeof(FileRecord);
    if (mapping_.size() - IndexHeader::byteSize < recordBytes + header_.nameBlobLength)
        throw IndexError::truncated();

    std::optional<IndexCheckRecord> record;
    FileVersion version;
    struct stat status {};
    if (!opening.checkRecord.empty() && ::fstat(fd.get(), &status) == 0) {
        record.emplace(opening.checkRecord);
        version = FileVersion::of(status);
        if (auto passed = record->lookup(version, header_.checksum)) {
            checkedWhole_ = false;
            adopt(passed->namesInRecordOrder);
            // Read when a query first needs them: most never do.
            vouchingRecord_ = std::make_shared<const IndexCheckRecord>(std::move(*record));
            if (opening.faultIn)
                faultInSpread(mapping_, IndexHeader::byteSize,
                              IndexHeader::byteSize + recordBytes + header_.nameBlobLength);
            else
                readThrough(std::move(fd));
            return;
        }
    }
    PassResult pass =
        opening.faultIn ? hashWhileFaultingIn(mapping_, header_.recordCount, header_.nameBlobLength)
        : record ? hashAndCheckReadingWindows(fd.get(), header_.recordCount, header_.nameBlobLength)
                 : hashAndCheckReading(fd.get(), header_.recordCount, header_.nameBlobLength);
    // A record that points outside the file is damage like any other.
    if (pass.checksum != header_.checksum || !pass.recordsValid)
        throw IndexError::checksumMismatch();
    adopt(pass.namesInRecordOrder);
    children_ = std::move(pass.children);
    nameWindows_ = std::move(pass.nameWindows);
    folderTable_ = std::move(pass.folders);
    trigramPostings_ = std::move(pass.postings);
    nameLetters_ = std::move(pass.letters);
    if (record)
        record->remember(version, header_.checksum,
                         {pass.namesInRecordOrder, children_, nameWindows_, folderTable_,
                          trigramPostings_, nameLetters_},
                         began);
    if (!opening.faultIn) readThrough(std::move(fd));
}

void IndexStore::readThrough(UniqueFd fd) {
    file_ = std::move(fd);
}

// On virtual machines each fault costs tens of microseconds in the hypervisor, and a search
// scattered over the file takes hundreds of them, where building every page table at once
// costs about as much as a hundred, and tearing them down at exit about as much again.
void IndexStore::readingScattered(std::size_t records) const {
    if (!file_ || populated_.load(std::memory_order_relaxed)) return;
    if (scattered_.fetch_add(records, std::memory_order_relaxed) + records <
        scatteredRecordsBeforePageTables)
        return;
    if (populated_.exchange(true)) return;
    mapping_.populate(IndexHeader::byteSize,
                      std::uint64_t{header_.recordCount} * sizeof(FileRecord) +
                          header_.nameBlobLength);
}

IndexStore::IndexStore(MappedFile mapping) : mapping_(std::move(mapping)) {
    if (mapping_.size() < IndexHeader::byteSize) throw IndexError::truncated();
    header_ = IndexHeader::decode(mapping_.bytes());
    const std::uint64_t recordBytes = std::uint64_t{header_.recordCount} * sizeof(FileRecord);
    if (mapping_.size() - IndexHeader::byteSize < recordBytes + header_.nameBlobLength)
        throw IndexError::truncated();
    const PassResult pass =
        hashWhileFaultingIn(mapping_, header_.recordCount, header_.nameBlobLength);
    // A record that points outside the file is damage like any other.
    if (pass.checksum != header_.checksum || !pass.recordsValid)
        throw IndexError::checksumMismatch();
    adopt(pass.namesInRecordOrder);
}

void IndexStore::adopt(bool namesInRecordOrder) {
    const unsigned char* start = mapping_.data() + IndexHeader::byteSize;
    records_ = reinterpret_cast<const FileRecord*>(start);
    blob_ = reinterpret_cast<const char*>(start +
                                          std::uint64_t{header_.recordCount} * sizeof(FileRecord));
    namesInRecordOrder_ = namesInRecordOrder;
}

std::shared_ptr<const IndexStore> IndexStore::open(const std::filesystem::path& path) {
    return std::make_shared<const IndexStore>(path);
}

std::shared_ptr<const IndexStore> IndexStore::open(const std::filesystem::path& path,
                                                   const Opening& opening) {
    return std::make_shared<const IndexStore>(path, opening);
}

bool IndexStore::copyNames(std::size_t offset, std::span<unsigned char> into) const {
    if (!file_ || offset > header_.nameBlobLength || into.size() > header_.nameBlobLength - offset)
        return false;
    const std::uint64_t blobStart =
        IndexHeader::byteSize + std::uint64_t{header_.recordCount} * sizeof(FileRecord);
    try {
        readExactly(file_.get(), into.data(), into.size(), blobStart + offset);
    } catch (const IndexError&) {
        return false;
    }
    namesCopied_.fetch_add(into.size(), std::memory_order_relaxed);
    return true;
}

bool IndexStore::copyRecords(std::uint32_t first, std::span<FileRecord> into) const {
    if (!file_ || first > count() || into.size() > count() - first) return false;
    try {
        readExactly(file_.get(), reinterpret_cast<unsigned char*>(into.data()), into.size_bytes(),
                    IndexHeader::byteSize + std::uint64_t{first} * sizeof(FileRecord));
    } catch (const IndexError&) {
        return false;
    }
    return true;
}

const ChildrenTable* IndexStore::children() const {
    std::call_once(childrenRead_, [&] {
        if (vouchingRecord_) children_ = vouchingRecord_->children(count());
    });
    return children_ ? &*children_ : nullptr;
}

const FolderTable* IndexStore::folderTable() const {
    std::call_once(folderTableRead_, [&] {
        if (vouchingRecord_) folderTable_ = vouchingRecord_->folderTable(count());
    });
    return folderTable_ ? &*folderTable_ : nullptr;
}

const NameWindows* IndexStore::nameWindows() const {
    std::call_once(nameWindowsRead_, [&] {
        if (vouchingRecord_) nameWindows_ = vouchingRecord_->nameWindows(header_.nameBlobLength);
    });
    return nameWindows_.get();
}

const NameLetters* IndexStore::nameLetters() const {
    std::call_once(nameLettersRead_, [&] {
        if (vouchingRecord_) nameLetters_ = vouchingRecord_->nameLetters(header_.recordCount);
    });
    return nameLetters_.get();
}

const TrigramPostings* IndexStore::trigramPostings() const {
    std::call_once(trigramPostingsRead_, [&] {
        if (vouchingRecord_)
            trigramPostings_ = vouchingRecord_->trigramPostings(header_.recordCount);
    });
    return trigramPostings_.get();
}

std::span<const std::string_view> IndexStore::nameSample() const {
    std::call_once(sampleTaken_, [&] {
        constexpr std::size_t windows = 64, window = 1024;
        const std::string_view blob = nameBlob();
        if (blob.size() <= windows * window) {
            sample_.push_back(blob);
        } else {
            const std::size_t stride = (blob.size() - window) / (windows - 1);
            for (std::size_t w = 0; w < windows; ++w)
                sample_.push_back(blob.substr(w * stride, window));
        }
        if (!readsThrough()) return;
        std::size_t bytes = 0;
        for (const std::string_view part : sample_)
            bytes += part.size();
        auto copies = std::make_unique_for_overwrite<char[]>(bytes);
        char* into = copies.get();
        for (std::string_view& part : sample_) {
            const auto offset = static_cast<std::size_t>(part.data() - blob_);
            // A failed read keeps that window in the mapping.
            if (!copyNames(offset, {reinterpret_cast<unsigned char*>(into), part.size()})) continue;
            part = {into, part.size()};
            into += part.size();
        }
        sampleBytes_ = std::move(copies);
    });
    return sample_;
}

std::string IndexStore::name(std::uint32_t id) const {
    return repairUtf8(nameBytes(id));
}

IndexLoadOutcome loadIndex(const std::filesystem::path& path,
                           const IndexStore::Opening& opening) noexcept {
    try {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return {nullptr, RebuildReason::missing()};
        return {IndexStore::open(path, opening), {}};
    } catch (const IndexError& error) {
        switch (error.kind()) {
        case IndexError::Kind::versionMismatch:
            return {nullptr, RebuildReason::versionMismatch(error.found(), error.expected())};
        case IndexError::Kind::badMagic:
            return {nullptr, RebuildReason::badMagic()};
        case IndexError::Kind::checksumMismatch:
            return {nullptr, RebuildReason::corrupt()};
        case IndexError::Kind::truncated:
            return {nullptr, RebuildReason::truncated()};
        case IndexError::Kind::tooManyVolumes:
            return {nullptr, RebuildReason::tooManyVolumes()};
        }
    } catch (...) {
    }
    return {nullptr, RebuildReason::corrupt()};
}

} // namespace ulmaro
